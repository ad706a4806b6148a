#include "browser/ui/MessageGridView.h"

#include "browser/MessageList.h"
#include "browser/ui/FolderLoadProgress.h"
#include "browser/ui/MessageGridDelegate.h"
#include "browser/ui/MessageGridHeader.h"
#include "browser/ui/MessageStatusColumn.h"

#include <QTableView>
#include <QVBoxLayout>

namespace {

using M = MessageGridModel;

constexpr int RowHeight = 24;
constexpr int StatusWidth = 30;
constexpr int TickWidth = 50;

// Width of each shown column; 0 hides it. Column 0 is shown as the fixed status column.
int columnWidth(int col)
{
    switch (col) {
    case M::ColTick:
        return TickWidth;
    case M::ColMailbox:
        return 120;
    case M::ColSender:
    case M::ColSubject:
        return 300;
    case M::ColArrival:
    case M::ColDelivery:
        return 160;
    default:
        return 0;
    }
}

} // namespace

MessageGridView::MessageGridView(MessageList& list, QWidget* parent)
    : QWidget(parent), m_list(list), m_progress(new FolderLoadProgress(list, this))
{
    sg1 = new QTableView(this);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setAccessibleName(QStringLiteral("Lista wiadomości"));
    sg1->setHorizontalHeader(new MessageGridHeader(sg1));
    sg1->setVerticalHeader(new MessageStatusColumn(sg1));
    sg1->setItemDelegate(new MessageGridDelegate(sg1));
    sg1->setModel(&list.grid());
    sg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setShowGrid(true);
    sg1->setCornerButtonEnabled(false);
    sg1->setWordWrap(false);
    sg1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sg1);

    connect(sg1->horizontalHeader(), &QHeaderView::sectionClicked, &list, &MessageList::sg1FixedCellClick);
    connect(sg1->horizontalHeader(), &QHeaderView::sectionResized, this, &MessageGridView::sg1ColWidthsChanged);
    connect(sg1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (m_syncing)
            return;
        const int row = current.isValid() ? current.row() : -1;
        m_list.setCurrentRow(row);
        if (row >= 0)
            Q_EMIT rowSelected(row);
    });
    connect(sg1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            Q_EMIT rowActivated(index.row());
    });
    connect(&list, &MessageList::currentRowChanged, this, &MessageGridView::selectRow);
    definemaingrid();
}

void MessageGridView::definemaingrid()
{
    m_list.grid().cleanmaingrid();
    QHeaderView* header = sg1->horizontalHeader();
    QFont font = header->font();
    font.setFamilies({QStringLiteral("Segoe UI")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(11);
    font.setBold(true);
    header->setFont(font);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    m_fixingWidths = true;
    for (int col = 0; col < M::ColumnCount; ++col) {
        const int width = columnWidth(col);
        sg1->setColumnHidden(col, width == 0);
        if (width > 0)
            sg1->setColumnWidth(col, width);
    }
    m_fixingWidths = false;
    QHeaderView* status = sg1->verticalHeader();
    status->setMinimumSectionSize(RowHeight);
    status->setDefaultSectionSize(RowHeight);
    status->setFixedWidth(StatusWidth);
}

void MessageGridView::sg1ColWidthsChanged()
{
    if (m_fixingWidths)
        return;
    m_fixingWidths = true;
    sg1->setColumnHidden(M::ColId, true);
    if (sg1->columnWidth(M::ColTick) != TickWidth)
        sg1->setColumnWidth(M::ColTick, TickWidth);
    m_fixingWidths = false;
}

void MessageGridView::selectRow(int row)
{
    m_syncing = true;
    if (row >= 0 && row < m_list.grid().rowCount()) {
        const QModelIndex index = m_list.grid().index(row, M::ColMailbox);
        sg1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        sg1->scrollTo(index);
    } else {
        sg1->selectionModel()->clearSelection();
        sg1->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_syncing = false;
}
