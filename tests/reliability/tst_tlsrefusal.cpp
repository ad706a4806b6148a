#include "SandboxServer.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "TestProfile.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Settings.h"

#include <QFile>
#include <QTest>

namespace {
const QString Kancelaria = QStringLiteral("AE:PL-51234-98765-KANCL-31");
const QString OldToken = QStringLiteral("dGhpcy1pcy1hLWJlYXJlci10b2tlbg");

// Every request line the simulator logged, read from its state folder: the admin channel
// goes over the same refused certificate, so the file is the only way in.
QByteArray requestLog(const SandboxServer& server)
{
    QFile log(server.stateDir() + QStringLiteral("/requests.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}
} // namespace

// A server whose certificate must not be trusted: the program refuses the connection, says
// why, and nothing of a mailbox's credentials (the signed assertion, the bearer token) goes
// over it.
class TestTlsRefusal : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;
    TestMailboxKey m_key;

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        m_key = SandboxServer::makeMailboxKey();
    }
    void cleanupTestCase()
    {
        mboxes.clear();
        m_profile.reset();
    }

    void refused_data()
    {
        QTest::addColumn<QString>("certificate"); // the simulator's --certificate
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("reason"); // in the error the user sees; empty: accepted
        QTest::newRow("valid, as a control") << "valid" << true << "";
        QTest::newRow("unknown CA") << "valid" << false << "self-signed certificate in certificate chain";
        QTest::newRow("expired") << "expired" << true << "certificate has expired";
        QTest::newRow("another host name") << "wrong-host" << true << "no alternative certificate subject name";
    }

    void refused()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, trustTestCa);
        QFETCH(QString, reason);

        SandboxServer server;
        QVERIFY2(server.start({QStringLiteral("--certificate"), certificate}), qPrintable(server.lastError()));
        server.applyToSettings();
        if (!trustTestCa)
            settings().caFile.clear();
        // An unregistered system: a trusted server refuses the assertion, which still shows
        // that it was sent. Both the token request and a call with a token in hand are tried.
        mboxes = {
            SandboxServer::mailbox(QStringLiteral("Kancelaria"), Kancelaria, QStringLiteral("Skrytex"), m_key.keyprv)};
        ScriptedDialogs dialogs;
        ServiceAccess service;
        const QString url = service.uaapibase() + Kancelaria + QStringLiteral("/numberMessages");

        const auto attempt = [&](const std::function<void()>& call) -> QString {
            try {
                call();
            } catch (const AppError& e) {
                return e.message();
            }
            return QString();
        };
        const QString tokenError = attempt([&] { get_mboxtoken(service, 0); });
        mboxes[0].token = OldToken;
        mboxes[0].token_exp = std::numeric_limits<qint32>::max();
        const QString callError = attempt([&] { getrequest(service, url, 0); });

        if (reason.isEmpty()) {
            QVERIFY2(tokenError.isEmpty() && callError.isEmpty(), qPrintable(tokenError + callError));
            // The simulator logs a request once it has answered it.
            QTRY_VERIFY(requestLog(server).contains("client_assertion"));
            QTRY_VERIFY(requestLog(server).contains(OldToken.toLatin1()));
            return;
        }
        for (const QString& error : {tokenError, callError}) {
            QVERIFY2(error.startsWith(QStringLiteral("REST request failed: ")), qPrintable(error));
            QVERIFY2(error.contains(reason), qPrintable(error));
        }
        // Refused during the handshake: not one request reached the server.
        QTest::qWait(500);
        const QByteArray log = requestLog(server);
        QVERIFY2(log.isEmpty(), log.constData());
        QVERIFY(dialogs.asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTlsRefusal)
#include "tst_tlsrefusal.moc"
