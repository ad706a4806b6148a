#include "browser/MessageMoves.h"

#include "browser/MessageGridModel.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QUrl>

#include <nlohmann/json.hpp>

QString moveBody(const QString& labeln)
{
    // ordered_json keeps the members in the order the service's examples give them.
    using Ordered = nlohmann::ordered_json;
    const Ordered operation = {{"op", "add"}, {"path", "labels"}, {"value", Ordered::array({labeln.toStdString()})}};
    return QString::fromStdString(Ordered::array({operation}).dump(-1, ' ', true));
}

QString countText(int count)
{
    if (count == 1)
        return QStringLiteral("1 wiadomość");
    return QString::number(count) + QStringLiteral(" wiadomości");
}

void MessageMoves::movetofolder(const QString& messageid, const QString& labeln, int mbox_idx)
{
    const QString url = m_service.messageUrl(mbox_idx, messageid) + QStringLiteral("/message_control_data");
    m_service.getrequest(url, mbox_idx, {}, QStringLiteral("patch"), moveBody(labeln));
}

void MessageMoves::moveRows(const MessageGridModel& grid, const QList<int>& rows, const QString& labeln, int mbox_idx)
{
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        movetofolder(grid.messageId(*row), labeln, mbox_idx >= 0 ? mbox_idx : grid.mailboxIndex(*row));
}

QList<int> MessageMoves::tickedRows(const MessageGridModel& grid)
{
    QList<int> rows;
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.ticked(row))
            rows.append(row);
    }
    return rows;
}

QList<TFolder> MessageMoves::targetsOf(const QList<TFolder>& folderlist, int mbox_idx)
{
    QList<TFolder> targets;
    for (const TFolder& folder : folderlist) {
        if (folder.mbox_idx == mbox_idx)
            targets.append(folder);
    }
    return targets;
}

std::optional<TFolder> MessageMoves::findTarget(const QList<TFolder>& folderlist, int mbox_idx, const QString& plname)
{
    for (const TFolder& folder : folderlist) {
        if (folder.mbox_idx == mbox_idx && folder.plname == plname)
            return folder;
    }
    return std::nullopt;
}
