// Figures for sending, against the local simulator:
//   1. a letter with a 100 MB attachment: the growth of the program's peak resident memory
//      while it sends (target: at most a quarter of the file's size), and its time against curl
//      uploading the same bytes to the same draft (target: at most 1.5x; the program's figure
//      also holds the draft's making, filling and sending);
//   2. the event loop's longest stall while it sends (target: none over 50 ms);
//   3. the address search: the program's time from asking to the addresses read against curl
//      asking the same, and the reading of the answer alone (target: the window shows the
//      answer within 100 ms of its arrival).

#include "BenchFigures.h"
#include "SandboxServer.h"
#include "ServiceWaits.h"
#include "StallMeter.h"
#include "TestProfile.h"
#include "sending/AddressSearch.h"
#include "sending/Letter.h"
#include "sending/LetterSend.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/LetterStore.h"
#include "store/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

constexpr qint64 FileSize = 100'000'000;
const QString Kancelaria = QStringLiteral("AE:PL-51234-98765-KANCL-31");
const QString Gmina = QStringLiteral("AE:PL-20481-33017-GMINA-16");

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "bench_sending: %s\n", qUtf8Printable(why));
    std::exit(1);
}

QString randomFile(const QString& path, qint64 size)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + path);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        out.write(block.constData(), qMin<qint64>(left, block.size()));
    }
    return path;
}

QByteArray runCurl(const QStringList& arguments)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(300000) || curl.exitCode() != 0)
        fail(QStringLiteral("curl failed: ") + QString::fromUtf8(curl.readAllStandardError()));
    return curl.readAllStandardOutput();
}

