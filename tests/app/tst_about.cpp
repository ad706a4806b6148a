/*
 * Checks the About window, TFormAbout, from its text helpers to what is painted, copied, closed
 * and opened. init() writes known settings and then builds the window, so a test that changes a
 * setting has to build the window again. Addresses do not reach the desktop: a UrlOpener handler
 * appends them to m_opened, which the link tests compare. Controls are found by object name, and
 * the clipboard starts with a marker text that shows whether anything was copied.
 */
#include "app/Application.h"
#include "app/TFormAbout.h"
#include "skrytex_version.h"
#include "store/Dialogs.h"
#include "store/Settings.h"
#include "ui/UrlOpener.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// These are compared exactly, both with palette entries and with painted pixels.
const QColor dark(0x0E, 0x1B, 0x3D);
const QColor grey(0x6B, 0x72, 0x80);
const QColor accent(0xC9, 0xA9, 0x61);
const QColor background(0xF8, 0xF5, 0xEF);

// Written out here rather than taken from the window, so that a slip on either side shows.
QString expectedVersion()
{
    // Version macros of 1, 2, 3 and 45 would give "1.2.3 (build 45)".
    return QStringLiteral("%1.%2.%3 (build %4)")
        .arg(SKRYTEX_VERSION_MAJOR)
        .arg(SKRYTEX_VERSION_MINOR)
        .arg(SKRYTEX_VERSION_PATCH)
        .arg(SKRYTEX_VERSION_BUILD);
}

QString expectedBuild()
{
    // The running test executable stands for the program file, so its modification date is the
    // expected build date. The platform part is fixed, which ties these expectations to 64-bit
    // Linux.
    const QDateTime modified = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    return QStringLiteral("Skompilowano: ") + modified.date().toString(Qt::ISODate) + QStringLiteral(" · Linux 64-bit");
}

} // namespace

// Qt Test runs init() and cleanup() around each data row too, so rows do not see one another's
// window, settings or opened addresses. A slot ending in _data fills the table for the slot of the
// same name.
class tst_about : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void versionText_data();
    void versionText();
    void programVersion();
    void buildText_data();
    void buildText();

    void window();
    void geometry_data();
    void geometry();
    void texts_data();
    void texts();
    void settingsShownAsTheyStand();
    void textsFitTheirBoxes_data();
    void textsFitTheirBoxes();
    void rendering();
    void logo();
    void logoFallback();

    void copyVersionInformation();
    void copyFeedbackRestores();

    void closeKeys_data();
    void closeKeys();
    void closeButtonClick();
    void showAboutDestroysWindow();

    void links_data();
    void links();
    void legalLinks_data();
    void legalLinks();

private:
    // Gives null, after a warning that names the control, when no child has both the name and the
    // type T. The default T finds any widget but not the timer, which is a plain QObject and has
    // to be asked for as QTimer.
    template <typename T = QWidget> T* control(const char* name) const
    {
        T* found = m_about->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qWarning("no control %s", name);
        return found;
    }

    // Has no parent widget, so this pointer alone owns the window.
    std::unique_ptr<TFormAbout> m_about;
    // In the order of opening; emptied by init().
    QList<QUrl> m_opened;
};

void tst_about::initTestCase()
{
    initArtwork();
    // Installed once for the whole run. The handler captures this object, which therefore has to
    // exist as long as addresses may be opened.
    UrlOpener::setHandler([this](const QUrl& url) { m_opened.append(url); });
}

void tst_about::init()
{
    // Starting from default settings keeps values of an earlier test out; the window is built
    // last, when all the values it shows are in place.
    settings() = Settings();
    settings().publisherHost = QStringLiteral("wydawca.test");
    // The ampersands and angle brackets here would vanish from a label that took them for
    // accelerator marks or markup.
    settings().publisherName = QStringLiteral("Kowalski & Syn <sp. j.>");
    settings().publisherLine2 = QStringLiteral("ul. Długa 1 & 2, 00-001 Warszawa");
    settings().supportEmail = QStringLiteral("pomoc&wsparcie@wydawca.test");
    settings().footer = QStringLiteral("© 2025 Kowalski & Syn");
    m_opened.clear();
    // A marker: closeKeys() finds it unchanged if closing the window copied nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    m_about = std::make_unique<TFormAbout>(nullptr);
}

