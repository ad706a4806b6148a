#pragma once

#include "browser/CommandGate.h"
#include "browser/FolderTree.h"
#include "browser/MessageGridModel.h"
#include "browser/MessageSearch.h"
#include "service/RequestGateway.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class ServiceAccess;
class ServiceJob;

// The query of the folder on display, kept to reload it.
struct TMessageListQuery
{
    QString caption;                           // "Skrzynka: " + mailbox name + ", folder: " + the folder's Polish name
    QString url;                               // uaapibase + address + "/" + path; empty until a folder is opened
    QString path = QStringLiteral("messages"); // "drafts" for the drafts, which the service lists apart
    // The folder's mailbox: its identity is kept; its position and URL are looked up again at
    // each load, so a list of the third mailbox stays the third mailbox's when the first goes.
    QString mailbox;
    qint32 mbox_idx = 0;
    RequestParams params; // format=metadata, label=<the folder's label>
    QString body;
    QString method = QStringLiteral("get");
    bool allboxes = false; // a search: its rows are of many mailboxes
    // The search on display (allboxes); url then names no mailbox and is only not empty.
    std::optional<SearchQuery> search;
    // Messages per page: the drafts' list takes at most DraftsPageLimit.
    int pageLimit = 500;
};

// The message list: the grid model of the folder on display, the folder's query and the
// direction of the next header-click sort. A folder is loaded whole, page after page, and
// shown in one fill; the grid's current row is kept by message id across reloads and sorts.
//
// A load is a series of service jobs: openFolder and refresh_msglist start it and return at
// once; it reports its progress after each page (loadProgress) and ends with loadFinished.
// cancelLoad() aborts the page on its way and shows what was loaded. Opening another folder
// cancels a running load; a refresh asked for while one runs is refused. While a load runs the
// command gate is busy.
class MessageList : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Loaded,    // the whole folder is shown
        Cancelled, // the user stopped it; the pages loaded so far are shown
        Failed,    // the service gave no list (the gateway told the user); what came is shown
        Refused,   // a load was running already; nothing changed
        NoQuery,   // no folder was opened yet
        Started,   // the load runs; loadFinished tells how it ended
    };
    Q_ENUM(Outcome)

    // Messages asked for per request, and the most requests one folder may take.
    static constexpr int PageLimit = 500;
    static constexpr int DraftsPageLimit = 100;
    static constexpr int MaxPages = 2000;

    explicit MessageList(ServiceAccess& service, QObject* parent = nullptr);
    ~MessageList() override;

    MessageGridModel& grid() { return m_grid; }
    const MessageGridModel& grid() const { return m_grid; }
    const TMessageListQuery& lastquery() const { return m_lastquery; }
    bool sortasc() const { return m_sortasc; }
    bool isLoading() const { return m_loading; }
    // The gate every command on the list's messages passes: one batch at a time.
    CommandGate& commandGate() { return m_commandGate; }

    // The grid row the user is on (-1 for none). The view reports its moves here; the list
    // moves it after a reload or a sort and says so by currentRowChanged.
    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);

    // Opens a folder node of mailbox mbox_idx: fills lastquery and starts loading the folder
    // (a load under way is cancelled first). The current row is the first afterwards, and
    // folderOpened follows loadFinished.
    Outcome openFolder(int mbox_idx, const TNodeData& folder);
    // Shows the results of a search instead of a folder, loaded as a folder is (progress,
    // cancel, refresh runs it again); each row stays a message of its own mailbox.
    Outcome openSearch(const SearchQuery& search);
    bool showsSearch() const { return m_lastquery.search.has_value(); }
    // Why the last search did not reach every mailbox or folder (empty when it did).
    QStringList searchFailures() const { return m_search.failures(); }
    // The search's letters found inside received letters were more than it shows.
    bool searchCapped() const { return m_search.indexCapped(); }
    // Starts loading lastquery again; the current row stays on the same message when it is
    // still there; every tick is cleared.
    Outcome refresh_msglist();
    // The set of mailboxes changed (one removed, added or edited anywhere): the rows and the
    // query hold their mailbox's identity, so they go on acting on it wherever it now stands;
    // when the folder's own mailbox is gone, the list is emptied and forgotten.
    void mailboxesChanged();
    // A click on a header cell: columns 0, 2 and 4 do not sort; 2 ticks or unticks all rows.
    void sg1FixedCellClick(int ACol);
    // Sorts by a column, keeping the current row on its message.
    void sortgrid(int col, bool ascend);
    // The quick filter (MessageGridModel::setFilter): the current row stays on its message
    // while that is shown, else moves to the first row shown.
    void setFilter(const QString& typed);

public Q_SLOTS:
    // Stops the running load at once; the pages loaded so far are shown.
    void cancelLoad();

Q_SIGNALS:
    void currentRowChanged(int row);
    void loadStarted();
    // After each page: the messages loaded so far of the total the service announced
    // (-1 when it did not say).
    void loadProgress(int loaded, int total);
    void loadFinished(MessageList::Outcome outcome);
    // The load openFolder started has ended (after loadFinished); the current row is set.
    void folderOpened();
    // A load failed for want of an answer (no connection, a time-out, an answer of 500 or
    // more): the text for the user. The rows that came are shown.
    void loadFailed(const QString& text);
    // A list answer carried the service's warning that the mailbox is nearly full. Emitted
    // while the list loads: whoever shows it does so after the load (a queued connection).
    void serviceWarning(const QString& text);

private:
    // Empties the grid and forgets the folder on display.
    void forgetQuery();
    Outcome load(const QString& keepMessageId, bool opening);
    // What every load starts with: the command gate busy, nothing loaded yet.
    void beginLoad(const QString& keepMessageId, bool opening);
    void requestPage();
    void pageArrived();
    void startReading(const HttpResponse& response);
    void pageRead();
    // Shows what was loaded and reports the outcome.
    void endLoad(Outcome outcome);
    // Stops whatever loads: the page on its way or the search.
    void stopLoading();
    void searchFinished(MessageSearch::Outcome outcome);
    void moveCurrentTo(int row);

    ServiceAccess& m_service;
    MessageGridModel m_grid;
    TMessageListQuery m_lastquery;
    bool m_sortasc = false;
    int m_currentRow = -1;
    bool m_loading = false;
    CommandGate m_commandGate;
    // The load under way: its page job, the messages so far, where the next page starts.
    QPointer<ServiceJob> m_page;
    struct PageReading;
    std::unique_ptr<PageReading> m_reading; // a page read on a worker
    MessageGridModel::PreparedRows m_loaded;
    qint64 m_loadedCount = 0;
    QString m_mailboxName;
    qint64 m_offset = 0;                   // the messages read so far
    qint64 m_requestOffset = 0;            // where the next page to ask for starts
    qint64 m_total = -1;                   // as the last page read announced it; -1: unknown
    std::optional<HttpResponse> m_waiting; // a page that came while the one before is read
    int m_pages = 0;                       // pages read
    int m_requested = 0;                   // pages asked for
    QString m_keepMessageId;
    bool m_opening = false;
    quint64 m_loadSerial = 0; // changes when a load starts or ends
    MessageSearch m_search;
};
