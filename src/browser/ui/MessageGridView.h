#pragma once

#include <QWidget>

class FolderLoadProgress;
class WorkProgress;
class MessageList;
class QLineEdit;
class QTableView;

// The message grid sg1 over the message list's model: its columns, the fixed status column,
// header clicks (sorting, the tick-all box), the current row kept in step with the list, and
// the mouse on the cells: ticks, the row under a right-click, and a double-click on a column's
// border that sizes the column to its texts. From the keyboard: Space ticks the current row,
// Ctrl+Space ticks or clears all, Return does what a double-click on the row does, the Menu key
// and Shift+F10 open the grid menu on the current row.
class MessageGridView : public QWidget
{
    Q_OBJECT
public:
    explicit MessageGridView(MessageList& list, QWidget* parent = nullptr);

    QTableView* sg1 = nullptr;
    // The quick filter above the grid (Ctrl+F): the grid narrows as one types.
    QLineEdit* filterEdit = nullptr;
    MessageList& list() { return m_list; }
    FolderLoadProgress& progress() { return *m_progress; }
    // The strip of batches that run (receiving, moving).
    WorkProgress& work() { return *m_work; }

    // Column captions, widths, alignment and hidden columns; an empty grid.
    void definemaingrid();
    // Puts the kept widths back after any change of widths: column 1 hidden, 2 at 50 pixels
    // (column 0 is the fixed status column, 30 pixels).
    void sg1ColWidthsChanged();

    // A mouse press at a point of the grid's viewport (sg1MouseDown). Right button: the row
    // there becomes popup_row and, when there is one, the current row. Left button on the
    // tick column of a message row: ticks or unticks it. A double-click on the right border
    // of a column other than the tick column: sizes the column to its texts. True when the
    // press was taken for a tick or a border, so that a double-click there receives nothing.
    bool sg1MouseDown(Qt::MouseButton button, const QPoint& position, bool doubleClick);
    // Ticks or unticks the current row (Space); false when there is no message row.
    bool toggleCurrentTick();
    // Ticks every message row, or clears every tick when all are ticked (Ctrl+Space).
    void toggleAllTicks();
    // Asks for the grid menu of the current row, under that row (the Menu key, Shift+F10).
    void popupForCurrentRow();
    // The grid row under the last right-button press (-1: none); the grid menu acts on it.
    int popup_row() const { return m_popupRow; }
    // The widest text of the column (header included) plus 16 pixels, at least 10 and at most
    // the grid's width less 50.
    void autoSizeColumn(int col);

Q_SIGNALS:
    // The user made a row current, by mouse or keyboard: the reading pane shows it.
    void rowSelected(int row);
    // The user double-clicked a row's cells (not the tick column, not a column border) or
    // pressed Return on it: it is to be received or shown.
    void rowActivated(int row);
    // The grid menu is asked for at a point of the screen (mouse or keyboard).
    void popupRequested(const QPoint& globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectRow(int row);
    void filterChanged(const QString& typed);

    MessageList& m_list;
    FolderLoadProgress* m_progress;
    WorkProgress* m_work;
    bool m_syncing = false;
    bool m_fixingWidths = false;
    int m_popupRow = -1;
    // The last double-click fell on a tick or a column border: it activates no row.
    bool m_doubleClickTaken = false;
};
