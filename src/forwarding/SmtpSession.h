#pragma once

#include "forwarding/SmtpClient.h"
#include "store/Config.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// One e-mail as an exchange carries it.
struct SmtpMail
{
    QString from;       // the sender: an address, or a display name with the address in angle brackets
    QString sendto;     // recipients as typed: comma-separated, each bare or "Name <address>"
    QString cc;         // the same for the copies
    QByteArray message; // the whole message, headers and body
    // The envelope's sender (MAIL FROM): the stored address itself. Empty: the address in
    // `from`, for callers that have no other.
    QString envelopeFrom;
};

// One SMTP exchange, driven request by request from SslSmtpClientRequestDone: the
// forwarding of one e-mail (Send), or the settings window's connection test (Test), which
// ends with QUIT once the server has accepted the greeting, the TLS mode and the
// credentials, and sends no mail.
//
// It reports through finished() and result(): "ok", or "Błąd: " followed by the client's
// error text. A client error ends the exchange and drops the connection. A mail whose
// addresses are not all valid, or whose sender, recipients or header texts hold a line break
// or another control character, is refused before the connection opens (checkMail).
class SmtpSession : public QObject
{
    Q_OBJECT
public:
    enum class Purpose
    {
        Send,
        Test
    };

    explicit SmtpSession(Purpose purpose, QObject* parent = nullptr);

    // Starts an exchange with these settings (the mail only matters for Send). A connection
    // left from an earlier exchange is dropped first.
    void start(const Tsmtpcfg& cfg, const SmtpMail& mail = SmtpMail());
    // Ends a running exchange without a result and without finished().
    void abort();
    bool isRunning() const { return m_started; }

    QString result() const { return smtpresult; }
    QString errorText() const { return m_errorText; }
    int ehloCount() const { return FEhloCount; }

    // The client, e.g. for a shorter time-out.
    SmtpClient& client() { return m_client; }

    // The envelope recipients of the To and Cc texts, in order.
    static QStringList recipients(const QString& sendto, const QString& cc);
    // Why the mail cannot be sent as it stands (empty when it can): an envelope sender or a
    // recipient that is no valid address, no recipient at all, or a control character in any
    // address or in the sender's or recipients' texts.
    [[nodiscard]] static QString checkMail(const SmtpMail& mail);

Q_SIGNALS:
    void finished();

private:
    void SslSmtpClientRequestDone(SmtpClient::Request RqType, quint16 Error, const QString& ErrorText);
    void afterGreeting();
    void afterAuthentication();

    const Purpose m_purpose;
    SmtpClient m_client;
    Tsmtpcfg m_cfg;
    SmtpMail m_mail;
    bool m_started = false; // an exchange is under way (sendstarted when forwarding, teststarted in a test)
    int FEhloCount = 0;
    QString smtpresult;
    QString m_errorText;
};
