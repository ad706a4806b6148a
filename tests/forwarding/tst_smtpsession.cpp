/*
 * Runs SmtpSession and SmtpClient over real sockets against a scripted SMTP server on this machine
 * and checks both ends: what the session reports and what the server logged. A test typically
 * configures m_peer with faults, certificates or mechanisms, builds settings with config(), and
 * lets run() start the session, wait for its end and gather an Outcome. The one peer and the
 * global settings().caFile are shared by all tests, so init() puts both back before each row.
 * Tests of silent steps wait out the real time-out, which kStepTimeoutMs sets.
 */
#include "SmtpPeer.h"
#include "forwarding/SmtpClient.h"
#include "forwarding/SmtpSession.h"
#include "store/Settings.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

const QString kUser = QStringLiteral("jan");
// The login the peer accepts; the wrong password row replaces the password. failures() checks that
// it is absent from error texts, so it must not be a string that could turn up there by chance.
const QString kPassword = QStringLiteral("tajne-haslo-123");
// Long enough for a busy machine, short enough for the silent steps.
constexpr int kStepTimeoutMs = 2500;
// The limit of a test's own waiting. It must stay well above kStepTimeoutMs: the client's time-out
// has to fire and be reported before the spy gives up.
constexpr int kWaitMs = 30000;

enum Port
{
    Plain,
    Implicit
};

// Snapshot of a session after its end. When no request was reported, as for a mail refused before
// connecting, error keeps its 0, so success is read from result and not from error.
struct Outcome
{
    QString result;
    QString errorText;
    quint16 error = 0;             // of the last request
    SmtpClient::Request request{}; // the last request
    qint64 elapsedMs = 0;
};

QJsonArray strings(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

class TestSmtpSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void sequences_data();
    void sequences();
    void messageOnTheWire();
    void envelopeFromTheStoredAddress();
    void refusedBeforeConnecting_data();
    void refusedBeforeConnecting();
    void failures_data();
    void failures();
    void refusedCertificates_data();
    void refusedCertificates();
    void connectionRefused();
    void tlsModeNotThePort_data();
    void tlsModeNotThePort();
    void newExchangeDropsTheOldConnection();
    void requestsOutOfTurn();

private:
    Tsmtpcfg config(int authtype, int ssltype) const;
    Outcome run(SmtpSession& session, const Tsmtpcfg& cfg, const SmtpMail& mail = SmtpMail());
    static SmtpMail mail();

    SmtpPeer m_peer;
};

void TestSmtpSession::initTestCase()
{
    QVERIFY2(m_peer.start(), qPrintable(m_peer.lastError()));
    settings().caFile = m_peer.caPath();

    // The first exchange of a run loads the TLS backend and meets the peer's first
    // connection, which on a loaded machine (a sanitizer build beside other tests) can take
    // longer than a step's time-out. It runs once here, unmeasured.
    SmtpSession warmUp(SmtpSession::Purpose::Test);
    warmUp.client().setTimeout(kWaitMs);
    QSignalSpy finished(&warmUp, &SmtpSession::finished);
    warmUp.start(config(SmtpClient::AuthNone, SmtpClient::SslImplicit));
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(warmUp.result(), QStringLiteral("ok"));
}

void TestSmtpSession::init()
{
    QVERIFY2(m_peer.reset(), qPrintable(m_peer.lastError()));
    // refusedCertificates() empties this for one of its rows; without setting it back, later TLS
    // tests would fail on trust.
    settings().caFile = m_peer.caPath();
}

Tsmtpcfg TestSmtpSession::config(int authtype, int ssltype) const
{
    Tsmtpcfg cfg;
    cfg.host = QStringLiteral("localhost");
    // Implicit TLS has a port of its own. No TLS and STARTTLS share the other, since both begin in
    // the clear.
    cfg.port = ssltype == SmtpClient::SslImplicit ? m_peer.tlsPort() : m_peer.port();
    cfg.authtype = authtype;
    cfg.ssltype = ssltype;
    cfg.username = kUser;
    cfg.pass = kPassword;
    // Differs from the sender in mail(), so messageOnTheWire() would notice if this address went
    // into MAIL FROM.
    cfg.from = QStringLiteral("skrytex@example.org");
    return cfg;
}

