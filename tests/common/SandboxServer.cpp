/*
 * Runs the simulator script as a child process and controls it through HTTPS requests to its
 * /admin/ paths. start() learns the ports and the CA file from the line the script prints when
 * ready; the settings and the admin calls then use those values, so both need a successful start()
 * first. Nearly all simulator operations are thin wrappers around admin(), which blocks until the
 * answer is there and leaves the reason for a failure in m_error. The static helpers need no
 * running simulator: they find the source tree, make keys with the openssl tool and read logged
 * headers.
 */
#include "SandboxServer.h"

#include "store/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// Applied twice in start(), once to launching the process and once to the wait for its READY line,
// so a start can take up to two minutes.
constexpr int StartTimeoutMs = 60000;
constexpr int AdminTimeoutMs = 30000;

QString simulatorScript()
{
    return SandboxServer::sourceDir() + QStringLiteral("/tools/sandbox/edelivery_sim.py");
}

} // namespace

SandboxServer::SandboxServer() = default;

SandboxServer::~SandboxServer()
{
    stop();
}

QString SandboxServer::sourceDir()
{
    // The variable is taken as it is, without a check that the script lies below it; start() makes
    // that check for the simulator.
    const QString fromEnv = qEnvironmentVariable("SKRYTEX_SOURCE_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QDir dir(QCoreApplication::applicationDirPath());
    // Tests the executable's own folder first and then each parent: from /src/build/tests it tries
    // that, /src/build and /src. cdUp() returns false at the root, which ends the search with an
    // empty result.
    do {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("tools/sandbox/edelivery_sim.py"))))
            return dir.absolutePath();
    } while (dir.cdUp());
    return QString();
}

bool SandboxServer::start(const QStringList& extraArguments)
{
    if (isRunning()) {
        m_error = QStringLiteral("the simulator is already running");
        return false;
    }
    if (!m_dir.isValid() || !QFileInfo::exists(simulatorScript())) {
        m_error = QStringLiteral("no state folder or no simulator at ") + simulatorScript();
        return false;
    }
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    // Port 0 lets the system pick free ports, so the numbers are unknown until READY reports them.
    // The state folder belongs to this object, not to the process: a start() after stop() gets the
    // same folder again, but may get other ports, so applyToSettings() has to be repeated.
    m_process.setArguments(QStringList{simulatorScript(), QStringLiteral("serve"), QStringLiteral("--state-dir"),
                                       m_dir.path(), QStringLiteral("--https-port"), QStringLiteral("0"),
                                       QStringLiteral("--sntp-port"), QStringLiteral("0")} +
                           extraArguments);
    // Its diagnostics belong in the test's output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("cannot start the simulator: ") + m_process.errorString();
        return false;
    }

    // For "READY https_port=40001 sntp_port=40002 ca=/tmp/a b/ca.pem" the captures are 40001,
    // 40002 and "/tmp/a b/ca.pem"; the last one takes the rest of the line, spaces included.
    static const QRegularExpression ready(QStringLiteral("^READY https_port=(\\d+) sntp_port=(\\d+) ca=(.+)$"));
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are checked first, because waitForReadyRead() reports new data alone and
        // would block on a line that has already arrived. It returns false when the time is up or
        // the process has ended. After half a line the outer loop waits again with the time that
        // remains.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch m = ready.match(line);
            if (m.hasMatch()) {
                m_httpsPort = m.captured(1).toInt();
                m_sntpPort = m.captured(2).toInt();
                m_caPath = m.captured(3);
                return true;
            }
        }
    }
    // The exit code is read before stop(), which may end the process itself.
    m_error = QStringLiteral("the simulator did not report READY (exit code %1)").arg(m_process.exitCode());
    stop();
    return false;
}

