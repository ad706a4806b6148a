#include "browser/ui/FolderTreePanel.h"

#include "browser/FolderTreeModel.h"
#include "browser/ui/FolderTreeDelegate.h"
#include "store/Dialogs.h"
#include "ui/ImageList1.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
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
    : QWidget(parent), m_service(service), m_model(new FolderTreeModel(this))
{
    TreeView1 = new QTreeView(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setAccessibleName(QStringLiteral("Foldery skrzynek"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView1->setIndentation(35);
    TreeView1->setIconSize(ImageList1::size());
    TreeView1->setItemDelegate(new FolderTreeDelegate(TreeView1));
    TreeView1->setModel(m_model);
    // The selection stays as visible when the tree loses the focus.
    QPalette palette = TreeView1->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    TreeView1->setPalette(palette);
    TreeView1->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TreeView1);
}

const QList<TFolder>& FolderTreePanel::folderlist() const
{
    return m_model->folderlist();
}

bool FolderTreePanel::refresh_folders(bool keepstate)
{
    if (m_rebuilding)
        return false;
    m_rebuilding = true;
    try {
        if (keepstate)
            SaveTreeViewState(m_treestate);
        m_model->rebuild(m_service);
    } catch (...) {
        m_rebuilding = false;
        throw;
    }
    m_rebuilding = false;
    if (keepstate)
        RestoreTreeViewState(m_treestate);
    return true;
}

void FolderTreePanel::SaveTreeViewState(QStringList& SavedState)
{
    SavedState.clear();
    m_treevscroll = TreeView1->verticalScrollBar()->value();
    m_treehscroll = TreeView1->horizontalScrollBar()->value();
    const QModelIndex selected = TreeView1->currentIndex();
    if (selected.isValid() && TreeView1->selectionModel()->isSelected(selected))
        SavedState.append(SelectedPrefix + GetNodePath(selected));
    forEachNode(*m_model, QModelIndex(), [&](const QModelIndex& node) {
        if (TreeView1->isExpanded(node))
            SavedState.append(ExpandedPrefix + GetNodePath(node));
    });
}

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
    Q_EMIT folderActivated(FolderTreeModel::mailboxIndex(node), *data);
}

bool FolderTreePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            TreeView1DblClick(mouse->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}