SmtpMail TestSmtpSession::mail()
{
    // Three recipients in all, two in To and one in Cc, which is where the three RCPT steps of
    // sequences_data() come from. envelopeFrom stays empty, so the sender's address has to be
    // taken out of the From text, with its leading blank and display name.
    SmtpMail m;
    m.from = QStringLiteral(" Kancelaria <kancelaria@example.org>");
    m.sendto = QStringLiteral("jan@example.org, Anna Nowak <anna@example.pl>");
    m.cc = QStringLiteral("kopia@example.net");
    // Chosen to strain the transfer: bare LF line ends, non-ASCII text, a line that starts with a
    // dot, a line that is a single dot, and no line end after the last word.
    m.message = QStringLiteral("Subject: Przekazana wiadomość\nContent-Type: text/plain; charset=utf-8\n\n"
                               "Treść\n.kropka na początku\n.\nkoniec")
                    .toUtf8();
    return m;
}

// Runs one exchange to its end and copies the results out. Both spies are in place before start(),
// so a request that completes early is recorded too.
Outcome TestSmtpSession::run(SmtpSession& session, const Tsmtpcfg& cfg, const SmtpMail& mail)
{
    Outcome o;
    session.client().setTimeout(kStepTimeoutMs);
    QSignalSpy done(&session.client(), &SmtpClient::requestDone);
    QSignalSpy finished(&session, &SmtpSession::finished);
    QElapsedTimer clock;
    clock.start();
    session.start(cfg, mail);
    // wait() counts signals that arrive after it is entered, so finished has to come from the
    // event loop even when the mail is refused at once. Emitted inside start(), it would cost the
    // full 30 s and bring up this warning.
    if (!finished.wait(kWaitMs))
        qWarning("the exchange did not finish");
    o.elapsedMs = clock.elapsed();
    o.result = session.result();
    o.errorText = session.errorText();
    if (!done.isEmpty()) {
        o.request = done.last().at(0).value<SmtpClient::Request>();
        // One number serves for both kinds of failure: an SMTP reply code such as 550, or one of
        // SmtpClient's own such as TimedOut.
        o.error = done.last().at(1).value<quint16>();
    }
    return o;
}

