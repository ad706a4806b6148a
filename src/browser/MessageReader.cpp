/*
 * Obtains letters in full with their evidences, from the local cache or the service, and hands
 * them to a callback. A MessageFetch handles one letter: start() takes the cached copy or sends a
 * request, the letter is read and indexed, fetchEvidences() does the same for the evidences, and
 * finish() emits finished(). MessageReader runs fetches for two purposes: showing a row, where a
 * new show cancels the one before, and receiving a batch, one letter after another, with its state
 * in m_receive. Mailboxes are kept by uid and their position is looked up again after each wait.
 */
#include "browser/MessageReader.h"

#include "browser/MailboxCapacity.h"
#include "browser/MessageFields.h"
#include "browser/MessageGridModel.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/MessageCache.h"
#include "store/MessageIndex.h"

#include <QTimer>
#include <QUrl>

namespace {

// One member read in its own guard: a missing or mistyped one leaves its field unset.
template <typename Read> void guarded(std::optional<QString>& field, Read read)
{
    try {
        field = read();
    } catch (const AppError&) {
    }
}

MessageCache cache()
{
    // Checked at each use, so a closed database is reported as an AppError instead of a null
    // pointer being followed.
    if (!f1)
        throw AppError(QStringLiteral("The main database is not open"));
    return MessageCache(*f1);
}

} // namespace

MessageReader::MessageReader(ServiceAccess& service, QObject* parent)
    : QObject(parent), m_service(service), m_now(&localWallClockEpoch)
{
}

JsonValue MessageReader::cachedCopy(int mbox_idx, const QString& messageid)
{
    // A copy that does not parse, or is not an array, counts as no copy, and start() then asks the
    // service. The caller tells the two cases apart by is_array() on the result.
    const std::optional<QString> copy = cache().newestCopy(mbox_idx, messageid);
    JsonValue message;
    if (copy && parseJson(copy->toUtf8(), message) && message.is_array())
        return message;
    return JsonValue(); // no copy, or a broken one
}

void MessageReader::readMessage(ShownMessage& shown, int mbox_idx, const QString& messageid)
{
    // An array is what marks a letter as obtained. An empty array counts as obtained as well, but
    // leaves the fields below untouched.
    shown.obtained = shown.message.is_array();
    if (!shown.obtained || shown.message.empty())
        return;

    const JsonValue& m = shown.message.front();
    std::optional<QString> body;
    guarded(body, [&] { return jsonString(m, "textBody"); });
    // Unlike the subject and the dates, a missing body becomes an empty text and not an unset
    // field.
    shown.body = body.value_or(QString());
    const QString sender = sendertext(m);
    if (!sender.isEmpty())
        shown.sender = sender;
    // Each field has its own guard, so a letter with a bad receiptDate, say, still gets its
    // subject and arrival.
    guarded(shown.subject, [&] { return jsonString(jsonObject(m, "messageMetadata"), "subject"); });
    guarded(shown.arrival, [&] { return warsawDate(jsonString(jsonObject(m, "messageMetadata"), "timestamp")); });
    guarded(shown.delivery, [&] { return warsawDate(jsonString(jsonObject(m, "messageMetadata"), "receiptDate")); });
    // The key is tested first because operator[] on a const JSON value must not be given a missing
    // key.
    if (jsonHas(m, "attachments") && m["attachments"].is_array())
        shown.attachments = m["attachments"];
    shown.msgfiles = readAttachments(shown.attachments, mbox_idx, messageid);
    shown.sentStatus = sentStatusText(m, mbox_idx);
}

