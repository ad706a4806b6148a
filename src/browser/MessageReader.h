#pragma once

#include "browser/Attachments.h"
#include "browser/Evidences.h"
#include "service/JsonLookup.h"
#include "service/RequestGateway.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MessageGridModel;
class ServiceAccess;
class MessageReader;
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
    // A letter this mailbox sent: the service's status of it ("Doręczona", "Odrzucona: ...").
    std::optional<QString> sentStatus;
};

// A message's evidence list as read for the reading pane.
struct EvidenceAnswer
{
    bool obtained = false;
    bool fromCache = false;
    QList<Evidence> evidences;
    QString warning;
};

// One message fetched in full, as service jobs: from the cache first when it is delivered, else
// from the service, storing a delivered one; then, when asked for and the message was obtained
// (obtained in full means received), its evidences the same way. The mailbox is held by its
// identity. Started by MessageReader::fetchLater; finishes once, unless cancelled.
class MessageFetch : public QObject
{
    Q_OBJECT
public:
    // Stops the fetch at any step; finished() is then never emitted.
    void cancel();
    bool cancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    const QString& messageId() const { return m_messageid; }
    // After finished(): the message, or the failure that left no answer (the text for the user;
    // the message is then the empty one).
    const ShownMessage& shown() const { return m_shown; }
    const QString& failure() const { return m_failure; }

Q_SIGNALS:
    void finished();

private:
    // Puts the shown letter's copy in the local text index.
    void indexCopy(int mbox_idx);
    friend class MessageReader;
    MessageFetch(MessageReader& reader, QString messageid, QString mailbox, bool isrcvdate, bool withEvidences,
                 QObject* parent);
    void start();
    void messageArrived();
    void fetchEvidences();
    void evidencesArrived();
    // The answer of the finished job; nothing when the fetch was cancelled meanwhile (a dialog
    // about the answer lets the user go on) or the job failed (the fetch has finished then).
    std::optional<JsonValue> answerOf(ServiceJob* job);
    void finish(const QString& failure = QString());

    MessageReader& m_reader;
    QString m_messageid;
    QString m_mailbox;
    bool m_isrcvdate;
    bool m_withEvidences;
    QPointer<ServiceJob> m_job;
    ShownMessage m_shown;
    QString m_failure;
    bool m_cancelled = false;
    bool m_finished = false;
};

// Fetching messages for the reading pane, and receiving them. Receiving is nothing but the
// full fetch of a message that is not opened; it happens only through receiveRow and
// receiveTicked, never by showing a row. A delivered message is kept in the message cache
// and shown from there afterwards. Everything that asks the service runs as jobs.
class MessageReader : public QObject
{
    Q_OBJECT
public:
    // The status of a letter the mailbox sent, with the service's reasons; nothing for a letter
    // it received or one without a status.
    static std::optional<QString> sentStatusText(const JsonValue& message, int mbox_idx);
    explicit MessageReader(ServiceAccess& service, QObject* parent = nullptr);

    ServiceAccess& service() const { return m_service; }

    // The clock of the copies' dt_epoch (local wall-clock seconds taken as UTC).
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }

    // Fetches a message in full (and its evidences when withEvidences): the fetch belongs to
    // parent, done runs when it finishes (never after a cancel). done may run before this returns
    // when nothing is to be asked.
    using FetchDone = std::function<void(const ShownMessage& shown, const QString& failure)>;
    MessageFetch* fetchLater(const QString& messageid, const QString& mailbox, bool isrcvdate, bool withEvidences,
                             QObject* parent, FetchDone done);

    // The header of a grid row, or nothing for a row that holds no message.
    static std::optional<RowHeader> rowHeader(const MessageGridModel& grid, int row);
    // Showing a grid row: the message is fetched only when it is opened already; one that is
    // not opened shows an empty body. Nothing changes for a row that holds no message.
    // What showing a row brought: the message, or the failure that left no answer (the text
    // for the user; the message is then the empty one).
    using ShowDone = FetchDone;
    // Returns at once; done runs with the result once it is there (at once when nothing is to be
    // asked). A newer show, cancelShow() or the reader's end cancel a show on its way, whose
    // done then never runs.
    void showRowLater(const MessageGridModel& grid, int row, ShowDone done);
    void cancelShow();
    bool isShowing() const { return !m_show.isNull(); }

    struct Received
    {
        std::optional<ShownMessage> shown; // the last message fetched, if any
        QString failure;                   // why the last fetch brought no answer, if it did not
        int received = 0;                  // rows that were not opened and now are
        bool foldersChanged = false;       // the tree's counts must be read again
        bool cancelled = false;
    };
    using ReceiveDone = std::function<void(const Received& received)>;
    // The double-click, and "Pobierz": receives the row when it is not opened, else shows it.
    // Returns false (nothing started) while another receive runs. done runs once at the end.
    bool receiveRow(MessageGridModel& grid, int row, ReceiveDone done);
    // btn_odbierzsel: receives every ticked row that is not opened, top to bottom, one at a
    // time. The tree is to be reloaded afterwards even when no row qualified.
    bool receiveTicked(MessageGridModel& grid, ReceiveDone done);
    // Stops a receive: done runs at once with what was received so far.
    void cancelReceive();
    bool isReceiving() const { return m_receive != nullptr; }

Q_SIGNALS:
    // A receive started or went on: messages done of the total.
    void receiveProgress(int done, int total);
    void receiveFinished();

private:
    friend class MessageFetch;
    // The fields of a message answer (shown.message) read into shown.
    static void readMessage(ShownMessage& shown, int mbox_idx, const QString& messageid);
    static EvidenceAnswer readEvidenceAnswer(const JsonValue& answer, bool fromCache);
    JsonValue cachedCopy(int mbox_idx, const QString& messageid);

    // A receive under way: the rows' messages by identity, received one at a time.
    struct Receiving
    {
        quint64 serial = 0;
        MessageGridModel* grid = nullptr;
        struct Item
        {
            QString messageid;
            QString mailbox;
            bool delivered = false;
            bool notOpened = false;
        };
        QList<Item> items;
        int next = 0;
        Received result;
        ReceiveDone done;
        QPointer<MessageFetch> fetch;
    };
    bool startReceiving(MessageGridModel& grid, QList<Receiving::Item> items, bool foldersChanged, ReceiveDone done);
    void receiveNext();
    void endReceiving();

    ServiceAccess& m_service;
    std::function<qint64()> m_now;
    QPointer<MessageFetch> m_show;
    std::unique_ptr<Receiving> m_receive;
    quint64 m_receiveSerial = 0;
};