void TestSmtpSession::sequences_data()
{
    QTest::addColumn<bool>("test");
    QTest::addColumn<int>("authtype");
    QTest::addColumn<int>("ssltype");
    QTest::addColumn<QJsonObject>("peer");
    QTest::addColumn<QStringList>("commands");

    using C = SmtpClient;
    const QStringList mailSteps = {QStringLiteral("MAIL"), QStringLiteral("RCPT"), QStringLiteral("RCPT"),
                                   QStringLiteral("RCPT"), QStringLiteral("DATA"), QStringLiteral("QUIT")};
    // EHLO comes twice because what the server announced in the clear does not count after the
    // handshake (RFC 3207) and has to be asked for again.
    const QStringList starttls = {QStringLiteral("EHLO"), QStringLiteral("STARTTLS"), QStringLiteral("EHLO")};
    const QString ehlo = QStringLiteral("EHLO");
    const QString quit = QStringLiteral("QUIT");
    // Set in the rows that log in without TLS, so that the peer takes part in AUTH on a clear
    // connection.
    const QJsonObject plainAuth{{QStringLiteral("auth_over_plain"), true}};
    auto offering = [](const QStringList& mechanisms, bool overPlain = false) {
        return QJsonObject{{QStringLiteral("mechanisms"), strings(mechanisms)},
                           {QStringLiteral("auth_over_plain"), overPlain}};
    };
    auto auth = [](const char* mechanism) { return QStringLiteral("AUTH ") + QLatin1String(mechanism); };

    // Forwarding one e-mail.
    QTest::newRow("send: None, no TLS") << false << int(C::AuthNone) << int(C::SslNone) << QJsonObject()
                                        << QStringList{QStringLiteral("HELO")} + mailSteps;
    // With neither a login nor STARTTLS the session greets with HELO; the next row needs EHLO, as
    // STARTTLS is an extension.
    QTest::newRow("send: None, implicit") << false << int(C::AuthNone) << int(C::SslImplicit) << QJsonObject()
                                          << QStringList{QStringLiteral("HELO")} + mailSteps;
    QTest::newRow("send: None, explicit still negotiates TLS")
        << false << int(C::AuthNone) << int(C::SslExplicit) << QJsonObject() << starttls + mailSteps;
    QTest::newRow("send: Plain, explicit") << false << int(C::AuthPlain) << int(C::SslExplicit) << QJsonObject()
                                           << starttls + QStringList{auth("PLAIN")} + mailSteps;
    // LOGIN takes several messages, yet the list of commands holds one entry for the exchange: the
    // answers to challenges are not commands.
    QTest::newRow("send: Login, implicit") << false << int(C::AuthLogin) << int(C::SslImplicit) << QJsonObject()
                                           << QStringList{ehlo, auth("LOGIN")} + mailSteps;
    QTest::newRow("send: CramMD5, no TLS") << false << int(C::AuthCramMD5) << int(C::SslNone) << plainAuth
                                           << QStringList{ehlo, auth("CRAM-MD5")} + mailSteps;

    // The settings window's test: no mail, QUIT after AUTH.
    QTest::newRow("test: None, no TLS") << true << int(C::AuthNone) << int(C::SslNone) << QJsonObject()
                                        << QStringList{QStringLiteral("HELO"), quit};
    QTest::newRow("test: None, explicit")
        << true << int(C::AuthNone) << int(C::SslExplicit) << QJsonObject() << starttls + QStringList{quit};
    QTest::newRow("test: Plain, explicit") << true << int(C::AuthPlain) << int(C::SslExplicit) << QJsonObject()
                                           << starttls + QStringList{auth("PLAIN"), quit};
    QTest::newRow("test: Plain chosen on a clear connection")
        << true << int(C::AuthPlain) << int(C::SslNone) << plainAuth << QStringList{ehlo, auth("PLAIN"), quit};
    QTest::newRow("test: CramSHA1, implicit")
        << true << int(C::AuthCramSHA1) << int(C::SslImplicit) << offering({QStringLiteral("CRAM-SHA1")})
        << QStringList{ehlo, auth("CRAM-SHA1"), quit};
    QTest::newRow("test: NTLM, explicit")
        << true << int(C::AuthNTLM) << int(C::SslExplicit) << offering({QStringLiteral("NTLM")})
        << starttls + QStringList{auth("NTLM"), quit};
    QTest::newRow("test: XOAuth2, implicit")
        << true << int(C::AuthXOAuth2) << int(C::SslImplicit) << offering({QStringLiteral("XOAUTH2")})
        << QStringList{ehlo, auth("XOAUTH2"), quit};
    QTest::newRow("test: OAuthBearer, explicit")
        << true << int(C::AuthOAuthBearer) << int(C::SslExplicit) << offering({QStringLiteral("OAUTHBEARER")})
        << starttls + QStringList{auth("OAUTHBEARER"), quit};
    // PLAIN leads the offer and the strongest mechanism closes it, so the server's order cannot
    // explain the choice.
    QTest::newRow("test: AutoSelect takes SCRAM-SHA-256")
        << true << int(C::AuthAutoSelect) << int(C::SslExplicit)
        << offering({QStringLiteral("PLAIN"), QStringLiteral("CRAM-MD5"), QStringLiteral("SCRAM-SHA-1"),
                     QStringLiteral("SCRAM-SHA-256")})
        << starttls + QStringList{auth("SCRAM-SHA-256"), quit};
    QTest::newRow("test: AutoSelect takes SCRAM-SHA-1")
        << true << int(C::AuthAutoSelect) << int(C::SslImplicit)
        << offering({QStringLiteral("LOGIN"), QStringLiteral("SCRAM-SHA-1")})
        << QStringList{ehlo, auth("SCRAM-SHA-1"), quit};
    // The peer's default offer is used here; rows above log in with PLAIN, LOGIN and CRAM-MD5 on
    // it.
    QTest::newRow("test: AutoSelect takes CRAM-MD5 over clear text")
        << true << int(C::AuthAutoSelect) << int(C::SslExplicit) << QJsonObject()
        << starttls + QStringList{auth("CRAM-MD5"), quit};
    QTest::newRow("test: AutoSelect takes PLAIN when encrypted")
        << true << int(C::AuthAutoSelect) << int(C::SslImplicit)
        << offering({QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}) << QStringList{ehlo, auth("PLAIN"), quit};
    // PLAIN and LOGIN are on offer even in the clear here, as overPlain is true; the session has
    // to pass them over by its own rule.
    QTest::newRow("test: AutoSelect without TLS avoids clear text")
        << true << int(C::AuthAutoSelect) << int(C::SslNone)
        << offering({QStringLiteral("PLAIN"), QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")}, true)
        << QStringList{ehlo, auth("CRAM-MD5"), quit};
}

void TestSmtpSession::sequences()
{
    QFETCH(bool, test);
    QFETCH(int, authtype);
    QFETCH(int, ssltype);
    QFETCH(QJsonObject, peer);
    QFETCH(QStringList, commands);
    QVERIFY2(m_peer.configure(peer), qPrintable(m_peer.lastError()));

    SmtpSession session(test ? SmtpSession::Purpose::Test : SmtpSession::Purpose::Send);
    const Outcome o = run(session, config(authtype, ssltype), test ? SmtpMail() : mail());
    QVERIFY2(o.result == QStringLiteral("ok"), qPrintable(o.result));
    QVERIFY(!session.isRunning());
    QVERIFY(!session.client().isConnected());
    QCOMPARE(m_peer.commands(), commands);

    const QJsonObject log = m_peer.log();
    // With TLS asked for, nothing after the handshake travels in the clear.
    const QJsonArray steps = log.value(QStringLiteral("steps")).toArray();
    // The state expected for the next step. With STARTTLS it runs: first EHLO false, STARTTLS
    // itself false, then true from the second EHLO to QUIT. Implicit TLS starts at true and stays
    // there.
    bool encrypted = ssltype == SmtpClient::SslImplicit;
    for (const QJsonValue& v : steps) {
        const QJsonObject step = v.toObject();
        QCOMPARE(step.value(QStringLiteral("tls")).toBool(), encrypted);
        encrypted = encrypted || step.value(QStringLiteral("step")).toString() == QStringLiteral("STARTTLS");
    }
    const QJsonArray verdicts = log.value(QStringLiteral("auth")).toArray();
    // Exactly one attempt: a second mechanism tried after the first would show up as another
    // verdict.
    QCOMPARE(verdicts.size(), authtype == SmtpClient::AuthNone ? 0 : 1);
    for (const QJsonValue& v : verdicts) {
        QCOMPARE(v.toObject().value(QStringLiteral("user")).toString(), kUser);
        QVERIFY(v.toObject().value(QStringLiteral("success")).toBool());
    }
    QCOMPARE(log.value(QStringLiteral("messages")).toArray().size(), test ? 0 : 1);
}

void TestSmtpSession::messageOnTheWire()
{
    SmtpSession session(SmtpSession::Purpose::Send);
    const Outcome o = run(session, config(SmtpClient::AuthPlain, SmtpClient::SslExplicit), mail());
    QCOMPARE(o.result, QStringLiteral("ok"));
    const QJsonArray messages = m_peer.log().value(QStringLiteral("messages")).toArray();
    QCOMPARE(messages.size(), 1);
    const QJsonObject m = messages.at(0).toObject();
    QCOMPARE(m.value(QStringLiteral("mail_from")).toString(), QStringLiteral("kancelaria@example.org"));
    QCOMPARE(m.value(QStringLiteral("rcpt_tos")).toArray(),
             strings({QStringLiteral("jan@example.org"), QStringLiteral("anna@example.pl"),
                      QStringLiteral("kopia@example.net")}));
    // The server undoes the dot-stuffing: the text arrives as written, with CR LF line ends.
    QString expected = QString::fromUtf8(mail().message).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The text ends without a line end, and the closing dot needs a line of its own, so the client
    // adds one CR LF, which the server counts as part of the message. The message must keep bare
    // LF for the replacement above to be right: a CR LF in it would become CR CR LF.
    QCOMPARE(m.value(QStringLiteral("data")).toString(), expected + QStringLiteral("\r\n"));
    // 8-bit text goes as 8BITMIME, which the server offers.
    QVERIFY(m_peer.log()
                .value(QStringLiteral("steps"))
                .toArray()
                .contains(
                    QJsonObject{{QStringLiteral("conn"), 1},
                                {QStringLiteral("step"), QStringLiteral("MAIL")},
                                {QStringLiteral("arg"), QStringLiteral("FROM:<kancelaria@example.org> BODY=8BITMIME")},
                                {QStringLiteral("tls"), true}}));
}

// The envelope's sender is the stored address, whatever the display name holds: a name with
// angle brackets of its own no longer decides MAIL FROM.
void TestSmtpSession::envelopeFromTheStoredAddress()
{
    SmtpMail m = mail();
    // Taking the first pair of angle brackets would yield Nowak, so this name tells apart a sender
    // parsed from the text and the stored one.
    m.from = QStringLiteral("Kancelaria <Nowak> i Wspólnicy <kancelaria@example.org>");
    m.envelopeFrom = QStringLiteral("kancelaria@example.org");
    SmtpSession session(SmtpSession::Purpose::Send);
    const Outcome o = run(session, config(SmtpClient::AuthPlain, SmtpClient::SslExplicit), m);
    QCOMPARE(o.result, QStringLiteral("ok"));
    const QJsonArray messages = m_peer.log().value(QStringLiteral("messages")).toArray();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("mail_from")).toString(),
             QStringLiteral("kancelaria@example.org"));
}