void SandboxServer::stop()
{
    // Dropped before the state check, so that connections to a simulator that has already died go
    // as well. admin() makes a new manager when it next needs one.
    m_network.reset();
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate() is a request the script can react to; after ten seconds it is killed instead, so
    // that a hanging simulator does not hold up the test run.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool SandboxServer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString SandboxServer::hostAndPort() const
{
    return QStringLiteral("localhost:%1").arg(m_httpsPort);
}

void SandboxServer::applyToSettings() const
{
    // Changes the program-wide settings and not this object, hence const. Before a successful
    // start() the ports are 0 and the CA path is empty.
    Settings& s = settings();
    s.uaapiHost = hostAndPort();
    s.idpHost = hostAndPort();
    s.timeHost = QStringLiteral("127.0.0.1");
    s.timePort = m_sntpPort;
    s.caFile = m_caPath;
}

bool SandboxServer::admin(const QByteArray& method, const QString& path, const QJsonValue& body, QJsonDocument* answer)
{
    if (!isRunning()) {
        m_error = QStringLiteral("the simulator is not running");
        return false;
    }
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();

    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/admin/").arg(m_httpsPort) + path));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the system's certificate list in a copy of the default configuration, so admin
    // calls accept the simulator's CA alone and other connections of the process are unaffected.
    tls.setCaCertificates(QSslCertificate::fromPath(m_caPath));
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QByteArray payload;
    // A null or undefined body sends neither payload nor content type. A value that is neither
    // array nor object is sent as "{}", since toObject() gives an empty object for it.
    if (!body.isUndefined() && !body.isNull()) {
        payload = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }

    QNetworkReply* reply = m_network->sendCustomRequest(request, method, payload);
    // The local loop makes the call synchronous, yet other events of the process, such as timers
    // and the program's own replies, are still handled meanwhile.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // abort() emits finished, which ends the loop, so a silent simulator cannot block the test for
    // good. With the reply as context, the timer does nothing once the reply is gone.
    QTimer::singleShot(AdminTimeoutMs, reply, &QNetworkReply::abort);
    // A reply that has already finished will not emit the signal again, and exec() would then
    // never return.
    if (!reply->isFinished())
        loop.exec();
    // Without an HTTP response, as after an abort or a TLS error, the attribute is invalid and
    // becomes 0, which the range check below counts as a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray text = reply->readAll();
    const QString replyError = reply->errorString();
    reply->deleteLater();
    // Filled before the status is checked, so a caller also gets a JSON error body when the result
    // is false.
    if (answer)
        *answer = QJsonDocument::fromJson(text);
    if (status < 200 || status > 299) {
        m_error =
            QStringLiteral("%1 /admin/%2: %3 %4 %5")
                .arg(QString::fromLatin1(method), path, QString::number(status), replyError, QString::fromUtf8(text));
        return false;
    }
    return true;
}

bool SandboxServer::registerSystem(const QString& address, const QString& sysname, const QString& csrPem)
{
    return admin("POST", QStringLiteral("register"),
                 QJsonObject{{QStringLiteral("address"), address},
                             {QStringLiteral("sysname"), sysname},
                             {QStringLiteral("csr"), csrPem}});
}

bool SandboxServer::addFault(const QJsonObject& rule)
{
    return admin("POST", QStringLiteral("faults"), rule);
}

bool SandboxServer::clearFaults()
{
    return admin("DELETE", QStringLiteral("faults"));
}

bool SandboxServer::setConfig(const QJsonObject& values)
{
    return admin("POST", QStringLiteral("config"), values);
}

bool SandboxServer::revokeTokens()
{
    return admin("DELETE", QStringLiteral("tokens"));
}

bool SandboxServer::reset()
{
    return admin("POST", QStringLiteral("reset"));
}

QJsonArray SandboxServer::requests()
{
    QJsonDocument answer;
    if (!admin("GET", QStringLiteral("requests"), QJsonValue(), &answer)) {
        // The caller sees the same empty array for a failure and for an empty log; the warning in
        // the test output tells them apart.
        qWarning("%s", qPrintable(m_error));
        return QJsonArray();
    }
    return answer.array();
}

bool SandboxServer::clearRequests()
{
    return admin("DELETE", QStringLiteral("requests"));
}

bool SandboxServer::runOpenSsl(const QStringList& arguments, QByteArray* output, QString* error,
                               const QByteArray& input)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("cannot start openssl: ") + openssl.errorString();
        return false;
    }
    if (!input.isEmpty())
        openssl.write(input);
    // Closes the tool's standard input once pending data is written. Without the end of file, a
    // command that reads its input would wait until the timeout.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(60000)) {
        // A killed process does not report NormalExit, so a timeout turns into a failure in the
        // check below.
        openssl.kill();
        openssl.waitForFinished();
    }
    const QByteArray out = openssl.readAllStandardOutput();
    // Handed over even when the tool failed, so the content counts only together with a true
    // result.
    if (output)
        *output = out;
    const bool ok = openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(openssl.readAllStandardError());
    return ok;
}

TestMailboxKey SandboxServer::makeMailboxKey(const QString& cn)
{
    TestMailboxKey key;
    // Holds the unencrypted key that the later steps read; it is deleted with its folder on
    // return.
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.pem"));
    QByteArray out;
    QString error;
    // The other steps need this key file, so a failure here returns with all fields empty. Each
    // later step stands alone: if it fails, its own field stays empty, a warning is printed and
    // the rest go on.
    if (!runOpenSsl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"), plain},
                    nullptr, &error)) {
        qWarning("openssl genpkey: %s", qPrintable(error));
        return key;
    }
    // AES-256 under the empty password, as the mailbox editor keeps the key.
    if (runOpenSsl({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-v2"),
                    QStringLiteral("aes-256-cbc"), QStringLiteral("-passout"), QStringLiteral("pass:"),
                    QStringLiteral("-in"), plain},
                   &out, &error))
        key.keyprv = QString::fromLatin1(out);
    else
        qWarning("openssl pkcs8: %s", qPrintable(error));
    if (runOpenSsl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), plain,
                    QStringLiteral("-sha256"), QStringLiteral("-subj"), QStringLiteral("/CN=") + cn},
                   &out, &error))
        key.csr = QString::fromLatin1(out);
    else
        qWarning("openssl req: %s", qPrintable(error));
    if (runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), plain, QStringLiteral("-pubout")}, &out, &error))
        key.publicKey = QString::fromLatin1(out);
    else
        qWarning("openssl pkey: %s", qPrintable(error));
    return key;
}

QString SandboxServer::requestHeader(const QJsonObject& entry, const QString& name)
{
    const QJsonObject headers = entry.value(QStringLiteral("headers")).toObject();
    // Lookup by key in a QJsonObject is case-sensitive, whereas HTTP header names are not, so the
    // keys are compared one by one: "authorization" finds "Authorization".
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

TSkrzynka SandboxServer::mailbox(const QString& name, const QString& address, const QString& sysname,
                                 const QString& keyprv)
{
    // Fields not set here keep the defaults of TSkrzynka.
    TSkrzynka m;
    m.name = name;
    m.address = address;
    m.sysname = sysname;
    m.keyprv = keyprv;
    return m;
}
