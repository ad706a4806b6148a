/*
 * Builds label patches and sends them to the service one message at a time. start() keeps the
 * batch and calls moveNext(), which sends the request for position m_next; moved() takes the
 * answer, steps m_next and calls moveNext() again until the list is used up. Completion, failure
 * and cancel() all pass through end(), which clears m_running before it emits finished(). Messages
 * are held by id and mailbox uid, so the grid may change while a batch runs.
 */
#include "browser/MessageMoves.h"

#include "browser/MessageGridModel.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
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
    // Zero takes this form too, and so do 2 and 5: the Polish plural is spelled alike after them.
    return QString::number(count) + QStringLiteral(" wiadomości");
}

bool MessageMoves::start(const QList<Move>& moves, const QString& labeln)
{
    if (m_running)
        return false;
    // Set before the first signal, so a slot that calls start() from progress() is refused. An
    // empty list is accepted: progress(0, 0) and finished() are then emitted before start()
    // returns.
    m_running = true;
    m_moves = moves;
    m_labeln = labeln;
    m_next = 0;
    Q_EMIT progress(0, int(m_moves.size()));
    moveNext();
    return true;
}

QList<MessageMoves::Move> MessageMoves::movesOf(const MessageGridModel& grid, const QList<int>& rows)
{
    QList<Move> moves;
    // Rows 2, 5, 7 become moves for 7, 5, 2.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        moves.append({grid.messageId(*row), grid.mailboxUid(*row)});
    return moves;
}

void MessageMoves::moveNext()
{
    if (!m_running)
        return;
    if (m_next >= m_moves.size()) {
        end(QString());
        return;
    }
    const Move& move = m_moves.at(m_next);
    // Looked up per message, since positions shift when a mailbox is removed during the batch.
    const int mbox_idx = indexOfMailbox(move.mailbox);
    if (mbox_idx < 0) {
        // The mailbox went while the batch ran: its messages stay where they are.
        ++m_next;
        Q_EMIT progress(m_next, int(m_moves.size()));
        moveNext();
        return;
    }
    const QString url = m_service.messageUrl(mbox_idx, move.messageid) + QStringLiteral("/message_control_data");
    m_job = m_service.startRequest(url, move.mailbox, this, {}, QStringLiteral("patch"), moveBody(m_labeln));
    connect(m_job, &ServiceJob::finished, this, &MessageMoves::moved);
}

void MessageMoves::moved()
{
    ServiceJob* job = m_job;
    if (!job || job != sender() || job->cancelled())
        return;
    // Cleared before reportAnswer(), which may hold a dialog open: a cancel() meanwhile finds no
    // job to drop and just ends the batch.
    m_job = nullptr;
    job->deleteLater();
    try {
        m_service.reportAnswer(*job);
    } catch (const AppError& e) {
        end(e.message());
        return;
    }
    if (!m_running)
        return; // cancelled while the gateway's dialog was up
    ++m_next;
    Q_EMIT progress(m_next, int(m_moves.size()));
    moveNext();
}

void MessageMoves::cancel()
{
    if (!m_running)
        return;
    ServiceJob::drop(m_job);
    end(QString());
}

void MessageMoves::end(const QString& failure)
{
    if (!m_running)
        return;
    m_running = false;
    m_moves.clear();
    Q_EMIT finished(failure);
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
