/*
 * Checks one mail and takes it, or a connection test, through a whole SMTP exchange. start()
 * resets the state, configures the client and connects; from then on each requestDone signal picks
 * the next request, so the exchange advances only through SslSmtpClientRequestDone. A sending runs
 * through greeting, optional STARTTLS and AUTH, then MAIL, RCPT, DATA and QUIT, while a test goes
 * to QUIT after authentication. m_started decides whether a signal still counts, and it is cleared
 * before finished() is emitted directly.
 */
#include "forwarding/SmtpSession.h"

#include "store/Routines.h"
#include "store/Settings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSslCertificate>

#include <algorithm>

namespace {

// The trusted extra CA file, read again only when it changes: parsing it costs more than a
// whole exchange with a local server, and a run makes one exchange per message.
QList<QSslCertificate> extraCaCertificates(const QString& caFile)
{
    // One file is remembered for the whole process, so sessions share the parsed list.
    static QString path;
    static QDateTime modified;
    static QList<QSslCertificate> certificates;
    if (caFile.isEmpty())
        return {};
    const QDateTime stamp = QFileInfo(caFile).lastModified();
    // A file without a valid time, such as a missing one, is tried again on each call.
    if (caFile != path || stamp != modified || !stamp.isValid()) {
        certificates = QSslCertificate::fromPath(caFile);
        path = caFile;
        modified = stamp;
    }
    return certificates;
}

} // namespace

SmtpSession::SmtpSession(Purpose purpose, QObject* parent) : QObject(parent), m_purpose(purpose)
{
    connect(&m_client, &SmtpClient::requestDone, this, &SmtpSession::SslSmtpClientRequestDone);
}

QStringList SmtpSession::recipients(const QString& sendto, const QString& cc)
{
    QStringList addresses;
    for (const QString& list : {sendto, cc}) {
        for (const QString& entry : list.split(QLatin1Char(','))) {
            // Entries in which extractemail() finds nothing are dropped; an address given in both
            // lists is kept twice.
            const QString address = extractemail(entry);
            if (!address.isEmpty())
                addresses << address;
        }
    }
    return addresses;
}

