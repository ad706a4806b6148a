// Figures for the search:
//   1. a local text search over 50,000 cached letters: the index's query, the copies read and
//      the grid rows made of them (target: at most 50 ms);
//   2. a search over three mailboxes of 10,000 letters each, narrowed by sender, against curl
//      making the same list requests one after the other over one connection, plus a JSON
//      parse of the answers (target: at most 1.3x); curl running them side by side is shown too.

#include "AsyncWaits.h"
#include "BenchFigures.h"
#include "SandboxServer.h"
#include "ServiceWaits.h"
#include "StallMeter.h"
#include "browser/MessageList.h"
#include "browser/MessageSearch.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/MessageIndex.h"
#include "store/Routines.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

constexpr int CachedLetters = 50000;
constexpr int MailboxSize = 10000;

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "bench_search: %s\n", qUtf8Printable(why));
    std::exit(1);
}

const QStringList Words = {
    QStringLiteral("wezwanie"),      QStringLiteral("zapłaty"),       QStringLiteral("decyzja"),
    QStringLiteral("podatek"),       QStringLiteral("nieruchomości"), QStringLiteral("zawiadomienie"),
    QStringLiteral("postępowanie"),  QStringLiteral("egzekucyjne"),   QStringLiteral("sąd"),
    QStringLiteral("rejonowy"),      QStringLiteral("Łódź"),          QStringLiteral("Wrocław"),
    QStringLiteral("faktura"),       QStringLiteral("korekta"),       QStringLiteral("umowa"),
    QStringLiteral("aneks"),         QStringLiteral("składki"),       QStringLiteral("ubezpieczenie"),
    QStringLiteral("zaświadczenie"), QStringLiteral("niezaleganiu"),  QStringLiteral("wniosek"),
    QStringLiteral("odpowiedź"),     QStringLiteral("termin"),        QStringLiteral("uzupełnienie"),
    QStringLiteral("braków"),        QStringLiteral("formalnych"),    QStringLiteral("pełnomocnictwo"),
    QStringLiteral("gmina"),         QStringLiteral("urząd"),         QStringLiteral("skarbowy")};

QString sentence(QRandomGenerator& random, int words)
{
    QStringList picked;
    for (int i = 0; i < words; ++i)
        picked << Words.at(int(random.bounded(qint64(Words.size()))));
    return picked.join(QLatin1Char(' '));
}

