#include "browser/MessageList.h"

#include "browser/MailboxCapacity.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <climits>

namespace {

bool hasMessageArray(const JsonValue& answer)
{
    return answer.is_object() && answer.contains("messages") && answer["messages"].is_array();
}

} // namespace

MessageList::MessageList(ServiceAccess& service, QObject* parent) : QObject(parent), m_service(service) {}

void MessageList::setCurrentRow(int row)
{
    m_currentRow = row >= 0 && row < m_grid.rowCount() ? row : -1;
}

MessageList::Outcome MessageList::openFolder(int mbox_idx, const TNodeData& folder)
{
    if (m_loading)
        return Outcome::Refused;
    if (mbox_idx < 0 || mbox_idx >= mboxes.size())
        throw AppError(QStringLiteral("List index out of bounds (%1)").arg(mbox_idx));
    const TSkrzynka& mbox = mboxes.at(mbox_idx);
    TMessageListQuery query;
    query.caption = QStringLiteral("Skrzynka: ") + mbox.name + QStringLiteral(", folder: ") + folder.plname;
    query.url = m_service.mailboxUrl(mbox_idx) + QStringLiteral("/messages");
    query.mailbox = mailboxUid(mbox_idx);
    query.mbox_idx = mbox_idx;
    query.params = {{QStringLiteral("format"), QStringLiteral("metadata")}, {QStringLiteral("label"), folder.labeln}};
    query.listable = folder.name != DraftsFolderName;
    m_lastquery = query;
    try {
        return load(QString());
    } catch (...) {
        // A failed switch must not leave the previous folder's messages on show as if they
        // were this folder's.
        m_grid.cleanmaingrid();
        moveCurrentTo(-1);
        throw;
    }
}

MessageList::Outcome MessageList::refresh_msglist()
{
    const QString keep = m_currentRow >= 0 ? m_grid.messageId(m_currentRow) : QString();
    if (m_lastquery.url.isEmpty())
        return Outcome::NoQuery;
    if (m_loading)
        return Outcome::Refused;
    return load(keep);
}

MessageList::Outcome MessageList::load(const QString& keepMessageId)
{
    // The mailbox as it is now: its position may have moved, its address changed.
    const int mbox_idx = indexOfMailbox(m_lastquery.mailbox);
    if (mbox_idx < 0) {
        forgetQuery();
        return Outcome::NoQuery;
    }
    m_lastquery.mbox_idx = mbox_idx;
    m_lastquery.url = m_service.mailboxUrl(mbox_idx) + QStringLiteral("/messages");
    m_loading = true;
    m_cancelRequested = false;
    Q_EMIT loadStarted();
    JsonValue messages = JsonValue::array();
    Outcome outcome = Outcome::NotListed;
    try {
        if (m_lastquery.listable)
            outcome = fetchAll(messages);
        m_grid.cleanmaingrid();
        m_grid.fillmaingrid(JsonValue{{"messages", std::move(messages)}}, m_lastquery.mbox_idx);
    } catch (...) {
        m_loading = false;
        Q_EMIT loadFinished(Outcome::Failed);
        throw;
    }
    m_loading = false;
    const int kept = keepMessageId.isEmpty() ? -1 : m_grid.rowOfMessage(keepMessageId);
    moveCurrentTo(kept >= 0 ? kept : (m_grid.rowCount() > 0 ? 0 : -1));
    Q_EMIT loadFinished(outcome);
    return outcome;
}

// The service pages message lists; one request would show only the first page of a busy
// folder. Pages are asked for until the announced total is reached (or, without one, until
// a page comes back short), within a bound that stops a service that never says enough.
MessageList::Outcome MessageList::fetchAll(JsonValue& messages)
{
    qint64 offset = 0;
    for (int page = 0; page < MaxPages; ++page) {
        RequestParams params = m_lastquery.params;
        params.append({QStringLiteral("offset"), QString::number(offset)});
        params.append({QStringLiteral("limit"), QString::number(PageLimit)});
        const JsonValue answer =
            m_service.getrequest(m_lastquery.url, m_lastquery.mbox_idx, params, m_lastquery.method, m_lastquery.body);
        if (!hasMessageArray(answer))
            return Outcome::Failed;
        const QString warning = answerWarning(answer);
        if (!warning.isEmpty())
            Q_EMIT serviceWarning(warning);
        const JsonValue& received = answer["messages"];
        for (const JsonValue& message : received)
            messages.push_back(message);
        const qint64 total = jsonInt64Or(answer, "total", -1);
        Q_EMIT loadProgress(int(messages.size()), int(qMin<qint64>(total, INT_MAX)));
        offset += qint64(received.size());
        const bool complete = total >= 0 ? offset >= total : received.size() < size_t(PageLimit);
        if (received.empty() || complete)
            return Outcome::Loaded;
        if (m_cancelRequested)
            return Outcome::Cancelled;
    }
    return Outcome::Loaded;
}

void MessageList::moveCurrentTo(int row)
{
    m_currentRow = row;
    Q_EMIT currentRowChanged(row);
}

void MessageList::mailboxesChanged()
{
    if (m_lastquery.url.isEmpty() || indexOfMailbox(m_lastquery.mailbox) >= 0)
        return;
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
