/*
 * Shows the program's name, version, publisher and links in a fixed-size modal window, and copies
 * the version details to the clipboard. ShowAbout creates the window, runs it and deletes it
 * again. The constructor builds the controls first, then fills in the logo and the version texts,
 * and last narrows texts that are too wide for their boxes. Most links are plain labels whose
 * mouse events come to eventFilter, which calls the matching handler; the two legal links share
 * one rich text label and arrive through its own signal. The handlers read their addresses from
 * the settings at the moment of the click.
 */
#include "app/TFormAbout.h"

#include "skrytex_version.h"
#include "store/Dialogs.h"
#include "store/Settings.h"
#include "ui/UrlOpener.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QTextDocument>
#include <QTimer>

namespace {

// The copy button stays disabled with its confirmation text for this long, 1.8 seconds.
constexpr int copyFeedbackMs = 1800;

// Link targets of the legal label. They are keys, not addresses: LinkLabelLegalLinkClick compares
// the clicked target with them, so the anchors and the handler have to use the same constants.
const QString legalLicense = QStringLiteral("license");
const QString legalComponents = QStringLiteral("components");

QFont sansFont(int pixelSize, bool bold = false)
{
    // The window is designed for Segoe UI; elsewhere the desktop's sans face stands in.
    QFont font(QStringList{QStringLiteral("Segoe UI")});
    font.setStyleHint(QFont::SansSerif);
    // Pixels rather than points, because the label boxes are given in pixels too: a point size
    // would grow with the font resolution of the screen and leave its box.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Changes only the two text roles in a copy of the widget's palette, so its background and link
// colours stay as they were.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// The width a label's text takes in the given font, markup applied.
qreal textWidth(const QLabel* label, const QFont& font)
{
    // A text document measures plain and rich text alike; plain font metrics would count the tags
    // of the legal links as visible characters.
    QTextDocument document;
    // The default margin of a document would be added to the width and condense texts that fit.
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    if (label->textFormat() == Qt::RichText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    return document.idealWidth();
}

// The window is laid out for Segoe UI; a desktop that substitutes a wider face would cut
// texts off at the fixed label boxes, so such a text is set condensed instead.
void condenseToFit(QLabel* label)
{
    QFont font = label->font();
    if (textWidth(label, font) <= label->width())
        return;
    // Tries 98, 96 and so on down to 62 percent and stops at the first width that fits. When none
    // does, the label keeps 62, the narrowest tried.
    for (int stretch = 98; stretch > 60; stretch -= 2) {
        font.setStretch(stretch);
        if (textWidth(label, font) <= label->width())
            break;
    }
    label->setFont(font);
}

QString legalLinksHtml()
{
    const auto anchor = [](const QString& target, const QString& text) {
        // This form of arg() puts in all three values at once, so a percent sign inside one of
        // them is not taken for the marker of the next.
        return QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
            .arg(target.toHtmlEscaped(), TFormAbout::ColorGrey.name(), text.toHtmlEscaped());
    };
    return anchor(legalLicense, QStringLiteral("Umowa licencyjna")) + QStringLiteral(" &middot; ") +
           anchor(legalComponents, QStringLiteral("Licencje komponentów"));
}

} // namespace

TFormAbout::TFormAbout(QWidget* AOwner) : QDialog(AOwner)
{
    // With CustomizeWindowHint the title bar gets only what is named here: the title and the close
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("O programie Skrytex"));
    setFixedSize(540, 620);
    // The buttons inherit this font; the labels get their own in addLabel.
    setFont(sansFont(12));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorBackground);
    palette.setColor(QPalette::WindowText, ColorDark);
    setPalette(palette);
    setAutoFillBackground(true);

    buildControls();

    // Read before the first click can replace it; TimerCopyFeedbackTimer puts this caption back.
    FOriginalCopyCaption = ButtonCopyVersion->text();
    ImageLogo->setPixmap(LogoPixmap(QStringLiteral(":/ABOUT_LOGO")));
    LabelVersion->setText(QStringLiteral("Wersja ") + VersionText());
    LabelBuildInfo->setText(BuildText());

    // Runs last because the version and build labels are created empty: measured any earlier,
    // their final texts would be missed. The logo label holds a picture and has no text to fit.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label != ImageLogo)
            condenseToFit(label);
    }
}

