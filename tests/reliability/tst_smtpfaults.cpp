#include "SmtpPeer.h"
#include "forwarding/SmtpClient.h"
#include "forwarding/SmtpSession.h"
#include "store/Settings.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int StepTimeoutMs = 2500;
const QString Password = QStringLiteral("tajne-haslo-123");

// The steps of a forward over STARTTLS with AUTH, in the order the client takes them; the
// second EHLO is the one after STARTTLS.
struct Step
{
    const char* name;
    int nth;
    SmtpClient::Request request;
};
const Step Steps[] = {
    {"CONNECT", 0, SmtpClient::Request::Connect},   {"EHLO", 1, SmtpClient::Request::Ehlo},
    {"STARTTLS", 0, SmtpClient::Request::StartTls}, {"EHLO", 2, SmtpClient::Request::Ehlo},
    {"AUTH", 0, SmtpClient::Request::Auth},         {"MAIL", 0, SmtpClient::Request::MailFrom},
    {"RCPT", 0, SmtpClient::Request::RcptTo},       {"DATA", 0, SmtpClient::Request::Data},
    {"DATA-END", 0, SmtpClient::Request::Data},     {"QUIT", 0, SmtpClient::Request::Quit},
};

} // namespace

// The SMTP client at every step of a forward under every fault the test server can inject:
// silence, a dropped connection, a reply that is no SMTP, a temporary and a permanent refusal.
// Each ends the exchange with the step's error (a hang-up on QUIT is no error), within the
// step's time-out, with nothing left connected, and without the message when the fault came
// before the server took it.
class TestSmtpFaults : public QObject
{
    Q_OBJECT

    SmtpPeer m_peer;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_peer.start(), qPrintable(m_peer.lastError())); }
    void init()
    {
        QVERIFY2(m_peer.reset(), qPrintable(m_peer.lastError()));
        settings().caFile = m_peer.caPath();
    }

    void steps_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("error"); // the client's local code, or the server's reply code
        QTest::addColumn<bool>("delivered");
        for (const Step& step : Steps) {
            const auto fault = [&](const char* key, const QJsonValue& value) {
                return QJsonObject{{QStringLiteral("step"), QLatin1String(step.name)},
                                   {QStringLiteral("nth"), step.nth},
                                   {QLatin1String(key), value}};
            };
            // Only a fault after the end of the data finds the message taken.
            const bool after = QByteArray(step.name) == "QUIT";
            const QByteArray name = QByteArray(step.name) + (step.nth == 2 ? " after STARTTLS" : "");
            QTest::addRow("%s: silent", name.constData())
                << fault("action", QStringLiteral("stall")) << int(step.request) << int(SmtpClient::TimedOut) << after;
            // A server that hangs up on QUIT has done what QUIT asks.
            QTest::addRow("%s: dropped", name.constData())
                << fault("action", QStringLiteral("drop")) << int(step.request)
                << int(after ? SmtpClient::NoError : SmtpClient::ConnectionClosed) << after;
            QTest::addRow("%s: no SMTP", name.constData())
                << fault("reply", QStringLiteral("HTTP/1.1 400 Bad Request")) << int(step.request)
                << int(SmtpClient::ProtocolError) << after;
            QTest::addRow("%s: 421", name.constData())
                << fault("reply", QStringLiteral("421 4.3.2 Usługa niedostępna")) << int(step.request) << 421 << after;
            QTest::addRow("%s: 554", name.constData())
                << fault("reply", QStringLiteral("554 5.3.0 Odmowa")) << int(step.request) << 554 << after;
        }
    }

    void steps()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(int, request);
        QFETCH(int, error);
        QFETCH(bool, delivered);
        QVERIFY2(m_peer.configure({{QStringLiteral("faults"), QJsonArray{fault}}}), qPrintable(m_peer.lastError()));

        SmtpSession session(SmtpSession::Purpose::Send);
        session.client().setTimeout(StepTimeoutMs);
        Tsmtpcfg cfg;
        cfg.host = QStringLiteral("localhost");
        cfg.port = m_peer.port();
        cfg.ssltype = SmtpClient::SslExplicit;
        cfg.authtype = SmtpClient::AuthPlain;
        cfg.username = QStringLiteral("jan");
        cfg.pass = Password;
        SmtpMail mail;
        mail.from = QStringLiteral("Kancelaria <kancelaria@example.org>");
        mail.sendto = QStringLiteral("jan@example.org");
        mail.message = QByteArrayLiteral("Subject: Przekazana\r\n\r\nTreść\r\n");
        QSignalSpy done(&session.client(), &SmtpClient::requestDone);
        QSignalSpy finished(&session, &SmtpSession::finished);
        QElapsedTimer clock;
        clock.start();
        session.start(cfg, mail);
        QVERIFY(finished.wait(4 * StepTimeoutMs + 20000));
        // At most one step's time-out, whatever went wrong.
        QVERIFY2(clock.elapsed() < StepTimeoutMs + 5000, qPrintable(QString::number(clock.elapsed())));

        QVERIFY(!done.isEmpty());
        QCOMPARE(int(done.last().at(0).value<SmtpClient::Request>()), request);
        QCOMPARE(int(done.last().at(1).value<quint16>()), error);
        if (error == SmtpClient::NoError)
            QCOMPARE(session.result(), QStringLiteral("ok"));
        else
            QVERIFY2(session.result().startsWith(QStringLiteral("Błąd: ")), qPrintable(session.result()));
        QVERIFY2(!session.result().contains(Password), qPrintable(session.result()));
        QVERIFY(!session.isRunning());
        QVERIFY(!session.client().isConnected());
        QVERIFY(!session.client().isBusy());
        QTest::qWait(100);
        QCOMPARE(m_peer.log().value(QStringLiteral("messages")).toArray().size(), delivered ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestSmtpFaults)
#include "tst_smtpfaults.moc"
