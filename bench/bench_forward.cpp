// Figures for forwarding to e-mail, against the local simulator and the SMTP test peer:
// forwarding 100 received messages with a 1 MB attachment each (fetch, attachment download,
// MIME composition, one SMTP exchange per e-mail, log row), against Python's smtplib sending
// the same 100 e-mails, prebuilt, to the same server plus curl fetching the same messages and
// attachments (target: at most 1.3x); and the event loop's longest stall while it runs
// (target: none over 50 ms).

#include "SandboxServer.h"
#include "ServiceWaits.h"
#include "StallMeter.h"
#include "forwarding/ForwardRun.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

// Used for generating the messages as well as for checking what was forwarded and for the figures
// per message.
constexpr int Messages = 100;
constexpr int AttachmentSize = 1000000;
constexpr int Rounds = 3;
const QString Address = QStringLiteral("AE:PL-51234-98765-KANCL-31");
// SmtplibScript holds the same recipient as plain text; a change here has to be made there too.
const QString Recipient = QStringLiteral("odbiorca@example.org");

// Ends the process with status 1, also when called from a signal handler inside the event loop.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "bench_forward: %s\n", qUtf8Printable(why));
    std::exit(1);
}

// The SMTP test peer, saving what it takes into a folder.
class Peer
{
public:
    // Returns only once the peer has printed its READY line, so port() is valid for any Peer that
    // exists. The peer's error output goes straight to the console, which leaves its standard
    // output free for that line.
    Peer(const QString& stateDir, const QString& mailDir)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {SandboxServer::sourceDir() + QStringLiteral("/tools/smtpserver/smtp_peer.py"),
                         QStringLiteral("--state-dir"), stateDir, QStringLiteral("--mail-dir"), mailDir});
        static const QRegularExpression ready(QStringLiteral("^READY port=(\\d+) "));
        // The minute applies to each wait for output, not to the whole start. The wait also ends
        // with false when the process exits or cannot be started, which leads to fail() below.
        while (m_process.waitForReadyRead(60000)) {
            // Only whole lines are read; a line that has arrived in part stays buffered until the
            // rest comes. A line starting "READY port=2525 " sets the port to 2525.
            while (m_process.canReadLine()) {
                const QRegularExpressionMatch m = ready.match(QString::fromUtf8(m_process.readLine()));
                if (m.hasMatch()) {
                    m_port = m.captured(1).toInt();
                    return;
                }
            }
        }
        fail(QStringLiteral("the SMTP peer did not start"));
    }
    // Asks the peer to end and gives it ten seconds. If it is still running then, the QProcess
    // destructor kills it.
    ~Peer()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

struct Generated
{
    QString messageId;
    QString attachmentId;
};

// Asks the simulator for the ids of the messages it generated, which both the forwarding and curl
// need. Checks that each message is opened and has exactly one attachment, and that their number
// is right, so both sides fetch the same work.
QList<Generated> generatedMessages(SandboxServer& server)
{
    QJsonDocument answer;
    if (!server.admin("GET",
                      QStringLiteral("messages?address=") + QString::fromLatin1(QUrl::toPercentEncoding(Address)) +
                          QStringLiteral("&label=INBOX"),
                      QJsonValue(), &answer))
        fail(server.lastError());
    QList<Generated> list;
    for (const QJsonValue& m : answer.array()) {
        const QJsonArray attachments = m[QStringLiteral("attachments")].toArray();
        if (!m[QStringLiteral("opened")].toBool() || attachments.size() != 1)
            fail(QStringLiteral("a generated message is not received or lacks its attachment"));
        list.append(
            {m[QStringLiteral("messageId")].toString(), attachments.at(0)[QStringLiteral("attachmentId")].toString()});
    }
    if (list.size() != Messages)
        fail(QStringLiteral("%1 messages instead of %2").arg(list.size()).arg(Messages));
    return list;
}

