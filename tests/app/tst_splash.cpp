/*
 * Tests a splash window that picks its picture by work area, centres itself on the monitor nearest
 * the pointer and closes by timer. main describes a two-monitor desktop to Qt's offscreen platform
 * before the application starts, which makes pointer and geometry results repeatable. The size,
 * position and resource rules are checked as static functions from data tables; the later tests
 * open real windows through the global frmSplash. That global must be null again once its window
 * is gone, and cleanup enforces this between tests.
 */
#include "app/Application.h"
#include "app/TfrmSplash.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The virtual desktop the tests run on: a primary monitor with the work area of a common
// laptop, a gap, and a larger second monitor above the primary's top edge. The offscreen
// platform's work area is the whole monitor.
const QRect primaryArea(0, 0, 1920, 1040);
// Must agree with the second screen in desktopConfiguration(). The primary ends at x 1919, so x
// 1920 to 1999 belongs to no monitor.
const QRect secondArea(2000, -300, 2560, 1400);

// The rectangles repeat primaryArea and secondArea; change them together, or the expected
// positions no longer fit the desktop.
QByteArray desktopConfiguration()
{
    return R"({
        "windowFrameMargins": false,
        "screens": [
            {"name": "primary", "x": 0, "y": 0, "width": 1920, "height": 1040},
            {"name": "second", "x": 2000, "y": -300, "width": 2560, "height": 1400}
        ]
    })";
}

} // namespace

// Qt Test runs the private slots in order of declaration and repeats a slot for each row of its
// _data partner.
class tst_splash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void halfRoundedToEven_data();
    void halfRoundedToEven();
    void pictureForWorkArea_data();
    void pictureForWorkArea();
    void centredPosition_data();
    void centredPosition();

    void bestMonitor_data();
    void bestMonitor();
    void windowOnMonitorUnderPointer_data();
    void windowOnMonitorUnderPointer();
    void windowSettings();
    void closesItselfAndClearsGlobal();
    void ownerTakesOpenSplashAlong();
};

void tst_splash::initTestCase()
{
    initArtwork();
    // Guards the premise of the monitor tests. A failure in initTestCase stops the run before any
    // other test.
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), primaryArea);
}

// Runs after every test and data row, failed ones included. Deleting null does nothing, so tests
// without a window pass through; for the others the comparison shows that destroying the window
// resets the global.
void tst_splash::cleanup()
{
    delete frmSplash;
    QCOMPARE(frmSplash, nullptr);
}

// Ties go to the even neighbour: 1923 / 2 = 961.5 gives 962, but 1921 / 2 = 960.5 gives 960.
// Integer division would fail the row for 3, and always rounding up would fail the row for 1.
void tst_splash::halfRoundedToEven_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("half");
    QTest::newRow("even") << 1920 << 960;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1: 0.5 down to 0") << 1 << 0;
    QTest::newRow("3: 1.5 up to 2") << 3 << 2;
    QTest::newRow("1921: 960.5 down") << 1921 << 960;
    QTest::newRow("1919: 959.5 up") << 1919 << 960;
    QTest::newRow("1923: 961.5 up") << 1923 << 962;
    QTest::newRow("1201: 600.5 down") << 1201 << 600;
    QTest::newRow("-3: -1.5 to -2") << -3 << -2;
}

void tst_splash::halfRoundedToEven()
{
    QFETCH(int, length);
    QFETCH(int, half);
    QCOMPARE(TfrmSplash::HalfRoundedToEven(length), half);
}

