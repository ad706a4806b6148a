#pragma once

#include "browser/FolderTree.h"
#include "service/JsonLookup.h"

#include <QAbstractItemModel>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ServiceAccess;

// The folder tree: one root per mailbox, in mailbox order (a root's row is its mailbox index),
// under it the five fixed folders at rows 0 to 4 (inbox, sent, drafts, outbox, trash) and the
// user's folders after them, each captioned with its unread and total counts. Also the list
// of move targets (folderlist) that each rebuild collects.
//
// Roles: Qt::DisplayRole the caption; BrowserRoles::BoldRole, ImageIndexRole, NodeDataRole,
// MailboxIndexRole.
class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // A mailbox's "/numberMessages" answer: a folder list, or any other value when the service
    // could not give one (the gateway has told the user why).
    using FolderCounts = std::function<JsonValue(int mbox_idx)>;

    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The Polish names the tree shows for the five fixed folders, in their rows' order.
    static QStringList fixedFolderNames();
    // The address of a mailbox's folders with their counts ("/numberMessages").
    static QString countsUrl(const ServiceAccess& service, int mbox_idx);
    // The service part of refresh_folders, once the answers are there: each configured
    // mailbox's folders, in mailbox order, replace the tree and folderlist in one reset. A
    // mailbox whose answer could not be had (an error raised by folderCounts) or read (a folder
    // entry that lacks one of its five members, or holds one of another type) gets a root
    // "[BŁĄD] " + its name without folders, the reason as the root's tooltip; the mailboxes
    // after it are built as usual.
    void rebuild(const FolderCounts& folderCounts);

    const QList<TFolder>& folderlist() const { return m_folderlist; }

    // A node's path: the captions from its root down to it, without their counts, joined by
    // "\". Counts change, paths do not.
    QString GetNodePath(const QModelIndex& node) const;
    // The node of a path, or an invalid index when none has it.
    QModelIndex FindNodeByPath(const QString& NodePath) const;
    // A caption without its counts: every " (...)" removed.
    static QString cleanedText(const QString& caption);

    std::optional<TNodeData> nodeData(const QModelIndex& node) const;
    // The messages a node holds as its caption counts them (a mailbox: all its folders'); 0
    // for an invalid node.
    qint64 messageTotal(const QModelIndex& node) const;
    // The folders of the mailbox at that root, in the tree's order; none for a mailbox whose
    // folders could not be read, or a position with no root.
    QList<TNodeData> foldersOf(int mbox_idx) const;
    // The position among the roots of the node's root: its mailbox index.
    static int mailboxIndex(const QModelIndex& node);
    static bool isMailboxNode(const QModelIndex& node) { return node.isValid() && !node.parent().isValid(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    struct Node;

private:
    const Node* node(const QModelIndex& index) const;
    const std::vector<std::unique_ptr<Node>>& children(const QModelIndex& parent) const;

    std::vector<std::unique_ptr<Node>> m_roots;
    QList<TFolder> m_folderlist;
};