// Sorted by name and with absolute paths, so the files can be removed or copied whatever the
// working directory is.
QStringList mailFiles(const QString& folder)
{
    QStringList files;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        files << f.absoluteFilePath();
    return files;
}

// Removes only the .eml files; the folder itself stays, as the peer goes on saving into it.
void emptyFolder(const QString& folder)
{
    for (const QString& file : mailFiles(folder))
        QFile::remove(file);
}

// The processor time of this process so far, in milliseconds.
double cpuMs()
{
    // User and system time of this process with all its threads. The peer, Python and curl are
    // processes of their own and not included. One second plus 250,000 microseconds gives 1250 ms.
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One whole run of ours, in milliseconds; *cpu gets the processor time it took here, *stalls
// the event loop's stalls meanwhile.
double forwardRun(ServiceAccess& service, const QList<Generated>& messages, double* cpu, QString* stalls)
{
    // A new run and a new meter for each call, so neither samples nor counts carry over between
    // rounds.
    StallMeter meter;
    ForwardRun run(service);
    QList<TMsgforsend> list;
    for (const Generated& m : messages)
        list.append({m.messageId, 0});
    QEventLoop loop;
    QString error;
    // The run can end in two ways that leave the loop: finished, or failed, which keeps its text
    // for the check after the measurement.
    QObject::connect(&run, &ForwardRun::finished, &loop, &QEventLoop::quit);
    QObject::connect(&run, &ForwardRun::failed, &loop, [&](const QString& e) {
        error = e;
        loop.quit();
    });
    // An e-mail the server did not take ends the benchmark at once, since a run with fewer e-mails
    // would look faster.
    QObject::connect(&run, &ForwardRun::sendFailed, &loop,
                     [](const QString& e) { fail(QStringLiteral("SMTP: ") + e); });
    // Processor time and clock are read after the list and the connections are ready, so only the
    // run itself is measured.
    const double cpuBefore = cpuMs();
    QElapsedTimer t;
    t.start();
    meter.start();
    // The function passed in gives the same recipient each time it is asked. When start() refuses,
    // the loop is not entered, as no signal might ever leave it.
    if (!run.start(list, [] { return ForwardRun::Recipients{Recipient, QString()}; }))
        fail(QStringLiteral("the run did not start"));
    loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    meter.stop();
    *stalls = meter.summary();
    *cpu = cpuMs() - cpuBefore;
    if (!error.isEmpty())
        fail(error);
    // The end of the run alone does not show that every message went out, so the count is compared
    // as well.
    if (run.bulksent_count() != Messages)
        fail(QStringLiteral("%1 of %2 sent").arg(run.bulksent_count()).arg(Messages));
    return ms;
}

// Python's smtplib sending prebuilt e-mails, one connection each as the program does it.
double smtplibRun(int port, const QString& folder, const QString& scriptPath)
{
    QProcess python;
    // The script measures its own sending and prints the milliseconds. Starting Python is
    // therefore not part of the figure, unlike the start of curl in curlRun.
    python.start(QStringLiteral("/usr/bin/python3"), {scriptPath, QString::number(port), folder});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        fail(QStringLiteral("smtplib: ") + QString::fromUtf8(python.readAllStandardError()));
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble();
}

// Reads every e-mail into memory before it starts its clock, so only connecting and sending are
// timed. Each e-mail gets its own connection, and sender and recipient match those set for the
// program in main.
const char* const SmtplibScript = R"(import os, smtplib, sys, time
port, folder = int(sys.argv[1]), sys.argv[2]
mails = [open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder)) if n.endswith(".eml")]
start = time.perf_counter()
for data in mails:
    s = smtplib.SMTP("127.0.0.1", port)
    s.sendmail("skrytka@example.org", ["odbiorca@example.org"], data)
    s.quit()
print((time.perf_counter() - start) * 1000)
)";