void tst_about::cleanup()
{
    // The window goes first, while the settings it was built from are still there.
    m_about.reset();
    settings() = Settings();
}

void tst_about::versionText_data()
{
    QTest::addColumn<QVersionNumber>("fileVersion");
    QTest::addColumn<QString>("text");
    // A null version has no numbers to print, so a word stands in for the whole text.
    QTest::newRow("no version information") << QVersionNumber() << QStringLiteral("nieznana");
    QTest::newRow("1.2.3.45") << QVersionNumber({1, 2, 3, 45}) << QStringLiteral("1.2.3 (build 45)");
    QTest::newRow("zero build") << QVersionNumber({0, 1, 0, 0}) << QStringLiteral("0.1.0 (build 0)");
    // The largest value a 16-bit part can hold, in all four places, must come out without a sign
    // or a cut.
    QTest::newRow("16-bit maxima") << QVersionNumber({65535, 65535, 65535, 65535})
                                   << QStringLiteral("65535.65535.65535 (build 65535)");
}

void tst_about::versionText()
{
    QFETCH(QVersionNumber, fileVersion);
    QFETCH(QString, text);
    QCOMPARE(TFormAbout::VersionText(fileVersion), text);
}

void tst_about::programVersion()
{
    // A null version would turn the text into "nieznana"; this tells a program without version
    // data apart from a formatting slip.
    QVERIFY(!TFormAbout::ProgramFileVersion().isNull());
    QCOMPARE(TFormAbout::VersionText(), expectedVersion());
}

void tst_about::buildText_data()
{
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("text");
    QTest::newRow("windows") << QDateTime(QDate(2025, 1, 31), QTime(10, 0)) << QStringLiteral("Windows 64-bit")
                             << QStringLiteral("Skompilowano: 2025-01-31 · Windows 64-bit");
    // One second before midnight: the date must stay 9 December and not move on through rounding
    // or a change of time zone.
    QTest::newRow("late in the day") << QDateTime(QDate(2024, 12, 9), QTime(23, 59, 59))
                                     << QStringLiteral("Linux 64-bit")
                                     << QStringLiteral("Skompilowano: 2024-12-09 · Linux 64-bit");
    // Without a valid date the separator goes as well as the date, leaving the platform alone.
    QTest::newRow("date unreadable") << QDateTime() << QStringLiteral("Windows 64-bit")
                                     << QStringLiteral("Windows 64-bit");
}

void tst_about::buildText()
{
    QFETCH(QDateTime, modified);
    QFETCH(QString, platform);
    QFETCH(QString, text);
    QCOMPARE(TFormAbout::BuildText(modified, platform), text);
}

void tst_about::window()
{
    QCOMPARE(m_about->windowTitle(), QStringLiteral("O programie Skrytex"));
    QCOMPARE(m_about->size(), QSize(540, 620));
    // Minimum and maximum equal to the size make the window impossible to resize.
    QCOMPARE(m_about->minimumSize(), QSize(540, 620));
    QCOMPARE(m_about->maximumSize(), QSize(540, 620));
    QCOMPARE(m_about->palette().color(QPalette::Window), background);
    QCOMPARE(m_about->palette().color(QPalette::WindowText), dark);
    QCOMPARE(m_about->font().pixelSize(), 12);
    const Qt::WindowFlags flags = m_about->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    // A layout would move the controls away from the fixed rectangles listed in geometry_data().
    QVERIFY(!m_about->layout());

    auto* timer = control<QTimer>("TimerCopyFeedback");
    QVERIFY(timer);
    // In milliseconds: how long the copy button keeps its confirmation. The timer must be idle
    // until the first copy.
    QCOMPARE(timer->interval(), 1800);
    QVERIFY(!timer->isActive());
    auto* close = control<QPushButton>("ButtonClose");
    // The default button is the one Return presses, which closeKeys() relies on.
    QVERIFY(close->isDefault());
}

