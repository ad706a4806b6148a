/*
 * Shows the message list as a table with a filter box above and progress widgets below, and turns
 * mouse and keyboard input into signals and calls on the list. The current row lives in both the
 * list and the table's selection: a user's move goes from the table to the list, and the list's
 * own move comes back through selectRow, with m_syncing stopping the echo. Mouse and key events
 * pass through eventFilter before the table handles them, which is how ticks, column sizing and
 * row activation are told apart.
 */
#include "browser/ui/MessageGridView.h"

#include "browser/MessageList.h"
#include "browser/ui/FolderLoadProgress.h"
#include "browser/ui/MessageGridDelegate.h"
#include "browser/ui/MessageGridHeader.h"
#include "browser/ui/MessageStatusColumn.h"
#include "browser/ui/WorkProgress.h"
#include "ui/MenuKeys.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyle>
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
    case M::ColDeemed:
        return 170;
    default:
        return 0;
    }
}

} // namespace

MessageGridView::MessageGridView(MessageList& list, QWidget* parent)
    : QWidget(parent), m_list(list), m_progress(new FolderLoadProgress(list, this)), m_work(new WorkProgress(this))
{
    sg1 = new QTableView(this);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setAccessibleName(QStringLiteral("Lista wiadomości"));
    sg1->setHorizontalHeader(new MessageGridHeader(sg1));
    sg1->setVerticalHeader(new MessageStatusColumn(sg1));
    sg1->setItemDelegate(new MessageGridDelegate(sg1));
    // Setting the model creates the selection model connected to below; setting another model
    // later would replace it and lose that connection.
    sg1->setModel(&list.grid());
    sg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setShowGrid(true);
    sg1->setCornerButtonEnabled(false);
    sg1->setWordWrap(false);
    sg1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("filterEdit"));
    filterEdit->setAccessibleName(QStringLiteral("Filtr listy wiadomości"));
    filterEdit->setPlaceholderText(QStringLiteral("Filtruj: nadawca, temat, data (Ctrl+F)"));
    filterEdit->setClearButtonEnabled(true);
    connect(filterEdit, &QLineEdit::textChanged, this, &MessageGridView::filterChanged);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        filterEdit->setFocus(Qt::ShortcutFocusReason);
        filterEdit->selectAll();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(filterEdit);
    layout->addWidget(sg1);
    layout->addWidget(m_progress);
    layout->addWidget(m_work);

    connect(sg1->horizontalHeader(), &QHeaderView::sectionClicked, &list, &MessageList::sg1FixedCellClick);
    connect(sg1->horizontalHeader(), &QHeaderView::sectionResized, this, &MessageGridView::sg1ColWidthsChanged);
    connect(sg1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // selectRow is mirroring a move the list has already made; passing it back would set the
        // row again and announce it as the user's choice.
        if (m_syncing)
            return;
        const int row = current.isValid() ? current.row() : -1;
        m_list.setCurrentRow(row);
        if (row >= 0)
            Q_EMIT rowSelected(row);
    });
    connect(sg1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // Receiving is a legal act: a double-click meant for a tick box or a column's border
        // receives nothing.
        const bool taken = std::exchange(m_doubleClickTaken, false);
        if (index.isValid() && !taken && index.column() != M::ColTick)
            Q_EMIT rowActivated(index.row());
    });
    connect(&list, &MessageList::currentRowChanged, this, &MessageGridView::selectRow);
    // Qt sizes a column to its contents on a double-click on the header's border; the rule
    // here follows it and decides the width.
    connect(sg1->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this, [this](int col) {
        if (col != M::ColTick)
            autoSizeColumn(col);
    });
    sg1->setContextMenuPolicy(Qt::DefaultContextMenu);
    sg1->viewport()->installEventFilter(this);
    // Keys and a keyboard's menu request come to the view itself, not its viewport.
    sg1->installEventFilter(this);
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
    // Each width set below makes the header emit sectionResized; the flag keeps
    // sg1ColWidthsChanged from acting on these.
    m_fixingWidths = true;
    for (int col = 0; col < M::ColumnCount; ++col) {
        const int width = columnWidth(col);
        sg1->setColumnHidden(col, width == 0);
        if (width > 0)
            sg1->setColumnWidth(col, width);
    }
    m_fixingWidths = false;
    // The deemed delivery comes after the sixteen numbered columns and is shown beside the
    // delivery date.
    header->moveSection(header->visualIndex(M::ColDeemed), header->visualIndex(M::ColDelivery) + 1);
    // The status column is the table's vertical header, so the row height and that column's width
    // are both set on it.
    QHeaderView* status = sg1->verticalHeader();
    status->setMinimumSectionSize(RowHeight);
    status->setDefaultSectionSize(RowHeight);
    status->setFixedWidth(StatusWidth);
}