void TestSmtpSession::refusedBeforeConnecting_data()
{
    // field names the member of SmtpMail that the test overwrites with value; the other members
    // stay valid, so the reason can have one cause.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    const QString control =
        QStringLiteral("Adres lub nagłówek wiadomości zawiera znak sterujący (np. złamanie wiersza).");
    // Sent as it stands, the line break would end the command line and the rest would go out as a
    // command of its own.
    QTest::newRow("pasted line break in To")
        << QStringLiteral("sendto") << QStringLiteral("jan@example.org\r\nRCPT TO:<x@example.org>") << control;
    QTest::newRow("line feed in Cc") << QStringLiteral("cc") << QStringLiteral("kopia@example.net\n") << control;
    QTest::newRow("tab in the sender's name")
        << QStringLiteral("from") << QStringLiteral("Kancelaria\t <kancelaria@example.org>") << control;
    QTest::newRow("line break in the envelope")
        << QStringLiteral("envelopeFrom") << QStringLiteral("kancelaria@example.org\r\n") << control;
    QTest::newRow("invalid recipient") << QStringLiteral("sendto") << QStringLiteral("jan@example.org, nie-adres")
                                       << QStringLiteral("Niepoprawny adres odbiorcy: nie-adres");
    QTest::newRow("invalid copy") << QStringLiteral("cc") << QStringLiteral("a@b")
                                  << QStringLiteral("Niepoprawny adres odbiorcy: a@b");
    QTest::newRow("invalid sender") << QStringLiteral("envelopeFrom") << QStringLiteral("kancelaria")
                                    << QStringLiteral("Niepoprawny adres nadawcy: kancelaria");
    // Blank entries between commas are dropped, which leaves an empty list here. The test also
    // clears Cc for this row, as a copy alone would count as a recipient.
    QTest::newRow("no recipient") << QStringLiteral("sendto") << QStringLiteral(" , ")
                                  << QStringLiteral("Brak odbiorcy wiadomości.");
}