void tst_about::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    // The control's name is both the row's label in the test log and the value used for the
    // lookup.
    const auto row = [](const char* name, QRect rect) { QTest::newRow(name) << QString::fromLatin1(name) << rect; };
    // Centred in the 540 pixel window: 222 plus half of 96 is 270.
    row("ImageLogo", {222, 32, 96, 96});
    // The full-width controls run from 32 to 508, leaving 32 pixels free on either side.
    row("LabelProductName", {32, 140, 476, 37});
    row("LabelTagline", {32, 182, 476, 16});
    row("LabelVersion", {32, 212, 476, 18});
    row("LabelBuildInfo", {32, 232, 476, 16});
    row("ButtonCopyVersion", {150, 258, 240, 28});
    row("ShapeSep1", {32, 306, 476, 1});
    row("LabelSupportHeader", {32, 318, 476, 14});
    row("LabelDocs", {32, 338, 476, 18});
    row("LabelEmail", {32, 362, 476, 18});
    row("LabelUpdate", {32, 386, 476, 18});
    row("ShapeSep2", {32, 418, 476, 1});
    row("LabelPublisherHeader", {32, 430, 476, 14});
    row("LabelPublisherName", {32, 454, 476, 20});
    row("LabelPublisherORA", {32, 478, 476, 16});
    row("LabelWebsite", {32, 500, 476, 18});
    row("ShapeSep3", {32, 532, 476, 1});
    row("LabelFooter", {32, 556, 476, 14});
    // Ends at 32 + 195 = 227, well short of the close button that starts at 408 in the same band.
    row("LinkLabelLegal", {32, 574, 195, 16});
    // Its right edge, 408 + 100 = 508, lines up with the separators.
    row("ButtonClose", {408, 564, 100, 28});
}

void tst_about::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    // The temporary byte array lives to the end of this statement, long enough for the lookup.
    QWidget* widget = control(name.toLatin1().constData());
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), rect);
    // Still there once the window is on screen: nothing lays the controls out again.
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
    QCOMPARE(widget->geometry(), rect);
}

void tst_about::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("link");
    // The order of the values must match the columns added above, since the stream operator fills
    // them from left to right.
    const auto row = [](const char* name, const QString& text, int px, bool bold, QColor colour, bool centred,
                        bool link) {
        QTest::newRow(name) << QString::fromLatin1(name) << text << px << bold << colour << centred << link;
    };
    row("LabelProductName", QStringLiteral("Skrytex"), 28, true, dark, true, false);
    row("LabelTagline", QStringLiteral("Obsługa skrzynek eDoręczeń"), 12, false, grey, true, false);
    // The expected text is computed from the version macros, so this row needs no change when the
    // version does.
    row("LabelVersion", QStringLiteral("Wersja ") + expectedVersion(), 13, false, dark, true, false);
    row("LabelBuildInfo", expectedBuild(), 11, false, grey, true, false);
    row("LabelSupportHeader", QStringLiteral("POMOC"), 10, true, grey, false, false);
    row("LabelDocs", QStringLiteral("Dokumentacja"), 12, false, accent, false, true);
    row("LabelEmail", QStringLiteral("pomoc&wsparcie@wydawca.test"), 13, false, accent, false, true);
    row("LabelUpdate", QStringLiteral("Sprawdź dostępność aktualizacji"), 12, false, accent, false, true);
    row("LabelPublisherHeader", QStringLiteral("WYDAWCA"), 10, true, grey, false, false);
    row("LabelPublisherName", QStringLiteral("Kowalski & Syn <sp. j.>"), 14, true, dark, false, false);
    row("LabelPublisherORA", QStringLiteral("ul. Długa 1 & 2, 00-001 Warszawa"), 12, false, dark, false, false);
    row("LabelWebsite", QStringLiteral("https://wydawca.test"), 13, false, accent, false, true);
    row("LabelFooter", QStringLiteral("© 2025 Kowalski & Syn"), 10, false, grey, false, false);
}

