#pragma once

#include "browser/FolderTree.h"
#include "browser/FolderTreeModel.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

class CommandGate;
class FolderTreeModel;
class QMenu;
class QTreeView;
class ServiceAccess;
class ServiceJob;

// The folder tree TreeView1 over a FolderTreeModel: rebuilds it on demand, keeping which
// nodes were expanded and which was selected when asked to, and opens a folder on a
// double-click (folderActivated). Its menu tl1_popupmenu, made anew at each right-click,
// edits, removes or creates mailboxes.
class FolderTreePanel : public QWidget
{
    Q_OBJECT
public:
    explicit FolderTreePanel(ServiceAccess& service, QWidget* parent = nullptr);

    QTreeView* TreeView1 = nullptr;
    FolderTreeModel& model() { return *m_model; }
    const QList<TFolder>& folderlist() const;

    QMenu* tl1_popupmenu = nullptr;
    // Opens the mailbox editor modally for mboxes[indexno], or for a new mailbox (-1). Set by
    // the panel's owner; without it the menu's editing does nothing.
    std::function<void(int indexno)> mailboxEditor;
    // The gate of the window's commands; the menu's commands are refused while it is held.
    void setCommandGate(CommandGate* gate) { m_gate = gate; }

    // A right-button press at a point of the tree's viewport: tl1_popupmenu is made for the
    // node there. A mailbox node gets "Edytuj skrzynkę", "Usuń skrzynkę" and "Utwórz nową
    // skrzynkę"; empty space only the last; a folder node nothing (the menu does not open).
    // Each item's data is its mailbox index (-1: a new mailbox).
    void TreeView1MouseDown(const QPoint& position);
    // Edits mailbox tag (-1: creates one), then rebuilds the tree without its state.
    void mboxedit(int tag);
    // Removes mailbox tag with its key once the user has confirmed, then rebuilds the tree
    // without its state.
    void mboxdelete(int tag);

    // Rebuilds the tree and folderlist from the service: every mailbox's counts are asked for
    // at once as service jobs, and the tree is rebuilt in one reset when all have answered
    // (foldersRefreshed follows); with keepstate the expanded nodes, the selected one and the
    // scroll positions come back. A mailbox whose answer fails shows the failure on its root.
    // Asked for while a rebuild runs, the rebuild runs again once more after it (false).
    bool refresh_folders(bool keepstate);
    bool isRefreshing() const { return m_rebuilding; }
    // The tree rebuilt from counts fetched elsewhere (the background checks), expansion,
    // selection and scroll positions kept; false while a rebuild runs.
    bool refreshCounts(const FolderTreeModel::FolderCounts& counts);
    // Selects the inbox of a mailbox, its mailbox expanded, and opens it as a double-click
    // would; nothing when the tree has no such mailbox.
    void openInbox(int mbox_idx);

    // "Selected=" + path of the selected node, then "Expanded=" + path of every expanded
    // node in display order; the scroll positions go to treevscroll and treehscroll.
    void SaveTreeViewState(QStringList& SavedState);
    // Expands the nodes of the "Expanded=" lines and selects the first node found of the
    // "Selected=" lines; lines whose path matches no node are skipped.
    void RestoreTreeViewState(const QStringList& SavedState);
    QString GetNodePath(const QModelIndex& Node) const;
    QModelIndex FindNodeByPath(const QString& NodePath) const;

    // A double-click at a point of the tree's viewport: opens the folder there. Outside any
    // node the user is told "No node clicked.".
    void TreeView1DblClick(const QPoint& position);

    // The tooltip of a node: a mailbox's name with its capacity once known; empty for a folder
    // node. A hover never asks the service: the capacities are fetched quietly, one mailbox
    // at a time, after the tree is built, once per run (a failure is kept as unknown and shows
    // nothing).
    QString mailboxToolTip(const QModelIndex& node) const;
    // Told each mailbox's folder counts as a build reads them (the background checks take the
    // first ones as what they compare with).
    std::function<void(int mbox_idx, const JsonValue& counts)> countsObserver;
    // Whether a built tree brings the capacities (the main window turns it on; off by default,
    // so a panel on its own asks the service for nothing but the counts).
    void setCapacityFetching(bool on) { m_fetchCapacities = on; }

    const QStringList& treestate() const { return m_treestate; }
    int treevscroll() const { return m_treevscroll; }
    int treehscroll() const { return m_treehscroll; }

Q_SIGNALS:
    // A folder node was double-clicked: mbox_idx is its mailbox's position among the roots.
    void folderActivated(int mbox_idx, const TNodeData& folder);
    // A mailbox was removed: positions after it moved up by one.
    void mailboxRemoved(int mbox_idx);
    // A rebuild that refresh_folders started has ended.
    void foldersRefreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool gateBusy() const;
    bool batchRunning() const;
    // The tree's menu for the current node, under it (the Menu key, Shift+F10).
    void popupForCurrentNode();
    // Fetches the capacity of the next mailbox that has none yet, then schedules the next.
    void fetchNextCapacity();
    // All counts of the running refresh have come: the tree is rebuilt from them.
    void countsArrived();

    ServiceAccess& m_service;
    CommandGate* m_gate = nullptr;
    FolderTreeModel* m_model;
    QStringList m_treestate;
    int m_treevscroll = 0;
    int m_treehscroll = 0;
    bool m_rebuilding = false;
    // The running refresh: its count jobs by mailbox identity, and what was asked meanwhile.
    QHash<QString, ServiceJob*> m_countJobs;
    bool m_keepState = false;
    bool m_refreshAgain = false;
    bool m_keepStateAgain = false;
    QHash<QString, QString> m_capacityTexts; // by mailbox address; empty text: unknown
    bool m_capacityScheduled = false;
    bool m_fetchCapacities = false;
};
