#pragma once

#include "browser/FolderEdits.h"
#include "browser/FolderTree.h"
#include "browser/FolderTreeModel.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class CommandGate;
class FolderTreeModel;
class QMenu;
class QTreeView;
class ServiceAccess;
class ServiceJob;
struct TextInputRequest;

// The folder tree TreeView1 over a FolderTreeModel: rebuilds it on demand, keeping which
// nodes were expanded and which was selected when asked to, and opens a folder on a
// double-click (folderActivated). Its menu tl1_popupmenu, made anew at each right-click,
// edits, removes or creates mailboxes, and creates, renames or deletes the user's folders.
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
    // skrzynkę", then (when its folders were read) "Nowy folder…"; empty space only "Utwórz nową
    // skrzynkę"; a fixed folder "Nowy folder…"; a folder of the user's also "Zmień nazwę
    // folderu…" and "Usuń folder…". Each item's data is its mailbox index (-1: a new mailbox).
    // The folder items are off while a batch or a change of folders runs.
    void TreeView1MouseDown(const QPoint& position);
    // Edits mailbox tag (-1: creates one), then rebuilds the tree without its state.
    void mboxedit(int tag);
    // Removes mailbox tag with its key once the user has confirmed, then rebuilds the tree
    // without its state.
    void mboxdelete(int tag);

    // The folder commands for the mailbox with that identity. A new or renamed folder's name is
    // asked for (askText) and asked again, with the reason, until the mailbox can take it or
    // the user cancels; deleting asks first, naming the letters the folder holds. The change
    // runs as a service job (folderEdits()); when it is done the tree is rebuilt with its
    // state, the new or renamed folder selected, and when the deleted folder was the one last
    // opened from the tree, the mailbox's inbox is opened in its place. A refusal or failure
    // is shown with the service's reasons.
    void newFolder(const QString& mailbox);
    void renameFolder(const QString& mailbox, const QString& directoryId);
    void deleteFolder(const QString& mailbox, const QString& directoryId);
    FolderEdits& folderEdits() { return *m_edits; }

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
    // The grid shows something else than a folder of the tree (a search): deleting the folder
    // opened last no longer opens its mailbox's inbox in its place.
    void forgetOpenFolder()
    {
        m_openMailbox.clear();
        m_openLabel.clear();
    }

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
    // Whether a folder command may start: no batch, no change of folders under way.
    bool folderCommandsFree() const;
    void addFolderCommands(const QModelIndex& node, const TNodeData& data, int mbox_idx);
    // Asks for a folder name until check finds nothing wrong with it; nothing when cancelled.
    std::optional<QString> askFolderName(TextInputRequest request, const std::function<QString(const QString&)>& check);
    // The tree's node of a folder; invalid when the tree has none.
    QModelIndex folderNode(const QString& mailbox, const QString& directoryId) const;
    void folderEditEnded(FolderEdits::Outcome outcome, const QString& text);
    // After the rebuild a finished change of folders started: selects the folder it made or
    // renamed, or opens the inbox in place of the folder it deleted.
    void afterFolderEdit();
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
    FolderEdits* m_edits;
    // The folder last opened from the tree: its mailbox's identity and its label.
    QString m_openMailbox;
    QString m_openLabel;
    // What a finished change of folders leaves for the rebuild it started: rebuilds to let
    // pass first (one that was already running), the mailbox, the folder to select by name,
    // whether to open the inbox.
    struct AfterEdit
    {
        int skip = 0;
        QString mailbox;
        QString select;
        bool openInbox = false;
    };
    std::optional<AfterEdit> m_afterEdit;
};