// Places everything by fixed coordinates in the 540 by 620 window. Margins of 32 leave 540 - 2 *
// 32 = 476 for a full row, and the logo is centred at (540 - 96) / 2 = 222. The controls are
// children of the window, which deletes them.
void TFormAbout::buildControls()
{
    const Qt::Alignment centred = Qt::AlignCenter;

    ImageLogo = new QLabel(this);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setGeometry(222, 32, LogoSize, LogoSize);
    ImageLogo->setAlignment(centred);

    LabelProductName =
        addLabel("LabelProductName", {32, 140, 476, 37}, QStringLiteral("Skrytex"), 28, true, ColorDark, centred);
    LabelTagline = addLabel("LabelTagline", {32, 182, 476, 16}, QStringLiteral("Obsługa skrzynek eDoręczeń"), 12, false,
                            ColorGrey, centred);
    LabelVersion = addLabel("LabelVersion", {32, 212, 476, 18}, QString(), 13, false, ColorDark, centred);
    LabelBuildInfo = addLabel("LabelBuildInfo", {32, 232, 476, 16}, QString(), 11, false, ColorGrey, centred);

    ButtonCopyVersion = new QPushButton(QStringLiteral("Kopiuj informacje o wersji"), this);
    ButtonCopyVersion->setObjectName(QStringLiteral("ButtonCopyVersion"));
    ButtonCopyVersion->setGeometry(150, 258, 240, 28);
    ButtonCopyVersion->setIcon(QIcon(QStringLiteral(":/buttons/copy")));
    // Enter belongs to the close button, wherever the focus is.
    ButtonCopyVersion->setAutoDefault(false);
    connect(ButtonCopyVersion, &QPushButton::clicked, this, &TFormAbout::ButtonCopyVersionClick);

    ShapeSep1 = addSeparator("ShapeSep1", {32, 306, 476, 1});
    LabelSupportHeader =
        addLabel("LabelSupportHeader", {32, 318, 476, 14}, QStringLiteral("POMOC"), 10, true, ColorGrey);
    LabelDocs = addLink("LabelDocs", {32, 338, 476, 18}, QStringLiteral("Dokumentacja"), 12);
    LabelEmail = addLink("LabelEmail", {32, 362, 476, 18}, settings().supportEmail, 13);
    LabelUpdate = addLink("LabelUpdate", {32, 386, 476, 18}, QStringLiteral("Sprawdź dostępność aktualizacji"), 12);

    ShapeSep2 = addSeparator("ShapeSep2", {32, 418, 476, 1});
    LabelPublisherHeader =
        addLabel("LabelPublisherHeader", {32, 430, 476, 14}, QStringLiteral("WYDAWCA"), 10, true, ColorGrey);
    LabelPublisherName =
        addLabel("LabelPublisherName", {32, 454, 476, 20}, settings().publisherName, 14, true, ColorDark);
    LabelPublisherORA =
        addLabel("LabelPublisherORA", {32, 478, 476, 16}, settings().publisherLine2, 12, false, ColorDark);
    LabelWebsite = addLink("LabelWebsite", {32, 500, 476, 18}, settings().publisherUrl(), 13);

    ShapeSep3 = addSeparator("ShapeSep3", {32, 532, 476, 1});
    LabelFooter = addLabel("LabelFooter", {32, 556, 476, 14}, settings().footer, 10, false, ColorGrey);

    LinkLabelLegal = addLabel("LinkLabelLegal", {32, 574, 195, 16}, legalLinksHtml(), 10, false, ColorGrey);
    // addLabel has set plain text, so the format is switched here, before condenseToFit measures
    // the label; otherwise the tags would count as text.
    LinkLabelLegal->setTextFormat(Qt::RichText);
    LinkLabelLegal->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Qt must not try to open the targets itself, as they are only keys; linkActivated is emitted
    // only while this is off.
    LinkLabelLegal->setOpenExternalLinks(false);
    QPalette legalPalette = LinkLabelLegal->palette();
    legalPalette.setColor(QPalette::Link, ColorGrey);
    LinkLabelLegal->setPalette(legalPalette);
    connect(LinkLabelLegal, &QLabel::linkActivated, this, &TFormAbout::LinkLabelLegalLinkClick);

    ButtonClose = new QPushButton(QStringLiteral("Zamknij"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(408, 564, 100, 28);
    ButtonClose->setIcon(QIcon(QStringLiteral(":/buttons/close")));
    ButtonClose->setDefault(true);
    ButtonClose->setFocus();
    // The button takes the same way as Escape and the title bar, so the result is set in one
    // place.
    connect(ButtonClose, &QPushButton::clicked, this, &TFormAbout::reject);

    TimerCopyFeedback = new QTimer(this);
    TimerCopyFeedback->setObjectName(QStringLiteral("TimerCopyFeedback"));
    TimerCopyFeedback->setInterval(copyFeedbackMs);
    connect(TimerCopyFeedback, &QTimer::timeout, this, &TFormAbout::TimerCopyFeedbackTimer);
}

// The base of all text labels, links included. The geometry has to be given here because
// condenseToFit later compares the text with the label's width.
QLabel* TFormAbout::addLabel(const char* name, const QRect& geometry, const QString& text, int pixelSize, bool bold,
                             const QColor& colour, Qt::Alignment alignment)
{
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    // Texts from the settings are shown as they stand: no markup, no accelerator marks.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(sansFont(pixelSize, bold));
    label->setAlignment(alignment);
    setTextColour(label, colour);
    return label;
}

// A label that looks like a link and sends its events to eventFilter. Each new link also needs a
// branch there, or its click is consumed without effect.
QLabel* TFormAbout::addLink(const char* name, const QRect& geometry, const QString& text, int pixelSize)
{
    QLabel* label = addLabel(name, geometry, text, pixelSize, false, ColorAccent);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    return label;
}

QFrame* TFormAbout::addSeparator(const char* name, const QRect& geometry)
{
    auto* line = new QFrame(this);
    line->setObjectName(QString::fromLatin1(name));
    // The line is a filled box, not a frame: only the background is painted, in the accent colour,
    // which is why the automatic fill below is needed.
    line->setFrameShape(QFrame::NoFrame);
    line->setGeometry(geometry);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ColorAccent);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}

bool TFormAbout::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (!label)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave: {
        // Starts from the label's current font so that the stretch set by condenseToFit survives
        // the change of underline.
        QFont font = label->font();
        font.setUnderline(event->type() == QEvent::Enter);
        label->setFont(font);
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press that is dragged off the label and released outside does not count as a click.
        // The position is relative to the label, as its rect is.
        if (mouse->button() != Qt::LeftButton || !label->rect().contains(mouse->position().toPoint()))
            break;
        if (label == LabelDocs)
            LabelDocsClick();
        else if (label == LabelUpdate)
            LabelUpdateClick();
        else if (label == LabelEmail)
            LabelEmailClick();
        else if (label == LabelWebsite)
            LabelWebsiteClick();
        // The release is used up here and does not reach the label.
        return true;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormAbout::ShowAbout(QWidget* AOwner)
{
    // The owner may go away while the window is open and take the window with it.
    QPointer<TFormAbout> about = new TFormAbout(AOwner);
    // An exception that leaves the modal loop must not leave the window behind, so it is deleted
    // and the exception passed on. If the owner has already taken the window with it, the pointer
    // is null and the delete does nothing.
    try {
        about->exec();
    } catch (...) {
        delete about.data();
        throw;
    }
    delete about.data();
}

void TFormAbout::reject()
{
    // Goes to done() directly so that exec returns mrCancel instead of the dialog class's own
    // rejected code.
    done(mrCancel);
}

QVersionNumber TFormAbout::ProgramFileVersion()
{
    // The build stamps its version into the program itself, so it is always there.
    return QVersionNumber({SKRYTEX_VERSION_MAJOR, SKRYTEX_VERSION_MINOR, SKRYTEX_VERSION_PATCH, SKRYTEX_VERSION_BUILD});
}

QString TFormAbout::VersionText()
{
    return VersionText(ProgramFileVersion());
}

QString TFormAbout::VersionText(const QVersionNumber& fileVersion)
{
    // A null version has no segments, and segmentAt gives 0 for a missing one: without this test
    // it would read as version 0.0.0.
    if (fileVersion.isNull())
        return QStringLiteral("nieznana");
    // Segments 2, 1, 0 and 57 give "2.1.0 (build 57)"; a shorter version is filled up with zeros.
    return QStringLiteral("%1.%2.%3 (build %4)")
        .arg(fileVersion.segmentAt(0))
        .arg(fileVersion.segmentAt(1))
        .arg(fileVersion.segmentAt(2))
        .arg(fileVersion.segmentAt(3));
}

// Chosen when the program is compiled, so it names the platform of the build; the system it runs
// on comes from SystemText.
QString TFormAbout::PlatformText()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows 64-bit");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux 64-bit");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS 64-bit");
#else
    return QSysInfo::productType() + QStringLiteral(" 64-bit");
#endif
}