// A mail whose addresses do not hold, or that carries a control character, is refused before
// the connection opens: the server sees no connection at all.
void TestSmtpSession::refusedBeforeConnecting()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    SmtpMail m = mail();
    m.envelopeFrom = QStringLiteral("kancelaria@example.org");
    if (field == QLatin1String("sendto"))
        m.sendto = value;
    else if (field == QLatin1String("cc"))
        m.cc = value;
    else if (field == QLatin1String("from"))
        m.from = value;
    else
        m.envelopeFrom = value;
    if (field == QLatin1String("sendto") && reason.startsWith(QLatin1String("Brak")))
        m.cc.clear();
    QCOMPARE(SmtpSession::checkMail(m), reason);
    SmtpSession session(SmtpSession::Purpose::Send);
    const Outcome o = run(session, config(SmtpClient::AuthPlain, SmtpClient::SslExplicit), m);
    QCOMPARE(o.result, QStringLiteral("Błąd: ") + reason);
    QCOMPARE(o.errorText, reason);
    QVERIFY(m_peer.log().value(QStringLiteral("steps")).toArray().isEmpty());
}

void TestSmtpSession::failures_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text"); // the error text holds this

    using C = SmtpClient;
    using R = SmtpClient::Request;
    // nth picks the occurrence of a step that comes more than once: 2 for EHLO means the one after
    // STARTTLS, 2 for RCPT the second recipient.
    auto reply = [](const char* step, const char* text, int nth = 0) {
        return QJsonObject{{QStringLiteral("step"), QLatin1String(step)},
                           {QStringLiteral("reply"), QString::fromUtf8(text)},
                           {QStringLiteral("nth"), nth}};
    };
    // stall keeps the connection open without an answer and must end in TimedOut; drop closes it
    // and must end in ConnectionClosed.
    auto act = [](const char* step, const char* action, int nth = 0) {
        return QJsonObject{{QStringLiteral("step"), QLatin1String(step)},
                           {QStringLiteral("action"), QLatin1String(action)},
                           {QStringLiteral("nth"), nth}};
    };
    // 2.5 s is kStepTimeoutMs written out, here and in the silent greeting row; change them
    // together.
    const QString silence = QStringLiteral("nie odpowiedział w ciągu 2.5 s");
    const QString closed = QStringLiteral("zamknął połączenie");
    auto row = [&](const char* name, const QJsonObject& fault, R request, int error, const QString& text) {
        QTest::newRow(name) << fault << kPassword << int(request) << error << text;
    };

    row("greeting 554", reply("CONNECT", "554 5.3.2 Usługa niedostępna"), R::Connect, 554,
        QStringLiteral("554 5.3.2 Usługa niedostępna"));
    // The peer's port is known at run time only, so failures() puts it in place of %1.
    row("greeting silent", act("CONNECT", "stall"), R::Connect, C::TimedOut,
        QStringLiteral("Serwer localhost:%1 nie odpowiedział w ciągu 2.5 s"));
    row("greeting dropped", act("CONNECT", "drop"), R::Connect, C::ConnectionClosed, closed);
    row("EHLO 421", reply("EHLO", "421 4.3.2 Zamykamy"), R::Ehlo, 421, QStringLiteral("421 4.3.2 Zamykamy"));
    // The code is given once and the lines are joined with CR LF, without the code that each
    // carried on the wire.
    row("EHLO multi-line 550", reply("EHLO", "550-Pierwszy wiersz\r\n550 Drugi wiersz"), R::Ehlo, 550,
        QStringLiteral("550 Pierwszy wiersz\r\nDrugi wiersz"));
    row("STARTTLS 454", reply("STARTTLS", "454 4.7.0 TLS niedostępny"), R::StartTls, 454,
        QStringLiteral("454 4.7.0 TLS niedostępny"));
    row("STARTTLS dropped", act("STARTTLS", "drop"), R::StartTls, C::ConnectionClosed, closed);
    row("second EHLO silent", act("EHLO", "stall", 2), R::Ehlo, C::TimedOut, silence);
    row("AUTH silent", act("AUTH", "stall"), R::Auth, C::TimedOut, silence);
    row("MAIL 550", reply("MAIL", "550 5.7.1 Nadawca odrzucony"), R::MailFrom, 550,
        QStringLiteral("550 5.7.1 Nadawca odrzucony"));
    // The first recipient was accepted, yet one refusal stops the exchange and the message goes to
    // nobody.
    row("second RCPT 550", reply("RCPT", "550 5.1.1 <anna@example.pl>: brak skrzynki", 2), R::RcptTo, 550,
        QStringLiteral("550 5.1.1 <anna@example.pl>: brak skrzynki"));
    row("RCPT dropped", act("RCPT", "drop"), R::RcptTo, C::ConnectionClosed, closed);
    row("DATA 554", reply("DATA", "554 5.5.1 Brak poprawnych adresatów"), R::Data, 554,
        QStringLiteral("554 5.5.1 Brak poprawnych adresatów"));
    // DATA-END is the reply after the closing dot. For the client, the command and the text are
    // one request, so this failure is reported as Data as well.
    row("message refused", reply("DATA-END", "552 5.3.4 Wiadomość za duża"), R::Data, 552,
        QStringLiteral("552 5.3.4 Wiadomość za duża"));
    row("message silent", act("DATA-END", "stall"), R::Data, C::TimedOut, silence);
    // The message is already accepted at this point, but the result still reports the failed QUIT.
    row("QUIT 500", reply("QUIT", "500 5.5.2 Nie rozumiem"), R::Quit, 500, QStringLiteral("500 5.5.2 Nie rozumiem"));
    row("answer without a code", reply("MAIL", "Witaj"), R::MailFrom, C::ProtocolError,
        QStringLiteral("nieprawidłową odpowiedź: Witaj"));
    QTest::newRow("wrong password") << QJsonObject() << QStringLiteral("złe-hasło") << int(R::Auth) << 535
                                    << QStringLiteral("535 5.7.8 Authentication credentials invalid");
}

