#pragma once

#include "forwarding/SmtpReply.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class QSslSocket;
class SaslMechanism;

// A command-level SMTP client over TLS-capable sockets: the caller starts one request at
// a time and learns of its end from requestDone(request, error, text), where error is 0
// for success, the server's reply code when the server refused, or one of the local
// codes below. The caller decides the next request (see SmtpSession).
//
// Every step is bounded: connecting (with the TLS handshake and the greeting) and each
// reply must come within timeout(); otherwise the connection is dropped and the request
// ends with TimedOut. Nothing blocks; nothing runs an event loop of its own.
class SmtpClient : public QObject
{
    Q_OBJECT
public:
    enum class Request
    {
        Connect,
        Helo,
        Ehlo,
        StartTls,
        Auth,
        MailFrom,
        RcptTo,
        Data,
        Quit
    };
    Q_ENUM(Request)

    // Stored integers of the settings (Tsmtpcfg.ssltype / .authtype).
    enum SslType
    {
        SslNone = 0,
        SslImplicit = 1,
        SslExplicit = 2
    };
    enum AuthType
    {
        AuthNone = 0,
        AuthPlain,
        AuthLogin,
        AuthCramMD5,
        AuthCramSHA1,
        AuthNTLM,
        AuthAutoSelect,
        AuthXOAuth2,
        AuthOAuthBearer
    };

    // Local error codes; server refusals carry the reply code (400-599).
    enum Error : quint16
    {
        NoError = 0,
        ConnectFailed = 1001, // name lookup, refused connection, unreachable network
        TimedOut = 1002,
        ConnectionClosed = 1003,
        TlsFailed = 1004, // handshake or certificate verification
        ProtocolError = 1005,
        AuthUnavailable = 1006, // no mechanism to use, or the mechanism failed on our side
        Busy = 1007,
        NotConnected = 1008,
        BadRequest = 1009 // e.g. no recipients, unknown TLS mode
    };

    static constexpr int DefaultTimeoutMs = 60000;

    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    // Settings, read when a request starts.
    void setHost(const QString& host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    void setSslType(int sslType) { m_sslType = sslType; }
    void setAuthType(int authType) { m_authType = authType; }
    void setUsername(const QString& username) { m_username = username; }
    void setPassword(const QString& password) { m_password = password; }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }
    // Trusted besides the system's roots.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates) { m_extraCa = certificates; }

    // The requests. Connect ends after the greeting (with implicit TLS, after the handshake
    // too); StartTls after the handshake; Auth after the server's verdict; RcptTo after the
    // last recipient; Data after the server took the message.
    void connectToServer();
    void helo();
    void ehlo();
    void startTls();
    void auth();
    void mailFrom(const QString& address, bool eightBitBody = false);
    void rcptTo(const QStringList& addresses);
    // The message as it is to arrive; line ends may be LF or CR LF. Dot-stuffed and sent with
    // CR LF line ends.
    void data(const QByteArray& message);
    void quit();
    // Drops the connection at once; a request under way ends silently.
    void abort();

    bool isConnected() const;
    bool isEncrypted() const;
    bool isBusy() const { return m_request.has_value(); }
    // EHLO keywords in upper case ("STARTTLS", "8BITMIME", ...) and the AUTH mechanisms.
    QStringList capabilities() const { return m_capabilities; }
    QStringList authMechanisms() const { return m_authMechanisms; }
    // The mechanism the last AUTH used.
    QString authMechanism() const { return m_mechanismName; }

    // The message's bytes as DATA sends them, up to and including the final ".".
    static QByteArray dotStuffed(const QByteArray& message);

Q_SIGNALS:
    void requestDone(SmtpClient::Request request, quint16 error, const QString& errorText);

private:
    using Reply = SmtpReply;

    bool begin(Request request);
    void send(const QByteArray& line);
    void report(Request request, quint16 error, const QString& errorText);
    void finish(quint16 error = NoError, const QString& errorText = QString());
    void fail(quint16 error, const QString& errorText);
    void refused(const Reply& reply);
    void restartTimer();
    void onReadyRead();
    void onReply(const Reply& reply);
    void onAuthReply(const Reply& reply);
    void onEncrypted();
    void onSocketError();
    void onDisconnected();
    void onTimeout();
    void dropSocket();
    void parseCapabilities(const Reply& reply);
    QByteArray greetingName() const;
    QByteArray authStep(const QByteArray& challenge, bool* ok);

    QString m_host;
    quint16 m_port = 25;
    int m_sslType = SslNone;
    int m_authType = AuthNone;
    QString m_username;
    QString m_password;
    int m_timeoutMs = DefaultTimeoutMs;
    QList<QSslCertificate> m_extraCa;

    QSslSocket* m_socket = nullptr;
    QTimer m_timer;
    SmtpReplyReader m_reader;
    std::optional<Request> m_request;
    int m_phase = 0; // progress inside a request of several replies
    QStringList m_recipients;
    QByteArray m_body;
    QStringList m_sslErrors;
    QStringList m_capabilities;
    QStringList m_authMechanisms;
    std::unique_ptr<SaslMechanism> m_mechanism;
    QString m_mechanismName;
    QString m_authError; // a failure on our side while the server still has to answer
    quint64 m_generation = 0;
};
