/*
 * Runs the tree of mailboxes and folders: it reads the counts, rebuilds the model and turns mouse
 * and keyboard events into opened folders and menu commands. A refresh starts a job per mailbox;
 * once the last has ended the model is rebuilt in one go, the view state is put back if asked, and
 * foldersRefreshed is emitted, which also completes a folder edit by selecting the folder or
 * opening the inbox. m_rebuilding keeps two rebuilds from overlapping, and a refresh asked for
 * meanwhile is queued. Folder commands carry mailbox identities and directory ids, because rows
 * and indexes can change between menu and command.
 */
#include "browser/ui/FolderTreePanel.h"

#include "browser/CommandGate.h"
#include "browser/FolderTreeModel.h"
#include "browser/MailboxCapacity.h"
#include "browser/MessageMoves.h"
#include "browser/ui/FolderTreeDelegate.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "ui/ImageList1.h"
#include "ui/MenuKeys.h"
#include "ui/TextInputDialog.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <climits>
#include <utility>

namespace {
// A saved tree state is a list of lines, each one of these prefixes followed by a node path.
// SaveTreeViewState writes them and RestoreTreeViewState tells the lines apart by them.
const QString SelectedPrefix = QStringLiteral("Selected=");
const QString ExpandedPrefix = QStringLiteral("Expanded=");

// Every node in display order: each root, then its children, depth first.
void forEachNode(const QAbstractItemModel& model, const QModelIndex& parent,
                 const std::function<void(const QModelIndex&)>& visit)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex node = model.index(row, 0, parent);
        visit(node);
        forEachNode(model, node, visit);
    }
}
} // namespace

