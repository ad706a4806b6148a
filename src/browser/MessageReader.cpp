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
    const std::optional<QString> copy = cache().newestCopy(mbox_idx, messageid);
    JsonValue message;
    if (copy && parseJson(copy->toUtf8(), message) && message.is_array())
        return message;
    return JsonValue(); // no copy, or a broken one
}

ShownMessage MessageReader::getmessage(const QString& messageid, int mbox_idx, bool isrcvdate)
{
    ShownMessage shown;
    if (messageid.isEmpty())
        return shown;
    shown.replacesBody = true;
    shown.fetched = true;
    if (isrcvdate) {
        shown.message = cachedCopy(mbox_idx, messageid);
        shown.fromCache = shown.message.is_array();
    }
    if (!shown.fromCache) {
        shown.message = m_service.getrequest(m_service.messageUrl(mbox_idx, messageid), mbox_idx,
                                             {{QStringLiteral("format"), QStringLiteral("full")}});
        // Only a delivered message may be kept: for any other the copy would stand in for the
        // request that receives it.
        if (isrcvdate && shown.message.is_array())
            cache().store(mbox_idx, messageid, QString::fromStdString(shown.message.dump()), m_now());
    }
    readMessage(shown, mbox_idx, messageid);
    return shown;
}

void MessageReader::readMessage(ShownMessage& shown, int mbox_idx, const QString& messageid)
{
    shown.obtained = shown.message.is_array();
    if (!shown.obtained || shown.message.empty())
        return;

    const JsonValue& m = shown.message.front();
    std::optional<QString> body;
    guarded(body, [&] { return jsonString(m, "textBody"); });
    shown.body = body.value_or(QString());
    const QString sender = sendertext(m);
    if (!sender.isEmpty())
        shown.sender = sender;
    guarded(shown.subject, [&] { return jsonString(jsonObject(m, "messageMetadata"), "subject"); });
    guarded(shown.arrival, [&] { return warsawDate(jsonString(jsonObject(m, "messageMetadata"), "timestamp")); });
    guarded(shown.delivery, [&] { return warsawDate(jsonString(jsonObject(m, "messageMetadata"), "receiptDate")); });
    if (jsonHas(m, "attachments") && m["attachments"].is_array())
        shown.attachments = m["attachments"];
    shown.msgfiles = readAttachments(shown.attachments, mbox_idx, messageid);
}

EvidenceAnswer MessageReader::getevidences(const QString& messageid, int mbox_idx, bool isrcvdate)
{
    EvidenceAnswer result;
    if (messageid.isEmpty())
        return result;
    JsonValue answer;
    if (isrcvdate) {
        const std::optional<QString> copy = cache().newestEvidences(mbox_idx, messageid);
        result.fromCache = copy && parseJson(copy->toUtf8(), answer) && answer.is_object();
    }
    if (!result.fromCache) {
        answer =
            m_service.getrequest(m_service.messageUrl(mbox_idx, messageid) + QStringLiteral("/evidences"), mbox_idx,
                                 {{QStringLiteral("sortColumn"), QStringLiteral("eventDate")},
                                  {QStringLiteral("sortDirection"), QStringLiteral("asc")}});
        if (!answer.is_object())
            return result;
        if (isrcvdate)
            cache().storeEvidences(mbox_idx, messageid, QString::fromStdString(answer.dump()), m_now());
    }
    return readEvidenceAnswer(answer, result.fromCache);
}

EvidenceAnswer MessageReader::readEvidenceAnswer(const JsonValue& answer, bool fromCache)
{
    EvidenceAnswer result;
    result.fromCache = fromCache;
    result.obtained = true;
    result.evidences = readEvidences(answer);
    result.warning = answerWarning(answer);
    return result;
}

ServiceJob* MessageReader::startShowJob(const QString& url, const QString& mailbox, const RequestParams& params)
{
    m_showJob = m_service.startRequest(url, mailbox, this, params);
    return m_showJob;
}

void MessageReader::cancelShow()
{
    ++m_showSerial;
    if (ServiceJob* job = m_showJob) {
        m_showJob = nullptr;
        job->cancel();
        job->deleteLater();
    }
}

void MessageReader::showRowLater(const MessageGridModel& grid, int row, ShowDone done)
{
    cancelShow();
    const QString messageid = grid.hasMessage(row) ? grid.messageId(row) : QString();
    if (!grid.hasMessage(row) || !grid.opened(row) || messageid.isEmpty()) {
        // Nothing to ask: as showRow answers.
        done(showRow(grid, row), QString());
        return;
    }
    const QString mailbox = grid.mailboxUid(row);
    const int mbox_idx = grid.mailboxIndex(row);
    const bool isrcvdate = grid.delivered(row);
    ShownMessage shown;
    shown.replacesBody = true;
    shown.fetched = true;
    if (isrcvdate) {
        shown.message = cachedCopy(mbox_idx, messageid);
        shown.fromCache = shown.message.is_array();
    }
    if (shown.fromCache) {
        readMessage(shown, mbox_idx, messageid);
        showEvidencesLater(std::move(shown), messageid, mailbox, isrcvdate, std::move(done));
        return;
    }
    ServiceJob* job = startShowJob(m_service.messageUrl(mbox_idx, messageid), mailbox,
                                   {{QStringLiteral("format"), QStringLiteral("full")}});
    connect(job, &ServiceJob::finished, this,
            [this, job, shown, messageid, mailbox, isrcvdate, done = std::move(done)]() mutable {
                std::optional<JsonValue> answer = showAnswer(job, done);
                if (!answer)
                    return;
                shown.message = std::move(*answer);
                const int now_idx = indexOfMailbox(mailbox);
                // Only a delivered message may be kept: for any other the copy would stand in for
                // the request that receives it.
                if (isrcvdate && now_idx >= 0 && shown.message.is_array())
                    cache().store(now_idx, messageid, QString::fromStdString(shown.message.dump()), m_now());
                readMessage(shown, now_idx, messageid);
                showEvidencesLater(std::move(shown), messageid, mailbox, isrcvdate, std::move(done));
            });
}

