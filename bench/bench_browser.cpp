// Figures for the message browser against the local simulator:
//   1. opening a 10,000-message folder (every page, grid filled, forwarded marks) against
//      curl fetching the same pages plus a JSON parse of them (target: at most 1.5x);
//   2. sorting that grid by a text column and by a date column; the quick filter over it;
//   3. a message-cache lookup among 50,000 stored copies against the same among 100
//      (target: at most 1.2x);
//   4. the event loop's longest stall while the folder opens, while one page of it is held
//      back 8 s by the service, and while a background check runs over three mailboxes whose
//      answers are each held back half a second (target: none over 50 ms).

#include "AsyncWaits.h"
#include "BenchFigures.h"
#include "SandboxServer.h"
#include "ServiceWaits.h"
#include "StallMeter.h"
#include "browser/FolderTree.h"
#include "browser/MailboxChecker.h"
#include "browser/MessageList.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/MessageCache.h"
#include "store/Routines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

namespace {

// Sets how many messages are generated, how many rows must load and how many pages curl asks for,
// so the three stay in step.
constexpr int FolderSize = 10000;
constexpr int Rounds = 3;
const QString Address = QStringLiteral("AE:PL-51234-98765-KANCL-31");

// Hides the shared helper to give it this file's number of rounds. The namespace in the call is
// needed: without it the function would call itself.
double bestOf(const std::function<void()>& run, int rounds = Rounds)
{
    return BenchFigures::bestOf(run, rounds);
}

// Ends the process with status 1, so no figure is printed after a failed step.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "bench_browser: %s\n", qUtf8Printable(why));
    std::exit(1);
}

// Opens the folder and runs the event loop until its load ends.
MessageList::Outcome openAndWait(MessageList& list, const TNodeData& folder)
{
    // Stays Refused unless loadFinished says otherwise. When openFolder does not answer Started,
    // the loop is not entered, as nothing would be sure to quit it.
    MessageList::Outcome outcome = MessageList::Outcome::Refused;
    QEventLoop loop;
    // Connected before the folder is opened, so the end of the load cannot be missed. The loop is
    // the context, so the connection ends with this call and the same list can be opened again.
    QObject::connect(&list, &MessageList::loadFinished, &loop, [&](MessageList::Outcome o) {
        outcome = o;
        loop.quit();
    });
    if (list.openFolder(0, folder) == MessageList::Outcome::Started)
        loop.exec();
    return outcome;
}

// The label must be the one the messages are generated under in main, or the folder would not show
// them.
TNodeData inboxFolder()
{
    TNodeData inbox;
    inbox.name = QStringLiteral("INBOX");
    inbox.labeln = QStringLiteral("INBOX");
    return inbox;
}

// connectmaindb() takes no path, so dbpath has to be set just before each call. This is how one
// program opens its main, small and large databases in turn.
void openMainDatabase(Tf1& store, const QString& path)
{
    dbpath = path;
    store.connectmaindb();
}

