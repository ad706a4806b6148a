#pragma once

#include "browser/Attachments.h"
#include "browser/Evidences.h"
#include "service/JsonLookup.h"
#include "service/RequestGateway.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class MessageGridModel;
class ServiceAccess;
class ServiceJob;

// The header fields of a grid row, as the reading pane shows them before anything is fetched.
struct RowHeader
{
    QString temat;    // subject
    QString od;       // sender
    QString do_;      // the mailbox's name
    QString dwplyw;   // date of arrival
    QString ddor;     // date (and time) of delivery
    QString timeleft; // days left to receive
};

// What showing a message puts into the reading pane. Each header field read from the
// message is set only when it could be read; the others keep what the pane shows.
struct ShownMessage
{
    bool replacesBody = false; // the body text (possibly empty) replaces the pane's
    bool obtained = false;     // the message came from a copy or the service
    bool fetched = false;      // it was asked for (from a copy or the service), obtained or not
    bool fromCache = false;
    std::optional<QString> subject;
    std::optional<QString> sender;
    std::optional<QString> arrival;  // yyyy-mm-dd
    std::optional<QString> delivery; // yyyy-mm-dd
    QString body;
    JsonValue attachments = JsonValue::array(); // the message's "attachments"
    QList<TMsgFileList> msgfiles;               // the same, one entry per attachment listed
    JsonValue message;                          // the whole answer: an array, or nothing
    // The message's evidences, asked for only once the message is received (obtained in
    // full); nothing when they were not asked for or could not be read.
    std::optional<QList<Evidence>> evidences;
    QString warning; // the evidence answer's "warning", if any
};

// A message's evidence list as read for the reading pane.
struct EvidenceAnswer
{
    bool obtained = false;
    bool fromCache = false;
    QList<Evidence> evidences;
    QString warning;
};

// Fetching messages for the reading pane, and receiving them. Receiving is nothing but the
// full fetch of a message that is not opened; it happens only through receiveRow and
// receiveTicked, never by showing a row. A delivered message is kept in the message cache
// and shown from there afterwards.
class MessageReader : public QObject
{
    Q_OBJECT
public:
    explicit MessageReader(ServiceAccess& service, QObject* parent = nullptr);

    ServiceAccess& service() const { return m_service; }

    // The clock of the copies' dt_epoch (local wall-clock seconds taken as UTC).
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }

    // Fetches a message in full: from the cache first when it is delivered (isrcvdate), else
    // from the service, storing a delivered one.
    ShownMessage getmessage(const QString& messageid, int mbox_idx, bool isrcvdate);

    // The evidences of a received message: from the cache first when it is delivered
    // (isrcvdate), else from the service, storing those of a delivered one. Callers ask only
    // for messages they have obtained in full, i.e. received ones.
    EvidenceAnswer getevidences(const QString& messageid, int mbox_idx, bool isrcvdate);

    // The header of a grid row, or nothing for a row that holds no message.
    static std::optional<RowHeader> rowHeader(const MessageGridModel& grid, int row);
    // Showing a grid row: the message is fetched only when it is opened already; one that is
    // not opened shows an empty body. Nothing changes for a row that holds no message.
    ShownMessage showRow(const MessageGridModel& grid, int row);
    // What showing a row brought: the message, or the failure that left no answer (the text
    // for the user; the message is then the empty one).
    using ShowDone = std::function<void(const ShownMessage& shown, const QString& failure)>;
    // showRow as service jobs: returns at once; done runs with the result once it is there
    // (at once when nothing is to be asked). A newer show, cancelShow() or the reader's end
    // cancel a show on its way, whose done then never runs.
    void showRowLater(const MessageGridModel& grid, int row, ShowDone done);
    void cancelShow();
    bool isShowing() const { return !m_showJob.isNull(); }

    struct Received
    {
        std::optional<ShownMessage> shown; // the last message fetched, if any
        int received = 0;                  // rows that were not opened and now are
        bool foldersChanged = false;       // the tree's counts must be read again
    };
    // The double-click, and "Pobierz": receives the row when it is not opened, else shows it.
    Received receiveRow(MessageGridModel& grid, int row);
    // btn_odbierzsel: receives every ticked row that is not opened, top to bottom. The tree
    // is to be reloaded afterwards even when no row qualified.
    Received receiveTicked(MessageGridModel& grid);

private:
    ShownMessage fetchRow(const MessageGridModel& grid, int row);
    // The fields of a message answer (shown.message) read into shown.
    static void readMessage(ShownMessage& shown, int mbox_idx, const QString& messageid);
    static EvidenceAnswer readEvidenceAnswer(const JsonValue& answer, bool fromCache);
    // The steps of showRowLater after the message is there: its evidences, then done.
    void showEvidencesLater(ShownMessage shown, const QString& messageid, const QString& mailbox, bool isrcvdate,
                            ShowDone done);
    ServiceJob* startShowJob(const QString& url, const QString& mailbox, const RequestParams& params);
    // The answer of a finished show job; nothing when the show was cancelled or replaced
    // meanwhile, or the job failed (done was told).
    std::optional<JsonValue> showAnswer(ServiceJob* job, const ShowDone& done);
    JsonValue cachedCopy(int mbox_idx, const QString& messageid);

    ServiceAccess& m_service;
    std::function<qint64()> m_now;
    QPointer<ServiceJob> m_showJob;
    quint64 m_showSerial = 0; // changes when a show is cancelled or replaced
};