void TestSmtpSession::failures()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, password);
    QFETCH(int, request);
    QFETCH(int, error);
    QFETCH(QString, text);
    if (!fault.isEmpty())
        QVERIFY2(m_peer.configure({{QStringLiteral("faults"), QJsonArray{fault}}}), qPrintable(m_peer.lastError()));

    SmtpSession session(SmtpSession::Purpose::Send);
    Tsmtpcfg cfg = config(SmtpClient::AuthPlain, SmtpClient::SslExplicit);
    cfg.pass = password;
    const Outcome o = run(session, cfg, mail());
    QCOMPARE(int(o.request), request);
    QCOMPARE(int(o.error), error);
    const QString expectedText = text.contains(QStringLiteral("%1")) ? text.arg(m_peer.port()) : text;
    QVERIFY2(o.errorText.contains(expectedText), qPrintable(o.errorText));
    QCOMPARE(o.result, QStringLiteral("Błąd: ") + o.errorText);
    QVERIFY2(!o.errorText.contains(password), qPrintable(o.errorText));
    // The exchange is over: nothing left connected, nothing waiting.
    QVERIFY(!session.isRunning());
    QVERIFY(!session.client().isConnected());
    QVERIFY(!session.client().isBusy());
    // The bound is 2 x 2500 + 5000 = 10000 ms. A silent step costs 2500 ms, so there is room for a
    // slow machine, but not for waiting out kWaitMs.
    QVERIFY2(o.elapsedMs < 2 * kStepTimeoutMs + 5000, qPrintable(QString::number(o.elapsedMs)));
    // Gives late data time to reach the peer, so a message sent after the failure would show in
    // the log.
    QTest::qWait(50);
    QVERIFY(m_peer.log().value(QStringLiteral("messages")).toArray().isEmpty() ||
            o.request == SmtpClient::Request::Quit);
}