void tst_about::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);
    QFETCH(bool, centred);
    QFETCH(bool, link);
    auto* label = control<QLabel>(name.toLatin1().constData());
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    // A font sized in points reports -1 here, so the comparison also requires a size set in
    // pixels.
    QCOMPARE(label->font().pixelSize(), pixelSize);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    QCOMPARE(label->alignment().testFlag(Qt::AlignHCenter), centred);
    // A label that filled its own background could cover the window's colour.
    QVERIFY(!label->autoFillBackground());
    // A widget without its own cursor reports its parent's, so plain labels are expected to show
    // the window's arrow.
    QCOMPARE(label->cursor().shape(), link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void tst_about::settingsShownAsTheyStand()
{
    // No markup and no accelerator marks: "&" and "<" show as themselves.
    for (const char* name : {"LabelEmail", "LabelPublisherName", "LabelPublisherORA", "LabelFooter", "LabelWebsite"}) {
        auto* label = control<QLabel>(name);
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // QLabel treats an ampersand in plain text as an accelerator mark only when it has a
        // buddy.
        QVERIFY(!label->buddy());
    }
    auto* legal = control<QLabel>("LinkLabelLegal");
    QCOMPARE(legal->textFormat(), Qt::RichText);
    // With this on, QLabel would open the address through QDesktopServices itself, and the
    // UrlOpener handler would not see it.
    QVERIFY(!legal->openExternalLinks());

    // What the rich text shows is the two names joined by " · ".
    QTextDocument shown;
    // Parsing the label's HTML drops the link tags and leaves what a reader sees.
    shown.setHtml(legal->text());
    QCOMPARE(shown.toPlainText(), QStringLiteral("Umowa licencyjna · Licencje komponentów"));
}

void tst_about::textsFitTheirBoxes_data()
{
    QTest::addColumn<QString>("publisherName");
    QTest::newRow("short publisher name") << QStringLiteral("Kowalski & Syn");
    // The longer name is the case most likely to outgrow the 476 pixel label.
    QTest::newRow("long publisher name") << QStringLiteral(
        "Przedsiębiorstwo Usług Informatycznych Kowalski & Syn spółka jawna");
}

void tst_about::textsFitTheirBoxes()
{
    QFETCH(QString, publisherName);
    settings().publisherName = publisherName;
    // The window from init() was built with another publisher name, so a new one is needed to show
    // this row's value.
    m_about = std::make_unique<TFormAbout>(nullptr);
    const QList<QLabel*> labels = m_about->findChildren<QLabel*>();
    // The logo, the 13 labels of texts_data() and the legal line. A label added to the window has
    // to be counted here.
    QCOMPARE(labels.size(), 15);
    for (const QLabel* label : labels) {
        // The logo shows a picture and has no text to measure.
        if (label->objectName() == QStringLiteral("ImageLogo"))
            continue;
        QTextDocument shown;
        shown.setDefaultFont(label->font());
        // The document's own margin is not part of the label's text and must not count towards the
        // width.
        shown.setDocumentMargin(0);
        if (label->textFormat() == Qt::RichText)
            shown.setHtml(label->text());
        else
            shown.setPlainText(label->text());
        // Whatever face the desktop substitutes, no text is cut off at its box.
        QVERIFY2(shown.idealWidth() <= label->width(), qPrintable(label->objectName()));
        // A font sized in points would give -1 and could change its width with the screen's DPI.
        QVERIFY2(label->font().pixelSize() > 0, qPrintable(label->objectName()));
    }
    // The name must be there in full; a label that shortened it would pass the width check above.
    QCOMPARE(m_about->findChild<QLabel*>(QStringLiteral("LabelPublisherName"))->text(), publisherName);
}

void tst_about::rendering()
{
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
    const QImage shot = m_about->grab().toImage();
    // Holds at a device pixel ratio of 1. At 2 the grabbed image would be 1080 x 1240, and the
    // pixel positions below would miss their targets.
    QCOMPARE(shot.size(), QSize(540, 620));
    QCOMPARE(QColor(shot.pixel(5, 5)), background);
    QCOMPARE(QColor(shot.pixel(535, 300)), background);
    // Points on all three separators. For the first they include both ends: it starts at 32 and is
    // 476 wide, so 507 is its last column.
    for (const QPoint p : {QPoint(32, 306), QPoint(270, 306), QPoint(507, 306), QPoint(40, 418), QPoint(500, 532)})
        QCOMPARE(QColor(shot.pixel(p)), accent);
    // The four neighbours just outside the first separator, above, below, left and right, show
    // that it is one pixel high and no longer than its box.
    QCOMPARE(QColor(shot.pixel(270, 305)), background);
    QCOMPARE(QColor(shot.pixel(270, 307)), background);
    QCOMPARE(QColor(shot.pixel(31, 306)), background);
    QCOMPARE(QColor(shot.pixel(508, 306)), background);

    // The product name is drawn in the dark colour somewhere in its box, and nowhere else
    // in the band between the logo and the tagline.
    bool darkInName = false;
    // The bounds are the box of LabelProductName, 140 + 37 = 177 and 32 + 476 = 508. One exact
    // match is enough, since the smoothed edges of letters mix with the background and do not
    // compare equal.
    for (int y = 140; y < 177 && !darkInName; ++y)
        for (int x = 32; x < 508 && !darkInName; ++x)
            darkInName = QColor(shot.pixel(x, y)) == dark;
    QVERIFY(darkInName);
}

void tst_about::logo()
{
    auto* logo = control<QLabel>("ImageLogo");
    QVERIFY(logo);
    const QPixmap shown = logo->pixmap();
    QCOMPARE(shown.size(), QSize(96, 96));
    // The label is as wide as the picture in geometry_data(), so the flag alone is checked, not a
    // position.
    QVERIFY(logo->alignment().testFlag(Qt::AlignHCenter));

    // The picture from the resources, scaled from 128 to 96: compare with Qt's own scaling.
    const QImage source(QStringLiteral(":/ABOUT_LOGO"), "PNG");
    // A picture that failed to load has size 0 x 0 and stops the test here, before an empty image
    // is compared.
    QCOMPARE(source.size(), QSize(128, 128));
    // A pixmap keeps a picture with transparency premultiplied, and scales it that way.
    const QImage expected = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Images of different formats do not compare equal, so both sides are brought to one format
    // first.
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

void tst_about::logoFallback()
{
    // An icon with a transparent border: the border shows the window's background.
    QImage iconImage(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    iconImage.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the image is free to be read on the next
    // ones.
    QPainter(&iconImage).fillRect(8, 8, 16, 16, Qt::red);
    // The window icon belongs to the whole application, so the old one is kept to be put back.
    const QIcon previous = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(iconImage)));

    // No resource has this name, which forces the way through the window icon.
    const QImage fallback = TFormAbout::LogoPixmap(QStringLiteral(":/NO_SUCH_LOGO")).toImage();
    // Restored before the first check: a failing QCOMPARE returns at once and would leave the red
    // icon to later tests.
    QApplication::setWindowIcon(previous);

    QCOMPARE(fallback.size(), QSize(96, 96));
    QCOMPARE(QColor(fallback.pixel(2, 2)), background);
    QCOMPARE(QColor(fallback.pixel(93, 93)), background);
    // Stretched to the whole bitmap: the icon's 8..24 becomes 24..72.
    QCOMPARE(QColor(fallback.pixel(48, 48)), QColor(Qt::red));
    // 26 and 70 lie just inside the red square, 20 just outside it, so a picture placed unscaled
    // or off centre fails.
    QCOMPARE(QColor(fallback.pixel(26, 26)), QColor(Qt::red));
    QCOMPARE(QColor(fallback.pixel(70, 70)), QColor(Qt::red));
    QCOMPARE(QColor(fallback.pixel(20, 48)), background);
}

void tst_about::copyVersionInformation()
{
    auto* button = control<QPushButton>("ButtonCopyVersion");
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
    QTest::mouseClick(button, Qt::LeftButton);

    // Three lines, each closed with CR LF: program and version, build, then the system with its
    // kernel.
    const QString expected = QStringLiteral("Skrytex ") + expectedVersion() + QStringLiteral("\r\n") + expectedBuild() +
                             QStringLiteral("\r\nSystem: ") + QSysInfo::prettyProductName() +
                             QStringLiteral(", jądro ") + QSysInfo::kernelVersion() + QStringLiteral("\r\n");
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, expected);
    QCOMPARE(copied.count(QStringLiteral("\r\n")), 3);
    // As many line feeds as CR LF pairs means that no line feed stands alone.
    QCOMPARE(copied.count(QLatin1Char('\n')), 3);
    QVERIFY(copied.endsWith(QStringLiteral("\r\n")));
    // The button must copy exactly what VersionInfoText() returns.
    QCOMPARE(copied, TFormAbout::VersionInfoText());
}