// Undoes what the user may not change: a tick column dragged to 80 goes straight back to 50.
// Setting it emits sectionResized again, and m_fixingWidths makes that nested call return at once.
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

void MessageGridView::filterChanged(const QString& typed)
{
    // Message ids are compared rather than row numbers, because filtering can put a different
    // message on the same row, or the same message on another one. selectRow announces nothing, so
    // rowSelected has to be emitted here.
    const QString before = m_list.currentRow() >= 0 ? m_list.grid().messageId(m_list.currentRow()) : QString();
    m_list.setFilter(typed);
    const int row = m_list.currentRow();
    // Typing hid the message on show: the pane follows the row the list moved to.
    if (row >= 0 && m_list.grid().messageId(row) != before)
        Q_EMIT rowSelected(row);
}

void MessageGridView::selectRow(int row)
{
    m_syncing = true;
    if (row >= 0 && row < m_list.grid().rowCount()) {
        const QModelIndex index = m_list.grid().index(row, M::ColMailbox);
        // The Rows flag selects the whole row although the index names a single cell.
        sg1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        sg1->scrollTo(index);
    } else {
        // Clearing the selection leaves the current index in place, so that is reset separately;
        // NoUpdate keeps the second call from touching the selection.
        sg1->selectionModel()->clearSelection();
        sg1->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_syncing = false;
}

bool MessageGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sg1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric pad carries the keypad modifier, which would otherwise fail the
        // test for no modifiers.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Space is swallowed even when the row has no tick to change, so the table never acts on
        // it.
        if (key->key() == Qt::Key_Space && mods == Qt::NoModifier)
            return toggleCurrentTick() || true;
        if (key->key() == Qt::Key_Space && mods == Qt::ControlModifier) {
            toggleAllTicks();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (m_list.currentRow() >= 0)
                Q_EMIT rowActivated(m_list.currentRow());
            return true;
        }
        if (isMenuKey(*key)) {
            popupForCurrentRow();
            return true;
        }
        // Other keys, the arrows among them, go on to the table.
        return QWidget::eventFilter(watched, event);
    }
    if (watched == sg1 && event->type() == QEvent::ContextMenu) {
        popupForCurrentRow();
        return true;
    }
    if (watched != sg1->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
        // The result does not stop the event: the table still handles the press and moves its
        // selection. A plain press leaves m_doubleClickTaken alone, while every double-click
        // overwrites it, so no old value carries over.
        const bool taken = sg1MouseDown(mouse->button(), mouse->position().toPoint(), doubleClick);
        if (doubleClick)
            m_doubleClickTaken = taken;
        break;
    }
    case QEvent::ContextMenu: {
        // For the mouse, m_popupRow was already set by the right-button press in sg1MouseDown.
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        // From the keyboard the menu is about the row the user is on.
        if (menu->reason() != QContextMenuEvent::Mouse)
            m_popupRow = m_list.currentRow();
        Q_EMIT popupRequested(menu->globalPos());
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MessageGridView::popupForCurrentRow()
{
    // The Menu key and Shift+F10: the menu of the current row, under that row.
    m_popupRow = m_list.currentRow();
    // With no current row the rectangle is invalid and the menu opens at the viewport's top left
    // corner.
    const QModelIndex index = m_popupRow >= 0 ? m_list.grid().index(m_popupRow, M::ColMailbox) : QModelIndex();
    const QRect rect = index.isValid() ? sg1->visualRect(index) : QRect();
    Q_EMIT popupRequested(sg1->viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint(0, 0)));
}

