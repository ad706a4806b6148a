/*
 * Runs one search over several mailboxes and folders, from two sources: the service's paged
 * message lists and the local index of letter texts. start() builds one chain of page requests per
 * mailbox and folder, and starts the index search beside them. Worker threads parse and filter the
 * answers into Found batches, and the watchers' signals bring those back to be appended to
 * m_found. Once every chain has ended and the index has been read, finishIfDone() has a worker
 * merge the batches, then emits finished(), after which takeRows() hands over the rows. m_running
 * guards the callbacks, so nothing that comes after a cancel is used.
 */
#include "browser/MessageSearch.h"

#include "browser/MailboxCapacity.h"
#include "browser/MessageFields.h"
#include "browser/QuickFilter.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "service/WarsawTime.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/MessageIndex.h"
#include "store/TextFold.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QHash>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>

namespace {

const QTimeZone& warsaw()
{
    static const QTimeZone zone("Europe/Warsaw");
    return zone;
}

// The instant a Polish calendar day starts (to: the last second of it), as the service writes
// instants.
QString dayBoundary(const QDate& day, bool end)
{
    // Both ends belong to the range, in Warsaw time. For 1 July 2024 (UTC+2) the start is
    // 2024-06-30T22:00:00Z and the end 2024-07-01T21:59:59Z.
    const QDateTime local = end ? QDateTime(day, QTime(23, 59, 59), warsaw()) : QDateTime(day, QTime(0, 0), warsaw());
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

// A service timestamp in UTC milliseconds; 0 when it is none.
qint64 instantOf(const QString& stamp)
{
    // The usual forms (UTC or with an offset) directly; anything else through the full reading.
    const QDateTime direct = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    // A stamp with neither Z nor an offset would be parsed as the machine's local time, so it is
    // not accepted here even though it is valid.
    if (direct.isValid() && (stamp.endsWith(QLatin1Char('Z')) || direct.timeSpec() == Qt::OffsetFromUTC))
        return direct.toMSecsSinceEpoch();
    try {
        const QString local = utctowawa(stamp);
        if (local.isEmpty())
            return 0;
        return QDateTime::fromString(local, Qt::ISODateWithMs).toMSecsSinceEpoch();
    } catch (const AppError&) {
        // An unreadable stamp must not stop the page being read: 0 puts the letter outside every
        // limited range and sorts it behind the dated ones.
        return 0;
    }
}

bool inRange(const JsonValue& metadata, const char* member, const SearchQuery::DateRange& range)
{
    // Tested before the date is read, so that a letter without the date still passes when no limit
    // is set on it.
    if (range.isOpen())
        return true;
    const qint64 instant = instantOf(jsonStringOr(metadata, member));
    if (instant == 0)
        return false; // a letter without that date is outside every range of it
    // Compared as Warsaw calendar days, both ends included: a letter of 2024-06-30T22:30:00Z
    // counts as 1 July. warsawDateAt takes seconds, hence the division.
    const QDate day = warsawDateAt(instant / 1000);
    return (!range.from.isValid() || day >= range.from) && (!range.to.isValid() || day <= range.to);
}

// Folds both sides and collapses their whitespace. A blank needle matches everything, which lets
// matches() test sender and subject together when only one of them was given.
bool containsFolded(const QString& haystack, const QString& needle)
{
    const QString wanted = foldForFilter(needle).simplified();
    return wanted.isEmpty() || foldForFilter(haystack).simplified().contains(wanted);
}

bool inFolders(const JsonValue& control, const QStringList& labels)
{
    for (const JsonValue& label : jsonMember(control, "labels")) {
        // The label's messageLocation decides; its label text is used only when there is no
        // location.
        const QString location = jsonStringOr(label, "messageLocation", jsonStringOr(label, "label"));
        if (labels.contains(location, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A date range's parameter name, e.g. "submissionDateFrom".
QString dateParam(const char* member, bool to)
{
    return QString::fromLatin1(member) + (to ? QStringLiteral("To") : QStringLiteral("From"));
}

} // namespace

// The chosen mailboxes and folders do not count as conditions: they only say where to look.
bool SearchQuery::hasNoCondition() const
{
    return text.trimmed().isEmpty() && sender.trimmed().isEmpty() && subject.trimmed().isEmpty() &&
           caseReference.trimmed().isEmpty() && sent.isOpen() && delivered.isOpen() && received.isOpen() &&
           !withAttachments && !unopenedOnly;
}

QString SearchQuery::describe() const
{
    QStringList parts;
    if (!text.trimmed().isEmpty())
        parts << QStringLiteral("„%1”").arg(text.simplified());
    if (!sender.trimmed().isEmpty())
        parts << QStringLiteral("nadawca: ") + sender.simplified();
    if (!subject.trimmed().isEmpty())
        parts << QStringLiteral("temat: ") + subject.simplified();
    if (!caseReference.trimmed().isEmpty())
        parts << QStringLiteral("znak sprawy: ") + caseReference.simplified();
    // The three date ranges share one word, whichever of them are set.
    if (!sent.isOpen() || !delivered.isOpen() || !received.isOpen())
        parts << QStringLiteral("daty");
    if (withAttachments)
        parts << QStringLiteral("z załącznikami");
    if (unopenedOnly)
        parts << QStringLiteral("nieodebrane");
    return parts.join(QStringLiteral(", "));
}

// The conditions the service can apply itself. The case reference is not among them: matches()
// checks it on each letter that comes back.
RequestParams SearchQuery::listParams(const QString& label) const
{
    RequestParams params{{QStringLiteral("format"), QStringLiteral("metadata")}};
    if (!label.isEmpty())
        params.append({QStringLiteral("label"), label});
    if (!sender.trimmed().isEmpty())
        params.append({QStringLiteral("sender"), sender.simplified()});
    // The text stands for a subject when none is given; the words inside letters are the
    // index's.
    const QString subjectWanted = subject.trimmed().isEmpty() ? text.simplified() : subject.simplified();
    // With text "faktura" and no subject, subject=faktura is sent. With subject "umowa" as well,
    // only umowa is sent, and matches() looks for the text in the listed letter's subject and
    // sender.
    if (!subjectWanted.isEmpty())
        params.append({QStringLiteral("subject"), subjectWanted});
    if (withAttachments)
        params.append({QStringLiteral("attachments"), QStringLiteral("true")});
    if (unopenedOnly)
        params.append({QStringLiteral("opened"), QStringLiteral("false")});
    const std::pair<const char*, const DateRange*> ranges[] = {
        {"submissionDate", &sent}, {"eventDate", &delivered}, {"receiptDate", &received}};
    for (const auto& [member, range] : ranges) {
        if (range->from.isValid())
            params.append({dateParam(member, false), dayBoundary(range->from, false)});
        if (range->to.isValid())
            params.append({dateParam(member, true), dayBoundary(range->to, true)});
    }
    params.append({QStringLiteral("sortColumn"), QStringLiteral("timestamp")});
    params.append({QStringLiteral("sortDirection"), QStringLiteral("desc")});
    return params;
}

// Decides whether a letter belongs in the result, for both sources; fromIndex picks the tests that
// make sense for the source. It runs on worker threads, so it must keep to its arguments and the
// query's own fields.
bool SearchQuery::matches(const JsonValue& message, bool fromIndex) const
{
    const JsonValue& metadata = jsonMember(message, "messageMetadata");
    const JsonValue& control = jsonMember(message, "messageControlData");
    // An index hit has already matched the text, perhaps inside the letter's body, so testing
    // subject and sender again would wrongly drop it.
    const bool textListed = !fromIndex && !text.trimmed().isEmpty();
    if (textListed || !sender.trimmed().isEmpty() || !subject.trimmed().isEmpty()) {
        const QString from =
            sendertext(message) + QLatin1Char(' ') + jsonStringOr(jsonMember(metadata, "from"), "eDeliveryAddress");
        const QString subjectText = jsonStringOr(metadata, "subject");
        if (!containsFolded(from, sender) || !containsFolded(subjectText, subject))
            return false;
        if (textListed && !QuickFilter(text).matches(foldForFilter(subjectText + QLatin1Char(' ') + from)))
            return false;
    }
    // A letter without a caseId never meets a case reference condition.
    if (!caseReference.trimmed().isEmpty() &&
        (!jsonHas(metadata, "caseId") || !containsFolded(jsonStringOr(metadata, "caseId"), caseReference)))
        return false;
    if (!inRange(metadata, "submissionDate", sent) || !inRange(metadata, "eventDate", delivered) ||
        !inRange(metadata, "receiptDate", received))
        return false;
    // A letter that does not say whether it was opened counts as unopened and stays.
    if (unopenedOnly && jsonBoolOr(control, "opened", false))
        return false;
    // The metadata form lists no attachments: there the service's filter stands.
    if (withAttachments && fromIndex && jsonMember(message, "attachments").empty())
        return false;
    // Letters listed by folder are in it; a cached copy tells where it was when it came.
    if (fromIndex && !labels.isEmpty() && !inFolders(control, labels))
        return false;
    return true;
}

namespace {

// What the worker learned about a page besides its rows. json and messages are kept apart because
// pageRead() passes only an answer that is no JSON on to the gateway; total stays -1 when the
// service announced none.
struct SearchPage
{
    bool json = false;
    bool messages = false;
    QString warning;
    qint64 total = -1;
    qsizetype count = 0;
};

} // namespace

// Appends the matching letters to found. instants, keys, indexed and the rows must stay parallel,
// since merge() uses one position for all of them; this relies on readRows giving one row per
// letter, in order.
void MessageSearch::readFound(Found& found, const JsonValue& messages, const SearchQuery& query, bool fromIndex,
                              const QString& mailboxName, const QString& mailboxUid, qint64 nowUtc)
{
    JsonValue kept = JsonValue::array();
    for (const JsonValue& message : messages) {
        if (!query.matches(message, fromIndex))
            continue;
        const JsonValue& metadata = jsonMember(message, "messageMetadata");
        found.instants.append(instantOf(jsonStringOr(metadata, "timestamp")));
        // The mailbox is part of the key, so the same messageId in two mailboxes gives two rows.
        found.keys.append(mailboxUid + QLatin1Char('\n') + jsonStringOr(metadata, "messageId"));
        found.indexed.append(fromIndex);
        kept.push_back(message);
    }
    found.rows.append(MessageGridModel::readRows(kept, mailboxName, mailboxUid, nowUtc));
}

// The paging state of one mailbox and folder. requestOffset may run ahead of offset because a page
// can be asked for while another is being read. At most one page is on its way, one being read and
// one waiting.
struct MessageSearch::Chain
{
    QString mailbox; // identity
    QString mailboxName;
    QString label;
    qint64 offset = 0;        // the messages read so far
    qint64 requestOffset = 0; // where the next page to ask for starts
    qint64 total = -1;        // as the last page read announced it
    int pages = 0;            // pages read
    int requested = 0;        // pages asked for
    bool ended = false;
    QPointer<ServiceJob> job;
    HttpResponse response;               // the page being read, for the gateway should it be no JSON
    std::optional<HttpResponse> waiting; // a page that came while the one before is read
    bool readingPage = false;
    QFutureWatcher<std::pair<SearchPage, Found>> reading;
};

// Exists only while a worker reads the index hits; finishIfDone() holds the search open as long as
// m_index is set.
struct MessageSearch::IndexReading
{
    QFutureWatcher<Found> reading;
};

MessageSearch::MessageSearch(ServiceAccess& service, QObject* parent) : QObject(parent), m_service(service) {}

MessageSearch::~MessageSearch()
{
    abandon();
}

// Replaces a search still running without emitting finished() for it. Two mailboxes with three
// folders each give six chains; no mailboxes chosen means all of them.
void MessageSearch::start(const SearchQuery& query, qint64 nowUtc)
{
    abandon();
    m_query = query;
    m_nowUtc = nowUtc;
    m_found = Found();
    m_failures.clear();
    m_chains.clear();
    m_indexCapped = false;
    m_merged.reset();
    const QStringList wanted = query.mailboxes.isEmpty() ? [] {
        QStringList all;
        for (int i = 0; i < mboxes.size(); ++i)
            all << mailboxUid(i);
        return all;
    }()
                                                         : query.mailboxes;
    // One empty label gives one chain per mailbox, for which listParams() sends no label at all.
    const QStringList labels = query.labels.isEmpty() ? QStringList{QString()} : query.labels;
    for (const QString& uid : wanted) {
        const int mbox_idx = indexOfMailbox(uid);
        if (mbox_idx < 0)
            continue;
        for (const QString& label : labels) {
            // Each chain is allocated on its own because the signal handlers keep its address
            // while m_chains grows.
            auto chain = std::make_unique<Chain>();
            chain->mailbox = uid;
            chain->mailboxName = mboxes.at(mbox_idx).name;
            chain->label = label;
            m_chains.push_back(std::move(chain));
        }
    }
    // Set before anything starts, since the callbacks and finishIfDone() do nothing without it.
    // All chains exist by now, so one that ends at once cannot finish the search before the others
    // have begun.
    m_running = true;
    searchIndex();
    for (const auto& chain : m_chains)
        requestPage(*chain);
    finishIfDone(); // nothing to ask for
}

// What was found so far stays in m_found, and takeRows() can still deliver it.
void MessageSearch::cancel()
{
    if (!m_running)
        return;
    abandon();
    Q_EMIT finished(Outcome::Cancelled);
}

void MessageSearch::dropJob(Chain& chain)
{
    // Its end is of no interest any more, and the chain may be gone by then.
    if (chain.job)
        chain.job->disconnect(this);
    ServiceJob::drop(chain.job);
}

// Stops listening to everything under way without a signal. Workers already running are not
// interrupted; their results are just not collected. The chains are only marked ended and stay in
// m_chains until the next start() clears them.
void MessageSearch::abandon()
{
    if (!m_running)
        return;
    m_running = false;
    for (const auto& chain : m_chains) {
        dropJob(*chain);
        chain->reading.disconnect(this);
        chain->ended = true;
    }
    if (m_index)
        m_index->reading.disconnect(this);
    m_index.reset();
    if (m_merging)
        m_merging->disconnect(this);
    m_merging.reset(); // its worker ends on its own copy
}

void MessageSearch::searchIndex()
{
    if (MessageIndex::matchExpression(m_query.text).isEmpty() || !f1)
        return;
    QList<int> positions;
    for (const QString& uid : m_query.mailboxes) {
        const int mbox_idx = indexOfMailbox(uid);
        if (mbox_idx >= 0)
            positions << mbox_idx;
    }
    // An empty position list is what gets passed when no mailbox was chosen, so going on here
    // would treat a choice of unknown mailboxes as no choice.
    if (!m_query.mailboxes.isEmpty() && positions.isEmpty())
        return;
    QList<MessageIndex::Hit> hits;
    try {
        hits = MessageIndex(*f1).search(m_query.text, positions, MaxIndexHits);
        // Reaching the limit exactly also counts as capped, as there may be more hits.
        m_indexCapped = hits.size() >= MaxIndexHits;
    } catch (const AppError& e) {
        // A failing index does not stop the service's chains, but the search then ends as Failed.
        m_failures << QStringLiteral("Wyszukiwanie w odebranych wiadomościach: ") + e.message();
        return;
    }
    // The positions are read here, on the thread that owns the mailbox list.
    QList<std::pair<QString, QString>> owners; // uid, name
    for (const MessageIndex::Hit& hit : hits) {
        // A hit whose position is no longer in the list gets an empty uid, and readHits() skips
        // it.
        const bool known = hit.mbox_idx >= 0 && hit.mbox_idx < mboxes.size();
        owners.append({known ? mailboxUid(hit.mbox_idx) : QString(), known ? mboxes.at(hit.mbox_idx).name : QString()});
    }
    m_index = std::make_unique<IndexReading>();
    connect(&m_index->reading, &QFutureWatcher<Found>::finished, this, &MessageSearch::indexRead);
    // The worker gets copies of everything, because a new start() may change the members while it
    // still runs.
    m_index->reading.setFuture(QtConcurrent::run(
        [hits, owners, query = m_query, now = m_nowUtc] { return readHits(hits, owners, query, now); }));
}

MessageSearch::Found MessageSearch::readHits(const QList<MessageIndex::Hit>& hits,
                                             const QList<std::pair<QString, QString>>& owners, const SearchQuery& query,
                                             qint64 nowUtc)
{
    const auto readSome = [&](qsizetype from, qsizetype to) {
        Found found;
        for (qsizetype i = from; i < to; ++i) {
            JsonValue copy;
            // A stored copy is the whole answer, an array of letters; one that cannot be parsed or
            // is no array is passed over.
            if (owners.at(i).first.isEmpty() || !parseJson(hits.at(i).copy.toUtf8(), copy) || !copy.is_array())
                continue;
            readFound(found, copy, query, true, owners.at(i).second, owners.at(i).first, nowUtc);
        }
        return found;
    };
    // Many hits are read in two halves side by side.
    if (hits.size() <= 200)
        return readSome(0, hits.size());
    // With 501 hits the worker pool takes 250 to 500 while this thread reads 0 to 249. readSome
    // refers to this function's arguments, so the second half must be awaited before returning;
    // appending it last keeps the hits' order.
    const qsizetype half = hits.size() / 2;
    QFuture<Found> second = QtConcurrent::run(readSome, half, hits.size());
    Found found = readSome(0, half);
    found.append(second.result());
    return found;
}

void MessageSearch::indexRead()
{
    if (!m_index)
        return;
    Found found = m_index->reading.result();
    // Must be cleared before finishIfDone(), which would otherwise go on waiting for the index,
    // and the rows must be added before the merge copies m_found.
    m_index.reset();
    add(std::move(found));
    finishIfDone();
}

void MessageSearch::requestPage(Chain& chain)
{
    // Looked up by identity for each page, as positions in the mailbox list can change in between.
    // A mailbox that is gone ends its chain without a failure.
    const int mbox_idx = indexOfMailbox(chain.mailbox);
    if (mbox_idx < 0) {
        chainEnded(chain);
        return;
    }
    RequestParams params = m_query.listParams(chain.label);
    params.append({QStringLiteral("offset"), QString::number(chain.requestOffset)});
    params.append({QStringLiteral("limit"), QString::number(PageLimit)});
    // Moved on when asking, not when the answer comes, so that the next request can be made ahead
    // of the reading.
    chain.requestOffset += PageLimit;
    ++chain.requested;
    chain.job = m_service.startRequest(m_service.mailboxUrl(mbox_idx) + QStringLiteral("/messages"), chain.mailbox,
                                       this, params);
    Chain* held = &chain;
    ServiceJob* job = chain.job;
    connect(job, &ServiceJob::finished, this, [this, held, job] { pageArrived(held, job); });
}

void MessageSearch::pageArrived(Chain* chain, ServiceJob* job)
{
    if (!m_running || !ServiceJob::takeFinished(chain->job, job))
        return;
    const HttpResponse& response = job->response();
    if (job->failure().isEmpty() && response.code == 200 && response.statusText != QLatin1String("Accepted")) {
        // As for a folder: pages are read in order, one waits at most; once the total is known
        // the next page is asked for while this one is read.
        if (chain->readingPage) {
            chain->waiting = response;
            return;
        }
        startReading(*chain, response);
        // No page is asked for ahead until the first one has told the total. With pages of 100 and
        // a total of 250, the second is requested after the first is read, the third while the
        // second is being read.
        if (chain->total >= 0 && chain->requestOffset < chain->total && chain->requested < MaxPages)
            requestPage(*chain);
        return;
    }
    QString failure;
    try {
        // Either throws the error that explains the answer or returns, in which case the general
        // text stands. The search may be cancelled meanwhile, so m_running is tested again below.
        m_service.reportAnswer(*job);
        failure = QStringLiteral("brak listy wiadomości");
    } catch (const AppError& e) {
        failure = e.message();
    }
    if (m_running)
        chainEnded(*chain, failure);
}

// Must not be called while the chain is reading another page. The watcher serves every page of the
// chain, so the connection is single-shot; otherwise pageRead() would run once more for each
// earlier page.
void MessageSearch::startReading(Chain& held, const HttpResponse& response)
{
    Chain* chain = &held;
    chain->readingPage = true;
    {
        chain->response = response;
        connect(
            &chain->reading, &QFutureWatcherBase::finished, this, [this, chain] { pageRead(chain); },
            Qt::SingleShotConnection);
        chain->reading.setFuture(QtConcurrent::run(
            [body = response.body, query = m_query, name = chain->mailboxName, uid = chain->mailbox, now = m_nowUtc] {
                std::pair<SearchPage, Found> read;
                SearchPage& page = read.first;
                JsonValue answer;
                page.json = parseJson(body, answer);
                page.messages = page.json && answer.is_object() && jsonMember(answer, "messages").is_array();
                if (!page.messages)
                    return read;
                page.warning = answerWarning(answer);
                page.total = jsonInt64Or(answer, "total", -1);
                page.count = qsizetype(answer["messages"].size());
                readFound(read.second, answer["messages"], query, false, name, uid, now);
                return read;
            }));
    }
}

// Takes over a parsed page and decides how the chain goes on: end, read the waiting page, wait for
// the one on its way, or ask for the next.
void MessageSearch::pageRead(Chain* chain)
{
    if (!m_running || chain->ended)
        return;
    chain->readingPage = false;
    auto [page, found] = chain->reading.result();
    if (!page.json || !page.messages) {
        QString failure = QStringLiteral("odpowiedź nie jest listą wiadomości");
        if (!page.json) {
            try {
                m_service.reportAnswer(chain->response);
            } catch (const AppError& e) {
                failure = e.message();
            }
        }
        if (m_running)
            chainEnded(*chain, failure);
        return;
    }
    if (!page.warning.isEmpty())
        Q_EMIT serviceWarning(page.warning);
    add(std::move(found));
    // Counts the letters the service sent, not those that matched, because it is a position in the
    // service's list.
    chain->offset += page.count;
    chain->total = page.total;
    ++chain->pages;
    Q_EMIT progress(int(m_found.keys.size()));
    if (!m_running)
        return; // cancelled from the progress report
    // Without a total, only a page shorter than the limit shows the end of the list.
    const bool complete = page.total >= 0 ? chain->offset >= page.total : page.count < PageLimit;
    // An empty page ends the chain even if the total promises more; otherwise the same offset
    // would be asked for again and again.
    if (page.count == 0 || complete || chain->pages >= MaxPages) {
        chainEnded(*chain);
        return;
    }
    if (page.count < PageLimit) {
        // A short page before the end: what was asked for ahead started where a full page would
        // have ended; it is asked for again from here.
        dropJob(*chain);
        // With pages of 100, a second page of 60 leaves offset at 160 while the request ahead
        // began at 200, so asking resumes at 160. The dropped request still counts towards
        // MaxPages.
        chain->waiting.reset();
        chain->requestOffset = chain->offset;
    }
    if (chain->waiting)
        startReading(*chain, *std::exchange(chain->waiting, std::nullopt));
    // The page on its way will carry the chain on when it arrives.
    if (chain->job)
        return;
    if ((chain->total < 0 || chain->requestOffset < chain->total) && chain->requested < MaxPages)
        requestPage(*chain);
    else if (!chain->readingPage)
        chainEnded(*chain); // nothing more to ask for: a total that said more than came
}

// Ends one chain, with the failure text if there was one. The other chains go on, and rows already
// read from this one are kept.
void MessageSearch::chainEnded(Chain& chain, const QString& failure)
{
    chain.ended = true;
    dropJob(chain);
    chain.waiting.reset();
    if (!failure.isEmpty()) {
        QString where = chain.mailboxName;
        if (!chain.label.isEmpty())
            where += QStringLiteral(", folder ") + chain.label;
        m_failures << where + QStringLiteral(": ") + failure;
    }
    finishIfDone();
}

// Called whenever a part of the search ends; only the call that finds nothing outstanding starts
// the merge, and m_merging keeps a later call from starting a second.
void MessageSearch::finishIfDone()
{
    if (!m_running || m_index)
        return;
    for (const auto& chain : m_chains) {
        if (!chain->ended)
            return;
    }
    if (m_merging)
        return;
    // Thousands of rows are merged on a worker, over a copy of what was found (the texts are
    // shared, not copied): a cancel meanwhile still has them.
    m_merging = std::make_unique<QFutureWatcher<MessageGridModel::PreparedRows>>();
    connect(m_merging.get(), &QFutureWatcherBase::finished, this, [this] {
        m_merged = m_merging->result();
        m_merging.reset();
        // Cleared before the signal, so that a slot may start a new search at once. The merged
        // rows are there for a Failed outcome too.
        m_running = false;
        Q_EMIT finished(m_failures.isEmpty() ? Outcome::Done : Outcome::Failed);
    });
    m_merging->setFuture(QtConcurrent::run([all = m_found]() mutable { return merge(std::move(all)); }));
}

void MessageSearch::add(Found&& found)
{
    m_found.append(std::move(found));
}

// After a finished search the rows are ready; after a cancel they are merged here, on the caller's
// thread. Either way the found letters are given away, so a second call yields no rows.
MessageGridModel::PreparedRows MessageSearch::takeRows()
{
    if (m_merged) {
        m_found = Found();
        return *std::exchange(m_merged, std::nullopt);
    }
    return merge(std::exchange(m_found, Found()));
}

// Turns the batches into the final rows: duplicates out, newest first.
MessageGridModel::PreparedRows MessageSearch::merge(Found all)
{
    // A letter the service listed and the index found shows once, as the service listed it:
    // that is where it is now.
    QHash<QString, qsizetype> slot; // key -> place in order
    QList<qsizetype> order;
    order.reserve(all.keys.size());
    for (qsizetype i = 0; i < all.keys.size(); ++i) {
        const auto seen = slot.constFind(all.keys.at(i));
        if (seen == slot.constEnd()) {
            slot.insert(all.keys.at(i), order.size());
            order.append(i);
        } else if (all.indexed.at(order.at(*seen)) && !all.indexed.at(i)) {
            // Takes over the place of the index's row. With index hits A and B at 0 and 1 and a
            // listed A at 2, order goes from 0, 1 to 2, 1. Among rows of the same source the first
            // found stays, so a letter listed in two folders shows once.
            order[*seen] = i;
        }
    }
    // Stable, so letters of the same instant keep the order in which they were found.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return all.instants.at(a) > all.instants.at(b); });
    MessageGridModel::PreparedRows rows;
    rows.rows.reserve(order.size());
    rows.folded.reserve(order.size());
    for (qsizetype i : order) {
        // Moving is possible because each position occurs only once in order.
        rows.rows.append(std::move(all.rows.rows[i]));
        rows.folded.append(std::move(all.rows.folded[i]));
    }
    return rows;
}