std::optional<QString> MessageReader::sentStatusText(const JsonValue& message, int mbox_idx)
{
    // A mailbox gone since the request gives position -1, which ends here with no status.
    if (mbox_idx < 0 || mbox_idx >= mboxes.size() || !message.is_object() || !jsonHas(message, "messageControlData"))
        return std::nullopt;
    // The conditional yields a temporary copy in both cases; binding it to a const reference keeps
    // it alive to the end of the function. A missing "from" ends as an empty value, so the address
    // falls back to the default of jsonStringOr().
    const JsonValue& metadata = jsonHas(message, "messageMetadata") ? message["messageMetadata"] : JsonValue();
    const JsonValue& from = jsonHas(metadata, "from") ? metadata["from"] : JsonValue();
    // Only the mailbox's own letters carry a status of their sending.
    if (jsonStringOr(from, "eDeliveryAddress").trimmed() != mboxes.at(mbox_idx).address)
        return std::nullopt;
    const JsonValue& control = message["messageControlData"];
    const QString status = jsonStringOr(control, "status").simplified();
    if (status.isEmpty())
        return std::nullopt;
    QStringList reasons;
    // Blank parts are dropped and the rest are tidied: status "X" with the description "a; ;b"
    // splits into "a", " " and "b", and gives "X: a; b". With no reasons left the status stands
    // alone.
    for (const QString& reason : jsonStringOr(control, "statusDescription").split(QLatin1Char(';'))) {
        if (!reason.simplified().isEmpty())
            reasons << reason.simplified();
    }
    return reasons.isEmpty() ? status : status + QStringLiteral(": ") + reasons.join(QStringLiteral("; "));
}

EvidenceAnswer MessageReader::readEvidenceAnswer(const JsonValue& answer, bool fromCache)
{
    EvidenceAnswer result;
    result.fromCache = fromCache;
    // Set without a look at the answer, so the caller must first make sure it is an object, as
    // both callers here do.
    result.obtained = true;
    result.evidences = readEvidences(answer);
    result.warning = answerWarning(answer);
    return result;
}

MessageFetch::MessageFetch(MessageReader& reader, QString messageid, QString mailbox, bool isrcvdate,
                           bool withEvidences, QObject* parent)
    : QObject(parent), m_reader(reader), m_messageid(std::move(messageid)), m_mailbox(std::move(mailbox)),
      m_isrcvdate(isrcvdate), m_withEvidences(withEvidences)
{
    // These two marks hold for a fetch that succeeds; finish() with a failure resets them along
    // with the rest of m_shown.
    m_shown.replacesBody = true;
    m_shown.fetched = true;
}

void MessageFetch::cancel()
{
    if (m_finished)
        return;
    // A cancelled fetch emits no finished(), so the callback given to fetchLater() does not run,
    // nor does the deleteLater() inside it. Whoever cancels must therefore delete the fetch, as
    // cancelShow() and cancelReceive() do.
    m_cancelled = true;
    m_finished = true;
    ServiceJob::drop(m_job);
}

void MessageFetch::finish(const QString& failure)
{
    if (m_finished)
        return;
    m_finished = true;
    m_failure = failure;
    // With a failure the caller gets a default ShownMessage and the text, whatever had been read
    // before.
    if (!failure.isEmpty())
        m_shown = ShownMessage();
    Q_EMIT finished();
}

void MessageFetch::start()
{
    // The fetch can end before start() returns: when the mailbox is gone, or when the letter and
    // its evidences both come from the cache. Listeners must be connected beforehand.
    const int mbox_idx = indexOfMailbox(m_mailbox);
    if (mbox_idx < 0) {
        finish(QStringLiteral("Skrzynka nie istnieje (została usunięta)."));
        return;
    }
    if (m_isrcvdate) {
        m_shown.message = m_reader.cachedCopy(mbox_idx, m_messageid);
        m_shown.fromCache = m_shown.message.is_array();
    }
    // A cached letter spares the first request only; its evidences may still have to be asked for.
    if (m_shown.fromCache) {
        MessageReader::readMessage(m_shown, mbox_idx, m_messageid);
        indexCopy(mbox_idx);
        fetchEvidences();
        return;
    }
    m_job = m_reader.service().startRequest(m_reader.service().messageUrl(mbox_idx, m_messageid), m_mailbox, this,
                                            {{QStringLiteral("format"), QStringLiteral("full")}});
    connect(m_job, &ServiceJob::finished, this, &MessageFetch::messageArrived);
}