void TestSmtpSession::refusedCertificates_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<int>("ssltype");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<QString>("text");
    const int implicit = SmtpClient::SslImplicit;
    const int explicitTls = SmtpClient::SslExplicit;
    // Part of Qt's own English error text; the other rows match the client's Polish wording.
    const QString hostMismatch = QStringLiteral("host name did not match");
    QTest::newRow("another host, implicit") << QStringLiteral("wronghost") << implicit << true << hostMismatch;
    QTest::newRow("another host, STARTTLS") << QStringLiteral("wronghost") << explicitTls << true << hostMismatch;
    QTest::newRow("unknown CA, implicit")
        << QStringLiteral("unknownca") << implicit << true << QStringLiteral("Weryfikacja certyfikatu serwera");
    QTest::newRow("unknown CA, STARTTLS")
        << QStringLiteral("unknownca") << explicitTls << true << QStringLiteral("Weryfikacja certyfikatu serwera");
    QTest::newRow("test CA not trusted") << QStringLiteral("good") << explicitTls << false
                                         << QStringLiteral("Weryfikacja certyfikatu serwera");
}

void TestSmtpSession::refusedCertificates()
{
    QFETCH(QString, certificate);
    QFETCH(int, ssltype);
    QFETCH(bool, trustTestCa);
    QFETCH(QString, text);
    QVERIFY(m_peer.configure({{QStringLiteral("cert"), certificate}}));
    if (!trustTestCa)
        settings().caFile.clear();

    SmtpSession session(SmtpSession::Purpose::Send);
    const Outcome o = run(session, config(SmtpClient::AuthPlain, ssltype), mail());
    QCOMPARE(int(o.error), int(SmtpClient::TlsFailed));
    // The handshake belongs to the request that starts it: with implicit TLS it is part of
    // Connect, with STARTTLS of that command.
    QCOMPARE(o.request,
             ssltype == SmtpClient::SslImplicit ? SmtpClient::Request::Connect : SmtpClient::Request::StartTls);
    QVERIFY2(o.errorText.contains(text), qPrintable(o.errorText));
    // The credentials never reached the server.
    QVERIFY(!m_peer.commands().contains(QStringLiteral("AUTH PLAIN")));
    QVERIFY(m_peer.log().value(QStringLiteral("auth")).toArray().isEmpty());
}

void TestSmtpSession::connectionRefused()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // The system picks a free port; once the probe closes, nothing listens on it and a connection
    // is refused.
    const quint16 closedPort = probe.serverPort();
    probe.close();

    SmtpSession session(SmtpSession::Purpose::Test);
    Tsmtpcfg cfg = config(SmtpClient::AuthPlain, SmtpClient::SslNone);
    cfg.port = closedPort;
    const Outcome o = run(session, cfg);
    QCOMPARE(o.request, SmtpClient::Request::Connect);
    QCOMPARE(int(o.error), int(SmtpClient::ConnectFailed));
    // What follows the colon is the reason for the failure, which can differ between platforms, so
    // the start alone is compared.
    QVERIFY2(o.errorText.startsWith(QStringLiteral("Nie można połączyć się z serwerem localhost:%1: ").arg(closedPort)),
             qPrintable(o.errorText));
}

void TestSmtpSession::tlsModeNotThePort_data()
{
    QTest::addColumn<int>("ssltype");
    QTest::addColumn<bool>("tlsPort");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    // A plain greeting is no TLS handshake; a TLS port never greets in the clear.
    QTest::newRow("implicit TLS on the plain port")
        << int(SmtpClient::SslImplicit) << false << int(SmtpClient::TlsFailed)
        << QStringLiteral("Negocjacja TLS z serwerem localhost");
    // Both sides wait here, the client for a greeting and the server for a handshake, so the
    // time-out ends it.
    QTest::newRow("STARTTLS on the TLS port") << int(SmtpClient::SslExplicit) << true << int(SmtpClient::TimedOut)
                                              << QStringLiteral("nie odpowiedział w ciągu");
}