// Loads the folder several times into one list, then lets curl fetch and parse the same pages. The
// last load stays in the grid for the sorts and the quick filter. Returns the best opening time in
// milliseconds and puts curl's into *curlMs.
double openFolderBench(ServiceAccess& service, const SandboxServer& server, double* curlMs)
{
    MessageList list(service);
    const TNodeData inbox = inboxFolder();
    StallMeter stalls;
    stalls.start();
    const double ours = bestOf([&] {
        if (openAndWait(list, inbox) != MessageList::Outcome::Loaded)
            fail(QStringLiteral("the folder did not load"));
    });
    stalls.stop();
    // The meter covers all the rounds of opening and is stopped before curl runs, because waiting
    // for curl blocks the event loop and would count as a stall.
    const QString openStalls = stalls.summary();
    if (list.grid().rowCount() != FolderSize)
        fail(QStringLiteral("%1 rows instead of %2").arg(list.grid().rowCount()).arg(FolderSize));

    // The same pages with curl over one connection, then parsed.
    QTemporaryDir dir;
    // All pages go into one command line, so the process start and the connection are paid for
    // once. The options up to the token apply to every page; each -o then names the file for the
    // URL after it.
    QStringList arguments = {QStringLiteral("-s"),       QStringLiteral("--fail"),
                             QStringLiteral("--cacert"), server.caPath(),
                             QStringLiteral("-H"),       QStringLiteral("Authorization: Bearer ") + mboxes.at(0).token};
    // Rounds up, so a last, partly filled page is fetched too: with a limit of 300, (10000 + 299)
    // / 300 gives 34 pages, the last holding 100 messages.
    const int pages = (FolderSize + MessageList::PageLimit - 1) / MessageList::PageLimit;
    for (int p = 0; p < pages; ++p) {
        arguments << QStringLiteral("-o") << dir.filePath(QStringLiteral("page%1.json").arg(p))
                  << service.uaapibase() + QString::fromLatin1(QUrl::toPercentEncoding(Address)) +
                         QStringLiteral("/messages?format=metadata&label=INBOX&offset=%1&limit=%2")
                             .arg(p * MessageList::PageLimit)
                             .arg(MessageList::PageLimit);
    }
    *curlMs = bestOf([&] {
        // The parse belongs to the timed work, since opening the folder also has to read the
        // answers. It starts only after curl has ended and its files are complete.
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments);
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
            fail(QStringLiteral("curl failed: ") + QString::fromUtf8(curl.readAllStandardError()));
        // Added up over the pages and compared with FolderSize, so a short or empty page ends the
        // benchmark instead of making curl look faster.
        size_t messages = 0;
        for (int p = 0; p < pages; ++p) {
            QFile f(dir.filePath(QStringLiteral("page%1.json").arg(p)));
            if (!f.open(QIODevice::ReadOnly))
                fail(QStringLiteral("no page %1").arg(p));
            const QByteArray bytes = f.readAll();
            messages += nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size())["messages"].size();
        }
        if (messages != size_t(FolderSize))
            fail(QStringLiteral("curl saw %1 messages").arg(messages));
    });

    // Both sorts work on the rows left by the last load, with no request to the service.
    const double byText = bestOf([&] { list.sortgrid(MessageGridModel::ColSubject, true); });
    const double byDate = bestOf([&] { list.sortgrid(MessageGridModel::ColArrival, false); });
    std::printf("open a %d-message folder: %.0f ms; curl + JSON parse of the same %d pages: %.0f ms; "
                "ratio %.2f (target <= 1.5)\n",
                FolderSize, ours, pages, *curlMs, ours / *curlMs);
    std::printf("while it opens: %s\n", qUtf8Printable(openStalls));
    std::printf("sort %d rows by subject (text): %.1f ms; by arrival date: %.1f ms\n", FolderSize, byText, byDate);
    // The quick filter as one types: each key narrows anew over every loaded row.
    int shown = 0;
    // Each round ends by clearing the filter, so the next one starts from the full grid. The row
    // count is read before that and belongs to the last text typed. Five filters and the clear
    // make the six keystrokes the total is divided by.
    const double filtering = bestOf([&] {
        for (const QString& typed : {QStringLiteral("l"), QStringLiteral("lo"), QStringLiteral("łod"),
                                     QStringLiteral("łodz"), QStringLiteral("zazolc gesla")})
            list.setFilter(typed);
        shown = list.grid().rowCount();
        list.setFilter(QString());
    });
    std::printf("quick filter over %d rows: 6 keystrokes (5 filters and a clear) %.1f ms, %.1f ms each; %d rows "
                "matched \"zazolc gesla\"\n",
                FolderSize, filtering, filtering / 6, shown);
    return ours;
}

