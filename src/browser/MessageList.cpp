#include "browser/MessageList.h"

#include "browser/MailboxCapacity.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <climits>
#include <utility>

namespace {

bool hasMessageArray(const JsonValue& answer)
{
    return answer.is_object() && answer.contains("messages") && answer["messages"].is_array();
}

// A page of a list answer as a worker reads it, from its own copy of the body.
struct PageRead
{
    bool json = false;     // the body is JSON (else the gateway reports it as it is)
    bool messages = false; // it holds a "messages" array
    QString warning;
    qint64 total = -1;
    qsizetype count = 0;
    MessageGridModel::PreparedRows rows;
};

PageRead readPage(const QByteArray& body, const QString& mailboxName, const QString& mailboxUid, qint64 nowUtc)
{
    PageRead page;
    JsonValue answer;
    page.json = parseJson(body, answer);
    page.messages = page.json && hasMessageArray(answer);
    if (!page.messages)
        return page;
    page.warning = answerWarning(answer);
    page.total = jsonInt64Or(answer, "total", -1);
    page.count = qsizetype(answer["messages"].size());
    page.rows = MessageGridModel::readRows(answer["messages"], mailboxName, mailboxUid, nowUtc);
    return page;
}

} // namespace

struct MessageList::PageReading
{
    QFutureWatcher<PageRead> watcher;
    HttpResponse response; // the answer being read, for the gateway should it be no JSON
};

MessageList::MessageList(ServiceAccess& service, QObject* parent)
    : QObject(parent), m_service(service), m_search(service)
{
    connect(&m_search, &MessageSearch::finished, this, &MessageList::searchFinished);
    connect(&m_search, &MessageSearch::serviceWarning, this, &MessageList::serviceWarning);
    connect(&m_search, &MessageSearch::progress, this, [this](int found) {
        if (m_loading)
            Q_EMIT loadProgress(found, -1);
    });
}

MessageList::~MessageList() = default;

void MessageList::setCurrentRow(int row)
{
    m_currentRow = row >= 0 && row < m_grid.rowCount() ? row : -1;
}

MessageList::Outcome MessageList::openFolder(int mbox_idx, const TNodeData& folder)
{
    if (mbox_idx < 0 || mbox_idx >= mboxes.size())
        throw AppError(QStringLiteral("List index out of bounds (%1)").arg(mbox_idx));
    if (m_loading) {
        // Another folder was chosen: the one on its way is of no use any more.
        stopLoading();
        if (m_loading)
            endLoad(Outcome::Cancelled);
    }
    const TSkrzynka& mbox = mboxes.at(mbox_idx);
    TMessageListQuery query;
    query.caption = QStringLiteral("Skrzynka: ") + mbox.name + QStringLiteral(", folder: ") + folder.plname;
    query.mailbox = mailboxUid(mbox_idx);
    query.mbox_idx = mbox_idx;
    if (folder.name == DraftsFolderName) {
        // The service lists drafts apart, by pages of at most a hundred, without a label.
        query.path = QStringLiteral("drafts");
        query.pageLimit = DraftsPageLimit;
        query.params = {{QStringLiteral("format"), QStringLiteral("metadata")}};
    } else {
        query.params = {{QStringLiteral("format"), QStringLiteral("metadata")},
                        {QStringLiteral("label"), folder.labeln}};
    }
    query.url = m_service.mailboxUrl(mbox_idx) + QLatin1Char('/') + query.path;
    m_lastquery = query;
    // The previous folder's messages must not stay on show as if they were this folder's.
    m_grid.cleanmaingrid();
    moveCurrentTo(-1);
    return load(QString(), true);
}

MessageList::Outcome MessageList::openSearch(const SearchQuery& search)
{
    if (m_loading) {
        stopLoading();
        if (m_loading)
            endLoad(Outcome::Cancelled);
    }
    TMessageListQuery query;
    query.caption = QStringLiteral("Wyniki wyszukiwania: ") + search.describe();
    query.url = QStringLiteral("search");
    query.allboxes = true;
    query.search = search;
    m_lastquery = query;
    m_grid.cleanmaingrid();
    moveCurrentTo(-1);
    return load(QString(), true);
}

MessageList::Outcome MessageList::refresh_msglist()
{
    const QString keep = m_currentRow >= 0 ? m_grid.messageId(m_currentRow) : QString();
    if (m_lastquery.url.isEmpty())
        return Outcome::NoQuery;
    if (m_loading)
        return Outcome::Refused;
    return load(keep, false);
}