void TestSmtpSession::tlsModeNotThePort()
{
    QFETCH(int, ssltype);
    QFETCH(bool, tlsPort);
    QFETCH(int, error);
    QFETCH(QString, text);
    SmtpSession session(SmtpSession::Purpose::Test);
    Tsmtpcfg cfg = config(SmtpClient::AuthPlain, ssltype);
    cfg.port = tlsPort ? m_peer.tlsPort() : m_peer.port();
    const Outcome o = run(session, cfg);
    // Even the STARTTLS row fails in Connect: waiting for the greeting is part of that request,
    // and STARTTLS is not reached.
    QCOMPARE(o.request, SmtpClient::Request::Connect);
    QCOMPARE(int(o.error), error);
    QVERIFY2(o.errorText.contains(text), qPrintable(o.errorText));
    QVERIFY(!session.client().isConnected());
    QVERIFY(m_peer.log().value(QStringLiteral("auth")).toArray().isEmpty());
}

void TestSmtpSession::newExchangeDropsTheOldConnection()
{
    // Holds the first exchange in AUTH, so that the second start() finds it unfinished and
    // connected.
    QVERIFY(m_peer.configure(
        {{QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("step"), QStringLiteral("AUTH")},
                                                           {QStringLiteral("action"), QStringLiteral("stall")}}}}}));
    SmtpSession session(SmtpSession::Purpose::Test);
    // Spans both exchanges, so the count below shows that the dropped one gives no finished signal
    // of its own.
    QSignalSpy finished(&session, &SmtpSession::finished);
    session.start(config(SmtpClient::AuthPlain, SmtpClient::SslImplicit));
    // Keeps the event loop turning until the peer has logged AUTH; starting again earlier would
    // not test a connection in the middle of a login.
    QTRY_VERIFY_WITH_TIMEOUT(m_peer.commands().contains(QStringLiteral("AUTH PLAIN")), kWaitMs);
    QVERIFY(session.client().isConnected());

    // Lifts the stall for the second exchange. The peer goes on counting connections, which the
    // check on conn relies on.
    QVERIFY(m_peer.configure({{QStringLiteral("faults"), QJsonArray()}}));
    session.start(config(SmtpClient::AuthNone, SmtpClient::SslNone));
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(session.result(), QStringLiteral("ok"));
    const QJsonArray steps = m_peer.log().value(QStringLiteral("steps")).toArray();
    QCOMPARE(steps.last().toObject().value(QStringLiteral("conn")).toInt(), 2);
}

void TestSmtpSession::requestsOutOfTurn()
{
    // The client on its own: a request that cannot run is answered through requestDone with an
    // error code, not by silence.
    SmtpClient client;
    client.setTimeout(kStepTimeoutMs);
    QSignalSpy done(&client, &SmtpClient::requestDone);
    client.ehlo();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.last().at(0).value<SmtpClient::Request>(), SmtpClient::Request::Ehlo);
    QCOMPARE(done.last().at(1).value<quint16>(), quint16(SmtpClient::NotConnected));

    client.setHost(QStringLiteral("localhost"));
    client.setPort(m_peer.port());
    // Returns before the connection is made, so helo() below meets a client that is busy.
    client.connectToServer();
    client.helo(); // refused at once: the connection is still being made
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.last().at(0).value<SmtpClient::Request>(), SmtpClient::Request::Helo);
    QCOMPARE(done.last().at(1).value<quint16>(), quint16(SmtpClient::Busy));
    // Three signals so far: the refused EHLO, the refused HELO and the completed Connect, which
    // the refusal did not disturb.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, kWaitMs);
    QCOMPARE(done.last().at(0).value<SmtpClient::Request>(), SmtpClient::Request::Connect);
    QCOMPARE(done.last().at(1).value<quint16>(), quint16(SmtpClient::NoError));

    // An empty recipient is refused by the client itself, and the connection stays open for
    // further requests.
    client.rcptTo({});
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.last().at(0).value<SmtpClient::Request>(), SmtpClient::Request::RcptTo);
    QCOMPARE(done.last().at(1).value<quint16>(), quint16(SmtpClient::BadRequest));
    QVERIFY(client.isConnected());
    client.abort();
    QVERIFY(!client.isConnected());
}

QTEST_GUILESS_MAIN(TestSmtpSession)
#include "tst_smtpsession.moc"
