#include "SandboxServer.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "TestProfile.h"
#include "service/ClockOffset.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/Settings.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

// The clock offset against the simulator's time server, and how service calls wait for it.
class TestClock : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<SandboxServer> m_server;
    const QString m_address = QStringLiteral("AE:PL-51234-98765-KANCL-31");

    QString folderUrl(ServiceAccess& service) const
    {
        return service.uaapibase() + m_address + QStringLiteral("/numberMessages");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        m_server = std::make_unique<SandboxServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->lastError()));
        const TestMailboxKey key = SandboxServer::makeMailboxKey();
        QVERIFY(!key.csr.isEmpty());
        QVERIFY2(m_server->registerSystem(m_address, QStringLiteral("Skrytex"), key.csr),
                 qPrintable(m_server->lastError()));
        mboxes = {
            SandboxServer::mailbox(QStringLiteral("Kancelaria"), m_address, QStringLiteral("Skrytex"), key.keyprv)};
    }

    void init()
    {
        m_server->applyToSettings();
        QVERIFY2(m_server->setConfig({{QStringLiteral("clock_offset"), 0}, {QStringLiteral("sntp_silent"), false}}),
                 qPrintable(m_server->lastError()));
        mboxes[0].token.clear();
        mboxes[0].token_exp = 0;
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_profile.reset();
    }

    void timer()
    {
        ServiceAccess service;
        QCOMPARE(service.clock().Timer1->objectName(), QStringLiteral("Timer1"));
        QCOMPARE(service.clock().Timer1->interval(), 5000);
        QVERIFY(!service.clock().Timer1->isActive());
        QCOMPARE(service.timeoffset(), 0);
    }

    void measuresOffset_data()
    {
        QTest::addColumn<int>("serverOffset");
        QTest::newRow("in step") << 0;
        QTest::newRow("server two minutes ahead") << 120;
        QTest::newRow("server twenty minutes behind") << -1200;
    }

    // Whole seconds on both sides: the measurement may land one second either way.
    void measuresOffset()
    {
        QFETCH(int, serverOffset);
        QVERIFY(m_server->setConfig({{QStringLiteral("clock_offset"), serverOffset}}));
        ServiceAccess service;
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        const qint32 offset = gettimeoffset(service);
        QVERIFY2(qAbs(offset - serverOffset) <= 1, qPrintable(QString::number(offset)));
        QCOMPARE(service.timeoffset(), offset);
        QVERIFY(service.clock().ntptime() > 0);
        QVERIFY(!service.clock().timeblock());
        QCOMPARE(memo.count(), 0);
    }

    void offsetFollowsInjectedClock()
    {
        // With the local clock an hour slow, the measured offset is an hour.
        ServiceAccess service;
        service.setUtcSource([] { return QDateTime::currentSecsSinceEpoch() - 3600; });
        const qint32 offset = gettimeoffset(service);
        QVERIFY2(qAbs(offset - 3600) <= 1, qPrintable(QString::number(offset)));
    }

    // The query runs in the background; a service call made before the answer waits for it.
    // The server's clock is twenty minutes behind ours, so an assertion made without the
    // offset would be refused as "not active" yet.
    void callWaitsForOffset_data()
    {
        QTest::addColumn<bool>("queryStarted");
        QTest::newRow("query under way") << true;
        QTest::newRow("no query: offset unknown") << false;
    }

    void callWaitsForOffset()
    {
        QFETCH(bool, queryStarted);
        QVERIFY(m_server->setConfig({{QStringLiteral("clock_offset"), -1200}}));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        QSignalSpy finished(&service.clock(), &ClockOffset::finished);
        if (queryStarted) {
            service.startClockQuery();
            QVERIFY(service.clock().timeblock());
            QCOMPARE(finished.count(), 0);
        }
        const JsonValue folders = getrequest(service, folderUrl(service), 0);
        if (queryStarted) {
            QCOMPARE(finished.count(), 1);
            QVERIFY(qAbs(service.timeoffset() + 1200) <= 1);
            QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
            QVERIFY(folders.is_array());
        } else {
            QCOMPARE(dialogs.asked.size(), 1);
            QVERIFY2(dialogs.asked.at(0).text.contains(QLatin1String("Token is not active")),
                     qPrintable(dialogs.asked.at(0).text));
            QVERIFY(!folders.is_array());
        }
    }

    // A silent server costs the time-out, not start-up: the query returns at once, the
    // offset stays 0, and a call made meanwhile goes out when the time-out has passed.
    void silentServer()
    {
        QVERIFY(m_server->setConfig({{QStringLiteral("sntp_silent"), true}}));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        QSignalSpy finished(&service.clock(), &ClockOffset::finished);
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        service.startClockQuery();
        QVERIFY(service.clock().timeblock());
        QVERIFY(service.clock().Timer1->isActive());
        QCOMPARE(finished.count(), 0);

        const JsonValue folders = getrequest(service, folderUrl(service), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(service.timeoffset(), 0);
        QCOMPARE(service.clock().ntptime(), Q_INT64_C(0));
        QVERIFY(!service.clock().timeblock());
        QVERIFY(folders.is_array());
        QCOMPARE(memo.count(), 0);
        QVERIFY(dialogs.asked.isEmpty());
    }

    void requestCannotStart_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("no time server") << QString() << 123;
        QTest::newRow("port out of range") << "127.0.0.1" << 70000;
    }

    void requestCannotStart()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        settings().timeHost = host;
        settings().timePort = port;
        ServiceAccess service;
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        QSignalSpy finished(&service.clock(), &ClockOffset::finished);
        service.startClockQuery();
        QCOMPARE(memo.count(), 1);
        QCOMPARE(memo.at(0).at(0).toString(), QStringLiteral("Time request failed"));
        // The wait still runs to its time-out.
        QVERIFY(service.clock().timeblock());
        QVERIFY(finished.wait(10000));
        QCOMPARE(service.timeoffset(), 0);
    }

    // Closing while the time server's name is still being looked up (the window shut at
    // once) must not call back into the closed clock. Under the sanitizer build this would
    // also report a lookup left behind, but only when the close falls inside the resolver's
    // own work: "localhost" resolves too fast here for that to happen reliably.
    void closedWhileLookingUp()
    {
        settings().timeHost = QStringLiteral("localhost");
        for (int i = 0; i < 20; ++i) {
            auto clock = std::make_unique<ClockOffset>();
            clock->start();
            QVERIFY(clock->timeblock());
            // Every other clock closes after the answer is ready but before it is delivered.
            if (i % 2)
                QThread::msleep(50);
            clock.reset();
        }
        // Lookups that were under way end in the background; their answers find no clock.
        QTest::qWait(200);
    }

    void measuredOnce()
    {
        ServiceAccess service;
        QSignalSpy finished(&service.clock(), &ClockOffset::finished);
        const qint32 first = gettimeoffset(service);
        QVERIFY(m_server->setConfig({{QStringLiteral("clock_offset"), 500}}));
        service.startClockQuery();
        QVERIFY(!service.clock().timeblock());
        QCOMPARE(gettimeoffset(service), first);
        QCOMPARE(finished.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