// Takes over the answer of the running job. An empty result tells the slot to stop: the job was
// not the current one, it was cancelled, or it failed and finish() has already been called.
std::optional<JsonValue> MessageFetch::answerOf(ServiceJob* job)
{
    if (!job || job != m_job || job->cancelled())
        return std::nullopt;
    // Cleared before reportAnswer(), during which a dialog can let cancel() in; cancel() then has
    // no job to drop, and m_finished, tested below, shows that it was called.
    m_job = nullptr;
    job->deleteLater();
    JsonValue answer;
    try {
        answer = m_reader.service().reportAnswer(*job);
    } catch (const AppError& e) {
        finish(e.message());
        return std::nullopt;
    }
    if (m_finished)
        return std::nullopt; // cancelled while a dialog about the answer was up
    return answer;
}

void MessageFetch::messageArrived()
{
    std::optional<JsonValue> answer = answerOf(qobject_cast<ServiceJob*>(sender()));
    if (!answer)
        return;
    m_shown.message = std::move(*answer);
    // The mailbox may have moved or gone while the request ran. At -1 the letter is still read and
    // handed on, but it is not stored or indexed and its evidences are not asked for.
    const int mbox_idx = indexOfMailbox(m_mailbox);
    // Only a delivered message may be kept: for any other the copy would stand in for the
    // request that receives it.
    if (m_isrcvdate && mbox_idx >= 0 && m_shown.message.is_array())
        cache().store(mbox_idx, m_messageid, QString::fromStdString(m_shown.message.dump()), m_reader.m_now());
    MessageReader::readMessage(m_shown, mbox_idx, m_messageid);
    indexCopy(mbox_idx);
    fetchEvidences();
}

void MessageFetch::indexCopy(int mbox_idx)
{
    // Only delivered letters have copies; a copy kept before the index existed is indexed the
    // first time it is shown.
    if (!m_isrcvdate || mbox_idx < 0 || !m_shown.obtained || !f1)
        return;
    // Unset fields are indexed as empty texts. Of the attachments only the file names go in.
    IndexedLetter letter{m_shown.subject.value_or(QString()), m_shown.sender.value_or(QString()), m_shown.body, {}};
    for (const TMsgFileList& file : m_shown.msgfiles)
        letter.files << file.filename;
    try {
        MessageIndex(*f1).indexNewest(mbox_idx, m_messageid, letter);
    } catch (const AppError&) {
        // The letter is shown all the same; the search misses it until it is shown again.
    }
}

void MessageFetch::fetchEvidences()
{
    // Obtained in full means received: only then may its evidences be asked for.
    const int mbox_idx = indexOfMailbox(m_mailbox);
    if (!m_withEvidences || !m_shown.obtained || mbox_idx < 0) {
        // Not a failure: the letter is handed on without evidences.
        finish();
        return;
    }
    if (m_isrcvdate) {
        JsonValue answer;
        const std::optional<QString> copy = cache().newestEvidences(mbox_idx, m_messageid);
        // A missing or broken copy falls through to the request below, whose answer is then stored
        // as the newest one.
        if (copy && parseJson(copy->toUtf8(), answer) && answer.is_object()) {
            const EvidenceAnswer read = MessageReader::readEvidenceAnswer(answer, true);
            m_shown.evidences = read.evidences;
            m_shown.warning = read.warning;
            finish();
            return;
        }
    }
    m_job = m_reader.service().startRequest(
        m_reader.service().messageUrl(mbox_idx, m_messageid) + QStringLiteral("/evidences"), m_mailbox, this,
        {{QStringLiteral("sortColumn"), QStringLiteral("eventDate")},
         {QStringLiteral("sortDirection"), QStringLiteral("asc")}});
    connect(m_job, &ServiceJob::finished, this, &MessageFetch::evidencesArrived);
}