void tst_about::copyFeedbackRestores()
{
    auto* button = control<QPushButton>("ButtonCopyVersion");
    auto* timer = control<QTimer>("TimerCopyFeedback");
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
    QCOMPARE(button->text(), QStringLiteral("Kopiuj informacje o wersji"));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), QStringLiteral("Skopiowano do schowka"));
    // Disabling the button keeps a second press from copying again while the confirmation shows.
    QVERIFY(!button->isEnabled());
    QVERIFY(timer->isActive());

    // While it is disabled a second press does nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("changed meanwhile"));
    // Had this press copied, the text just placed on the clipboard would be gone.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("changed meanwhile"));

    // Polls while the event loop runs, so the 1800 ms timer can fire; the ten seconds are only an
    // upper limit for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Kopiuj informacje o wersji"), 10000);
    QVERIFY(button->isEnabled());
    QVERIFY(!timer->isActive());

    // A second round shows that the button works again after its caption is restored.
    QTest::mouseClick(button, Qt::LeftButton);
    // Replaces "changed meanwhile", so the text can only come from this press.
    QCOMPARE(QGuiApplication::clipboard()->text(), TFormAbout::VersionInfoText());
    QCOMPARE(button->text(), QStringLiteral("Skopiowano do schowka"));
}

void tst_about::closeKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    const QString close = QStringLiteral("ButtonClose");
    const QString copy = QStringLiteral("ButtonCopyVersion");
    // With the focus already on the close button, these rows cover the window as it first appears.
    QTest::newRow("Escape") << int(Qt::Key_Escape) << close;
    QTest::newRow("Return") << int(Qt::Key_Return) << close;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << close;
    QTest::newRow("Escape, focus on copy") << int(Qt::Key_Escape) << copy;
    // An auto-default button takes Return for itself while it has the focus. The row requires that
    // the copy button does not, so that Return still closes the window.
    QTest::newRow("Return, focus on copy") << int(Qt::Key_Return) << copy;
}

