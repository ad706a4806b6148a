#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "browser/MailboxChecker.h"
#include "browser/TrayText.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Background checks against the simulator: new letters found from the counts and the inbox's
// metadata alone, failures kept quiet and backed off, and the interval's rules.
class TestMailboxChecker : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    std::unique_ptr<ServiceAccess> m_service;

    // Every API call of the log is a count or a metadata listing: nothing is received.
    void onlyCountsAndMetadata()
    {
        static const QRegularExpression counts(QStringLiteral("/numberMessages$"));
        static const QRegularExpression listing(QStringLiteral("/messages$"));
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            const QString path = r.value(QStringLiteral("path")).toString();
            const QString query = r.value(QStringLiteral("query")).toString();
            QCOMPARE(r.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
            QVERIFY2(counts.match(path).hasMatch() ||
                         (listing.match(path).hasMatch() && query.contains(QStringLiteral("format=metadata"))),
                     qPrintable(path + QLatin1Char('?') + query));
        }
        QVERIFY(m_fixture.fullFetches().isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
        m_service = std::make_unique<ServiceAccess>();
    }
    void cleanupTestCase()
    {
        m_service.reset();
        m_fixture.stop();
    }
    void init()
    {
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(m_fixture.clearRequests());
    }

    void newLettersFound()
    {
        ScriptedDialogs dialogs;
        MailboxChecker checker(*m_service);
        QSignalSpy found(&checker, &MailboxChecker::newMessages);
        QVERIFY(checkAndWait(checker)); // the first check learns the counts
        QCOMPARE(found.size(), 0);
        const int before = checker.inboxUnread(0);
        QVERIFY(before >= 0);

        for (const char* subject : {"Zawiadomienie o wszczęciu postępowania", "Wezwanie do zapłaty"})
            QVERIFY(!m_fixture
                         .addMessage(BrowserFixture::Kancelaria,
                                     {{QStringLiteral("subject"), QString::fromUtf8(subject)},
                                      {QStringLiteral("sender"),
                                       QJsonObject{{QStringLiteral("firstName"), QStringLiteral("Anna")},
                                                   {QStringLiteral("lastName"), QStringLiteral("Kowalska")}}}})
                         .isEmpty());
        QVERIFY(checkAndWait(checker));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0).at(0).toInt(), 0);
        QCOMPARE(found.at(0).at(1).toInt(), 2);
        QCOMPARE(found.at(0).at(2).toString(), QStringLiteral("Anna Kowalska"));
        QCOMPARE(found.at(0).at(3).toString(), QStringLiteral("Wezwanie do zapłaty"));
        QCOMPARE(checker.inboxUnread(0), before + 2);
        QVERIFY(checker.unreadTotal() >= before + 2);
        QVERIFY(checker.counts(0).is_array());

        QVERIFY(checkAndWait(checker)); // nothing new since
        QCOMPARE(found.size(), 1);
        onlyCountsAndMetadata();
        QVERIFY(dialogs.asked.isEmpty());
    }

    // Refusals, a busy service and a dropped connection: no dialog, no exception, a doubling
    // wait up to an hour, and the interval again after a good check.
    void failuresBackOffQuietly_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("refused") << QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                                {QStringLiteral("code"), 403}};
        QTest::newRow("server error") << QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                                     {QStringLiteral("code"), 503}};
        QTest::newRow("no counts") << QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                                  {QStringLiteral("code"), 200},
                                                  {QStringLiteral("body"), QJsonArray{}}};
        QTest::newRow("busy") << QJsonObject{{QStringLiteral("action"), QStringLiteral("busy")}};
        QTest::newRow("dropped") << QJsonObject{{QStringLiteral("action"), QStringLiteral("drop")}};
    }
    void failuresBackOffQuietly()
    {
        QFETCH(QJsonObject, fault);
        ScriptedDialogs dialogs;
        MailboxChecker checker(*m_service);
        QCOMPARE(checker.waitMinutes(), 15);
        fault.insert(QStringLiteral("path"), QStringLiteral("/numberMessages$"));
        fault.insert(QStringLiteral("times"), 0);
        QVERIFY2(m_fixture.server().addFault(fault), qPrintable(m_fixture.server().lastError()));
        QList<int> waits;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!checkAndWait(checker));
            waits << checker.waitMinutes();
        }
        QCOMPARE(waits, (QList<int>{30, 60, 60, 60}));
        QVERIFY(!checker.lastFailure().isEmpty());
        QVERIFY2(checker.statusText().contains(QStringLiteral("następna próba za 60 min")),
                 qPrintable(checker.statusText()));
        QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));

        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(checkAndWait(checker));
        QCOMPARE(checker.waitMinutes(), 15);
        QCOMPARE(checker.failuresInARow(), 0);
        QVERIFY(dialogs.asked.isEmpty());
    }

    // Notices close to their deemed delivery are recalled once a Warsaw day each.
    void deadlineReminders()
    {
        const QString near = QStringLiteral("Wezwanie z terminem");
        for (const auto& [subject, days] : {std::pair{near, 2}, std::pair{QStringLiteral("Pismo z czasem"), 10}})
            QVERIFY(!m_fixture
                         .addMessage(BrowserFixture::Kancelaria,
                                     {{QStringLiteral("subject"), subject}, {QStringLiteral("daysToReceive"), days}})
                         .isEmpty());
        MailboxChecker checker(*m_service);
        qint64 now = QDateTime::fromString(QStringLiteral("2026-12-15T23:30:00Z"), Qt::ISODate).toSecsSinceEpoch();
        checker.setClock([&now] { return now; });
        QSignalSpy reminders(&checker, &MailboxChecker::deadlineNear);
        const auto remindedOf = [&] {
            QStringList texts;
            for (const QList<QVariant>& r : std::as_const(reminders)) {
                if (r.at(2).toString() == near || r.at(2).toString() == QStringLiteral("Pismo z czasem"))
                    texts << r.at(2).toString() + QLatin1Char(' ') + r.at(3).toString();
            }
            reminders.clear();
            return texts;
        };
        QVERIFY(checkAndWait(checker));
        // Warsaw is already on the 16th.
        QCOMPARE(remindedOf(), QStringList{near + QStringLiteral(" 2026-12-18 (2 dni)")});
        QVERIFY(checkAndWait(checker));
        QCOMPARE(remindedOf(), QStringList());
        now += 24 * 3600;
        QVERIFY(checkAndWait(checker));
        QCOMPARE(remindedOf(), QStringList{near + QStringLiteral(" 2026-12-19 (2 dni)")});
        onlyCountsAndMetadata();
    }

    void trayTexts()
    {
        QCOMPARE(
            trayToolTip({{QStringLiteral("Kancelaria"), 3}, {QStringLiteral("Gmina"), -1}},
                        QStringLiteral("Sprawdzanie skrzynek co 15 min")),
            QStringLiteral("Skrytex: 3 nieprzeczytanych\nKancelaria: 3\nGmina: ?\nSprawdzanie skrzynek co 15 min"));
        QCOMPARE(trayToolTip({}, QString()), QStringLiteral("Skrytex: 0 nieprzeczytanych"));
        QCOMPARE(trayBadge(0), QString());
        QCOMPARE(trayBadge(7), QStringLiteral("7"));
        QCOMPARE(trayBadge(99), QStringLiteral("99"));
        QCOMPARE(trayBadge(100), QStringLiteral("99+"));
    }

    void interval()
    {
        MailboxChecker checker(*m_service);
        QCOMPARE(checker.intervalMinutes(), MailboxChecker::DefaultMinutes);
        checker.setIntervalMinutes(2);
        QCOMPARE(checker.intervalMinutes(), 5);
        checker.setIntervalMinutes(-3);
        QCOMPARE(checker.waitMinutes(), 0);
        QCOMPARE(checker.statusText(), QStringLiteral("Sprawdzanie skrzynek wyłączone"));

        // The timer runs the checks by itself, the first a minute after the start and the next
        // five minutes after it: minutes of 200 ms here (lower bounds only hold on a busy machine,
        // so the first is only required to come before a whole interval).
        QSignalSpy checked(&checker, &MailboxChecker::checked);
        checker.setMinuteLength(200ms);
        checker.setIntervalMinutes(5);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(checked.wait(5000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        clock.restart();
        QVERIFY(checked.wait(5000));
        // Coarse timers may run early by up to 5%.
        QVERIFY2(clock.elapsed() >= 800, qPrintable(QString::number(clock.elapsed())));
        checker.setIntervalMinutes(0);
        const qsizetype seen = checked.size();
        QTest::qWait(300);
        QCOMPARE(checked.size(), seen);
    }

    // While the window says no (a dialog is open), the timer's check waits, a minute at a
    // time, and comes once it may; nothing is asked of the service meanwhile.
    void postponedWhileNotAllowed()
    {
        MailboxChecker checker(*m_service);
        bool allowed = false;
        checker.setCheckAllowed([&] { return allowed; });
        QSignalSpy checked(&checker, &MailboxChecker::checked);
        QVERIFY(m_fixture.server().clearRequests());
        checker.setMinuteLength(20ms);
        checker.setIntervalMinutes(5);
        QTest::qWait(300);
        QCOMPARE(checked.size(), 0);
        QCOMPARE(m_fixture.server().requests().size(), 0);
        allowed = true;
        QVERIFY(checked.wait(5000));
        QVERIFY(!m_fixture.server().requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMailboxChecker)
#include "tst_mailboxchecker.moc"