MessageList::Outcome MessageList::load(const QString& keepMessageId, bool opening)
{
    if (m_lastquery.search) {
        beginLoad(keepMessageId, opening);
        Q_EMIT loadStarted();
        m_search.start(*m_lastquery.search, m_grid.nowUtc());
        return m_loading ? Outcome::Started : Outcome::Loaded;
    }
    // The mailbox as it is now: its position may have moved, its address changed.
    const int mbox_idx = indexOfMailbox(m_lastquery.mailbox);
    if (mbox_idx < 0) {
        forgetQuery();
        return Outcome::NoQuery;
    }
    m_lastquery.mbox_idx = mbox_idx;
    m_lastquery.url = m_service.mailboxUrl(mbox_idx) + QLatin1Char('/') + m_lastquery.path;
    beginLoad(keepMessageId, opening);
    m_loadedCount = 0;
    m_mailboxName = mboxes.at(mbox_idx).name;
    m_offset = 0;
    m_requestOffset = 0;
    m_total = -1;
    m_waiting.reset();
    m_pages = 0;
    m_requested = 0;
    Q_EMIT loadStarted();
    requestPage();
    return Outcome::Started;
}

void MessageList::beginLoad(const QString& keepMessageId, bool opening)
{
    m_loading = true;
    ++m_loadSerial;
    m_commandGate.setLoading(true);
    m_keepMessageId = keepMessageId;
    m_opening = opening;
    m_loaded = MessageGridModel::PreparedRows();
}

// The service pages message lists; one request would show only the first page of a busy
// folder. Pages are asked for until the announced total is reached (or, without one, until
// a page comes back short), within a bound that stops a service that never says enough. Once
// the total is known, the next page is asked for while the one that came is being read.
void MessageList::requestPage()
{
    RequestParams params = m_lastquery.params;
    params.append({QStringLiteral("offset"), QString::number(m_requestOffset)});
    params.append({QStringLiteral("limit"), QString::number(m_lastquery.pageLimit)});
    m_requestOffset += m_lastquery.pageLimit;
    ++m_requested;
    m_page = m_service.startRequest(m_lastquery.url, m_lastquery.mailbox, this, params, m_lastquery.method,
                                    m_lastquery.body);
    connect(m_page, &ServiceJob::finished, this, &MessageList::pageArrived);
}

void MessageList::pageArrived()
{
    ServiceJob* job = m_page;
    if (!job || job != sender() || job->cancelled())
        return;
    job->deleteLater();
    m_page = nullptr;
    const HttpResponse& response = job->response();
    if (job->failure().isEmpty() && response.code == 200 && response.statusText != QLatin1String("Accepted")) {
        // Pages are read one after the other, in order; one waits at most, and the next is
        // asked for when it is read.
        if (m_reading) {
            m_waiting = response;
            return;
        }
        startReading(response);
        if (m_total >= 0 && m_requestOffset < m_total && m_requested < MaxPages)
            requestPage();
        return;
    }
    // Not a page: the gateway tells the user what came. A dialog about the answer (a busy
    // service) lets the user go on meanwhile: a load ended or started then is not this one's.
    const quint64 serial = m_loadSerial;
    try {
        m_service.reportAnswer(*job);
    } catch (const AppError& e) {
        if (serial != m_loadSerial || !m_loading)
            return;
        endLoad(Outcome::Failed);
        Q_EMIT loadFailed(e.message());
        return;
    }
    if (serial == m_loadSerial && m_loading)
        endLoad(Outcome::Failed);
}

void MessageList::startReading(const HttpResponse& response)
{
    // A page of hundreds of messages is read on a worker, over its own copy of the answer; the
    // window goes on meanwhile.
    m_reading = std::make_unique<PageReading>();
    m_reading->response = response;
    connect(&m_reading->watcher, &QFutureWatcher<PageRead>::finished, this, &MessageList::pageRead);
    m_reading->watcher.setFuture(
        QtConcurrent::run(readPage, response.body, m_mailboxName, m_lastquery.mailbox, m_grid.nowUtc()));
}

void MessageList::pageRead()
{
    if (!m_reading || sender() != &m_reading->watcher)
        return;
    const std::unique_ptr<PageReading> reading = std::move(m_reading);
    PageRead page = reading->watcher.result();
    if (!page.json) {
        const quint64 serial = m_loadSerial;
        m_service.reportAnswer(reading->response); // tells what came instead
        if (serial == m_loadSerial && m_loading)
            endLoad(Outcome::Failed);
        return;
    }
    if (!page.messages) {
        endLoad(Outcome::Failed);
        return;
    }
    if (!page.warning.isEmpty())
        Q_EMIT serviceWarning(page.warning);
    m_loaded.append(std::move(page.rows));
    m_loadedCount += page.count;
    m_offset += page.count;
    m_total = page.total;
    ++m_pages;
    Q_EMIT loadProgress(int(qMin<qint64>(m_loadedCount, INT_MAX)), int(qMin<qint64>(page.total, INT_MAX)));
    if (!m_loading)
        return; // cancelled from the progress report
    const bool complete = page.total >= 0 ? m_offset >= page.total : page.count < m_lastquery.pageLimit;
    if (page.count == 0 || complete || m_pages >= MaxPages) {
        endLoad(Outcome::Loaded);
        return;
    }
    if (page.count < m_lastquery.pageLimit) {
        // A short page before the end: the pages asked for ahead started where a full one would
        // have ended. They are asked for again from here.
        ServiceJob::drop(m_page);
        m_waiting.reset();
        m_requestOffset = m_offset;
    }
    if (m_waiting)
        startReading(*std::exchange(m_waiting, std::nullopt));
    if (m_page)
        return;
    if ((m_total < 0 || m_requestOffset < m_total) && m_requested < MaxPages)
        requestPage();
    else if (!m_reading)
        endLoad(Outcome::Loaded); // nothing more to ask for: a total that said more than came
}

