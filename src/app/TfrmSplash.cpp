/*
 * Shows a start-up picture fitted to the monitor in use and removes it after a fixed delay. The
 * constructor loads the picture first, because that sets the window's size, which the centring
 * step then needs, and starts the timer last. Picture and position both come from the work area of
 * the monitor at or nearest the pointer. The timer, like any other close, goes through closeEvent
 * to SplashClose, which clears the global pointer and lets Qt delete the window.
 */
#include "app/TfrmSplash.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <array>
#include <limits>

TfrmSplash* frmSplash = nullptr;

namespace {

struct SplashPicture
{
    const char* resource;
    int width;
    int height;
};

// One drawing in four sizes, smallest first: the choice keeps the last one that fits.
constexpr std::array<SplashPicture, 4> splashPictures{{
    {":/SPLASH_480", 480, 300},
    {":/SPLASH_720", 720, 450},
    {":/SPLASH_960", 960, 600},
    {":/SPLASH_1600", 1600, 1000},
}};

constexpr int splashTimeoutMs = 2000;

// Squared distance from a point to the nearest pixel of a rectangle (0 inside it).
qint64 distanceSquared(const QRect& r, const QPoint& p)
{
    const qint64 dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
    const qint64 dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
    // The differences are widened to 64 bits before the multiplication; in a 32-bit int the square
    // of a distance above 46340 pixels would overflow.
    return dx * dx + dy * dy;
}

} // namespace

TfrmSplash::TfrmSplash(QWidget* AOwner)
    : QWidget(AOwner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QString());
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    FImage = new QLabel(this);
    FImage->setObjectName(QStringLiteral("FImage"));
    FImage->setAlignment(Qt::AlignCenter);
    FImage->setScaledContents(false);

    LoadSplashFromResource();
    CenterOnBestMonitor();

    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("FTimer"));
    FTimer->setInterval(splashTimeoutMs);
    connect(FTimer, &QTimer::timeout, this, &TfrmSplash::SplashTimer);
    FTimer->start();
}

TfrmSplash::~TfrmSplash()
{
    // Destroyed without closing, e.g. together with its owner: frmSplash must not dangle.
    if (frmSplash == this)
        frmSplash = nullptr;
}

QScreen* TfrmSplash::GetBestMonitor()
{
    const QPoint pointer = QCursor::pos();
    if (QScreen* under = QGuiApplication::screenAt(pointer))
        return under;
    QScreen* nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
        // Strictly less, so of two screens equally far away the first one listed wins.
        const qint64 d = distanceSquared(screen->geometry(), pointer);
        if (d < best) {
            best = d;
            nearest = screen;
        }
    }
    return nearest ? nearest : QGuiApplication::primaryScreen();
}

int TfrmSplash::HalfRoundedToEven(int length)
{
    // The remainder decides: 6 gives 3 directly, 5 stays at 2 because 2 is even, 7 moves from 3 to
    // 4, and -3 moves from -1 to -2.
    const int half = length / 2;
    if (length % 2 == 0)
        return half;
    // length / 2 truncated toward zero; the other neighbour lies one step away from zero.
    const int other = length > 0 ? half + 1 : half - 1;
    return half % 2 == 0 ? half : other;
}

QString TfrmSplash::PickSplashResourceName(const QRect& workArea)
{
    const int w = HalfRoundedToEven(workArea.width());
    const int h = HalfRoundedToEven(workArea.height());
    // Starts at the smallest picture, which is therefore the fallback when none fits. Both sides
    // must fit: a 1920x1040 work area halves to 960x520, so the 960x600 picture is too high and
    // the 720x450 one is taken.
    std::size_t index = 0;
    for (std::size_t i = 0; i < splashPictures.size(); ++i) {
        if (splashPictures[i].width <= w && splashPictures[i].height <= h)
            index = i;
    }
    return QString::fromLatin1(splashPictures[index].resource);
}

QPoint TfrmSplash::CenteredPosition(const QRect& workArea, const QSize& windowSize)
{
    // C++ integer division truncates toward zero, also for a window larger than the area.
    return {workArea.left() + (workArea.width() - windowSize.width()) / 2,
            workArea.top() + (workArea.height() - windowSize.height()) / 2};
}

QRect TfrmSplash::bestWorkArea()
{
    const QScreen* screen = GetBestMonitor();
    // Without a screen the empty rectangle makes the smallest picture the choice.
    return screen ? screen->availableGeometry() : QRect();
}

QString TfrmSplash::PickSplashResourceName() const
{
    return PickSplashResourceName(bestWorkArea());
}

void TfrmSplash::LoadSplashFromResource()
{
    const QPixmap picture(PickSplashResourceName(), "PNG");
    FImage->setPixmap(picture);
    setFixedSize(picture.size());
    FImage->setGeometry(rect());
}

void TfrmSplash::CenterOnBestMonitor()
{
    move(CenteredPosition(bestWorkArea(), size()));
}

void TfrmSplash::SplashTimer()
{
    FTimer->stop();
    close();
}

void TfrmSplash::closeEvent(QCloseEvent* event)
{
    SplashClose(event);
}

void TfrmSplash::SplashClose(QCloseEvent* event)
{
    // Qt looks at this attribute after the close event returns, so setting it here is in time to
    // have the window deleted.
    setAttribute(Qt::WA_DeleteOnClose);
    if (frmSplash == this)
        frmSplash = nullptr;
    event->accept();
}
