#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "browser/DesktopNotifier.h"
#include "browser/MailboxChecker.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

namespace {

// Used both as the bus name to own and as the interface of the ActionInvoked signals built by
// hand. The recorder's class info has to carry the same text, or calls to that interface would not
// find its slots.
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// A notification service of the test's own, on its own connection to the private session bus:
// it records every Notify call and answers with increasing ids.
class RecordingNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Holds just the arguments the tests compare. Notify() fills it by position, so the order of
    // the members matters.
    struct Call
    {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Call> calls;
    // A test may replace this before it makes its notifier; init() puts the same three values
    // back.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }

    // QtDBus matches an incoming call to a slot by the types of its arguments, so the unused
    // parameters must stay, in this order and with these types.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(icon);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        calls.append({appName, summary, body, actions});
        // The size is taken after the append: the first call of a test gets 101, the second 102.
        // init() clears the list, so the ids start at 101 again in each test.
        return uint(100 + calls.size());
    }
};

// Desktop notifications: the texts, the call on the bus, a click back to the mailbox, no
// service at all, and new letters found by a background check against the simulator.
class TestDesktopNotifier : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    std::unique_ptr<ServiceAccess> m_service;
    // A connection without a name is not connected; initTestCase() puts the real one in its place.
    QDBusConnection m_peer{QString()};
    RecordingNotifications m_recorder;

    // False when the name could not be taken, for instance because another program on the bus owns
    // it.
    bool serve() { return m_peer.registerService(NotificationsService); }
    void stopServing() { m_peer.unregisterService(NotificationsService); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
        // Its own named connection, apart from sessionBus(), lets the recorder take and drop the
        // service name without touching the process's default connection.
        m_peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("recording-notifications"));
        QVERIFY(m_peer.isConnected());
        QVERIFY(m_peer.registerObject(NotificationsPath, &m_recorder, QDBusConnection::ExportAllSlots));
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
        m_service = std::make_unique<ServiceAccess>();
    }
    void cleanupTestCase()
    {
        // Taken down in the reverse of the setup: the name and the connection first, then the
        // ServiceAccess while the simulator still runs, the simulator last.
        stopServing();
        QDBusConnection::disconnectFromBus(QStringLiteral("recording-notifications"));
        m_service.reset();
        m_fixture.stop();
    }
    void init()
    {
        m_recorder.calls.clear();
        m_recorder.capabilities = {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }

    // A sender's tags reach a service that reads markup escaped, one that does not as they are.
    void senderTextsAreNoMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        // The line break between sender and subject is the notifier's own and stays as it is; only
        // the characters of the two texts are escaped.
        const QString escaped =
            QStringLiteral("Urząd &lt;b&gt;\n&lt;a href=&quot;http://x/&quot;&gt;Wezwanie&lt;/a&gt; &amp; &lt;img "
                           "src=&quot;/etc/x&quot;/&gt;");
        QTest::newRow("markup") << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")} << escaped;
        QTest::newRow("plain") << QStringList{QStringLiteral("body")}
                               << QStringLiteral(
                                      "Urząd <b>\n<a href=\"http://x/\">Wezwanie</a> & <img src=\"/etc/x\"/>");
    }
    void senderTextsAreNoMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        QVERIFY(serve());
        // Set before the notifier exists, so it holds at whatever moment the notifier asks.
        m_recorder.capabilities = capabilities;
        DesktopNotifier notifier;
        notifier.notifyNewMessages(1, 1, QStringLiteral("Urząd <b>"),
                                   QStringLiteral("<a href=\"http://x/\">Wezwanie</a> & <img src=\"/etc/x\"/>"));
        // The call arrives through the event loop, so the count is polled rather than read at
        // once.
        QTRY_COMPARE(m_recorder.calls.size(), 1);
        QCOMPARE(m_recorder.calls.at(0).body, body);
        stopServing();
    }

    // Polish has three forms: "nowa" for 1, "nowe" for numbers ending in 2 to 4, "nowych" for the
    // rest. Numbers ending in 12 to 14 belong to the rest, hence 22 with "nowe" but 12 and 114
    // with "nowych".
    void countTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << QStringLiteral("1 nowa wiadomość");
        QTest::newRow("2") << 2 << QStringLiteral("2 nowe wiadomości");
        QTest::newRow("4") << 4 << QStringLiteral("4 nowe wiadomości");
        QTest::newRow("5") << 5 << QStringLiteral("5 nowych wiadomości");
        QTest::newRow("12") << 12 << QStringLiteral("12 nowych wiadomości");
        QTest::newRow("22") << 22 << QStringLiteral("22 nowe wiadomości");
        QTest::newRow("25") << 25 << QStringLiteral("25 nowych wiadomości");
        QTest::newRow("114") << 114 << QStringLiteral("114 nowych wiadomości");
    }
    void countTexts()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(DesktopNotifier::newMessagesText(count), text);
    }

    void notifyAndClick()
    {
        QVERIFY(serve());
        DesktopNotifier notifier;
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        notifier.notifyNewMessages(1, 2, QStringLiteral("Urząd Skarbowy"), QStringLiteral("Wezwanie"));
        QTRY_COMPARE(m_recorder.calls.size(), 1);
        QCOMPARE(m_recorder.calls.at(0).summary, QStringLiteral("Gmina: 2 nowe wiadomości"));
        QCOMPARE(m_recorder.calls.at(0).body, QStringLiteral("Urząd Skarbowy\nWezwanie"));
        QVERIFY(m_recorder.calls.at(0).actions.contains(QStringLiteral("default")));
        QTest::qWait(100); // the id of the answer reaches the notifier

        // A click on some other program's notification means nothing here.
        QDBusMessage other =
            QDBusMessage::createSignal(NotificationsPath, NotificationsService, QStringLiteral("ActionInvoked"));
        // The recorder has given out only id 101 here. This signal goes first on the same
        // connection, so it has been delivered by the time the real click arrives, and a count of
        // one proves it was ignored.
        other << uint(999) << QStringLiteral("default");
        QVERIFY(m_peer.send(other));
        QDBusMessage click =
            QDBusMessage::createSignal(NotificationsPath, NotificationsService, QStringLiteral("ActionInvoked"));
        click << uint(101) << QStringLiteral("default");
        QVERIFY(m_peer.send(click));
        QVERIFY(activated.wait(3000));
        QCOMPARE(activated.size(), 1);
        // The signal carries the mailbox index that was given to notifyNewMessages().
        QCOMPARE(activated.at(0).at(0).toInt(), 1);
        stopServing();
    }

    void noService()
    {
        // A test that fails early returns before its own stopServing(), so the name is dropped
        // here as well.
        stopServing();
        DesktopNotifier notifier;
        notifier.notifyNewMessages(0, 1, QStringLiteral("ZUS"), QStringLiteral("Informacja"));
        // Nothing signals that a call did not come, so a fixed time has to pass before the list is
        // looked at.
        QTest::qWait(300);
        QVERIFY(m_recorder.calls.isEmpty());
    }

    // New letters found by a check: one notification, nothing received.
    void checkNotifies()
    {
        QVERIFY(serve());
        MailboxChecker checker(*m_service);
        DesktopNotifier notifier;
        connect(&checker, &MailboxChecker::newMessages, &notifier, &DesktopNotifier::notifyNewMessages);
        // Three checks: one before the letter exists, one that finds it, one that must not
        // announce it again. The final count of 1 covers them all, since a notification from the
        // first check would make it 2.
        QVERIFY(checkAndWait(checker));
        QVERIFY(
            !m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Decyzja")}})
                 .isEmpty());
        QVERIFY(checkAndWait(checker));
        QTRY_COMPARE(m_recorder.calls.size(), 1);
        QVERIFY(m_recorder.calls.at(0).summary.startsWith(QStringLiteral("Kancelaria: 1 nowa wiadomość")));
        QVERIFY(m_recorder.calls.at(0).body.endsWith(QStringLiteral("Decyzja")));
        QVERIFY(checkAndWait(checker));
        QTest::qWait(100);
        QCOMPARE(m_recorder.calls.size(), 1);
        QVERIFY(m_fixture.fullFetches().isEmpty());
        stopServing();
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
