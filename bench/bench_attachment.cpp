// Figures for a 100 MB attachment through the binary download, against the local simulator:
//   1. the growth of the program's peak resident memory while it downloads the file (target:
//      at most a quarter of the file's size);
//   2. the time it takes against curl fetching the same bytes from the same endpoint
//      (target: at most 1.5x);
//   3. the event loop's longest stall while it downloads (target: none over 50 ms).

#include "BenchFigures.h"
#include "SandboxServer.h"
#include "ServiceWaits.h"
#include "StallMeter.h"
#include "browser/AttachmentDownloader.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

// Decimal megabytes, so FileSize / 1e6 prints as exactly 100.
constexpr qint64 FileSize = 100'000'000;
const QString Address = QStringLiteral("AE:PL-51234-98765-KANCL-31");

// Ends the process with status 1. As it does not return, callers need no branch after a failed
// check.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "bench_attachment: %s\n", qUtf8Printable(why));
    std::exit(1);
}

// addData reads the open file to its end, so the file is never held here as one array. The test
// for open comes first: nothing is hashed unless it succeeded.
QByteArray sha256File(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        fail(QStringLiteral("cannot read ") + path);
    return hash.result().toBase64();
}

using BenchFigures::bestOf;
using BenchFigures::resetPeak;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SandboxServer server;
    if (!server.start({QStringLiteral("--empty")}))
        fail(server.lastError());
    server.applyToSettings();
    const TestMailboxKey key = SandboxServer::makeMailboxKey();
    if (!server.registerSystem(Address, QStringLiteral("skrytex"), key.csr))
        fail(server.lastError());
    QJsonDocument created;
    if (!server.admin(
            "POST", QStringLiteral("messages"),
            QJsonObject{{QStringLiteral("address"), Address},
                        {QStringLiteral("received"), true},
                        {QStringLiteral("attachments"),
                         QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("akta.pdf")},
                                                {QStringLiteral("contentType"), QStringLiteral("application/pdf")},
                                                {QStringLiteral("size"), double(FileSize)}}}}},
            &created))
        fail(server.lastError());
    // The only mailbox, so index 0 is the one meant by att.mbox_idx, get_mboxtoken and the token
    // handed to curl.
    mboxes = {SandboxServer::mailbox(QStringLiteral("Kancelaria"), Address, QStringLiteral("skrytex"), key.keyprv)};

    TMsgFileList att;
    att.mbox_idx = 0;
    att.messageid = created.object().value(QStringLiteral("messageId")).toString();
    att.attachmentId = created.object()[QStringLiteral("attachments")][0][QStringLiteral("attachmentId")].toString();
    att.filename = QStringLiteral("akta.pdf");
    att.size = FileSize;

    ServiceAccess service;
    get_mboxtoken(service, 0); // the token is not what is measured
    AttachmentDownloader downloader(service);
    QTemporaryDir folder;
    QString path;

    // Memory: one download with the peak started over from the resident size before it.
    const qint64 before = BenchFigures::requiredStatusBytes("VmRSS");
    // The resident size is read before the peak is started over. The peak is then read again, as
    // the base to subtract where the reset was refused.
    const bool peakReset = resetPeak();
    const qint64 peakBefore = BenchFigures::requiredStatusBytes("VmHWM");
    // The download runs as a job on the event loop, as in the window.
    const auto download = [&] {
        // The loop is the context of the connection, so the connection ends with it. A later call
        // on the same downloader therefore cannot reach the file and loop of an earlier one.
        AttachmentFile file;
        QEventLoop loop;
        QObject::connect(&downloader, &AttachmentDownloader::finished, &loop, [&](const AttachmentFile& done) {
            file = done;
            loop.quit();
        });
        if (!downloader.start_att(att, folder.path()))
            fail(QStringLiteral("the download did not start"));
        loop.exec();
        return file;
    };
    // Memory and stalls are taken from this first download alone; the timed rounds come later and
    // are not metered.
    StallMeter stalls;
    stalls.start();
    const AttachmentFile first = download();
    stalls.stop();
    if (!first.written())
        fail(QStringLiteral("the download failed: ") + first.error);
    // Read before the file is hashed and before the timed rounds, so their memory does not count.
    // After a reset, 60 MB resident before and a peak of 75 MB give a growth of 15 MB.
    const qint64 growth = BenchFigures::requiredStatusBytes("VmHWM") - (peakReset ? before : peakBefore);
    path = first.path;
    if (QFile(path).size() != FileSize)
        fail(QStringLiteral("%1 bytes arrived").arg(QFile(path).size()));
    // Kept for the comparison with curl's copy further down.
    const QByteArray ours = sha256File(path);

    // These rounds check only that the file was written; hashing inside them would add to the
    // measured time.
    const double oursMs = bestOf([&] {
        if (!download().written())
            fail(QStringLiteral("a download failed"));
    });

    const QString curlFile = folder.filePath(QStringLiteral("curl.bin"));
    // With --fail an HTTP error gives a non-zero exit code instead of an error page saved as the
    // file, and --data makes the request a POST.
    const QStringList arguments = {
        QStringLiteral("-s"),
        QStringLiteral("--fail"),
        QStringLiteral("--cacert"),
        server.caPath(),
        QStringLiteral("-H"),
        QStringLiteral("Authorization: Bearer ") + mboxes.at(0).token,
        QStringLiteral("-H"),
        QStringLiteral("Content-Type: application/json"),
        QStringLiteral("--data"),
        QStringLiteral("{\"messageId\":\"%1\",\"attachmentId\":\"%2\"}").arg(att.messageid, att.attachmentId),
        QStringLiteral("-o"),
        curlFile,
        service.uaapibase() + Address + QStringLiteral("/attachments/download")};
    // The time includes starting the curl process. waitForFinished also returns false when curl
    // cannot be started or takes more than five minutes.
    const double curlMs = bestOf([&] {
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments);
        if (!curl.waitForFinished(300000) || curl.exitCode() != 0)
            fail(QStringLiteral("curl failed: ") + QString::fromUtf8(curl.readAllStandardError()));
    });
    // The ratio only means something if both sides fetched the same content, so the hashes must
    // agree before any figure is printed.
    if (sha256File(curlFile) != ours)
        fail(QStringLiteral("curl and the program got different bytes"));

    // A download of 2000 ms prints as 100 / 2 = 50 MB/s; against 1600 ms for curl the ratio is
    // 1.25.
    const double mb = FileSize / 1e6;
    std::printf(
        "peak memory growth while downloading a %.0f MB attachment: %.1f MB (%.3f of the file; target <= 0.25)%s\n", mb,
        growth / 1e6, double(growth) / FileSize, peakReset ? "" : " [peak not reset: upper bound]");
    std::printf("download of %.0f MB: %.0f ms (%.0f MB/s); curl: %.0f ms (%.0f MB/s); ratio %.2f (target <= 1.5)\n", mb,
                oursMs, mb / (oursMs / 1000), curlMs, mb / (curlMs / 1000), oursMs / curlMs);
    std::printf("while it downloads: %s\n", qUtf8Printable(stalls.summary()));
    // mboxes is not local to main, so it is emptied here, while app still exists.
    mboxes.clear();
    return 0;
}