std::optional<JsonValue> MessageReader::showAnswer(ServiceJob* job, const ShowDone& done)
{
    if (job->cancelled())
        return std::nullopt;
    job->deleteLater();
    m_showJob = nullptr;
    // A dialog about the answer lets the user go on: a show asked for meanwhile wins.
    const quint64 serial = m_showSerial;
    JsonValue answer;
    try {
        answer = m_service.reportAnswer(*job);
    } catch (const AppError& e) {
        if (serial == m_showSerial)
            done(ShownMessage(), e.message());
        return std::nullopt;
    }
    if (serial != m_showSerial)
        return std::nullopt;
    return answer;
}

void MessageReader::showEvidencesLater(ShownMessage shown, const QString& messageid, const QString& mailbox,
                                       bool isrcvdate, ShowDone done)
{
    // Obtained in full means received: only then may its evidences be asked for.
    const int mbox_idx = indexOfMailbox(mailbox);
    if (!shown.obtained || mbox_idx < 0) {
        done(shown, QString());
        return;
    }
    const auto apply = [](ShownMessage& target, const EvidenceAnswer& answer) {
        if (answer.obtained)
            target.evidences = answer.evidences;
        target.warning = answer.warning;
    };
    if (isrcvdate) {
        JsonValue answer;
        const std::optional<QString> copy = cache().newestEvidences(mbox_idx, messageid);
        if (copy && parseJson(copy->toUtf8(), answer) && answer.is_object()) {
            apply(shown, readEvidenceAnswer(answer, true));
            done(shown, QString());
            return;
        }
    }
    ServiceJob* job = startShowJob(m_service.messageUrl(mbox_idx, messageid) + QStringLiteral("/evidences"), mailbox,
                                   {{QStringLiteral("sortColumn"), QStringLiteral("eventDate")},
                                    {QStringLiteral("sortDirection"), QStringLiteral("asc")}});
    connect(job, &ServiceJob::finished, this,
            [this, job, shown, messageid, mailbox, isrcvdate, apply, done = std::move(done)]() mutable {
                const std::optional<JsonValue> evidences = showAnswer(job, done);
                if (!evidences)
                    return;
                const JsonValue& answer = *evidences;
                if (answer.is_object()) {
                    const int now_idx = indexOfMailbox(mailbox);
                    if (isrcvdate && now_idx >= 0)
                        cache().storeEvidences(now_idx, messageid, QString::fromStdString(answer.dump()), m_now());
                    apply(shown, readEvidenceAnswer(answer, false));
                } else {
                    shown.warning.clear();
                }
                done(shown, QString());
            });
}

ShownMessage MessageReader::fetchRow(const MessageGridModel& grid, int row)
{
    ShownMessage shown = getmessage(grid.messageId(row), grid.mailboxIndex(row), grid.delivered(row));
    // Obtained in full means received: only then may its evidences be asked for.
    if (shown.obtained) {
        const EvidenceAnswer answer = getevidences(grid.messageId(row), grid.mailboxIndex(row), grid.delivered(row));
        if (answer.obtained)
            shown.evidences = answer.evidences;
        shown.warning = answer.warning;
    }
    return shown;
}

std::optional<RowHeader> MessageReader::rowHeader(const MessageGridModel& grid, int row)
{
    if (!grid.hasMessage(row))
        return std::nullopt;
    return RowHeader{grid.cell(row, MessageGridModel::ColSubject),  grid.cell(row, MessageGridModel::ColSender),
                     grid.cell(row, MessageGridModel::ColMailbox),  grid.cell(row, MessageGridModel::ColArrival),
                     grid.cell(row, MessageGridModel::ColDelivery), grid.cell(row, MessageGridModel::ColDaysLeft)};
}

ShownMessage MessageReader::showRow(const MessageGridModel& grid, int row)
{
    if (!grid.hasMessage(row))
        return ShownMessage();
    // A message that is not opened is shown from the grid alone: fetching it in full would
    // receive it, and receiving is only ever the user's explicit command.
    if (!grid.opened(row)) {
        ShownMessage shown;
        shown.replacesBody = true;
        return shown;
    }
    ShownMessage shown = fetchRow(grid, row);
    shown.replacesBody = true;
    return shown;
}

MessageReader::Received MessageReader::receiveRow(MessageGridModel& grid, int row)
{
    Received result;
    if (!grid.hasMessage(row))
        return result;
    const bool notOpened = grid.cell(row, MessageGridModel::ColOpened) == QLatin1String("0");
    result.shown = fetchRow(grid, row);
    if (notOpened) {
        // A fetch that obtained nothing has not received the message: the row stays as it was,
        // so that a later click cannot receive it unasked.
        if (result.shown->obtained) {
            grid.setOpened(row);
            result.received = 1;
        }
        result.foldersChanged = true;
    }
    return result;
}

MessageReader::Received MessageReader::receiveTicked(MessageGridModel& grid)
{
    Received result;
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (!grid.ticked(row) || grid.cell(row, MessageGridModel::ColOpened) != QLatin1String("0"))
            continue;
        result.shown = fetchRow(grid, row);
        if (result.shown->obtained) {
            grid.setOpened(row);
            ++result.received;
        }
    }
    result.foldersChanged = true;
    return result;
}
