#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <QVersionNumber>

class QDateTime;
class QFrame;
class QLabel;
class QPixmap;
class QPushButton;
class QTimer;

// The About window: name, version and build of the program, a copy of them for support
// requests, and the links to help, updates, the publisher and the legal documents.
class TFormAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* AOwner);

    // Creates the window, shows it modally and destroys it again.
    static void ShowAbout(QWidget* AOwner);

    // "major.minor.release (build n)" of the program file, or "nieznana" without version data.
    static QString VersionText();
    static QString VersionText(const QVersionNumber& fileVersion);
    // The program file's version; null when the file carries none.
    static QVersionNumber ProgramFileVersion();

    // "Skompilowano: <date of the program file> · <platform>", or just the platform when the
    // date cannot be read.
    static QString BuildText();
    static QString BuildText(const QDateTime& fileModified, const QString& platform);
    static QString PlatformText();
    // The operating system's name and version as the platform describes them.
    static QString SystemText();
    // The three lines the copy button puts on the clipboard, each ended by CR LF.
    static QString VersionInfoText();

    // The logo from the given resource, scaled into the logo's area; without that resource
    // the application's icon drawn on the window's background.
    static QPixmap LogoPixmap(const QString& resourceName);

    static inline const QColor ColorDark{0x0E, 0x1B, 0x3D};
    static inline const QColor ColorGrey{0x6B, 0x72, 0x80};
    static inline const QColor ColorAccent{0xC9, 0xA9, 0x61};
    static inline const QColor ColorBackground{0xF8, 0xF5, 0xEF};
    static constexpr int LogoSize = 96;

public Q_SLOTS:
    // Every way of closing the window (the button, Enter, Escape, the title bar) ends with mrCancel.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QLabel* addLabel(const char* name, const QRect& geometry, const QString& text, int pixelSize, bool bold,
                     const QColor& colour, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* addLink(const char* name, const QRect& geometry, const QString& text, int pixelSize);
    QFrame* addSeparator(const char* name, const QRect& geometry);

    void ButtonCopyVersionClick();
    void TimerCopyFeedbackTimer();
    void LabelDocsClick();
    void LabelUpdateClick();
    void LabelEmailClick();
    void LabelWebsiteClick();
    void LinkLabelLegalLinkClick(const QString& link);

    QLabel* ImageLogo = nullptr;
    QLabel* LabelProductName = nullptr;
    QLabel* LabelTagline = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelBuildInfo = nullptr;
    QPushButton* ButtonCopyVersion = nullptr;
    QFrame* ShapeSep1 = nullptr;
    QLabel* LabelSupportHeader = nullptr;
    QLabel* LabelDocs = nullptr;
    QLabel* LabelEmail = nullptr;
    QLabel* LabelUpdate = nullptr;
    QFrame* ShapeSep2 = nullptr;
    QLabel* LabelPublisherHeader = nullptr;
    QLabel* LabelPublisherName = nullptr;
    QLabel* LabelPublisherORA = nullptr;
    QLabel* LabelWebsite = nullptr;
    QFrame* ShapeSep3 = nullptr;
    QLabel* LabelFooter = nullptr;
    QLabel* LinkLabelLegal = nullptr;
    QPushButton* ButtonClose = nullptr;
    QTimer* TimerCopyFeedback = nullptr;

    QString FOriginalCopyCaption;
};
