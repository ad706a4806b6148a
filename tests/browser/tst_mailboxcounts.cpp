/*
 * Checks the unread and total counts fetched for a mailbox, and the tree caption built from them,
 * against a simulated server. The set-up starts the simulator, registers one address and stores
 * five messages under it. A test then puts a single mailbox into the shared mboxes list, builds a
 * ServiceAccess and fetches by position 0, so the list must be filled before the fetch. The cases
 * cover a full count, a mailbox lacking its key or address, a refused login and an answer with a
 * field missing.
 */
#include "SandboxServer.h"
#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "browser/MailboxCounts.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Registered is the address made known to the simulator in initTestCase and the owner of all the
// messages; Unregistered is never registered, which is what gets it refused.
const QString Registered = QStringLiteral("AE:PL-51234-98765-KANCL-31");
const QString Unregistered = QStringLiteral("AE:PL-20481-33017-GMINA-16");

// The system name here must equal the one given to registerSystem, or the registered mailbox could
// not log in.
TSkrzynka mailbox(const QString& name, const QString& address, const QString& key)
{
    return SandboxServer::mailbox(name, address, QStringLiteral("skrytex"), key);
}
} // namespace

// The counts of a mailbox's top-level node, against the simulator.
class TestMailboxCounts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;
    // Declared after the profile, so it is also destroyed before it, the same order
    // cleanupTestCase uses.
    std::unique_ptr<SandboxServer> m_server;
    TestMailboxKey m_key;

    // A message with received false adds to both counts, one with received true to the total
    // alone. Returns whether the simulator accepted it.
    bool addMessage(const QString& label, bool received)
    {
        return m_server->admin("POST", QStringLiteral("messages"),
                               QJsonObject{{QStringLiteral("address"), Registered},
                                           {QStringLiteral("label"), label},
                                           {QStringLiteral("subject"), QStringLiteral("Zawiadomienie")},
                                           {QStringLiteral("received"), received}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        m_server = std::make_unique<SandboxServer>();
        // Starts with no messages, since the expected totals count just those added below.
        QVERIFY2(m_server->start({QStringLiteral("--empty")}), qPrintable(m_server->lastError()));
        m_server->applyToSettings();
        m_key = SandboxServer::makeMailboxKey();
        // The simulator gets the signing request; the matching private key stays in m_key for the
        // tests that log in.
        QVERIFY2(m_server->registerSystem(Registered, QStringLiteral("skrytex"), m_key.csr),
                 qPrintable(m_server->lastError()));
        // The folder is created before the message that carries its label.
        QVERIFY(m_server->admin("POST", QStringLiteral("folders"),
                                QJsonObject{{QStringLiteral("address"), Registered},
                                            {QStringLiteral("name"), QStringLiteral("Sprawy")},
                                            {QStringLiteral("label"), QStringLiteral("SPRAWY")}}));
        // Two unread and one received in INBOX, one unread in SPRAWY and one received in TRASH: 3
        // unread of 5, so the expected result includes the user's own folder and the trash.
        QVERIFY(addMessage(QStringLiteral("INBOX"), false));
        QVERIFY(addMessage(QStringLiteral("INBOX"), false));
        QVERIFY(addMessage(QStringLiteral("INBOX"), true));
        QVERIFY(addMessage(QStringLiteral("SPRAWY"), false));
        QVERIFY(addMessage(QStringLiteral("TRASH"), true));
    }

    void cleanupTestCase()
    {
        // The list outlives this object, so the last test's mailbox is taken out by hand.
        mboxes.clear();
        m_server.reset();
        m_profile.reset();
    }

    void countsOverAllFolders()
    {
        ScriptedDialogs dialogs;
        mboxes = {mailbox(QStringLiteral("Kancelaria"), Registered, m_key.keyprv)};
        ServiceAccess service;
        const MailboxCounts counts = fetchMailboxCounts(service, 0);
        QCOMPARE(counts.state, MailboxCounts::Counted);
        QCOMPARE(counts.unread, 3);
        QCOMPARE(counts.total, 5);
        QCOMPARE(mailboxNodeText(QStringLiteral("Kancelaria"), counts), QStringLiteral("Kancelaria (3/5)"));
        QVERIFY(dialogs.asked.isEmpty());
    }

    void unconfiguredMailboxSendsNothing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        // Three spaces are not an empty string, yet must be treated as a missing key.
        QTest::newRow("no key") << Registered << QStringLiteral("   ");
        QTest::newRow("no address") << QString() << QStringLiteral("x");
    }
    void unconfiguredMailboxSendsNothing()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        // Empties the request log of what the set-up and earlier rows sent, so the size compared
        // at the end belongs to this row.
        QVERIFY(m_server->clearRequests());
        mboxes = {mailbox(QStringLiteral("B"), address, key)};
        ServiceAccess service;
        const MailboxCounts counts = fetchMailboxCounts(service, 0);
        QCOMPARE(counts.state, MailboxCounts::NotConfigured);
        QCOMPARE(mailboxNodeText(QStringLiteral("B"), counts), QStringLiteral("[NIESKONFIGUROWANA] B (0/0)"));
        QCOMPARE(m_server->requests().size(), 0);
    }

    void refusedMailboxIsMarkedFailed()
    {
        ScriptedDialogs dialogs;
        // A valid key pair whose signing request is never registered, so the mailbox passes as
        // configured and the refusal comes from the server.
        const TestMailboxKey other = SandboxServer::makeMailboxKey();
        mboxes = {mailbox(QStringLiteral("Gmina"), Unregistered, other.keyprv)};
        ServiceAccess service;
        // Attached before the fetch, because a spy records just what is emitted after its
        // creation.
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        const MailboxCounts counts = fetchMailboxCounts(service, 0);
        QCOMPARE(counts.state, MailboxCounts::Failed);
        QCOMPARE(mailboxNodeText(QStringLiteral("Gmina"), counts), QStringLiteral("[BŁĄD] Gmina (0/0)"));
        QCOMPARE(dialogs.asked.size(), 1); // the identity provider's refusal
        QCOMPARE(memo.count(), 1);         // and the API's 401 in the reading pane
        QVERIFY(memo.first().first().toString().startsWith(QStringLiteral("Unauthorized (401)")));
    }

    void entryWithoutCountsRaises()
    {
        ScriptedDialogs dialogs;
        mboxes = {mailbox(QStringLiteral("Kancelaria"), Registered, m_key.keyprv)};
        // The reply has status 200, so it passes as a success and the failure arises while the
        // entry is read: it has label and total but no numberOfUnreadMessages. This must raise an
        // AppError and not be counted as zero.
        QVERIFY(m_server->addFault(QJsonObject{
            {QStringLiteral("path"), QStringLiteral("numberMessages")},
            {QStringLiteral("action"), QStringLiteral("status")},
            {QStringLiteral("code"), 200},
            {QStringLiteral("body"), QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("INBOX")},
                                                            {QStringLiteral("total"), 1}}}}}));
        ServiceAccess service;
        try {
            fetchMailboxCounts(service, 0);
            QFAIL("no error");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QStringLiteral("Value 'numberOfUnreadMessages' not found"));
        }
        QVERIFY(m_server->clearFaults());
    }
};

QTEST_GUILESS_MAIN(TestMailboxCounts)
#include "tst_mailboxcounts.moc"