// One page held back 8 s by the service: the folder takes that much longer, the loop never
// waits for it.
// A background check over three mailboxes, the service holding each answer back half a second.
void checkBench(ServiceAccess& service, SandboxServer& server, const TestMailboxKey& key)
{
    // Adds two mailboxes to the one main made, which gives three. They are registered with the
    // same key pair, so the private key in their settings fits.
    for (const auto& [name, address] :
         {std::pair{"Gmina", "AE:PL-20481-33017-GMINA-16"}, std::pair{"Spółka", "AE:PL-51234-98765-SPOLK-26"}}) {
        if (!server.registerSystem(QString::fromLatin1(address), QStringLiteral("skrytex"), key.csr))
            fail(server.lastError());
        mboxes.append(SandboxServer::mailbox(QString::fromUtf8(name), QString::fromLatin1(address),
                                             QStringLiteral("skrytex"), key.keyprv));
    }
    // Set only after the registrations, right before the check it is meant to slow down.
    if (!server.addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("numberMessages")},
                                     {QStringLiteral("times"), 0},
                                     {QStringLiteral("action"), QStringLiteral("delay")},
                                     {QStringLiteral("seconds"), 0.5}}))
        fail(server.lastError());
    MailboxChecker checker(service);
    StallMeter stalls;
    QElapsedTimer t;
    // The clock and the meter start together just before the check. Three answers awaited one
    // after another would take at least 3 x 0.5 = 1.5 s, the figure to compare the printed time
    // with.
    t.start();
    stalls.start();
    if (!checkAndWait(checker))
        fail(QStringLiteral("the check failed: ") + checker.lastFailure());
    stalls.stop();
    std::printf("background check of %lld mailboxes, each answer held back 0.5 s: %lld ms; %s\n",
                static_cast<long long>(mboxes.size()), static_cast<long long>(t.elapsed()),
                qUtf8Printable(stalls.summary()));
    server.clearFaults();
}

// Opens the folder once, not in rounds, with a list of its own, so no rows from the earlier
// benchmark are in it.
void delayedPageBench(ServiceAccess& service, SandboxServer& server)
{
    // The & after the number matters: without it the pattern would also match offset=5000 and hold
    // back a second page. The $ keeps the fault to the list itself, not to paths that go on after
    // /messages.
    if (!server.addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/messages$")},
                                     {QStringLiteral("query"), QStringLiteral("offset=500&")},
                                     {QStringLiteral("action"), QStringLiteral("delay")},
                                     {QStringLiteral("seconds"), 8}}))
        fail(server.lastError());
    MessageList list(service);
    const TNodeData inbox = inboxFolder();
    StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    if (openAndWait(list, inbox) != MessageList::Outcome::Loaded)
        fail(QStringLiteral("the folder did not load"));
    stalls.stop();
    std::printf("open with one page held back 8 s: %.1f s; %s\n", clock.elapsed() / 1000.0,
                qUtf8Printable(stalls.summary()));
    // Removed here so that the background check that follows meets only its own delay.
    server.clearFaults();
}