void tst_about::closeKeys()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    m_about->show();
    // Being exposed is not enough here: keyboard focus needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(m_about.get()));
    QCOMPARE(m_about->focusWidget(), control("ButtonClose"));

    QWidget* target = control(focus.toLatin1().constData());
    target->setFocus();
    // Focus may change with a delay, so it is waited for before the key is sent.
    QTRY_COMPARE(QApplication::focusWidget(), target);
    // Sent to the focused control, as a real key press would be; from there an unhandled key
    // travels up to the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    QVERIFY(!m_about->isVisible());
    // Return closes with the same result as Escape, so a caller cannot tell them apart.
    QCOMPARE(m_about->result(), int(mrCancel));
    // The marker from init() is still there: no key pressed the copy button on its way out.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void tst_about::closeButtonClick()
{
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
    QTest::mouseClick(control("ButtonClose"), Qt::LeftButton);
    QVERIFY(!m_about->isVisible());
    QCOMPARE(m_about->result(), int(mrCancel));
}

void tst_about::showAboutDestroysWindow()
{
    // Drops the window from init(), so the only TFormAbout around is the one ShowAbout() makes.
    m_about.reset();
    QWidget owner;
    owner.setGeometry(120, 90, 640, 560);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // QPointer turns null when its object is destroyed, which makes the destruction visible after
    // the call.
    QPointer<TFormAbout> seen;
    QWidget* seenParent = nullptr;
    QPoint seenCentre;
    // ShowAbout() blocks in an event loop of its own, so the timer is set beforehand and fires
    // inside that loop. The Escape it sends is what lets ShowAbout() return.
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<TFormAbout*>(QApplication::activeModalWidget());
        if (!seen)
            return;
        // Parent and position are noted before the key press, since the window may be gone after
        // it.
        seenParent = seen->parentWidget();
        seenCentre = seen->geometry().center();
        QTest::keyClick(seen, Qt::Key_Escape);
    });
    TFormAbout::ShowAbout(&owner);
    // It was shown modally, centred on its owner, and is gone once ShowAbout returns.
    QVERIFY(seenParent == &owner);
    const QPoint offset = seenCentre - owner.geometry().center();
    // The sum of both distances: 2 and 2 pixels off still passes, 3 and 2 does not. The slack
    // leaves room for rounding and for the window manager.
    QVERIFY2(offset.manhattanLength() <= 4,
             qPrintable(QStringLiteral("off by %1, %2").arg(offset.x()).arg(offset.y())));
    // Destroyed rather than hidden: a window kept as a child of its owner would fail both checks.
    QVERIFY(seen.isNull());
    QCOMPARE(owner.findChildren<TFormAbout*>().size(), 0);
}