// curl fetching each message in full and its attachment over one connection.
double curlRun(ServiceAccess& service, const SandboxServer& server, const QList<Generated>& messages,
               const QString& folder)
{
    // All the messages and attachments go into one command line, so the process start and the
    // connection are shared. Each -o names the file for the URL that follows it.
    const QString base = service.uaapibase() + QString::fromLatin1(QUrl::toPercentEncoding(Address));
    QStringList arguments = {QStringLiteral("-s"),       QStringLiteral("--fail"),
                             QStringLiteral("--cacert"), server.caPath(),
                             QStringLiteral("-H"),       QStringLiteral("Authorization: Bearer ") + mboxes.at(0).token};
    int n = 0;
    for (const Generated& m : messages) {
        arguments << QStringLiteral("-o") << QDir(folder).filePath(QStringLiteral("m%1.json").arg(n))
                  << base + QStringLiteral("/messages/") + m.messageId + QStringLiteral("?format=full");
        // The number goes up only here, after both files of a message have used it: m0.json and
        // a0.json, then m1.json and a1.json.
        arguments << QStringLiteral("-o") << QDir(folder).filePath(QStringLiteral("a%1.json").arg(n++))
                  << base + QStringLiteral("/messages/") + m.messageId + QStringLiteral("/attachments/") +
                         m.attachmentId;
    }
    // The time includes the start of curl.
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        fail(QStringLiteral("curl failed: ") + QString::fromUtf8(curl.readAllStandardError()));
    const double ms = t.nsecsElapsed() / 1e6;
    // The answer carries the whole attachment, so its file cannot be smaller than the attachment.
    // A missing file has size 0 and fails here too.
    if (QFileInfo(QDir(folder).filePath(QStringLiteral("a0.json"))).size() < AttachmentSize)
        fail(QStringLiteral("curl did not fetch the attachment"));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir files;
    // Set before the database is opened further down.
    dbkey = randomhex(32); // the bench's own files: no credential store needed

    SandboxServer server;
    if (!server.start({QStringLiteral("--empty")}))
        fail(server.lastError());
    server.applyToSettings();
    const TestMailboxKey key = SandboxServer::makeMailboxKey();
    if (!server.registerSystem(Address, QStringLiteral("skrytex"), key.csr))
        fail(server.lastError());
    // Every message gets an attachment and counts as opened, which is what generatedMessages()
    // insists on.
    if (!server.admin("POST", QStringLiteral("generate"),
                      QJsonObject{{QStringLiteral("address"), Address},
                                  {QStringLiteral("label"), QStringLiteral("INBOX")},
                                  {QStringLiteral("count"), Messages},
                                  {QStringLiteral("attachment_size"), AttachmentSize},
                                  {QStringLiteral("attachment_to"), QStringLiteral("all")},
                                  {QStringLiteral("opened"), true}}))
        fail(server.lastError());
    mboxes = {SandboxServer::mailbox(QStringLiteral("Kancelaria"), Address, QStringLiteral("skrytex"), key.keyprv)};
    // Read once and used in every round, by the program and by curl alike.
    const QList<Generated> messages = generatedMessages(server);

    const QString mailDir = files.filePath(QStringLiteral("mail"));
    const QString prebuilt = files.filePath(QStringLiteral("prebuilt"));
    const QString fetched = files.filePath(QStringLiteral("fetched"));
    // The folders must exist first: neither QFile::copy nor curl's -o creates them.
    QDir().mkpath(mailDir);
    QDir().mkpath(prebuilt);
    QDir().mkpath(fetched);
    Peer peer(files.filePath(QStringLiteral("peer")), mailDir);
    // The settings for sending are complete before the first run. The port is known only now, as
    // the peer has reported it on starting.
    smtpcfg.host = QStringLiteral("127.0.0.1");
    smtpcfg.port = peer.port();
    smtpcfg.from = QStringLiteral("skrytka@example.org");
    smtpcfg.fromdsc = QStringLiteral("Kancelaria Żuraw");
    smtpcfg.subject = QStringLiteral("Skrytex - <temat>");
    smtpcfg.bodyheader = QStringLiteral("Przekazana wiadomość z systemu eDoręczeń\r\nOd: <nadawca>\r\nDo: "
                                        "<skrzynka>\r\nTemat: <temat>\r\nData doręczenia: <data dor>\r\n");
    appversion = QStringLiteral("0.1");

    f1 = std::make_unique<Tf1>();
    // connectmaindb() takes no path, so dbpath is set before it.
    dbpath = files.filePath(QStringLiteral("main.db"));
    f1->connectmaindb();
    ServiceAccess service;
    get_mboxtoken(service, 0);

    const QString script = files.filePath(QStringLiteral("send.py"));
    {
        // The inner block closes the file at its end, so the script is written out in full before
        // Python opens it.
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(SmtplibScript) < 0)
            fail(QStringLiteral("cannot write the smtplib script"));
    }
    // Rounds of the three in turn, so that a busy moment of the machine does not favour one.
    double ours = 1e300;
    double oursCpu = 0;
    QString stalls;
    double smtplibMs = 1e300;
    double curlMs = 1e300;
    qint64 mailBytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        // Emptied before each run, so that after the first one the folder holds the program's
        // e-mails and no others.
        emptyFolder(mailDir);
        double cpu = 0;
        QString roundStalls;
        const double ms = forwardRun(service, messages, &cpu, &roundStalls);
        // The processor time and the stalls are taken over together with the best time, so the
        // three printed figures describe one and the same run.
        if (ms < ours) {
            ours = ms;
            oursCpu = cpu;
            stalls = roundStalls;
        }
        if (round == 0) {
            // The e-mails of the first round are the ones smtplib sends.
            const QStringList sent = mailFiles(mailDir);
            // Compares what the server saved with what the program says it sent, before these
            // files become the baseline's input.
            if (sent.size() != Messages)
                fail(QStringLiteral("the server took %1 e-mails").arg(sent.size()));
            for (const QString& file : sent) {
                // Copied out because the next step empties the mail folder. The sum of the sizes
                // is the amount of e-mail printed at the end.
                QFile::copy(file, QDir(prebuilt).filePath(QFileInfo(file).fileName()));
                mailBytes += QFileInfo(file).size();
            }
        }
        // The e-mails smtplib sends are saved here as well; they go at the start of the next
        // round.
        emptyFolder(mailDir);
        smtplibMs = qMin(smtplibMs, smtplibRun(peer.port(), prebuilt, script));
        // A fresh token for curl: the run's may be close to its end.
        mboxes[0].token.clear();
        // Must come before curlRun, which puts the token of mailbox 0 into curl's arguments.
        get_mboxtoken(service, 0);
        curlMs = qMin(curlMs, curlRun(service, server, messages, fetched));
    }
    // The program fetches and sends, so its baseline is the best curl time plus the best smtplib
    // time, which may come from different rounds. With 600 + 900 = 1500 ms, a run of 1800 ms gives
    // a ratio of 1.20.
    const double baseline = smtplibMs + curlMs;
    std::printf("forward %d received messages with a %d-byte attachment each (%.1f MB of e-mail): %.0f ms "
                "(%.1f ms a message, of which %.1f ms processor time of the program)\n",
                Messages, AttachmentSize, mailBytes / 1e6, ours, ours / Messages, oursCpu / Messages);
    std::printf("smtplib sending the same %d prebuilt e-mails: %.0f ms; curl fetching the %d messages and "
                "attachments: %.0f ms; together %.0f ms\n",
                Messages, smtplibMs, Messages, curlMs, baseline);
    std::printf("ratio %.2f (target <= 1.3)\n", ours / baseline);
    std::printf("while it forwards (fastest round): %s\n", qUtf8Printable(stalls));

    // f1 and mboxes are not local to main, so they are let go here, while app still exists.
    f1.reset();
    mboxes.clear();
    return 0;
}