FolderTreePanel::FolderTreePanel(ServiceAccess& service, QWidget* parent)
    : QWidget(parent), m_service(service), m_model(new FolderTreeModel(this)),
      m_edits(new FolderEdits(service, *m_model, this))
{
    TreeView1 = new QTreeView(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setAccessibleName(QStringLiteral("Foldery skrzynek"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView1->setIndentation(35);
    TreeView1->setIconSize(ImageList1::size());
    // A view does not own its delegate, so the delegate gets the view as its parent to be deleted
    // with it.
    TreeView1->setItemDelegate(new FolderTreeDelegate(TreeView1));
    TreeView1->setModel(m_model);
    // The selection stays as visible when the tree loses the focus.
    QPalette palette = TreeView1->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    TreeView1->setPalette(palette);
    // Qt delivers an item view's mouse, tooltip and mouse-driven menu events to its viewport, so
    // the view's own filter would miss them.
    TreeView1->viewport()->installEventFilter(this);
    // Keys and a keyboard's menu request (Menu key, Shift+F10) come to the view itself.
    TreeView1->installEventFilter(this);

    tl1_popupmenu = new QMenu(this);
    tl1_popupmenu->setObjectName(QStringLiteral("tl1_popupmenu"));
    tl1_popupmenu->setAccessibleName(QStringLiteral("Menu skrzynek"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TreeView1);

    connect(m_edits, &FolderEdits::finished, this, &FolderTreePanel::folderEditEnded);
    // The signal comes after the old view state has been restored, so the selection made for a
    // finished edit wins over the restored one.
    connect(this, &FolderTreePanel::foldersRefreshed, this, &FolderTreePanel::afterFolderEdit);
}

const QList<TFolder>& FolderTreePanel::folderlist() const
{
    return m_model->folderlist();
}

// Returns true when this call started the reading, false when it was queued behind one already
// running. folderEditEnded relies on the difference to know which foldersRefreshed shows its
// change.
bool FolderTreePanel::refresh_folders(bool keepstate)
{
    // Requests made during a run merge into a single further run, which keeps the view state only
    // if all of them asked for it: true followed by false gives false.
    if (m_rebuilding) {
        // The mailboxes may have changed since the running one asked: one more follows.
        m_keepStateAgain = m_refreshAgain ? m_keepStateAgain && keepstate : keepstate;
        m_refreshAgain = true;
        return false;
    }
    m_rebuilding = true;
    m_keepState = keepstate;
    for (int mbox_idx = 0; mbox_idx < mboxes.size(); ++mbox_idx) {
        // Jobs are filed under the mailbox's identity rather than its index, since the list of
        // mailboxes may change before the answers come.
        const QString uid = mailboxUid(mbox_idx);
        ServiceJob* job = m_service.startRequest(FolderTreeModel::countsUrl(m_service, mbox_idx), uid, this);
        m_countJobs.insert(uid, job);
        connect(job, &ServiceJob::finished, this, &FolderTreePanel::countsArrived);
    }
    // Without mailboxes no job would ever call back. The call is deferred so that foldersRefreshed
    // is emitted after this method has returned.
    if (m_countJobs.isEmpty())
        QTimer::singleShot(0, this, &FolderTreePanel::countsArrived);
    return true;
}

// Called at the end of every count job, and goes on only when none is left running; the last
// answer therefore triggers the one rebuild for all mailboxes. With no jobs at all it passes
// straight through.
void FolderTreePanel::countsArrived()
{
    for (const ServiceJob* job : std::as_const(m_countJobs)) {
        if (!job->isFinished())
            return;
    }
    // Emptied before the rebuild, so the next refresh starts with no jobs from this one.
    const QHash<QString, ServiceJob*> jobs = std::exchange(m_countJobs, {});
    // Runs on every way out, an exception included; otherwise m_rebuilding would stay set and
    // later refreshes would only queue. Until then the flag holds, so a refresh asked for by a
    // foldersRefreshed slot is queued and picked up at the end of this method.
    const auto cleanUp = qScopeGuard([&] {
        for (ServiceJob* job : jobs)
            job->deleteLater();
        m_rebuilding = false;
    });
    // The state as the user left it while the counts came.
    if (m_keepState)
        SaveTreeViewState(m_treestate);
    // The answers are told (busy dialog, memo line) as each mailbox is built, as when they were
    // asked for one by one.
    m_model->rebuild([this, &jobs](int mbox_idx) {
        const ServiceJob* job = jobs.value(mailboxUid(mbox_idx));
        // A mailbox added after the jobs were started has no answer here. One removed meanwhile is
        // simply not looked up, and its job is deleted by the guard.
        if (!job)
            throw AppError(QStringLiteral("Skrzynka dodana w trakcie odczytu; odśwież listę folderów."));
        JsonValue counts = m_service.reportAnswer(*job);
        if (countsObserver)
            countsObserver(mbox_idx, counts);
        return counts;
    });
    if (m_keepState)
        RestoreTreeViewState(m_treestate);
    // m_capacityScheduled covers a pending timer as well as a running job, so repeated refreshes
    // do not start a second chain of capacity queries.
    if (m_fetchCapacities && !m_capacityScheduled) {
        m_capacityScheduled = true;
        QTimer::singleShot(0, this, &FolderTreePanel::fetchNextCapacity);
    }
    Q_EMIT foldersRefreshed();
    // Deferred until this method has returned and the guard has cleared m_rebuilding; called
    // directly, it would just queue itself again.
    if (std::exchange(m_refreshAgain, false))
        QTimer::singleShot(0, this, [this] { refresh_folders(m_keepStateAgain); });
}

// Asks for the first mailbox without a cached text and is called again by that job's end, so the
// chain walks through the mailboxes and stops when all have an entry. It searches from the start
// each time, which keeps it right when mailboxes are added or removed in between.
void FolderTreePanel::fetchNextCapacity()
{
    m_capacityScheduled = false;
    for (int mbox_idx = 0; mbox_idx < mboxes.size(); ++mbox_idx) {
        const QString address = mboxes.at(mbox_idx).address;
        if (m_capacityTexts.contains(address))
            continue;
        if (gateBusy()) {
            // A command is running: try again later, never inside it.
            m_capacityScheduled = true;
            QTimer::singleShot(1000, this, &FolderTreePanel::fetchNextCapacity);
            return;
        }
        // One quiet job at a time; the next mailbox's after this one's answer.
        m_capacityScheduled = true;
        ServiceJob* job = startCapacityQuery(m_service, mailboxUid(mbox_idx), this);
        connect(job, &ServiceJob::finished, this, [this, job, address] {
            job->deleteLater();
            const std::optional<MailboxCapacity> capacity = capacityOf(*job);
            // A failed query stores an empty text. The entry still counts as present, so the
            // mailbox is not asked again, and the tooltip leaves the line out.
            m_capacityTexts.insert(address, capacity ? capacityText(*capacity) : QString());
            fetchNextCapacity();
        });
        return;
    }
}

// Rebuilds at once from counts the caller supplies, always keeping the view state. Returns false
// and does nothing while another rebuild runs. It emits no foldersRefreshed, so a pending
// m_afterEdit is left for the next full refresh.
bool FolderTreePanel::refreshCounts(const FolderTreeModel::FolderCounts& counts)
{
    if (m_rebuilding)
        return false;
    m_rebuilding = true;
    SaveTreeViewState(m_treestate);
    try {
        m_model->rebuild(counts);
    } catch (...) {
        // The flag and the view state are put back before the exception goes on to the caller, so
        // a failed rebuild does not block later ones.
        m_rebuilding = false;
        RestoreTreeViewState(m_treestate);
        throw;
    }
    m_rebuilding = false;
    RestoreTreeViewState(m_treestate);
    return true;
}

// Takes the mailbox's first child as its inbox and does what a double-click on it would do. A
// mailbox without folders is left alone.
void FolderTreePanel::openInbox(int mbox_idx)
{
    const QModelIndex root = m_model->index(mbox_idx, 0);
    const QModelIndex inbox = root.isValid() ? m_model->index(0, 0, root) : QModelIndex();
    const std::optional<TNodeData> folder = m_model->nodeData(inbox);
    if (!folder)
        return;
    TreeView1->expand(root);
    TreeView1->setCurrentIndex(inbox);
    // Remembers the open folder, so that folderEditEnded can tell whether a deleted folder was the
    // one open.
    m_openMailbox = mailboxUid(mbox_idx);
    m_openLabel = folder->labeln;
    Q_EMIT folderActivated(mbox_idx, *folder);
}

// Paths are stored instead of indexes because a rebuild invalidates the indexes. The scroll
// positions go to members, not into the list, so they belong to the latest save whichever list is
// passed.
void FolderTreePanel::SaveTreeViewState(QStringList& SavedState)
{
    SavedState.clear();
    m_treevscroll = TreeView1->verticalScrollBar()->value();
    m_treehscroll = TreeView1->horizontalScrollBar()->value();
    const QModelIndex selected = TreeView1->currentIndex();
    // A current node that is not selected is not saved, as restoring it would select it.
    if (selected.isValid() && TreeView1->selectionModel()->isSelected(selected))
        SavedState.append(SelectedPrefix + GetNodePath(selected));
    // Visits a parent before its children, so the restore expands from the top down.
    forEachNode(*m_model, QModelIndex(), [&](const QModelIndex& node) {
        if (TreeView1->isExpanded(node))
            SavedState.append(ExpandedPrefix + GetNodePath(node));
    });
}

// Puts back expansion, then selection, then scrolling. Lines whose node is no longer found, such
// as a deleted folder's, are skipped.
void FolderTreePanel::RestoreTreeViewState(const QStringList& SavedState)
{
    TreeView1->setUpdatesEnabled(false);
    for (const QString& line : SavedState) {
        if (line.startsWith(ExpandedPrefix)) {
            const QModelIndex node = FindNodeByPath(line.mid(ExpandedPrefix.size()));
            if (node.isValid())
                TreeView1->expand(node);
        }
    }
    // A second pass, although the selected line was saved first: the node is made current once the
    // expanded branches are open again.
    for (const QString& line : SavedState) {
        if (!line.startsWith(SelectedPrefix))
            continue;
        const QModelIndex node = FindNodeByPath(line.mid(SelectedPrefix.size()));
        if (node.isValid()) {
            TreeView1->setCurrentIndex(node);
            break;
        }
    }
    TreeView1->setUpdatesEnabled(true);
    // The scroll ranges follow the expanded nodes only once the view has laid them out.
    TreeView1->doItemsLayout();
    // Set last, because making a node current may scroll the view to it.
    TreeView1->horizontalScrollBar()->setValue(m_treehscroll);
    TreeView1->verticalScrollBar()->setValue(m_treevscroll);
}

QString FolderTreePanel::GetNodePath(const QModelIndex& Node) const
{
    return m_model->GetNodePath(Node);
}

QModelIndex FolderTreePanel::FindNodeByPath(const QString& NodePath) const
{
    return m_model->FindNodeByPath(NodePath);
}

// Opens the folder at a viewport position. The Return key comes here too, with the centre of the
// current node's rectangle. Mailbox nodes open nothing.
void FolderTreePanel::TreeView1DblClick(const QPoint& position)
{
    const QModelIndex node = TreeView1->indexAt(position);
    if (!node.isValid()) {
        plainMessageBox(QStringLiteral("No node clicked."), QStringLiteral("Skrytex"));
        return;
    }
    const std::optional<TNodeData> data = m_model->nodeData(node);
    if (FolderTreeModel::isMailboxNode(node) || !data)
        return;
    const int mbox_idx = FolderTreeModel::mailboxIndex(node);
    m_openMailbox = mailboxUid(mbox_idx);
    m_openLabel = data->labeln;
    Q_EMIT folderActivated(mbox_idx, *data);
}

// Without a gate no batch counts as running; the same holds for gateBusy().
bool FolderTreePanel::batchRunning() const
{
    return m_gate && m_gate->batchRunning();
}

bool FolderTreePanel::gateBusy() const
{
    return m_gate && m_gate->busy();
}

// Fills the popup menu for the node at a viewport position but does not show it; the callers do
// that. It stays empty when the node has no data, and they then show nothing.
void FolderTreePanel::TreeView1MouseDown(const QPoint& position)
{
    const QModelIndex node = TreeView1->indexAt(position);
    tl1_popupmenu->clear();
    const auto add = [this](const QString& caption, int tag, void (FolderTreePanel::*command)(int)) {
        QAction* item = tl1_popupmenu->addAction(caption);
        item->setData(tag);
        // Captures by value, since the item is triggered long after this method has returned.
        connect(item, &QAction::triggered, this, [this, tag, command] { (this->*command)(tag); });
    };
    if (!node.isValid()) {
        // Tag -1 stands for a mailbox yet to be made; other tags are indexes into mboxes.
        add(QStringLiteral("U&twórz nową skrzynkę"), -1, &FolderTreePanel::mboxedit);
        return;
    }
    const std::optional<TNodeData> data = m_model->nodeData(node);
    if (!data)
        return;
    const int mbox_idx = FolderTreeModel::mailboxIndex(node);
    if (FolderTreeModel::isMailboxNode(node)) {
        add(QStringLiteral("&Edytuj skrzynkę"), data->mboxidx, &FolderTreePanel::mboxedit);
        add(QStringLiteral("&Usuń skrzynkę"), data->mboxidx, &FolderTreePanel::mboxdelete);
        add(QStringLiteral("U&twórz nową skrzynkę"), -1, &FolderTreePanel::mboxedit);
        // A mailbox whose folders could not be read has none to compare a new name with.
        if (m_model->rowCount(node) == 0)
            return;
        tl1_popupmenu->addSeparator();
    }
    addFolderCommands(node, *data, mbox_idx);
}

// Adds the folder part of the menu. A new folder can be made from a mailbox or any of its folders;
// renaming and deleting are offered just for user folders that have a directory id.
void FolderTreePanel::addFolderCommands(const QModelIndex& node, const TNodeData& data, int mbox_idx)
{
    const QString mailbox = mailboxUid(mbox_idx);
    // Settles how the items look when the menu is built. A batch may start while it is open, so
    // the commands check again before they act.
    const bool free = folderCommandsFree();
    const auto add = [&](const QString& caption, const std::function<void()>& command) {
        QAction* item = tl1_popupmenu->addAction(caption);
        item->setData(mbox_idx);
        item->setEnabled(free);
        connect(item, &QAction::triggered, this, command);
    };
    add(QStringLiteral("&Nowy folder…"), [this, mailbox] { newFolder(mailbox); });
    if (FolderTreeModel::isMailboxNode(node) || !data.isUserFolder() || data.directoryId.isEmpty())
        return;
    const QString id = data.directoryId;
    add(QStringLiteral("&Zmień nazwę folderu…"), [this, mailbox, id] { renameFolder(mailbox, id); });
    add(QStringLiteral("U&suń folder…"), [this, mailbox, id] { deleteFolder(mailbox, id); });
}

bool FolderTreePanel::folderCommandsFree() const
{
    return !batchRunning() && !m_edits->isRunning();
}

// Asks until the name passes check, which returns an empty text for a good name and otherwise the
// problem to show. Returns the text as typed, untrimmed, or nothing when the user cancels.
std::optional<QString> FolderTreePanel::askFolderName(TextInputRequest request,
                                                      const std::function<QString(const QString&)>& check)
{
    request.accessibleName = QStringLiteral("Nazwa folderu");
    request.maxLength = FolderEdits::MaxNameLength;
    for (;;) {
        const std::optional<QString> typed = askText(this, request);
        if (!typed)
            return std::nullopt;
        const QString problem = check(*typed);
        if (problem.isEmpty())
            return typed;
        MojDBox(problem, QStringLiteral("Nazwa folderu"), mtWarning, {mbOK}, mbOK);
        // The next round starts from the rejected text, so the user can correct it instead of
        // typing it again.
        request.text = *typed;
    }
}

void FolderTreePanel::newFolder(const QString& mailbox)
{
    const int mbox_idx = indexOfMailbox(mailbox);
    if (!folderCommandsFree() || mbox_idx < 0)
        return;
    TextInputRequest request;
    request.title = QStringLiteral("Nowy folder");
    request.prompt = QStringLiteral("Nazwa nowego folderu w skrzynce „%1” (od 1 do %2 znaków):")
                         .arg(mboxes.at(mbox_idx).name)
                         .arg(FolderEdits::MaxNameLength);
    request.objectName = QStringLiteral("NowyFolder");
    // The taken names are fetched at every attempt, so folders that appear while the dialog is
    // open are taken into account.
    const std::optional<QString> name = askFolderName(request, [this, mailbox](const QString& typed) {
        return FolderEdits::nameProblem(typed, m_edits->takenNames(mailbox));
    });
    if (!name)
        return;
    // A text returned here means the request was turned down at once. Otherwise the result comes
    // later through FolderEdits::finished to folderEditEnded.
    if (const QString problem = m_edits->create(mailbox, *name); !problem.isEmpty())
        MojDBox(problem, QStringLiteral("Nowy folder"), mtWarning, {mbOK}, mbOK);
}

void FolderTreePanel::renameFolder(const QString& mailbox, const QString& directoryId)
{
    const std::optional<TNodeData> folder = m_edits->folder(mailbox, directoryId);
    if (!folderCommandsFree() || !folder)
        return;
    TextInputRequest request;
    request.title = QStringLiteral("Zmiana nazwy folderu");
    request.prompt = QStringLiteral("Nowa nazwa folderu „%1” (od 1 do %2 znaków):")
                         .arg(folder->plname)
                         .arg(FolderEdits::MaxNameLength);
    request.text = folder->plname;
    request.objectName = QStringLiteral("ZmianaNazwyFolderu");
    const QString current = folder->plname;
    // The unchanged name passes the check, so the dialog closes without a complaint, and the test
    // below then ends the command without a request.
    const std::optional<QString> name = askFolderName(request, [&](const QString& typed) {
        return typed.trimmed() == current ? QString()
                                          : FolderEdits::nameProblem(typed, m_edits->takenNames(mailbox, directoryId));
    });
    if (!name || name->trimmed() == current)
        return;
    if (const QString problem = m_edits->rename(mailbox, directoryId, *name); !problem.isEmpty())
        MojDBox(problem, QStringLiteral("Zmiana nazwy folderu"), mtWarning, {mbOK}, mbOK);
}

void FolderTreePanel::deleteFolder(const QString& mailbox, const QString& directoryId)
{
    const std::optional<TNodeData> folder = m_edits->folder(mailbox, directoryId);
    if (!folderCommandsFree() || !folder)
        return;
    const qint64 count = m_model->messageTotal(folderNode(mailbox, directoryId));
    // countText gets an int, so a larger count is capped: 3000000000 is passed as 2147483647. A
    // count of 0 or less gets the question for an empty folder.
    const QString question =
        count > 0 ? QStringLiteral("Folder „%1” zawiera %2. Usunąć go?\r\n"
                                   "Wiadomości wrócą do folderu Przychodzące (wysłane do folderu Wysłane).")
                        .arg(folder->plname, countText(int(qMin<qint64>(count, INT_MAX))))
                  : QStringLiteral("Usunąć pusty folder „%1”?").arg(folder->plname);
    if (MojDBox(question, QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes)
        return;
    if (const QString problem = m_edits->remove(mailbox, directoryId); !problem.isEmpty())
        MojDBox(problem, QStringLiteral("Usuwanie folderu"), mtWarning, {mbOK}, mbOK);
}

// Looks through the mailbox's direct children and returns an invalid index when none has this id.
QModelIndex FolderTreePanel::folderNode(const QString& mailbox, const QString& directoryId) const
{
    const QModelIndex root = m_model->index(indexOfMailbox(mailbox), 0);
    // The root must be valid, since the row count of an invalid index is that of the top level,
    // the mailboxes themselves.
    for (int row = 0; root.isValid() && row < m_model->rowCount(root); ++row) {
        const QModelIndex node = m_model->index(row, 0, root);
        const std::optional<TNodeData> data = m_model->nodeData(node);
        if (data && data->directoryId == directoryId)
            return node;
    }
    return QModelIndex();
}

// On success the tree is read again and the follow-up is left in m_afterEdit for afterFolderEdit.
// A refusal or failure is shown with its reason; a cancelled edit ends silently.
void FolderTreePanel::folderEditEnded(FolderEdits::Outcome outcome, const QString& text)
{
    const FolderEdits::Edit edit = m_edits->edit();
    const QString name = m_edits->name();
    switch (outcome) {
    case FolderEdits::Outcome::Done: {
        AfterEdit after;
        after.mailbox = m_edits->mailbox();
        if (edit != FolderEdits::Edit::Delete)
            after.select = name;
        // The inbox is opened only when the deleted folder is the one open, matched by mailbox and
        // label; otherwise the open folder stays.
        after.openInbox =
            edit == FolderEdits::Edit::Delete && m_openMailbox == after.mailbox && m_openLabel == m_edits->label();
        // A rebuild already running asked before the change: the one queued after it shows it.
        after.skip = refresh_folders(true) ? 0 : 1;
        m_afterEdit = after;
        return;
    }
    case FolderEdits::Outcome::Refused:
    case FolderEdits::Outcome::Failed: {
        const QString what = edit == FolderEdits::Edit::Create ? QStringLiteral("Nie utworzono folderu „%1”.")
                             : edit == FolderEdits::Edit::Rename
                                 ? QStringLiteral("Nie zmieniono nazwy folderu na „%1”.")
                                 : QStringLiteral("Nie usunięto folderu „%1”.");
        const bool refused = outcome == FolderEdits::Outcome::Refused;
        MojDBox(what.arg(name) + QStringLiteral("\r\n") + text,
                refused ? QStringLiteral("Odmowa usługi") : QStringLiteral("Błąd"), refused ? mtWarning : mtError,
                {mbOK}, mbOK);
        return;
    }
    case FolderEdits::Outcome::Cancelled:
        return;
    }
}

// Runs at every foldersRefreshed and does nothing unless an edit is waiting.
void FolderTreePanel::afterFolderEdit()
{
    if (!m_afterEdit)
        return;
    if (m_afterEdit->skip > 0) {
        --m_afterEdit->skip;
        return;
    }
    // Cleared before acting, so the follow-up happens once and later refreshes leave the user's
    // selection alone.
    const AfterEdit after = *std::exchange(m_afterEdit, std::nullopt);
    const int mbox_idx = indexOfMailbox(after.mailbox);
    if (mbox_idx < 0)
        return;
    if (after.openInbox) {
        openInbox(mbox_idx);
        return;
    }
    const QModelIndex root = m_model->index(mbox_idx, 0);
    // The name to select is empty after a deletion, and the loop is then passed over. Only user
    // folders are compared, so another kind of folder with the same name is not picked. Without a
    // match the restored selection stays.
    for (int row = 0; !after.select.isEmpty() && row < m_model->rowCount(root); ++row) {
        const QModelIndex node = m_model->index(row, 0, root);
        const std::optional<TNodeData> data = m_model->nodeData(node);
        if (data && data->isUserFolder() && data->plname == after.select) {
            TreeView1->expand(root);
            TreeView1->setCurrentIndex(node);
            return;
        }
    }
}

// The editor is optional. The refresh follows whatever the editor did, and does not restore
// expansion, selection or scrolling.
void FolderTreePanel::mboxedit(int tag)
{
    if (batchRunning())
        return;
    if (mailboxEditor)
        mailboxEditor(tag);
    refresh_folders(false);
}

void FolderTreePanel::mboxdelete(int tag)
{
    if (batchRunning() || tag < 0 || tag >= mboxes.size())
        return;
    // The mailbox goes with its registered private key, which nothing can bring back: the
    // question the mailbox list asks is asked here too.
    const QString question =
        QStringLiteral("Czy na pewno chcesz usunąć skrzynkę \"") + mboxes.at(tag).name + QStringLiteral("\"?");
    if (MojDBox(question, QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes)
        return;
    removembox(tag);
    savemboxes();
    // The index is the one the mailbox had before its removal, so a receiver must not use it to
    // look that mailbox up in mboxes.
    Q_EMIT mailboxRemoved(tag);
    refresh_folders(false);
}

void FolderTreePanel::popupForCurrentNode()
{
    const QModelIndex current = TreeView1->currentIndex();
    const QRect rect = current.isValid() ? TreeView1->visualRect(current) : QRect();
    // The point (-1, -1) lies on no node, so without a visible current node the menu offers just a
    // new mailbox, and it opens at the viewport's top left corner.
    TreeView1MouseDown(rect.isValid() ? rect.center() : QPoint(-1, -1));
    if (!tl1_popupmenu->isEmpty())
        tl1_popupmenu->popup(TreeView1->viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint()));
}

// Builds up to three lines: the node's text, the capacity if known, and the node's own tooltip
// text if it has one. Folder nodes get an empty text, which shows no tip.
QString FolderTreePanel::mailboxToolTip(const QModelIndex& node) const
{
    if (!FolderTreeModel::isMailboxNode(node))
        return QString();
    const int mbox_idx = FolderTreeModel::mailboxIndex(node);
    if (mbox_idx < 0 || mbox_idx >= mboxes.size())
        return QString();
    const QString address = mboxes.at(mbox_idx).address;
    const QString capacity = m_capacityTexts.value(address);
    QString tip = node.data(Qt::DisplayRole).toString();
    if (!capacity.isEmpty())
        tip += QLatin1Char('\n') + capacity;
    const QString failure = node.data(Qt::ToolTipRole).toString();
    if (!failure.isEmpty())
        tip += QLatin1Char('\n') + failure;
    return tip;
}

bool FolderTreePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TreeView1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier, which is masked out so that it works
        // like Return; with Ctrl, Shift or Alt the key goes on to the view.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Return opens the current folder, as a double-click does.
            const QModelIndex current = TreeView1->currentIndex();
            if (current.isValid())
                TreeView1DblClick(TreeView1->visualRect(current).center());
            // Consumed even without a current node, so the view's own handling of Return never
            // runs as well.
            return true;
        }
        if (isMenuKey(*key)) {
            popupForCurrentNode();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == TreeView1 && event->type() == QEvent::ContextMenu) {
        popupForCurrentNode();
        return true;
    }
    if (watched != TreeView1->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The event still goes on to the view, which can expand or collapse the node as usual.
        if (mouse->button() == Qt::LeftButton)
            TreeView1DblClick(mouse->position().toPoint());
    } else if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = mailboxToolTip(TreeView1->indexAt(help->pos()));
        // Hides a tip left over from a mailbox node. The event is consumed either way, so the view
        // does not show its own tip from the model.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, TreeView1->viewport());
        return true;
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The press just fills the menu, and the context menu event that follows shows it. The
        // press is passed on, so the view handles it as well.
        if (mouse->button() == Qt::RightButton)
            TreeView1MouseDown(mouse->position().toPoint());
    } else if (event->type() == QEvent::ContextMenu) {
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        // From the keyboard the menu is about the node the user is on.
        if (menu->reason() != QContextMenuEvent::Mouse) {
            const QModelIndex current = TreeView1->currentIndex();
            TreeView1MouseDown(current.isValid() ? TreeView1->visualRect(current).center() : QPoint(-1, -1));
        }
        if (!tl1_popupmenu->isEmpty())
            tl1_popupmenu->popup(menu->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
