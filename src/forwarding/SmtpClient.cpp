/*
 * Talks SMTP to a server over a plain or TLS socket, one request at a time, without blocking. A
 * public call passes begin(), which records the request and starts the timer, and then writes its
 * command. Incoming bytes go through the reply reader to onReply(), which sends the next line of
 * the same request or ends it through finish(), refused() or fail(). The outcome is always queued
 * as requestDone. m_request and m_phase say what the next reply answers, so both must be set
 * before a command is written.
 */
#include "forwarding/SmtpClient.h"

#include "forwarding/SaslMechanism.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// Milliseconds as seconds with up to three significant digits: 1500 gives "1.5", 30000 gives "30".
QString seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 3);
}

} // namespace

SmtpClient::SmtpClient(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SmtpClient::onTimeout);
}

SmtpClient::~SmtpClient()
{
    dropSocket();
}

bool SmtpClient::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool SmtpClient::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

// Opens a request, or reports why it cannot start and returns false, in which case the caller must
// write nothing. A refusal leaves a request already under way untouched: it goes on and reports
// its own end later.
bool SmtpClient::begin(Request request)
{
    if (m_request) {
        report(request, Busy, QStringLiteral("Poprzednie polecenie SMTP jeszcze trwa."));
        return false;
    }
    if (request != Request::Connect && !isConnected()) {
        report(request, NotConnected, QStringLiteral("Brak połączenia z serwerem SMTP."));
        return false;
    }
    // The request must be set before restartTimer(), which does nothing while there is none.
    m_request = request;
    m_phase = 0;
    restartTimer();
    return true;
}

void SmtpClient::send(const QByteArray& line)
{
    m_socket->write(line + "\r\n");
}

void SmtpClient::report(Request request, quint16 error, const QString& errorText)
{
    // Delivered from the event loop, so that a handler may start the next request (or
    // delete this client) without finding us in the middle of a socket callback. An
    // abort() in between silences it.
    const quint64 generation = m_generation;
    // With this object as context, the queued call is dropped if the client is deleted first. The
    // generation is captured by value, so a report queued before an abort() no longer matches when
    // it is delivered.
    QMetaObject::invokeMethod(
        this,
        [this, request, error, errorText, generation] {
            if (generation == m_generation)
                Q_EMIT requestDone(request, error, errorText);
        },
        Qt::QueuedConnection);
}

// Ends the current request and keeps the connection. There must be a request, since m_request is
// dereferenced. The state is cleared before the report is queued, so the handler finds the client
// ready for the next request.
void SmtpClient::finish(quint16 error, const QString& errorText)
{
    const Request done = *m_request;
    m_request.reset();
    m_phase = 0;
    m_timer.stop();
    m_mechanism.reset();
    report(done, error, errorText);
}

// Ends the request and the connection together, for errors after which the dialogue cannot be
// continued: a late reply on the same socket would be taken for the answer to the next request.
// Without a request it just drops the socket.
void SmtpClient::fail(quint16 error, const QString& errorText)
{
    dropSocket();
    if (m_request)
        finish(error, errorText);
}

// A refusal by the server leaves the connection open, and the reply's code becomes the error
// number, for example 550.
void SmtpClient::refused(const Reply& reply)
{
    finish(quint16(reply.code), reply.text());
}

// Called at the start of a request and again whenever bytes move in either direction, so the limit
// applies to silence and not to the whole request. A long message may take longer than m_timeoutMs
// as long as it keeps flowing.
void SmtpClient::restartTimer()
{
    if (m_request)
        m_timer.start(m_timeoutMs);
}

void SmtpClient::dropSocket()
{
    if (!m_socket)
        return;
    // Our slots are disconnected first, otherwise abort() would call onDisconnected() in the
    // middle of this clean-up. The object is deleted later because this often runs inside one of
    // the socket's own signals.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
    // Bytes left over from the old connection must not be read as the start of the next server's
    // greeting.
    m_reader.clear();
}

// Stops everything without a requestDone, neither for the request under way nor for a report
// already queued. The raised generation silences the latter.
void SmtpClient::abort()
{
    ++m_generation;
    m_request.reset();
    m_phase = 0;
    m_timer.stop();
    m_mechanism.reset();
    dropSocket();
}

