#pragma once

#include <QWidget>

class FolderLoadProgress;
class MessageList;
class QTableView;

// The message grid sg1 over the message list's model: its columns, the fixed status column,
// header clicks (sorting, the tick-all box), and the current row kept in step with the list.
class MessageGridView : public QWidget
{
    Q_OBJECT
public:
    explicit MessageGridView(MessageList& list, QWidget* parent = nullptr);

    QTableView* sg1 = nullptr;
    MessageList& list() { return m_list; }
    FolderLoadProgress& progress() { return *m_progress; }

    // Column captions, widths, alignment and hidden columns; an empty grid.
    void definemaingrid();
    // Puts the kept widths back after any change of widths: column 1 hidden, 2 at 50 pixels
    // (column 0 is the fixed status column, 30 pixels).
    void sg1ColWidthsChanged();

Q_SIGNALS:
    // The user made a row current, by mouse or keyboard: the reading pane shows it.
    void rowSelected(int row);
    // The user double-clicked a row: it is to be received or shown.
    void rowActivated(int row);

private:
    void selectRow(int row);

    MessageList& m_list;
    FolderLoadProgress* m_progress;
    bool m_syncing = false;
    bool m_fixingWidths = false;
};