void MessageList::searchFinished(MessageSearch::Outcome outcome)
{
    if (!m_loading || !m_lastquery.search)
        return;
    m_loaded = m_search.takeRows();
    endLoad(outcome == MessageSearch::Outcome::Cancelled ? Outcome::Cancelled
            : outcome == MessageSearch::Outcome::Failed  ? Outcome::Failed
                                                         : Outcome::Loaded);
    if (outcome == MessageSearch::Outcome::Failed)
        Q_EMIT loadFailed(QStringLiteral("Nie udało się przeszukać:\n") + m_search.failures().join(QLatin1Char('\n')));
}

void MessageList::stopLoading()
{
    if (m_page)
        m_page->cancel();
    if (m_search.isRunning()) {
        // What the search found so far is shown, as the pages of a folder are.
        const quint64 serial = m_loadSerial;
        m_search.cancel();
        if (serial != m_loadSerial)
            return; // searchFinished ended the load
    }
}

void MessageList::cancelLoad()
{
    if (!m_loading)
        return;
    stopLoading();
    if (m_loading)
        endLoad(Outcome::Cancelled);
}

void MessageList::endLoad(Outcome outcome)
{
    ++m_loadSerial;
    if (m_page) {
        m_page->deleteLater();
        m_page = nullptr;
    }
    m_reading.reset(); // a page being read is dropped unread
    m_waiting.reset();
    // The mailbox may have moved in the list while the pages came.
    const int mbox_idx = indexOfMailbox(m_lastquery.mailbox);
    if (mbox_idx >= 0)
        m_lastquery.mbox_idx = mbox_idx;
    m_grid.cleanmaingrid();
    if (mbox_idx >= 0 || m_lastquery.search)
        m_grid.fillPrepared(std::exchange(m_loaded, MessageGridModel::PreparedRows()));
    m_loaded = MessageGridModel::PreparedRows();
    m_loading = false;
    m_commandGate.setLoading(false);
    const int kept = m_keepMessageId.isEmpty() ? -1 : m_grid.rowOfMessage(m_keepMessageId);
    moveCurrentTo(kept >= 0 ? kept : (m_grid.rowCount() > 0 ? 0 : -1));
    Q_EMIT loadFinished(outcome);
    if (std::exchange(m_opening, false))
        Q_EMIT folderOpened();
}

void MessageList::moveCurrentTo(int row)
{
    m_currentRow = row;
    Q_EMIT currentRowChanged(row);
}

void MessageList::mailboxesChanged()
{
    if (m_lastquery.search) {
        // Rows of a mailbox that is gone must not stay, nor a name that changed: the search runs
        // again over the mailboxes there are now.
        const QString keep = m_currentRow >= 0 ? m_grid.messageId(m_currentRow) : QString();
        if (m_loading) {
            stopLoading();
            if (m_loading)
                endLoad(Outcome::Cancelled);
        }
        load(keep, false);
        return;
    }
    if (m_lastquery.url.isEmpty() || indexOfMailbox(m_lastquery.mailbox) >= 0)
        return;
    if (m_loading) {
        stopLoading();
        if (m_loading)
            endLoad(Outcome::Cancelled);
    }
    forgetQuery();
}

void MessageList::forgetQuery()
{
    m_lastquery = TMessageListQuery();
    m_grid.cleanmaingrid();
    moveCurrentTo(-1);
}

void MessageList::sg1FixedCellClick(int ACol)
{
    if (m_loading)
        return;
    if (ACol != MessageGridModel::ColForwarded && ACol != MessageGridModel::ColTick &&
        ACol != MessageGridModel::ColSpace) {
        m_sortasc = !m_sortasc;
        sortgrid(ACol, m_sortasc);
    }
    if (ACol == MessageGridModel::ColTick)
        m_grid.toggleTickAll();
}

void MessageList::setFilter(const QString& typed)
{
    const QString keep = m_currentRow >= 0 ? m_grid.messageId(m_currentRow) : QString();
    m_grid.setFilter(typed);
    const int kept = keep.isEmpty() ? -1 : m_grid.rowOfMessage(keep);
    moveCurrentTo(kept >= 0 ? kept : (m_grid.rowCount() > 0 ? 0 : -1));
}

void MessageList::sortgrid(int col, bool ascend)
{
    const QString keep = m_currentRow >= 0 ? m_grid.messageId(m_currentRow) : QString();
    const bool hadCurrent = m_currentRow >= 0;
    m_grid.sortgrid(col, ascend);
    if (hadCurrent)
        moveCurrentTo(m_grid.rowOfMessage(keep));
}