QString TFormAbout::BuildText()
{
    // The date shown is the modification time of the program file, so whatever changes that time
    // changes the text as well.
    return BuildText(QFileInfo(QCoreApplication::applicationFilePath()).lastModified(), PlatformText());
}

QString TFormAbout::BuildText(const QDateTime& fileModified, const QString& platform)
{
    if (!fileModified.isValid())
        return platform;
    return QStringLiteral("Skompilowano: %1 · %2").arg(fileModified.toString(QStringLiteral("yyyy-MM-dd")), platform);
}

QString TFormAbout::SystemText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", jądro ") + QSysInfo::kernelVersion();
}

QString TFormAbout::VersionInfoText()
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Skrytex ") + VersionText() + crlf + BuildText() + crlf + QStringLiteral("System: ") +
           SystemText() + crlf;
}

QPixmap TFormAbout::LogoPixmap(const QString& resourceName)
{
    const QSize area(LogoSize, LogoSize);
    if (QFile::exists(resourceName)) {
        // The format is named because the resource path has no extension to tell it by.
        const QPixmap logo(resourceName, "PNG");
        // The proportions are kept, so a 200 by 100 picture becomes 96 by 48 and the label centres
        // it.
        return logo.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap fallback(area);
    fallback.fill(ColorBackground);
    const QIcon icon = QApplication::windowIcon();
    // Without an icon the caller still gets a pixmap of the logo's size, filled with the window's
    // background colour.
    if (icon.isNull())
        return fallback;
    // QIcon::paint would not enlarge a small icon; the logo's area is filled on purpose.
    const QPixmap picture = icon.pixmap(area);
    QPainter painter(&fallback);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(fallback.rect(), picture);
    return fallback;
}

void TFormAbout::ButtonCopyVersionClick()
{
    QGuiApplication::clipboard()->setText(VersionInfoText());
    ButtonCopyVersion->setText(QStringLiteral("Skopiowano do schowka"));
    // Disabled until the timer fires, so a second click cannot restart the wait.
    ButtonCopyVersion->setEnabled(false);
    TimerCopyFeedback->start();
}

void TFormAbout::TimerCopyFeedbackTimer()
{
    // The timer repeats by default and would fire again after each interval, so its own handler
    // stops it.
    TimerCopyFeedback->stop();
    ButtonCopyVersion->setText(FOriginalCopyCaption);
    ButtonCopyVersion->setEnabled(true);
}

void TFormAbout::LabelDocsClick()
{
    UrlOpener::open(QUrl(settings().docsUrl()));
}

void TFormAbout::LabelUpdateClick()
{
    UrlOpener::open(QUrl(settings().updateUrl()));
}

void TFormAbout::LabelEmailClick()
{
    // The mailto scheme makes this an address for the mail program rather than the browser.
    UrlOpener::open(QUrl(QStringLiteral("mailto:") + settings().supportEmail));
}

void TFormAbout::LabelWebsiteClick()
{
    UrlOpener::open(QUrl(settings().publisherUrl()));
}

// Turns the key of the clicked anchor into an address from the settings; a target that matches
// neither key does nothing.
void TFormAbout::LinkLabelLegalLinkClick(const QString& link)
{
    if (link == legalLicense)
        UrlOpener::open(QUrl(settings().licenseUrl()));
    else if (link == legalComponents)
        UrlOpener::open(QUrl(settings().componentsUrl()));
}