QString SmtpSession::checkMail(const SmtpMail& mail)
{
    // SMTP commands end at a line break, so one inside an address would start another command.
    // Tabs count as control characters too.
    const auto hasControl = [](const QString& text) {
        return std::any_of(text.cbegin(), text.cend(),
                           [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    };
    for (const QString& text : {mail.from, mail.sendto, mail.cc, mail.envelopeFrom}) {
        if (hasControl(text))
            return QStringLiteral("Adres lub nagłówek wiadomości zawiera znak sterujący (np. złamanie wiersza).");
    }
    // The same choice as in afterAuthentication(), so the address checked is the one sent.
    const QString sender = mail.envelopeFrom.isEmpty() ? extractemail(mail.from) : trimControl(mail.envelopeFrom);
    if (!isvalidemail(sender))
        return QStringLiteral("Niepoprawny adres nadawcy: ") + sender;
    for (const QString& list : {mail.sendto, mail.cc}) {
        for (const QString& entry : list.split(QLatin1Char(','))) {
            // Blank entries, as after a trailing comma, are passed over; lists made only of them
            // are caught by the recipient check below.
            if (!trimControl(entry).isEmpty() && !isvalidemail(trimControl(entry)))
                return QStringLiteral("Niepoprawny adres odbiorcy: ") + trimControl(entry);
        }
    }
    if (recipients(mail.sendto, mail.cc).isEmpty())
        return QStringLiteral("Brak odbiorcy wiadomości.");
    return QString();
}

void SmtpSession::start(const Tsmtpcfg& cfg, const SmtpMail& mail)
{
    m_cfg = cfg;
    m_mail = mail;
    FEhloCount = 0;
    smtpresult.clear();
    m_errorText.clear();
    // Cleared before the abort, so that nothing from the earlier exchange is taken for the new
    // one; it also stays false when the mail is refused.
    m_started = false;
    if (m_client.isConnected() || m_client.isBusy())
        m_client.abort();
    if (m_purpose == Purpose::Send) {
        const QString refusal = checkMail(mail);
        if (!refusal.isEmpty()) {
            // Refused before any command: reported like a client error, after start returns.
            m_errorText = refusal;
            smtpresult = QStringLiteral("Błąd: ") + refusal;
            QMetaObject::invokeMethod(this, &SmtpSession::finished, Qt::QueuedConnection);
            return;
        }
    }

    m_client.setHost(cfg.host);
    // Without the range check the cast would wrap: 70000 would become port 4464.
    m_client.setPort(cfg.port > 0 && cfg.port <= 65535 ? quint16(cfg.port) : 0);
    m_client.setSslType(cfg.ssltype);
    m_client.setAuthType(cfg.authtype);
    m_client.setUsername(cfg.username);
    m_client.setPassword(cfg.pass);
    m_client.setExtraCaCertificates(extraCaCertificates(settings().caFile));
    // Set before connecting, because SslSmtpClientRequestDone ignores results while it is false.
    m_started = true;
    m_client.connectToServer();
}

void SmtpSession::abort()
{
    m_started = false;
    m_client.abort();
}

void SmtpSession::afterGreeting()
{
    if (m_cfg.authtype != SmtpClient::AuthNone)
        m_client.auth();
    else
        afterAuthentication();
}

void SmtpSession::afterAuthentication()
{
    // The test has proved what it can once the server took the credentials.
    if (m_purpose == Purpose::Test)
        return m_client.quit();
    // A single byte with the high bit set is enough: "ą" in UTF-8 is C4 85, so such a message is
    // announced as eight-bit.
    const bool eightBit = std::any_of(m_mail.message.cbegin(), m_mail.message.cend(), [](char c) { return c & 0x80; });
    m_client.mailFrom(m_mail.envelopeFrom.isEmpty() ? extractemail(m_mail.from) : trimControl(m_mail.envelopeFrom),
                      eightBit);
}

void SmtpSession::SslSmtpClientRequestDone(SmtpClient::Request RqType, quint16 Error, const QString& ErrorText)
{
    if (!m_started)
        return;
    if (Error != SmtpClient::NoError) {
        // Cleared before abort() and finished(), so a slot may call start() again at once and the
        // new exchange is not disturbed afterwards.
        m_started = false;
        m_errorText = ErrorText;
        smtpresult = QStringLiteral("Błąd: ") + ErrorText;
        m_client.abort();
        Q_EMIT finished();
        return;
    }
    using Rq = SmtpClient::Request;
    switch (RqType) {
    case Rq::Connect:
        // HELO has no STARTTLS: explicit TLS greets with EHLO whatever the authentication,
        // or the mail would go in the clear although the user asked for encryption.
        if (m_cfg.authtype == SmtpClient::AuthNone && m_cfg.ssltype != SmtpClient::SslExplicit)
            m_client.helo();
        else
            m_client.ehlo();
        break;
    case Rq::Helo:
        afterGreeting();
        break;
    case Rq::Ehlo:
        // With explicit TLS the first EHLO makes the count 1 and leads to STARTTLS; the second
        // makes it 2 and goes on. In other modes the count stays 0.
        if (m_cfg.ssltype == SmtpClient::SslExplicit && ++FEhloCount == 1)
            m_client.startTls();
        else
            afterGreeting();
        break;
    case Rq::StartTls:
        // What the server announced before the handshake no longer holds, and many servers offer
        // AUTH only over TLS, so it is asked again.
        m_client.ehlo();
        break;
    case Rq::Auth:
        afterAuthentication();
        break;
    case Rq::MailFrom:
        m_client.rcptTo(recipients(m_mail.sendto, m_mail.cc));
        break;
    case Rq::RcptTo:
        m_client.data(m_mail.message);
        break;
    case Rq::Data:
        m_client.quit();
        break;
    case Rq::Quit:
        // Only a completed QUIT gives "ok".
        m_started = false;
        smtpresult = QStringLiteral("ok");
        Q_EMIT finished();
        break;
    }
}