void tst_about::links_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("documentation") << QStringLiteral("LabelDocs")
                                   << QUrl(QStringLiteral("https://wydawca.test/skrytex/dokumentacja"));
    QTest::newRow("update") << QStringLiteral("LabelUpdate")
                            << QUrl(QStringLiteral("https://wydawca.test/skrytex/aktualizacje"));
    // The ampersand of the address has to arrive in the mailto link unchanged.
    QTest::newRow("support e-mail") << QStringLiteral("LabelEmail")
                                    << QUrl(QStringLiteral("mailto:pomoc&wsparcie@wydawca.test"));
    QTest::newRow("publisher") << QStringLiteral("LabelWebsite") << QUrl(QStringLiteral("https://wydawca.test"));
}

void tst_about::links()
{
    QFETCH(QString, name);
    QFETCH(QUrl, url);
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
    QWidget* label = control(name.toLatin1().constData());
    // The text of these labels starts at the left, so a point 4 pixels in hits it, where the
    // middle of a 476 pixel label could be empty.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(4, label->height() / 2));
    // Comparing the whole list also catches an address opened twice.
    QCOMPARE(m_opened, QList<QUrl>{url});
    // The right button opens nothing.
    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(4, label->height() / 2));
    QCOMPARE(m_opened.size(), 1);
    // Following a link must not close the window.
    QVERIFY(m_about->isVisible());
}

void tst_about::legalLinks_data()
{
    // The text to the left of the link to be clicked, from which the test works out where that
    // link starts.
    QTest::addColumn<QString>("textBefore");
    QTest::addColumn<bool>("licence");
    // The first link starts at the label's left edge, so nothing stands before it.
    QTest::newRow("licence agreement") << QString() << true;
    QTest::newRow("component licences") << QStringLiteral("Umowa licencyjna · ") << false;
}

void tst_about::legalLinks()
{
    QFETCH(QString, textBefore);
    QFETCH(bool, licence);
    const QUrl url(licence ? settings().licenseUrl() : settings().componentsUrl());
    // Shows that the expected address is built from the host set in init(), not left empty.
    QCOMPARE(url.host(), QStringLiteral("wydawca.test"));
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
    auto* legal = control<QLabel>("LinkLabelLegal");
    // Aim at the middle of "Lic" in the link's text; the label is left aligned.
    const QFontMetrics metrics(legal->font());
    // For the first link this is half the width of "Lic" from the edge, still inside its first
    // word; for the second it lands in the word "Licencje".
    const int x = metrics.horizontalAdvance(textBefore) + metrics.horizontalAdvance(QStringLiteral("Lic")) / 2;
    // If the link's start lay beyond the 195 pixel label, the click would miss and fail with a
    // less telling message.
    QVERIFY2(x < legal->width(), "the link lies outside the label");
    QTest::mouseClick(legal, Qt::LeftButton, {}, QPoint(x, legal->height() / 2));
    QCOMPARE(m_opened, QList<QUrl>{url});
}

// The class is declared in a .cpp file, so its generated moc code has to be included after it, as
// the next line does.
QTEST_MAIN(tst_about)
#include "tst_about.moc"
