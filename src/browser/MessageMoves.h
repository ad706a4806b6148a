#pragma once

#include "browser/FolderTree.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class MessageGridModel;
class ServiceAccess;
class ServiceJob;

// The body of a move: [{"op":"add","path":"labels","value":[labeln]}], written compactly
// with every character above 127 as a \u escape.
QString moveBody(const QString& labeln);
// How many messages a question is about: "1 wiadomość", or the number and " wiadomości".
QString countText(int count);

// Moving messages between the folders of their mailbox: the service moves a message by
// adding the target folder's label to its control data ("TRASH" for the trash). A batch runs
// as service jobs, one message at a time in the given order. Refusals, a move into the folder
// that holds the message among them, are reported by the gateway as they come, and the batch
// goes on with the next message; a failure to reach the service ends it.
class MessageMoves : public QObject
{
    Q_OBJECT
public:
    explicit MessageMoves(ServiceAccess& service, QObject* parent = nullptr) : QObject(parent), m_service(service) {}

    // One message of a batch, by its identity.
    struct Move
    {
        QString messageid;
        QString mailbox; // the mailbox's uid
    };
    // Moves the messages to labeln, first to last, each with one PATCH of its control data (the
    // answer is not read). False, with nothing started, while another batch runs.
    bool start(const QList<Move>& moves, const QString& labeln);
    // The moves of the given grid rows, the last row first, each in its row's own mailbox.
    static QList<Move> movesOf(const MessageGridModel& grid, const QList<int>& rows);
    // Stops the batch after what went through; finished() follows at once.
    void cancel();
    bool isRunning() const { return m_running; }

    // The ticked rows, top to bottom.
    static QList<int> tickedRows(const MessageGridModel& grid);
    // The move targets of one mailbox, in the tree's order.
    static QList<TFolder> targetsOf(const QList<TFolder>& folderlist, int mbox_idx);
    // The first move target of the mailbox shown under that name.
    static std::optional<TFolder> findTarget(const QList<TFolder>& folderlist, int mbox_idx, const QString& plname);

Q_SIGNALS:
    void progress(int done, int total);
    // The batch ended: failure says why it stopped early (empty when it went through or was
    // cancelled).
    void finished(const QString& failure);

private:
    void moveNext();
    void moved();
    void end(const QString& failure);

    ServiceAccess& m_service;
    QList<Move> m_moves;
    QString m_labeln;
    int m_next = 0;
    bool m_running = false;
    QPointer<ServiceJob> m_job;
};