// Adds the ids in the order of the rows: the copy at position i belongs to mailbox i % 3.
// lookupBench relies on this to ask for the right mailbox.
void fillCache(Tf1& store, int copies, QStringList& ids)
{
    // One text for every copy, so the two databases differ in the number of rows and not in the
    // size of a row.
    const QString payload =
        QStringLiteral("[{\"messageMetadata\":{\"subject\":\"%1\"},\"textBody\":\"%2\"}]")
            .arg(QStringLiteral("Wezwanie do uzupełnienia braków formalnych"), QString(800, QLatin1Char('x')));
    // One transaction around all the rows spares a commit for each of up to 50,000 inserts.
    SqlTransaction transaction(store.FDConnection1);
    SqlStatement insert(store.FDConnection1,
                        QStringLiteral("INSERT INTO msg_cache (dt_epoch, mbox_idx, msg_id, msg_data) "
                                       "VALUES (:dt_epoch, :mbox_idx, :msg_id, :msg_data)"));
    for (int i = 0; i < copies; ++i) {
        // The running number makes each id unique: i = 255 gives 000000ff-4E2A-9C1B-000002019345.
        // The product i * 7919 stays below 400 million for 50,000 copies, well within an int.
        const QString id =
            QStringLiteral("%1-4E2A-9C1B-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i * 7919, 12, 10, QLatin1Char('0'));
        ids << id;
        insert.bind(QStringLiteral(":dt_epoch"), qint64(1700000000 + i));
        insert.bind(QStringLiteral(":mbox_idx"), i % 3);
        insert.bind(QStringLiteral(":msg_id"), id);
        insert.bind(QStringLiteral(":msg_data"), payload);
        insert.exec();
        // Makes the prepared statement ready for the values of the next row.
        insert.reset();
    }
    transaction.commit();
}

// Returns the microseconds one lookup takes: 20 ms for the 5000 lookups give 4 us. The ids must
// not be empty, as the picks index into them.
double lookupBench(Tf1& store, const QStringList& ids)
{
    MessageCache cache(store);
    constexpr int Lookups = 5000;
    // The fixed seed gives the same picks in every run of the benchmark. They are drawn before the
    // clock starts, so only the lookups are timed; bounded() leaves out its upper limit, so a pick
    // is always a valid index.
    QRandomGenerator random(42);
    QList<int> picks;
    for (int i = 0; i < Lookups; ++i)
        picks << int(random.bounded(qint64(ids.size())));
    const double ms = bestOf([&] {
        for (int pick : picks) {
            // The same i % 3 as in fillCache; another mailbox index would miss the copy and end
            // the benchmark.
            if (!cache.newestCopy(pick % 3, ids.at(pick)))
                fail(QStringLiteral("a stored copy was not found"));
        }
    });
    return ms * 1000.0 / Lookups;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir files;
    // Set before any of the three databases is opened.
    dbkey = randomhex(32); // the bench's own files: no credential store needed

    SandboxServer server;
    if (!server.start({QStringLiteral("--empty")}))
        fail(server.lastError());
    server.applyToSettings();
    const TestMailboxKey key = SandboxServer::makeMailboxKey();
    if (!server.registerSystem(Address, QStringLiteral("skrytex"), key.csr))
        fail(server.lastError());
    // Follows the registration of the address it fills. openFolderBench checks the number of
    // loaded rows against this count.
    if (!server.admin("POST", QStringLiteral("generate"),
                      QJsonObject{{QStringLiteral("address"), Address},
                                  {QStringLiteral("label"), QStringLiteral("INBOX")},
                                  {QStringLiteral("count"), FolderSize},
                                  {QStringLiteral("opened"), QStringLiteral("alternate")}}))
        fail(server.lastError());
    mboxes = {SandboxServer::mailbox(QStringLiteral("Kancelaria"), Address, QStringLiteral("skrytex"), key.keyprv)};

    f1 = std::make_unique<Tf1>();
    openMainDatabase(*f1, files.filePath(QStringLiteral("main.db")));
    ServiceAccess service;
    get_mboxtoken(service, 0);
    double curlMs = 0;
    // The plain opening comes first, before any fault is set. The background check comes last of
    // the three because it adds mailboxes, while the others use mailbox 0 alone.
    openFolderBench(service, server, &curlMs);
    delayedPageBench(service, server);
    checkBench(service, server, key);

    // Two stores besides f1, each with its own file, so the lookups can be compared within one
    // run.
    Tf1 small;
    Tf1 large;
    QStringList smallIds;
    QStringList largeIds;
    openMainDatabase(small, files.filePath(QStringLiteral("small.db")));
    openMainDatabase(large, files.filePath(QStringLiteral("large.db")));
    fillCache(small, 100, smallIds);
    fillCache(large, 50000, largeIds);
    // Both calls do the same number of lookups, so the ratio shows what the larger table costs:
    // 4.4 us against 4.0 us is 1.10.
    const double fewUs = lookupBench(small, smallIds);
    const double manyUs = lookupBench(large, largeIds);
    std::printf("cache lookup among 100 copies: %.1f us; among 50,000: %.1f us; ratio %.2f (target <= 1.2)\n", fewUs,
                manyUs, manyUs / fewUs);

    // f1 and mboxes are not local to main, so they are let go here, while app still exists.
    f1.reset();
    mboxes.clear();
    return 0;
}