void MessageFetch::evidencesArrived()
{
    const std::optional<JsonValue> answer = answerOf(qobject_cast<ServiceJob*>(sender()));
    if (!answer)
        return;
    // Only an object is stored, since fetchEvidences() accepts nothing else from the cache. Any
    // other answer leaves the evidences unset, and the fetch still ends without a failure.
    if (answer->is_object()) {
        const int mbox_idx = indexOfMailbox(m_mailbox);
        if (m_isrcvdate && mbox_idx >= 0)
            cache().storeEvidences(mbox_idx, m_messageid, QString::fromStdString(answer->dump()), m_reader.m_now());
        const EvidenceAnswer read = MessageReader::readEvidenceAnswer(*answer, false);
        m_shown.evidences = read.evidences;
        m_shown.warning = read.warning;
    } else {
        m_shown.warning.clear();
    }
    finish();
}

MessageFetch* MessageReader::fetchLater(const QString& messageid, const QString& mailbox, bool isrcvdate,
                                        bool withEvidences, QObject* parent, FetchDone done)
{
    auto* fetch = new MessageFetch(*this, messageid, mailbox, isrcvdate, withEvidences, parent);
    // Connected before start(), which may finish at once; done then runs before this method
    // returns. The fetch is its own context object, so the connection goes when it is deleted.
    connect(fetch, &MessageFetch::finished, fetch, [fetch, done = std::move(done)] {
        // Deletion waits for the event loop, so shown() and failure() stay valid for done, and the
        // caller can still ask the returned fetch isFinished().
        fetch->deleteLater();
        done(fetch->shown(), fetch->failure());
    });
    fetch->start();
    return fetch;
}

void MessageReader::cancelShow()
{
    if (MessageFetch* fetch = m_show) {
        // The earlier show ends silently: its done callback is not called.
        m_show = nullptr;
        fetch->cancel();
        fetch->deleteLater();
    }
}

void MessageReader::showRowLater(const MessageGridModel& grid, int row, ShowDone done)
{
    // Without this, a slow answer for the row shown before could arrive later and replace the new
    // one.
    cancelShow();
    if (!grid.hasMessage(row)) {
        done(ShownMessage(), QString());
        return;
    }
    // A message that is not opened is shown from the grid alone: fetching it in full would
    // receive it, and receiving is only ever the user's explicit command.
    if (!grid.opened(row) || grid.messageId(row).isEmpty()) {
        ShownMessage shown;
        shown.replacesBody = true;
        done(shown, QString());
        return;
    }
    MessageFetch* fetch = fetchLater(grid.messageId(row), grid.mailboxUid(row), grid.delivered(row), true, this,
                                     [this, done = std::move(done)](const ShownMessage& shown, const QString& failure) {
                                         // Cleared before done runs, so a new show started from it
                                         // does not cancel this finished fetch.
                                         m_show = nullptr;
                                         done(shown, failure);
                                     });
    if (!fetch->isFinished()) // a copy from the cache is shown before fetchLater returns
        m_show = fetch;
}

std::optional<RowHeader> MessageReader::rowHeader(const MessageGridModel& grid, int row)
{
    if (!grid.hasMessage(row))
        return std::nullopt;
    // The values fill RowHeader by position, so their order must follow its members.
    return RowHeader{grid.cell(row, MessageGridModel::ColSubject),  grid.cell(row, MessageGridModel::ColSender),
                     grid.cell(row, MessageGridModel::ColMailbox),  grid.cell(row, MessageGridModel::ColArrival),
                     grid.cell(row, MessageGridModel::ColDelivery), grid.cell(row, MessageGridModel::ColDaysLeft)};
}

bool MessageReader::receiveRow(MessageGridModel& grid, int row, ReceiveDone done)
{
    if (m_receive)
        return false;
    QList<Receiving::Item> items;
    bool notOpened = false;
    if (grid.hasMessage(row)) {
        // An opened row is fetched all the same, but it is not counted as received and leaves
        // foldersChanged false. A row without a message gives an empty batch, which ends at once
        // with done called.
        notOpened = grid.cell(row, MessageGridModel::ColOpened) == QLatin1String("0");
        items.append({grid.messageId(row), grid.mailboxUid(row), grid.delivered(row), notOpened});
    }
    return startReceiving(grid, std::move(items), notOpened, std::move(done));
}

