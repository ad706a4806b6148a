#pragma once

#include "browser/FolderTree.h"

#include <QList>
#include <QString>

#include <optional>

class MessageGridModel;
class ServiceAccess;

// The body of a move: [{"op":"add","path":"labels","value":[labeln]}], written compactly
// with every character above 127 as a \u escape.
QString moveBody(const QString& labeln);
// How many messages a question is about: "1 wiadomość", or the number and " wiadomości".
QString countText(int count);

// Moving messages between the folders of their mailbox: the service moves a message by
// adding the target folder's label to its control data ("TRASH" for the trash). Refusals,
// a move into the folder that holds the message among them, are reported by the gateway
// as they come, and a batch goes on with the next message.
class MessageMoves
{
public:
    explicit MessageMoves(ServiceAccess& service) : m_service(service) {}

    // One PATCH of the message's control data; the answer is not read.
    void movetofolder(const QString& messageid, const QString& labeln, int mbox_idx);
    // Moves the messages of the given grid rows to labeln, the last row first. Each row's
    // own mailbox is used unless mbox_idx names one.
    void moveRows(const MessageGridModel& grid, const QList<int>& rows, const QString& labeln, int mbox_idx = -1);

    // The ticked rows, top to bottom.
    static QList<int> tickedRows(const MessageGridModel& grid);
    // The move targets of one mailbox, in the tree's order.
    static QList<TFolder> targetsOf(const QList<TFolder>& folderlist, int mbox_idx);
    // The first move target of the mailbox shown under that name.
    static std::optional<TFolder> findTarget(const QList<TFolder>& folderlist, int mbox_idx, const QString& plname);

private:
    ServiceAccess& m_service;
};
