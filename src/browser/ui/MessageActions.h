#pragma once

#include "browser/CommandGate.h"
#include "browser/FolderTree.h"
#include "browser/MessageMoves.h"

#include <QObject>

#include <functional>
#include <memory>

class MessageGridView;
class MessageList;
class QAction;
class QMenu;
class QWidget;

// What the user does to messages from the grid: its context menu sg1_PopupMenu and the
// toolbar's move commands. Moves go to a folder of the message's own mailbox or to the
// trash; a batch asks first, runs as service jobs with its progress below the grid, reports
// each refusal as it comes and goes on, and reloads the list and the tree once at the end. The
// batch holds the command gate while it runs; nothing starts while another batch holds it.
class MessageActions : public QObject
{
    Q_OBJECT
public:
    using FolderList = std::function<QList<TFolder>()>;

    // folderlist: the move targets of every mailbox, as the tree collected them last.
    MessageActions(MessageGridView& view, ServiceAccess& service, FolderList folderlist, QWidget* window);

    QMenu* sg1_PopupMenu = nullptr;
    QAction* Pobierz1 = nullptr;
    QMenu* Przeniedofolderu1 = nullptr;
    QMenu* Sortuj1 = nullptr; // the grid sorted by a column, as a header click does
    QAction* Przeniedokosza1 = nullptr;
    QAction* Przekanaemail1 = nullptr;          // forwarding's command; connected by its owner
    QAction* Pokahistoreprzekierowa1 = nullptr; // forwarding's history; connected by its owner

    // Opens the grid menu for popup_row, unless it holds no message.
    void sg1_PopupMenuPopup(const QPoint& globalPosition);
    // Fills the "Przenieś do folderu" submenu with the move targets of one mailbox.
    void create_movefoldersmenu(int mbox_idx);
    // Moves the current row's message to the folder of the submenu item.
    void SubMenuItemClick(const QAction* item);
    // "Przenieś do kosza": the current row's message, after asking.
    void Przeniedokosza1Click();
    // btn_deletesel: the ticked messages to the trash, after asking.
    void btn_deleteselClick();
    // btn_movesel: the ticked messages to a folder chosen in the picker, after asking.
    void btn_moveselClick();
    // The moves under way.
    MessageMoves& moves() { return *m_moves; }

    // A caption without its accelerator markers ("&&" stands for "&").
    static QString withoutAccelerators(const QString& caption);

Q_SIGNALS:
    // "Pobierz": the reading pane receives or shows the current row.
    void receiveRequested();
    // Messages moved: the tree's counts are to be read again, keeping its state.
    void foldersChanged();

private:
    bool confirm(const QString& question) const;
    // The picker's choice among the names, or an empty text when it was closed.
    QString chooseFolder(const QStringList& names);
    void startMoves(std::unique_ptr<CommandGate::Hold> hold, const QList<MessageMoves::Move>& moves,
                    const QString& labeln, bool ticked);
    void movesFinished(const QString& failure);

    MessageGridView& m_view;
    MessageList& m_list;
    MessageMoves* m_moves;
    std::unique_ptr<CommandGate::Hold> m_hold;
    bool m_ticked = false; // the batch under way is of the ticked messages
    FolderList m_folderlist;
    QWidget* m_window;
};
