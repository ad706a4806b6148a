/*
 * Tests three small pieces the windows share: the numbered pictures, the opener for web addresses
 * and the documentation page with its F1 key. For the whole run a handler replaces the real
 * opening of addresses and collects them in m_opened, so no browser starts. That list and the
 * global settings are reset before each test, which lets a test change either one without
 * affecting the next.
 */
#include "app/Application.h"
#include "store/Settings.h"
#include "ui/DocumentationPage.h"
#include "ui/ImageList1.h"
#include "ui/UrlOpener.h"

#include <QImage>
#include <QShortcut>
#include <QTest>
#include <QWidget>

class TestWindowPieces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void pictures_data();
    void pictures();
    void noPicture_data();
    void noPicture();

    void openerHandsOnEveryAddress();
    void documentationPage();

private:
    QList<QUrl> m_opened;
};

void TestWindowPieces::initTestCase()
{
    initArtwork();
    UrlOpener::setHandler([this](const QUrl& url) { m_opened << url; });
}

void TestWindowPieces::cleanupTestCase()
{
    // The installed handler captures this test object, so it is removed before the object goes
    // away.
    UrlOpener::setHandler(nullptr);
}

void TestWindowPieces::init()
{
    m_opened.clear();
    // settings() hands out the shared object itself; assigning defaults undoes, for example, the
    // publisherHost set by the documentation test.
    settings() = Settings();
}

void TestWindowPieces::pictures_data()
{
    QTest::addColumn<int>("index");
    // The valid numbers have a gap: 1 to 6, then 14 to 16.
    for (int index : {1, 2, 3, 4, 5, 6, 14, 15, 16})
        QTest::newRow(qPrintable(QString::number(index))) << index;
}

void TestWindowPieces::pictures()
{
    QFETCH(int, index);
    QVERIFY(ImageList1::indexes().contains(index));
    QVERIFY(ImageList1::contains(index));
    const QPixmap pixmap = ImageList1::pixmap(index);
    QCOMPARE(pixmap.size(), QSize(32, 32));
    QCOMPARE(ImageList1::size(), QSize(32, 32));
    // The very picture of the resources, not a stand-in.
    const QImage source(QStringLiteral(":/imagelist1/%1").arg(index));
    // An image that fails to load is null, so a wrong resource path shows up here and not as a
    // puzzling mismatch below.
    QVERIFY(!source.isNull());
    // A pixmap keeps a picture with transparency premultiplied.
    QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32),
             source.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_ARGB32));
}

void TestWindowPieces::noPicture_data()
{
    QTest::addColumn<int>("index");
    // Covers a negative number, zero, both ends of the gap (7 and 13) and the first number past
    // the last picture.
    for (int index : {-1, 0, 7, 13, 17})
        QTest::newRow(qPrintable(QString::number(index))) << index;
}

void TestWindowPieces::noPicture()
{
    QFETCH(int, index);
    QVERIFY(!ImageList1::contains(index));
    QVERIFY(ImageList1::icon(index).isNull());
    QVERIFY(ImageList1::pixmap(index).isNull());
}

void TestWindowPieces::openerHandsOnEveryAddress()
{
    // A space in the path and a scheme other than https must both arrive unaltered and in the
    // order they were opened.
    const QList<QUrl> urls = {QUrl(QStringLiteral("https://example.org/a b")),
                              QUrl(QStringLiteral("mailto:pomoc@example.org"))};
    for (const QUrl& url : urls)
        UrlOpener::open(url);
    QCOMPARE(m_opened, urls);

    // A handler installed later replaces the earlier one.
    QList<QUrl> second;
    // This handler refers to a local list, so it must be replaced before the function returns.
    UrlOpener::setHandler([&](const QUrl& url) { second << url; });
    UrlOpener::open(urls.first());
    UrlOpener::setHandler([this](const QUrl& url) { m_opened << url; });
    QCOMPARE(second, QList<QUrl>{urls.first()});
    // Still the two addresses from the loop: the third went to the second handler only.
    QCOMPARE(m_opened.size(), 2);
}

void TestWindowPieces::documentationPage()
{
    settings().publisherHost = QStringLiteral("wydawca.test");
    QCOMPARE(DocumentationPage::url(), QUrl(QStringLiteral("https://wydawca.test/skrytex/dokumentacja/")));

    // F1 anywhere in the window, before the focused control sees it.
    QWidget window;
    DocumentationPage::bindHelpKey(&window);
    window.show();
    // Qt matches a shortcut only in the active window, so the key press has to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    // Exactly one entry, so a single key press opens the page once.
    QCOMPARE(m_opened, QList<QUrl>{DocumentationPage::url()});
}

QTEST_MAIN(TestWindowPieces)
#include "tst_windowpieces.moc"
