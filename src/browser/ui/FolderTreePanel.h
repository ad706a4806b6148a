#pragma once

#include "browser/FolderTree.h"

#include <QStringList>
#include <QWidget>

class FolderTreeModel;
class QTreeView;
class ServiceAccess;

// The folder tree TreeView1 over a FolderTreeModel: rebuilds it on demand, keeping which
// nodes were expanded and which was selected when asked to, and opens a folder on a
// double-click (folderActivated).
class FolderTreePanel : public QWidget
{
    Q_OBJECT
public:
    explicit FolderTreePanel(ServiceAccess& service, QWidget* parent = nullptr);

    QTreeView* TreeView1 = nullptr;
    FolderTreeModel& model() { return *m_model; }
    const QList<TFolder>& folderlist() const;

    // Rebuilds the tree and folderlist from the service; with keepstate the expanded nodes,
    // the selected one and the scroll positions come back. A folder entry the tree cannot
    // read ends the rebuild with its error, keeping the nodes built so far and no state.
    // Returns false, changing nothing, when a rebuild is running already.
    bool refresh_folders(bool keepstate);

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

    const QStringList& treestate() const { return m_treestate; }
    int treevscroll() const { return m_treevscroll; }
    int treehscroll() const { return m_treehscroll; }

Q_SIGNALS:
    // A folder node was double-clicked: mbox_idx is its mailbox's position among the roots.
    void folderActivated(int mbox_idx, const TNodeData& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ServiceAccess& m_service;
    FolderTreeModel* m_model;
    QStringList m_treestate;
    int m_treevscroll = 0;
    int m_treehscroll = 0;
    bool m_rebuilding = false;
};
