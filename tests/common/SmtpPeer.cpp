/*
 * Runs the Python peer as a child process and talks to it over its standard input and output.
 * start() must succeed first: it waits for the READY line, which carries the ports and the CA
 * path. After that configure(), reset() and log() go through request(), which writes one JSON line
 * and blocks until one line comes back. commands() condenses the log for comparison, and closing
 * the input in stop() ends the peer.
 */
#include "SmtpPeer.h"

#include "SandboxServer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {
constexpr int StartTimeoutMs = 60000;
constexpr int RequestTimeoutMs = 30000;
} // namespace

SmtpPeer::SmtpPeer() = default;

SmtpPeer::~SmtpPeer()
{
    stop();
}

QString SmtpPeer::script()
{
    return SandboxServer::sourceDir() + QStringLiteral("/tools/smtpserver/smtp_peer.py");
}

bool SmtpPeer::start(const QStringList& extraArguments)
{
    if (!m_dir.isValid() || !QFileInfo::exists(script())) {
        m_error = QStringLiteral("no folder or no peer at ") + script();
        return false;
    }
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments(
        QStringList{script(), QStringLiteral("--state-dir"), m_dir.path(), QStringLiteral("--control")} +
        extraArguments);
    // Only the error channel goes to the test's own output; standard output stays readable here,
    // as it carries the READY line and the replies.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("cannot start the peer: ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("^READY port=(\\d+) tls_port=(\\d+) ca=(.+)$"));
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are looked at before waiting, because waitForReadyRead() reports only new
        // data and would miss a line that has already arrived.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process.canReadLine()) {
            // Lines that do not match are skipped. "READY port=2525 tls_port=4650 ca=/tmp/ca.pem"
            // gives 2525, 4650 and "/tmp/ca.pem"; trimming removes the line end.
            const QRegularExpressionMatch m = ready.match(QString::fromUtf8(m_process.readLine()).trimmed());
            if (m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                m_tlsPort = quint16(m.captured(2).toUInt());
                m_caPath = m.captured(3);
                return true;
            }
        }
    }
    m_error = QStringLiteral("the peer did not report READY");
    stop();
    return false;
}

void SmtpPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The end of its control channel ends the peer.
    m_process.closeWriteChannel();
    // The peer gets ten seconds to end by itself before it is killed; the second wait lets
    // QProcess collect the killed process.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool SmtpPeer::request(const QJsonObject& request, QJsonObject* answer)
{
    if (m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("the peer is not running");
        return false;
    }
    // Compact JSON holds no raw line break, since those inside strings are escaped, so the added
    // one marks the end of the request.
    m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    const QDeadlineTimer deadline(RequestTimeoutMs);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("the peer did not answer ") + QString::fromUtf8(QJsonDocument(request).toJson());
            return false;
        }
    }
    const QJsonObject reply = QJsonDocument::fromJson(m_process.readLine()).object();
    // A reply without "ok", or one that is not a JSON object, reads as false here and counts as a
    // failure.
    if (!reply.value(QStringLiteral("ok")).toBool()) {
        m_error = reply.value(QStringLiteral("error")).toString();
        return false;
    }
    if (answer)
        *answer = reply;
    return true;
}

bool SmtpPeer::configure(const QJsonObject& settings)
{
    return request({{QStringLiteral("op"), QStringLiteral("configure")}, {QStringLiteral("settings"), settings}});
}

bool SmtpPeer::reset()
{
    return request({{QStringLiteral("op"), QStringLiteral("reset")}});
}

QJsonObject SmtpPeer::log()
{
    QJsonObject answer;
    if (!request({{QStringLiteral("op"), QStringLiteral("log")}}, &answer))
        qWarning("%s", qPrintable(m_error));
    // After a failure this is an empty object, so commands() then returns an empty list, with the
    // reason only in the warning.
    return answer;
}

QStringList SmtpPeer::commands()
{
    QStringList result;
    const QJsonArray steps = log().value(QStringLiteral("steps")).toArray();
    for (const QJsonValue& value : steps) {
        const QJsonObject step = value.toObject();
        const QString name = step.value(QStringLiteral("step")).toString();
        if (name == QStringLiteral("CONNECT") || name == QStringLiteral("DATA-END"))
            continue;
        // AUTH keeps its argument so that a test can tell the mechanisms apart: step "AUTH" with
        // arg "PLAIN" becomes "AUTH PLAIN".
        result << (name == QStringLiteral("AUTH")
                       ? name + QLatin1Char(' ') + step.value(QStringLiteral("arg")).toString()
                       : name);
    }
    return result;
}