bool MessageReader::receiveTicked(MessageGridModel& grid, ReceiveDone done)
{
    if (m_receive)
        return false;
    QList<Receiving::Item> items;
    for (int row = 0; row < grid.rowCount(); ++row) {
        // Ticked rows that are opened already are passed over. The rows are noted by message id,
        // since their numbers may change before their turn comes.
        if (grid.ticked(row) && grid.cell(row, MessageGridModel::ColOpened) == QLatin1String("0"))
            items.append({grid.messageId(row), grid.mailboxUid(row), grid.delivered(row), true});
    }
    return startReceiving(grid, std::move(items), true, std::move(done));
}

bool MessageReader::startReceiving(MessageGridModel& grid, QList<Receiving::Item> items, bool foldersChanged,
                                   ReceiveDone done)
{
    m_receive = std::make_unique<Receiving>();
    // Gives each batch its own number, by which a timer left from an earlier batch is recognised
    // in receiveNext().
    m_receive->serial = ++m_receiveSerial;
    // Only the address is kept, so the grid must outlive the batch.
    m_receive->grid = &grid;
    m_receive->items = std::move(items);
    m_receive->result.foldersChanged = foldersChanged;
    m_receive->done = std::move(done);
    Q_EMIT receiveProgress(0, int(m_receive->items.size()));
    receiveNext();
    return true;
}

void MessageReader::receiveNext()
{
    if (!m_receive)
        return;
    if (m_receive->next >= m_receive->items.size()) {
        endReceiving();
        return;
    }
    // A copy, because the end of the batch frees m_receive and its items while the callback may
    // still be using the message id.
    const Receiving::Item item = m_receive->items.at(m_receive->next);
    MessageFetch* fetch = fetchLater(item.messageid, item.mailbox, item.delivered, true, this,
                                     [this, item](const ShownMessage& shown, const QString& failure) {
                                         if (!m_receive)
                                             return;
                                         // The result keeps the outcome of the last letter
                                         // fetched, while received adds up over the batch. A
                                         // failure does not stop the batch; the next letter
                                         // follows.
                                         m_receive->result.shown = shown;
                                         m_receive->result.failure = failure;
                                         // A fetch that obtained nothing has not received the message: the row stays
                                         // as it was, so that a later click cannot receive it unasked. The row is
                                         // found by its message: the grid may have been sorted meanwhile.
                                         const int row = m_receive->grid->rowOfMessage(item.messageid);
                                         // A message no longer in the grid has no row to mark and
                                         // is not counted.
                                         if (item.notOpened && shown.obtained && row >= 0) {
                                             m_receive->grid->setOpened(row);
                                             ++m_receive->result.received;
                                         }
                                         ++m_receive->next;
                                         Q_EMIT receiveProgress(m_receive->next, int(m_receive->items.size()));
                                         // The next message on the next turn, when the stack of this one is gone.
                                         QTimer::singleShot(0, this, [this, serial = m_receive->serial] {
                                             // If batch 1 is cancelled and batch 2 starts before
                                             // this timer fires, 1 differs from 2 and nothing
                                             // happens. Without the test, batch 2 would fetch its
                                             // current letter twice.
                                             if (m_receive && m_receive->serial == serial)
                                                 receiveNext();
                                         });
                                     });
    // Kept for cancelReceive() while it runs. A fetch that ended inside fetchLater() has already
    // run its callback, which may even have ended the batch.
    if (!fetch->isFinished())
        m_receive->fetch = fetch;
}

void MessageReader::cancelReceive()
{
    if (!m_receive)
        return;
    if (MessageFetch* fetch = m_receive->fetch) {
        fetch->cancel();
        fetch->deleteLater();
    }
    // Unlike a cancelled show, a cancelled batch still calls done, with the letters received so
    // far counted in the result.
    m_receive->result.cancelled = true;
    endReceiving();
}

void MessageReader::endReceiving()
{
    // Moving the state out leaves m_receive null before the signal and the callback, so either may
    // start another batch without being refused. The local pointer keeps the result alive until
    // done returns.
    const std::unique_ptr<Receiving> receiving = std::move(m_receive);
    Q_EMIT receiveFinished();
    if (receiving->done)
        receiving->done(receiving->result);
}