using BenchFigures::bestOf;
using BenchFigures::resetPeak;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestProfile profile;
    openstore();
    SandboxServer server;
    if (!server.start({QStringLiteral("--empty")}))
        fail(server.lastError());
    server.applyToSettings();
    const TestMailboxKey key = SandboxServer::makeMailboxKey();
    if (!server.registerSystem(Kancelaria, QStringLiteral("skrytex"), key.csr) ||
        !server.setConfig(QJsonObject{{QStringLiteral("task_pending_polls"), 0}}))
        fail(server.lastError());
    mboxes = {SandboxServer::mailbox(QStringLiteral("Kancelaria"), Kancelaria, QStringLiteral("skrytex"), key.keyprv)};
    ensureMailboxUids();

    ServiceAccess service;
    get_mboxtoken(service, 0); // the token is not what is measured
    LetterStore store(*f1);
    QTemporaryDir folder;
    const QString path = randomFile(folder.filePath(QStringLiteral("akta.pdf")), FileSize);

    const auto sendOnce = [&] {
        Letter letter;
        letter.mailbox = mboxes.at(0).uid;
        letter.to = {LetterRecipient{Gmina, {}}};
        letter.subject = QStringLiteral("Akta sprawy");
        letter.files = {LetterFile{path, {}, {}, 0}};
        StoredLetter row;
        row.letter = letter.toJson();
        const qint64 id = store.add(row);
        LetterSend send(service, store);
        send.setPollInterval(10);
        LetterSend::Outcome outcome;
        QEventLoop loop;
        QObject::connect(&send, &LetterSend::finished, &loop, [&](const LetterSend::Outcome& o) {
            outcome = o;
            loop.quit();
        });
        if (!send.start(id))
            fail(QStringLiteral("the send did not start"));
        loop.exec();
        if (outcome.kind != LetterSend::Outcome::Sent)
            fail(QStringLiteral("the send failed: ") + outcome.text);
    };

    const qint64 before = BenchFigures::requiredStatusBytes("VmRSS");
    const bool peakReset = resetPeak();
    const qint64 peakBefore = BenchFigures::requiredStatusBytes("VmHWM");
    StallMeter stalls;
    stalls.start();
    sendOnce();
    stalls.stop();
    const qint64 growth = BenchFigures::requiredStatusBytes("VmHWM") - (peakReset ? before : peakBefore);
    const double oursMs = bestOf(sendOnce);

    // curl uploads the same bytes into a draft of the same service.
    const QString bearer = QStringLiteral("Authorization: Bearer ") + mboxes.at(0).token;
    const QString base = service.uaapibase() + Kancelaria;
    JsonValue draft;
    if (!parseJson(runCurl({QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("--cacert"), server.caPath(),
                            QStringLiteral("-H"), bearer, QStringLiteral("-H"),
                            QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
                            QStringLiteral("{\"messageMetadata\":{\"shippingService\":\"electronic\",\"to\":[],"
                                           "\"subject\":\"\"},\"textBody\":\"\"}"),
                            base + QStringLiteral("/drafts")}),
                   draft))
        fail(QStringLiteral("curl made no draft"));
    const QString draftId = jsonStringOr(draft, "messageId");
    const double curlMs = bestOf([&] {
        runCurl({QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("--cacert"), server.caPath(),
                 QStringLiteral("-H"), bearer, QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-F"),
                 QStringLiteral("filename=akta.pdf"), QStringLiteral("-F"),
                 QStringLiteral("contentType=application/pdf"), QStringLiteral("-F"),
                 QStringLiteral("file=@") + path + QStringLiteral(";type=application/pdf"), QStringLiteral("-o"),
                 QStringLiteral("/dev/null"),
                 base + QLatin1Char('/') + draftId + QStringLiteral("/attachments/upload")});
    });

    // The address search.
    AddressQuery query;
    query.kind = AddressQuery::EntityName;
    query.text = QStringLiteral("gmin");
    AddressSearch search(service);
    AddressAnswer found;
    const double searchMs = bestOf([&] {
        QEventLoop loop;
        const QMetaObject::Connection c =
            QObject::connect(&search, &AddressSearch::finished, &loop, [&](const AddressAnswer& a) {
                found = a;
                loop.quit();
            });
        if (!search.start(query, mboxes.at(0).uid))
            fail(QStringLiteral("the search did not start"));
        loop.exec();
        QObject::disconnect(c);
    });
    if (!found.failure.isEmpty() || found.hits.isEmpty())
        fail(QStringLiteral("the search found nothing: ") + found.failure);
    const QByteArray body = QByteArray::fromStdString(query.body(Kancelaria).dump());
    QByteArray answer;
    const double curlSearchMs = bestOf([&] {
        answer =
            runCurl({QStringLiteral("-s"), QStringLiteral("--cacert"), server.caPath(), QStringLiteral("-H"), bearer,
                     QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
                     QString::fromUtf8(body), settings().searchBaseUrl() + QStringLiteral("search/bae_search")});
    });
    HttpResponse response;
    response.code = 200;
    response.body = answer;
    QElapsedTimer readTimer;
    readTimer.start();
    const AddressAnswer read = readAddressAnswer(QString(), response);
    const double readMs = readTimer.nsecsElapsed() / 1e6;

    const double mb = FileSize / 1e6;
    std::printf("peak memory growth while sending a %.0f MB attachment: %.1f MB (%.3f of the file; target <= 0.25)%s\n",
                mb, growth / 1e6, double(growth) / FileSize, peakReset ? "" : " [peak not reset: upper bound]");
    std::printf("send of a letter with %.0f MB: %.0f ms; curl uploading the file alone: %.0f ms; ratio %.2f (target <= "
                "1.5)\n",
                mb, oursMs, curlMs, oursMs / curlMs);
    std::printf("while it sends: %s\n", qUtf8Printable(stalls.summary()));
    std::printf("address search (%d addresses): %.1f ms; curl: %.1f ms; reading the answer: %.2f ms (target: shown "
                "within 100 ms of the answer)\n",
                int(read.hits.size()), searchMs, curlSearchMs, readMs);
    mboxes.clear();
    return 0;
}