void tst_splash::pictureForWorkArea_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QString>("resource");
    const auto row = [](const char* name, QRect area, const char* resource) {
        QTest::newRow(name) << area << QString::fromLatin1(resource);
    };
    // The largest picture wins whose width and height both fit the rounded halves of the work
    // area. Here the halves are 960 and 520, so 960x600 is too high and 720x450 is taken. The
    // smallest picture is the fallback when nothing fits.
    row("1920x1040: 960x600 too high", {0, 0, 1920, 1040}, ":/SPLASH_720");
    row("3840x2100", {0, 0, 3840, 2100}, ":/SPLASH_1600");
    row("2560x1400", {0, 0, 2560, 1400}, ":/SPLASH_960");
    row("800x600: nothing fits", {0, 0, 800, 600}, ":/SPLASH_480");
    row("tiny", {0, 0, 320, 200}, ":/SPLASH_480");
    row("empty", {}, ":/SPLASH_480");
    row("exactly twice 480x300", {0, 0, 960, 600}, ":/SPLASH_480");
    row("1921x1201: halves 960.5 and 600.5 round down", {0, 0, 1921, 1201}, ":/SPLASH_960");
    row("1919x1199: halves 959.5 and 599.5 round up", {0, 0, 1919, 1199}, ":/SPLASH_960");
    row("1439x899: halves round up to 720x450", {0, 0, 1439, 899}, ":/SPLASH_720");
    row("1440x898: height half 449", {0, 0, 1440, 898}, ":/SPLASH_480");
    row("3199x1999", {0, 0, 3199, 1999}, ":/SPLASH_1600");
    row("3198x2000: width half 1599", {0, 0, 3198, 2000}, ":/SPLASH_960");
    // The halves are 3840 and 500: the height alone limits the choice to 720x450.
    row("wide but low", {0, 0, 7680, 1000}, ":/SPLASH_720");
    row("second monitor: origin does not matter", {1920, -300, 2560, 1400}, ":/SPLASH_960");
}

void tst_splash::pictureForWorkArea()
{
    QFETCH(QRect, workArea);
    QFETCH(QString, resource);
    QCOMPARE(TfrmSplash::PickSplashResourceName(workArea), resource);
    // A correct name is not enough; the picture must also be present in the program's resources.
    QVERIFY2(QFile::exists(resource), qPrintable(resource));
}

void tst_splash::centredPosition_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QPoint>("topLeft");
    // The position is the area's origin plus half the leftover: (1920 - 720) / 2 = 600 and (1040 -
    // 450) / 2 = 295.
    QTest::newRow("primary") << QRect(0, 0, 1920, 1040) << QSize(720, 450) << QPoint(600, 295);
    // Unlike the picture choice, this half is cut: 1041 - 450 = 591 gives 295, where rounding to
    // even would give 296.
    QTest::newRow("odd leftover truncated") << QRect(0, 0, 1921, 1041) << QSize(720, 450) << QPoint(600, 295);
    QTest::newRow("second monitor right and above")
        << QRect(1920, -300, 2560, 1400) << QSize(960, 600) << QPoint(2720, 100);
    QTest::newRow("monitor left of the primary")
        << QRect(-1280, 200, 1280, 984) << QSize(480, 300) << QPoint(-880, 542);
    QTest::newRow("work area below a top taskbar")
        << QRect(0, 40, 3840, 2120) << QSize(1600, 1000) << QPoint(1120, 600);
    // A window larger than the area: the negative halves truncate toward zero, not down.
    QTest::newRow("larger than the area") << QRect(0, 0, 401, 251) << QSize(480, 300) << QPoint(-39, -24);
}

void tst_splash::centredPosition()
{
    QFETCH(QRect, workArea);
    QFETCH(QSize, windowSize);
    QFETCH(QPoint, topLeft);
    QCOMPARE(TfrmSplash::CenteredPosition(workArea, windowSize), topLeft);
}

void tst_splash::bestMonitor_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("monitor");
    QTest::newRow("on the primary") << QPoint(100, 100) << primaryArea;
    QTest::newRow("on the second") << QPoint(3000, -200) << secondArea;
    // The pointer is 10 pixels from the second monitor's left edge and 71 from the primary's last
    // column.
    QTest::newRow("gap, nearer the second") << QPoint(1990, 500) << secondArea;
    QTest::newRow("gap, nearer the primary") << QPoint(1930, 500) << primaryArea;
    // The second monitor reaches lower, so by height alone it would be nearer, 3901 pixels against
    // 3961. Its 1900 pixels of sideways distance decide for the primary.
    QTest::newRow("far below the primary") << QPoint(100, 5000) << primaryArea;
    QTest::newRow("far above the second") << QPoint(3000, -5000) << secondArea;
}

void tst_splash::bestMonitor()
{
    QFETCH(QPoint, pointer);
    QFETCH(QRect, monitor);
    QCursor::setPos(pointer);
    // Makes sure the platform kept the position as given, even outside both monitors, before the
    // choice is judged.
    QCOMPARE(QCursor::pos(), pointer);
    QScreen* best = TfrmSplash::GetBestMonitor();
    QVERIFY(best);
    QCOMPARE(best->geometry(), monitor);
}