// 50,000 letters in the cache and the index, as received letters leave them, in one transaction.
void fillIndexed(Tf1& store)
{
    QRandomGenerator random(7);
    SqlTransaction transaction(store.FDConnection1);
    SqlStatement copy(store.FDConnection1,
                      QStringLiteral("INSERT INTO msg_cache (dt_epoch, mbox_idx, msg_id, msg_data) "
                                     "VALUES (:dt_epoch, :mbox_idx, :msg_id, :msg_data)"));
    SqlStatement entry(store.FDConnection1, QStringLiteral("INSERT INTO msg_text (docid, subject, sender, body, files) "
                                                           "VALUES (:docid, :subject, :sender, :body, :files)"));
    const auto folded = [](const QString& text) { return MessageIndex::words(text).join(QLatin1Char(' ')); };
    for (int i = 0; i < CachedLetters; ++i) {
        const QString id =
            QStringLiteral("%1-4E2A-9C1B-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0'));
        // A unique case number in every letter: the rare word a user looks for.
        const QString subject = sentence(random, 4) + QStringLiteral(" I C %1/24").arg(i);
        const QString sender = i % 7 == 0 ? QStringLiteral("Zakład Ubezpieczeń Społecznych")
                                          : QStringLiteral("Urząd Gminy nr %1").arg(i % 50);
        const QString body = sentence(random, 120);
        const QString file = QStringLiteral("pismo_%1.pdf").arg(i);
        const nlohmann::json letter = nlohmann::json::array(
            {{{"messageMetadata",
               {{"messageId", id.toStdString()},
                {"subject", subject.toStdString()},
                {"timestamp", "2026-03-01T10:00:00Z"},
                {"from",
                 {{"eDeliveryAddress", "AE:PL-11111-22222-ZUSPL-11"},
                  {"contributor", {{"companyName", sender.toStdString()}}}}}}},
              {"messageControlData", {{"opened", true}}},
              {"textBody", body.toStdString()},
              {"attachments", {{{"file", {{"fileMetadata", {{"filename", file.toStdString()}}}}}}}}}});
        copy.bind(QStringLiteral(":dt_epoch"), qint64(1700000000 + i));
        copy.bind(QStringLiteral(":mbox_idx"), i % 3);
        copy.bind(QStringLiteral(":msg_id"), id);
        copy.bind(QStringLiteral(":msg_data"), QString::fromStdString(letter.dump()));
        copy.exec();
        copy.reset();
        entry.bind(QStringLiteral(":docid"), store.FDConnection1.lastInsertRowId());
        entry.bind(QStringLiteral(":subject"), folded(subject));
        entry.bind(QStringLiteral(":sender"), folded(sender));
        entry.bind(QStringLiteral(":body"), folded(body));
        entry.bind(QStringLiteral(":files"), folded(file));
        entry.exec();
        entry.reset();
    }
    transaction.commit();
}

void localBench(Tf1& store)
{
    QElapsedTimer filling;
    filling.start();
    fillIndexed(store);
    std::printf("%d letters cached and indexed in %.1f s\n", CachedLetters, filling.elapsed() / 1000.0);
    MessageIndex index(store);
    for (const QString& typed : {QStringLiteral("I C 31337/24"), QStringLiteral("pismo_4711"),
                                 QStringLiteral("zaswiadczenie niezaleganiu lodz"), QStringLiteral("wez"),
                                 QStringLiteral("Zakład Ubezpieczeń")}) {
        int hits = 0;
        int rows = 0;
        SearchQuery query;
        query.text = typed;
        const QList<std::pair<QString, QString>> owners{{QStringLiteral("uid0"), QStringLiteral("Kancelaria")},
                                                        {QStringLiteral("uid1"), QStringLiteral("Gmina")},
                                                        {QStringLiteral("uid2"), QStringLiteral("Spółka")}};
        // The window's path: the query on its thread, the rows read on workers.
        const double ms = BenchFigures::bestOf([&] {
            const QList<MessageIndex::Hit> found = index.search(typed, {}, MessageSearch::MaxIndexHits);
            QList<std::pair<QString, QString>> ownersOfHits;
            for (const MessageIndex::Hit& hit : found)
                ownersOfHits << owners.at(hit.mbox_idx);
            hits = int(found.size());
            rows = int(MessageSearch::readHits(found, ownersOfHits, query, 0).rows.rows.size());
        });
        const double queryMs = BenchFigures::bestOf([&] { index.search(typed, {}, MessageSearch::MaxIndexHits); });
        std::printf("local text search \"%s\" over %d letters: %d hits (at most %d), %d rows, %.1f ms, of which "
                    "the index's query %.1f ms (target <= 50 ms)\n",
                    qUtf8Printable(typed), CachedLetters, hits, MessageSearch::MaxIndexHits, rows, ms, queryMs);
    }
}

MessageList::Outcome search(MessageList& list, const SearchQuery& query)
{
    MessageList::Outcome outcome = MessageList::Outcome::Refused;
    QEventLoop loop;
    QObject::connect(&list, &MessageList::loadFinished, &loop, [&](MessageList::Outcome o) {
        outcome = o;
        loop.quit();
    });
    if (list.openSearch(query) == MessageList::Outcome::Started)
        loop.exec();
    return outcome;
}

double curlRun(const QStringList& arguments, const QTemporaryDir& dir, int files, int expected)
{
    return BenchFigures::bestOf([&] {
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments);
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
            fail(QStringLiteral("curl failed: ") + QString::fromUtf8(curl.readAllStandardError()));
        int messages = 0;
        for (int f = 0; f < files; ++f) {
            QFile file(dir.filePath(QStringLiteral("page%1.json").arg(f)));
            if (!file.open(QIODevice::ReadOnly))
                fail(QStringLiteral("no page %1").arg(f));
            const QByteArray bytes = file.readAll();
            messages +=
                int(nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size())["messages"].size());
        }
        if (messages != expected)
            fail(QStringLiteral("curl saw %1 messages instead of %2").arg(messages).arg(expected));
    });
}

