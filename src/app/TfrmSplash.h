#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QCloseEvent;
class QLabel;
class QScreen;
class QTimer;

// The start-up picture: borderless, on top of everything, closed by its own timer about two
// seconds after it was created. The creator stores it in frmSplash; it clears that itself.
class TfrmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* AOwner);
    ~TfrmSplash() override;

    // The monitor the user is working on: the one under the pointer, else the nearest one,
    // else the primary one (nullptr only when the platform reports no screen at all).
    static QScreen* GetBestMonitor();
    // The resource of the largest picture that fits into half of the given work area
    // (":/SPLASH_480" when none fits).
    static QString PickSplashResourceName(const QRect& workArea);
    // Top-left corner that centres a window of the given size on the work area.
    static QPoint CenteredPosition(const QRect& workArea, const QSize& windowSize);
    // Half of a length, a half rounded to the even neighbour.
    static int HalfRoundedToEven(int length);

    QString PickSplashResourceName() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadSplashFromResource();
    void CenterOnBestMonitor();
    void SplashTimer();
    void SplashClose(QCloseEvent* event);

    static QRect bestWorkArea();

    QLabel* FImage = nullptr;
    QTimer* FTimer = nullptr;
};

// The splash window while it exists, else nullptr.
extern TfrmSplash* frmSplash;
