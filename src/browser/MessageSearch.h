#pragma once

#include "browser/MessageGridModel.h"
#include "service/JsonLookup.h"
#include "service/RequestGateway.h"
#include "store/MessageIndex.h"

#include <QDate>
#include <QFutureWatcher>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class ServiceAccess;
class ServiceJob;

// A search over mailboxes as the user asked for it. The service lists what its list filters
// can narrow (sender, subject, dates, attachments, opened); the text is also looked for in the
// letters received here (the local text index). Every condition is checked again on what
// comes back, so a service that ignores a filter gives no wrong rows.
struct SearchQuery
{
    struct DateRange
    {
        QDate from; // invalid: open
        QDate to;
        bool isOpen() const { return !from.isValid() && !to.isValid(); }
        bool operator==(const DateRange&) const = default;
    };

    QString text;          // words: in the subject or the sender (service), or inside received letters
    QStringList mailboxes; // identities; empty: every mailbox
    QStringList labels;    // folder labels; empty: every folder but the drafts
    QString sender;
    QString subject;
    QString caseReference; // the service cannot filter on it: checked here
    DateRange sent;        // submissionDate
    DateRange delivered;   // eventDate
    DateRange received;    // receiptDate
    bool withAttachments = false;
    bool unopenedOnly = false;

    bool operator==(const SearchQuery&) const = default;
    // Nothing to search by: no text and no condition beyond the mailboxes and folders.
    bool hasNoCondition() const;
    // A short Polish description for the window's caption ("„faktura”, nadawca: ZUS").
    QString describe() const;
    // The message list request's parameters for one folder (label empty: all folders).
    RequestParams listParams(const QString& label) const;
    // Whether a message of a list answer, or a cached copy (fromIndex: its text matched in the
    // index already), meets every condition that can be checked on it.
    bool matches(const JsonValue& message, bool fromIndex) const;
};

Q_DECLARE_METATYPE(SearchQuery)

// A search run as service jobs: one chain of list pages per mailbox and folder asked for, all at
// once, each page read on a worker; the local text index is searched at the start. The rows of
// every chain come together newest first, each a message of its own mailbox, a message listed
// twice (by the service and by the index) once. Nothing is received: the service lists in
// metadata form and the index's copies are of letters received already.
class MessageSearch : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Done,      // every chain ended with its last page
        Failed,    // one chain or more got no list: failures() says why; the other rows came
        Cancelled, // stopped: the rows so far
    };
    Q_ENUM(Outcome)

    // Messages per request, the most pages a chain may take, the most hits of the index.
    static constexpr int PageLimit = 500;
    static constexpr int MaxPages = 200;
    static constexpr int MaxIndexHits = 500;

    explicit MessageSearch(ServiceAccess& service, QObject* parent = nullptr);
    ~MessageSearch() override;

    // Starts the search (one running is cancelled first). The clock tells the grid's deemed
    // deliveries (UTC seconds).
    void start(const SearchQuery& query, qint64 nowUtc);
    void cancel();
    bool isRunning() const { return m_running; }
    // The rows that came so far, merged and newest first.
    MessageGridModel::PreparedRows takeRows();
    // The local index found more letters than MaxIndexHits: only the most recently received are
    // among the rows.
    bool indexCapped() const { return m_indexCapped; }
    // Why chains failed: one line per mailbox and folder.
    QStringList failures() const { return m_failures; }
    // Rows found, with what they are merged by.
    struct Found
    {
        MessageGridModel::PreparedRows rows;
        QList<qint64> instants; // the message's timestamp, UTC milliseconds
        QStringList keys;       // mailbox identity + "\n" + message id
        QList<bool> indexed;    // found in the local index (else listed by the service)

        void append(Found&& more)
        {
            rows.append(std::move(more.rows));
            instants.append(std::move(more.instants));
            keys.append(std::move(more.keys));
            indexed.append(std::move(more.indexed));
        }
    };
    // The rows of the index's hits that meet the query; owners: each hit's mailbox identity and
    // name (an empty identity: a mailbox that is gone). Reads nothing but its arguments.
    static Found readHits(const QList<MessageIndex::Hit>& hits, const QList<std::pair<QString, QString>>& owners,
                          const SearchQuery& query, qint64 nowUtc);

Q_SIGNALS:
    // The messages come so far (before the merge).
    void progress(int found);
    // A list answer carried the service's warning (a nearly full mailbox).
    void serviceWarning(const QString& text);
    void finished(MessageSearch::Outcome outcome);

private:
    struct Chain;
    // Stops every job and reading without a word.
    void abandon();
    // The rows found merged: a letter once, newest first.
    static MessageGridModel::PreparedRows merge(Found all);
    // Reads the messages that meet the query from an array; runs on a worker over its own copies.
    static void readFound(Found& found, const JsonValue& messages, const SearchQuery& query, bool fromIndex,
                          const QString& mailboxName, const QString& mailboxUid, qint64 nowUtc);
    void requestPage(Chain& chain);
    void pageArrived(Chain* chain, ServiceJob* job);
    void startReading(Chain& chain, const HttpResponse& response);
    void dropJob(Chain& chain);
    void pageRead(Chain* chain);
    void chainEnded(Chain& chain, const QString& failure = QString());
    void searchIndex();
    void indexRead();
    void finishIfDone();
    void add(Found&& found);

    ServiceAccess& m_service;
    SearchQuery m_query;
    qint64 m_nowUtc = 0;
    bool m_running = false;
    std::vector<std::unique_ptr<Chain>> m_chains;
    struct IndexReading;
    std::unique_ptr<IndexReading> m_index;
    Found m_found;
    QStringList m_failures;
    bool m_indexCapped = false;
    std::unique_ptr<QFutureWatcher<MessageGridModel::PreparedRows>> m_merging;
    std::optional<MessageGridModel::PreparedRows> m_merged; // what the merge made, until taken
};