void serviceBench(ServiceAccess& service, const SandboxServer& server)
{
    MessageList list(service);
    SearchQuery query;
    query.sender = QStringLiteral("Zakład Ubezpieczeń");
    StallMeter stalls;
    stalls.start();
    const double ours = BenchFigures::bestOf([&] {
        if (search(list, query) != MessageList::Outcome::Loaded)
            fail(QStringLiteral("the search did not end well"));
    });
    stalls.stop();
    const int found = list.grid().rowCount();

    // The same requests: per mailbox, pages of the filtered list until its total.
    QTemporaryDir dir;
    QStringList sequential = {QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("--cacert"),
                              server.caPath()};
    int files = 0;
    const int perMailbox = (found + int(mboxes.size()) - 1) / int(mboxes.size());
    const int pages = (perMailbox + MessageSearch::PageLimit - 1) / MessageSearch::PageLimit;
    for (int m = 0; m < mboxes.size(); ++m) {
        for (int p = 0; p < pages; ++p) {
            QUrlQuery params;
            for (const RequestParam& param : query.listParams(QString()))
                params.addQueryItem(param.name, QString::fromLatin1(QUrl::toPercentEncoding(param.value)));
            params.addQueryItem(QStringLiteral("offset"), QString::number(p * MessageSearch::PageLimit));
            params.addQueryItem(QStringLiteral("limit"), QString::number(MessageSearch::PageLimit));
            // One header per request: -H holds for every URL after it, so each URL gets its own
            // through --next.
            if (files > 0)
                sequential << QStringLiteral("--next") << QStringLiteral("-s") << QStringLiteral("--fail")
                           << QStringLiteral("--cacert") << server.caPath();
            sequential << QStringLiteral("-H") << QStringLiteral("Authorization: Bearer ") + mboxes.at(m).token
                       << QStringLiteral("-o") << dir.filePath(QStringLiteral("page%1.json").arg(files))
                       << service.mailboxUrl(m) + QStringLiteral("/messages?") + params.query(QUrl::FullyEncoded);
            ++files;
        }
    }
    const double curlMs = curlRun(sequential, dir, files, found);
    QStringList parallel = sequential;
    parallel.prepend(QStringLiteral("--parallel"));
    const double curlParallelMs = curlRun(parallel, dir, files, found);
    std::printf("search by sender over %lld mailboxes of %d letters: %d found in %d requests, %.0f ms; curl one after "
                "the other + JSON parse: %.0f ms, ratio %.2f (target <= 1.3); curl side by side: %.0f ms, ratio %.2f\n",
                static_cast<long long>(mboxes.size()), MailboxSize, found, files, ours, curlMs, ours / curlMs,
                curlParallelMs, ours / curlParallelMs);
    std::printf("while it searches: %s\n", qUtf8Printable(stalls.summary()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir files;
    dbkey = randomhex(32); // the bench's own files: no credential store needed
    f1 = std::make_unique<Tf1>();
    dbpath = files.filePath(QStringLiteral("main.db"));
    f1->connectmaindb();
    localBench(*f1);
    f1->FDConnection1.execScript(QStringLiteral("DELETE FROM msg_text; DELETE FROM msg_cache;"));

    SandboxServer server;
    if (!server.start({QStringLiteral("--empty")}))
        fail(server.lastError());
    server.applyToSettings();
    const TestMailboxKey key = SandboxServer::makeMailboxKey();
    const std::pair<const char*, const char*> boxes[] = {{"Kancelaria", "AE:PL-51234-98765-KANCL-31"},
                                                         {"Gmina", "AE:PL-20481-33017-GMINA-16"},
                                                         {"Spółka", "AE:PL-51234-98765-SPOLK-26"}};
    ServiceAccess service;
    for (const auto& [name, address] : boxes) {
        if (!server.registerSystem(QString::fromLatin1(address), QStringLiteral("skrytex"), key.csr) ||
            !server.admin("POST", QStringLiteral("generate"),
                          QJsonObject{{QStringLiteral("address"), QString::fromLatin1(address)},
                                      {QStringLiteral("count"), MailboxSize},
                                      {QStringLiteral("opened"), QStringLiteral("alternate")}}))
            fail(server.lastError());
        mboxes.append(SandboxServer::mailbox(QString::fromUtf8(name), QString::fromLatin1(address),
                                             QStringLiteral("skrytex"), key.keyprv));
        get_mboxtoken(service, int(mboxes.size()) - 1);
    }
    serviceBench(service, server);
    f1.reset();
    mboxes.clear();
    return 0;
}
