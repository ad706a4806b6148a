#include "browser/MessageReader.h"

#include "browser/MailboxCapacity.h"
#include "browser/MessageFields.h"
#include "browser/MessageGridModel.h"
#include "service/ServiceAccess.h"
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
    shown.obtained = shown.message.is_array();
    if (!shown.obtained || shown.message.empty())
        return shown;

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
    return shown;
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
    result.obtained = true;
    result.evidences = readEvidences(answer);
    result.warning = answerWarning(answer);
    return result;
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