bool MessageGridView::toggleCurrentTick()
{
    MessageGridModel& grid = m_list.grid();
    const int row = m_list.currentRow();
    // A row with an empty mailbox index cell cannot be ticked; sg1MouseDown applies the same test.
    if (row < 0 || row >= grid.rowCount() || grid.cell(row, M::ColMailboxIndex).isEmpty())
        return false;
    grid.setTicked(row, !grid.ticked(row));
    return true;
}

void MessageGridView::toggleAllTicks()
{
    // The header's tick box does the same for the mouse.
    m_list.sg1FixedCellClick(M::ColTick);
}

// Returns true when the click has been used up and must not activate the row. It runs for the
// press and again for the double-click event, so a double-click on a tick box toggles it twice and
// leaves it as it was.
bool MessageGridView::sg1MouseDown(Qt::MouseButton button, const QPoint& position, bool doubleClick)
{
    const QModelIndex cell = sg1->indexAt(position);
    const int row = cell.isValid() ? cell.row() : -1;
    // Below the last row there is no cell, but the column is still found from x, so a border can
    // be double-clicked there too.
    const int col = cell.isValid() ? cell.column() : sg1->columnAt(position.x());
    if (button == Qt::RightButton) {
        m_popupRow = row;
        // The row under the pointer becomes current before the menu opens, so the menu's commands
        // act on the row that was clicked.
        if (row >= 0)
            sg1->selectionModel()->setCurrentIndex(m_list.grid().index(row, M::ColMailbox),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return false;
    }
    if (button != Qt::LeftButton || col < 0)
        return false;
    MessageGridModel& grid = m_list.grid();
    if (col == M::ColTick) {
        if (row >= 0 && !grid.cell(row, M::ColMailboxIndex).isEmpty())
            grid.setTicked(row, !grid.ticked(row));
        return true;
    }
    if (!doubleClick)
        return false;
    // The border's grip is as wide as a scroll bar's thumb, on either side of the line.
    const int grip = sg1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sg1);
    const QHeaderView* header = sg1->horizontalHeader();
    const int border = header->sectionViewportPosition(col) + header->sectionSize(col);
    // The left border of a column is the right border of the one before it.
    const int left = header->sectionViewportPosition(col);
    // With a grip of 16 and a column from x 100 to 220, a double-click from 204 on sizes the
    // column. One from 100 to 116 is taken without sizing anything, and one from 117 to 203 is
    // left to activate the row.
    if (position.x() >= border - grip && position.x() <= border + grip) {
        autoSizeColumn(col);
        return true;
    }
    return position.x() <= left + grip;
}

// Fits a column to its caption or its longest cell text, measuring every row. Both callers leave
// out the tick column, whose width is fixed.
void MessageGridView::autoSizeColumn(int col)
{
    const MessageGridModel& grid = m_list.grid();
    QFont bold = sg1->font();
    bold.setBold(true);
    const QFontMetrics plain(sg1->font());
    const QFontMetrics strong(bold);
    int widest = QFontMetrics(sg1->horizontalHeader()->font())
                     .horizontalAdvance(grid.headerData(col, Qt::Horizontal).toString());
    for (int row = 0; row < grid.rowCount(); ++row) {
        // Messages not opened are measured in bold, which is wider than the plain font used for
        // opened ones.
        const QFontMetrics& metrics = grid.opened(row) ? plain : strong;
        widest = qMax(widest, metrics.horizontalAdvance(grid.cell(row, col)));
    }
    // Sixteen pixels of margin are added, and 50 pixels of the table stay free: in a table 800
    // wide, a text of 200 gives 216 and one of 900 gives 750. In a table narrower than 60 the
    // limit falls below 10, and the next line raises it to 10.
    const int width = qMin(qMax(widest + 16, 10), sg1->width() - 50);
    sg1->setColumnWidth(col, qMax(width, 10));
}