void tst_splash::windowOnMonitorUnderPointer_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("primary") << QPoint(10, 10) << QStringLiteral(":/SPLASH_720") << QRect(600, 295, 720, 450);
    // Half of 2560x1400 is 1280x700, which admits 960x600 but not 1600x1000. Centring gives 2000 +
    // 800 = 2800 and -300 + 400 = 100.
    QTest::newRow("second") << QPoint(4000, 1000) << QStringLiteral(":/SPLASH_960") << QRect(2800, 100, 960, 600);
    QTest::newRow("gap, nearer the second")
        << QPoint(1995, 0) << QStringLiteral(":/SPLASH_960") << QRect(2800, 100, 960, 600);
}

void tst_splash::windowOnMonitorUnderPointer()
{
    QFETCH(QPoint, pointer);
    QFETCH(QString, resource);
    QFETCH(QRect, geometry);
    // The pointer has to be placed before the window is constructed, because picture and geometry
    // are already checked before show().
    QCursor::setPos(pointer);

    frmSplash = new TfrmSplash(nullptr);
    QCOMPARE(frmSplash->PickSplashResourceName(), resource);
    QCOMPARE(frmSplash->geometry(), geometry);

    // The window is exactly as large as the picture, and the picture really loaded.
    const QImage expected(resource, "PNG");
    QVERIFY(!expected.isNull());
    QCOMPARE(frmSplash->size(), expected.size());
    auto* image = frmSplash->findChild<QLabel*>(QStringLiteral("FImage"));
    QVERIFY(image);
    QCOMPARE(image->geometry(), frmSplash->rect());
    // QImage comparison also looks at the pixel format, so both sides are converted to the same
    // one first.
    QCOMPARE(image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));

    frmSplash->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmSplash));
    // Showing the window must not move or resize it, and the grab below proves that nothing is
    // drawn over or around the picture.
    QCOMPARE(frmSplash->geometry(), geometry);
    QCOMPARE(frmSplash->grab().toImage().convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));
}

void tst_splash::windowSettings()
{
    QCursor::setPos(10, 10);
    frmSplash = new TfrmSplash(nullptr);
    QVERIFY(frmSplash->isWindow());
    const Qt::WindowFlags flags = frmSplash->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(frmSplash->windowTitle(), QString());
    QCOMPARE(frmSplash->palette().color(QPalette::Window), QColor(Qt::black));

    auto* timer = frmSplash->findChild<QTimer*>(QStringLiteral("FTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 2000);
    // The window has not been shown yet, so the countdown starts with construction.
    QVERIFY(timer->isActive());

    // Clicking the picture does not close it.
    frmSplash->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmSplash));
    QTest::mouseClick(frmSplash, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(frmSplash);
    QVERIFY(frmSplash->isVisible());
}

void tst_splash::closesItselfAndClearsGlobal()
{
    QWidget owner;
    owner.show();
    frmSplash = new TfrmSplash(&owner);
    frmSplash->show();
    // A widget with a parent is normally embedded in it; the splash must stay a top-level window
    // all the same.
    QVERIFY(frmSplash->isWindow());
    // QPointer turns null when the object is destroyed, so the end of the window can be observed
    // without touching freed memory.
    QPointer<TfrmSplash> splash = frmSplash;

    // Waiting this way keeps the event loop running so that the 2000 ms timer can fire; the 10
    // seconds leave room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(frmSplash == nullptr, 10000);
    // Closing destroys it.
    QTRY_VERIFY(splash.isNull());
    QVERIFY(owner.isVisible());
}

void tst_splash::ownerTakesOpenSplashAlong()
{
    // Allocated on the heap so that the test can destroy the owner while the splash is still open.
    auto* owner = new QWidget;
    frmSplash = new TfrmSplash(owner);
    frmSplash->show();
    // Qt deletes children with their parent. The global must be cleared on this path too, or
    // cleanup would delete the window a second time.
    delete owner;
    QCOMPARE(frmSplash, nullptr);
}

// Written out instead of using QTEST_MAIN, because the environment must be prepared before the
// application object exists.
int main(int argc, char** argv)
{
    // Declared before the application and so destroyed after it; the folder and its configuration
    // file last for the whole run.
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder");
    const QString path = dir.filePath(QStringLiteral("desktop.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopConfiguration()) < 0)
        qFatal("cannot write the desktop configuration");
    // Closing flushes the buffered text, so the platform plugin reads a complete file.
    file.close();
    // QApplication chooses its platform while it is being constructed, so setting this any later
    // would have no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));

    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_splash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_splash.moc"