void SmtpClient::connectToServer()
{
    if (!begin(Request::Connect))
        return;
    // A connection still open is dropped without QUIT. What the previous server announced is
    // forgotten with it, so that it cannot influence the login or the commands on the new one.
    dropSocket();
    m_sslErrors.clear();
    m_capabilities.clear();
    m_authMechanisms.clear();
    m_mechanismName.clear();
    // Checked after begin(), because finish() needs a current request to report on.
    if (m_sslType != SslNone && m_sslType != SslImplicit && m_sslType != SslExplicit)
        return finish(BadRequest, QStringLiteral("Nieznany tryb SSL (%1).").arg(m_sslType));

    m_socket = new QSslSocket(this);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Reading the system's roots takes longer than a whole exchange: once per process.
    static const QList<QSslCertificate> systemRoots = QSslConfiguration::systemCaCertificates();
    tls.setCaCertificates(systemRoots + m_extraCa);
    m_socket->setSslConfiguration(tls);
    m_socket->setPeerVerifyName(m_host);

    connect(m_socket, &QSslSocket::readyRead, this, &SmtpClient::onReadyRead);
    connect(m_socket, &QSslSocket::encrypted, this, &SmtpClient::onEncrypted);
    connect(m_socket, &QSslSocket::errorOccurred, this, &SmtpClient::onSocketError);
    connect(m_socket, &QSslSocket::disconnected, this, &SmtpClient::onDisconnected);
    connect(m_socket, &QSslSocket::bytesWritten, this, &SmtpClient::restartTimer);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &SmtpClient::restartTimer);
    // The errors are only collected, not ignored, so the handshake still fails. onSocketError()
    // then uses these texts to say what was wrong with the certificate.
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            m_sslErrors << e.errorString();
    });

    // Implicit TLS encrypts from the first byte. The other two modes start in plain text, and for
    // explicit TLS the caller has to request startTls() itself. In each mode the request ends with
    // the server's 220 greeting, not with the TCP connection.
    if (m_sslType == SslImplicit)
        m_socket->connectToHostEncrypted(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    else
        m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

QByteArray SmtpClient::greetingName() const
{
    // An address literal: the machine's name is nobody's business, and it is often no
    // fully qualified domain name anyway.
    const QHostAddress local = m_socket->localAddress();
    if (local.protocol() == QAbstractSocket::IPv6Protocol)
        return "[IPv6:" + local.toString().toLatin1() + ']';
    return '[' + local.toString().toLatin1() + ']';
}

void SmtpClient::helo()
{
    if (begin(Request::Helo))
        send("HELO " + greetingName());
}

// The reply fills the capabilities and the list of login mechanisms. startTls() empties both, so
// EHLO has to be sent again after it, before an automatic choice of mechanism or the 8BITMIME
// check can find anything.
void SmtpClient::ehlo()
{
    if (begin(Request::Ehlo))
        send("EHLO " + greetingName());
}

void SmtpClient::startTls()
{
    if (begin(Request::StartTls))
        send("STARTTLS");
}

void SmtpClient::auth()
{
    if (!begin(Request::Auth))
        return;
    m_authError.clear();
    QString error;
    // The choice depends on whether the socket is encrypted at this moment, so with explicit TLS
    // auth() belongs after startTls().
    m_mechanismName = SaslMechanism::choose(m_authType, m_authMechanisms, isEncrypted(), &error);
    if (m_mechanismName.isEmpty())
        return finish(AuthUnavailable, error);
    m_mechanism = SaslMechanism::create(m_mechanismName, {m_username, m_password, m_host, m_port});
    if (!m_mechanism)
        return finish(AuthUnavailable,
                      QStringLiteral("Metoda uwierzytelniania %1 nie jest dostępna.").arg(m_mechanismName));

    QByteArray command = "AUTH " + m_mechanismName.toLatin1();
    // A client-first mechanism sends its first message along with AUTH, which saves a round trip.
    // For the others the command goes alone and the first step waits for the server's 334.
    if (m_mechanism->clientFirst()) {
        QByteArray first;
        if (!m_mechanism->step(QByteArray(), &first, &error))
            return finish(AuthUnavailable,
                          QStringLiteral("Uwierzytelnianie %1 nie powiodło się: %2").arg(m_mechanismName, error));
        // RFC 4954: "=" stands for an empty initial response.
        command += ' ' + (first.isEmpty() ? QByteArray("=") : first.toBase64());
    }
    send(command);
}

void SmtpClient::mailFrom(const QString& address, bool eightBitBody)
{
    if (!begin(Request::MailFrom))
        return;
    QByteArray command = "MAIL FROM:<" + address.toUtf8() + '>';
    // The parameter is added only if the last EHLO announced the extension, since a server without
    // it may reject the command.
    if (eightBitBody && m_capabilities.contains(QStringLiteral("8BITMIME")))
        command += " BODY=8BITMIME";
    send(command);
}

void SmtpClient::rcptTo(const QStringList& addresses)
{
    if (!begin(Request::RcptTo))
        return;
    if (addresses.isEmpty())
        return finish(BadRequest, QStringLiteral("Brak adresatów wiadomości."));
    // One command is sent per reply, and m_phase counts the recipients accepted so far. The list
    // is kept because onReply() sends the remaining addresses.
    m_recipients = addresses;
    send("RCPT TO:<" + m_recipients.constFirst().toUtf8() + '>');
}

void SmtpClient::data(const QByteArray& message)
{
    if (!begin(Request::Data))
        return;
    // The body waits here until the server answers DATA with 354.
    m_body = message;
    send("DATA");
}

void SmtpClient::quit()
{
    if (begin(Request::Quit))
        send("QUIT");
}

// Prepares a message for DATA: each CR LF, lone CR or lone LF becomes CR LF, a dot at the start of
// a line is doubled, and the line with a single dot is added. Without the doubling, a text line of
// one dot would end the message early. "a\n.b" becomes "a", CR LF, "..b", CR LF, ".", CR LF.
QByteArray SmtpClient::dotStuffed(const QByteArray& message)
{
    QByteArray out;
    // Room for some doubled dots and line ends, to avoid reallocation: 3200 bytes reserve 3308.
    // The array still grows if that is not enough.
    out.reserve(message.size() + message.size() / 32 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message.at(i);
        if (c == '\r' || c == '\n') {
            // The LF of a CR LF pair is skipped here, otherwise it would count as a second, empty
            // line.
            if (c == '\r' && i + 1 < message.size() && message.at(i + 1) == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    // The final dot must stand on a line of its own, so a last line without an end gets one. An
    // empty message yields just the dot line.
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

void SmtpClient::onReadyRead()
{
    restartTimer();
    m_reader.append(m_socket->readAll());
    // One read may hold several replies or part of one. The socket is tested on each pass because
    // handling a reply can drop it, as the 221 after QUIT does.
    while (m_socket) {
        Reply reply;
        QString error;
        switch (m_reader.next(&reply, &error)) {
        case SmtpReplyReader::Status::NeedMore:
            return;
        case SmtpReplyReader::Status::Error:
            return fail(ProtocolError, error);
        case SmtpReplyReader::Status::Reply:
            // A reply nobody asked for (a server's 421 before it hangs up) waits for the
            // disconnection that follows it.
            if (m_request)
                onReply(reply);
            break;
        }
    }
}

void SmtpClient::onReply(const Reply& reply)
{
    switch (*m_request) {
    case Request::Connect:
        return reply.code == 220 ? finish() : refused(reply);
    case Request::Helo:
        return reply.code == 250 ? finish() : refused(reply);
    case Request::Ehlo:
        if (reply.code != 250)
            return refused(reply);
        parseCapabilities(reply);
        return finish();
    case Request::StartTls:
        // Phase 0 waits for the reply to STARTTLS, phase 1 for the handshake, which onEncrypted()
        // completes. No SMTP reply may arrive in phase 1.
        if (m_phase != 0)
            return fail(ProtocolError, QStringLiteral("Serwer przysłał odpowiedź w trakcie negocjacji TLS."));
        if (reply.code != 220)
            return refused(reply);
        // Anything the server sent after its 220 came before the encryption and could have
        // been put there by someone in between.
        if (m_reader.hasPendingBytes())
            return fail(ProtocolError, QStringLiteral("Serwer przysłał dane przed rozpoczęciem TLS."));
        m_phase = 1;
        // What was announced in plain text no longer counts once the connection is encrypted.
        m_capabilities.clear();
        m_authMechanisms.clear();
        m_socket->startClientEncryption();
        return;
    case Request::Auth:
        return onAuthReply(reply);
    case Request::MailFrom:
        return reply.code == 250 ? finish() : refused(reply);
    case Request::RcptTo:
        if (reply.code != 250 && reply.code != 251)
            return refused(reply);
        // With three recipients, the replies raise m_phase to 1 and 2, which send the second and
        // third address, and then to 3, which ends the request. The first refusal ends it at once,
        // and the addresses after it are not tried.
        if (++m_phase < m_recipients.size())
            return send("RCPT TO:<" + m_recipients.at(m_phase).toUtf8() + '>');
        return finish();
    case Request::Data:
        // Phase 0 expects 354 and answers with the body; phase 1 expects the 250 by which the
        // server accepts the message.
        if (m_phase == 0) {
            if (reply.code != 354)
                return refused(reply);
            m_phase = 1;
            m_socket->write(dotStuffed(m_body));
            m_body.clear();
            return;
        }
        return reply.code == 250 ? finish() : refused(reply);
    case Request::Quit:
        if (reply.code != 221)
            return refused(reply);
        // The socket goes before the request ends, so the server's hang-up after 221 does not
        // arrive as an error.
        dropSocket();
        return finish();
    }
}

void SmtpClient::onAuthReply(const Reply& reply)
{
    if (reply.code == 235)
        return finish();
    // Either the server refused the login, or we cancelled it earlier and this is the reply to our
    // "*". In the second case our own reason is reported, with the server's text in brackets, and
    // even another 334 ends the request.
    if (reply.code != 334 || !m_authError.isEmpty()) {
        if (m_authError.isEmpty())
            return refused(reply);
        return finish(AuthUnavailable, m_authError + QStringLiteral(" (") + reply.text() + QLatin1Char(')'));
    }
    // Strict decoding: a malformed challenge cancels the login instead of reaching the mechanism
    // as partly decoded bytes. An empty challenge is valid and decodes to nothing.
    const auto decoded = QByteArray::fromBase64Encoding(reply.lines.value(0).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QByteArray response;
    QString error;
    if (!decoded)
        m_authError =
            QStringLiteral("Serwer przysłał nieprawidłowe wezwanie uwierzytelniania %1.").arg(m_mechanismName);
    else if (!m_mechanism || !m_mechanism->step(*decoded, &response, &error))
        m_authError = QStringLiteral("Uwierzytelnianie %1 nie powiodło się: %2").arg(m_mechanismName, error);
    // "*" cancels the exchange; the server answers it with its final reply.
    send(m_authError.isEmpty() ? response.toBase64() : QByteArray("*"));
}

void SmtpClient::parseCapabilities(const Reply& reply)
{
    const SmtpCapabilities announced = parseEhloReply(reply);
    m_capabilities = announced.keywords;
    m_authMechanisms = announced.authMechanisms;
}

void SmtpClient::onEncrypted()
{
    // With implicit TLS the handshake is just progress, as the connect request still waits for the
    // greeting. With STARTTLS it is the end of the request.
    restartTimer();
    if (m_request == Request::StartTls && m_phase == 1)
        finish();
}

// Translates a socket error into the request's outcome, the most specific cause first. Errors
// between requests are ignored here. The message texts are built before fail() is entered, as it
// drops the socket they are read from.
void SmtpClient::onSocketError()
{
    if (!m_request)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // Some servers hang up without waiting to send 221. For QUIT that is the wanted result, so it
    // counts as success.
    if (*m_request == Request::Quit && error == QAbstractSocket::RemoteHostClosedError) {
        dropSocket();
        return finish();
    }
    const QString where = m_host + QLatin1Char(':') + QString::number(m_port);
    if (error == QAbstractSocket::SslHandshakeFailedError) {
        if (!m_sslErrors.isEmpty())
            return fail(TlsFailed, QStringLiteral("Weryfikacja certyfikatu serwera %1 nie powiodła się: %2")
                                       .arg(where, m_sslErrors.join(QStringLiteral("; "))));
        return fail(
            TlsFailed,
            QStringLiteral("Negocjacja TLS z serwerem %1 nie powiodła się: %2").arg(where, m_socket->errorString()));
    }
    if (error == QAbstractSocket::RemoteHostClosedError)
        return fail(ConnectionClosed, QStringLiteral("Serwer %1 zamknął połączenie.").arg(where));
    if (*m_request == Request::Connect && !isConnected())
        return fail(ConnectFailed,
                    QStringLiteral("Nie można połączyć się z serwerem %1: %2").arg(where, m_socket->errorString()));
    fail(ConnectionClosed,
         QStringLiteral("Połączenie z serwerem %1 zostało przerwane: %2").arg(where, m_socket->errorString()));
}

// Handles a closed connection that did not already end the request through onSocketError().
// Between requests the socket is dropped without a report, and the next command gets NotConnected
// from begin().
void SmtpClient::onDisconnected()
{
    if (!m_request)
        return dropSocket();
    if (*m_request == Request::Quit) {
        dropSocket();
        return finish();
    }
    fail(ConnectionClosed, QStringLiteral("Serwer %1:%2 zamknął połączenie.").arg(m_host).arg(m_port));
}

// No byte moved for m_timeoutMs. The connection is given up with the request, and only the connect
// request names the server in its text.
void SmtpClient::onTimeout()
{
    if (!m_request)
        return;
    if (*m_request == Request::Connect)
        return fail(TimedOut, QStringLiteral("Serwer %1:%2 nie odpowiedział w ciągu %3 s.")
                                  .arg(m_host)
                                  .arg(m_port)
                                  .arg(seconds(m_timeoutMs)));
    fail(TimedOut, QStringLiteral("Serwer nie odpowiedział w ciągu %1 s.").arg(seconds(m_timeoutMs)));
}
