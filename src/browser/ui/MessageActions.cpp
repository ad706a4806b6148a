/*
 * Builds the message grid's context menu and turns the move commands, for the current row or for
 * the ticked rows, into batches run by MessageMoves. A move command takes the command gate first,
 * then works out its rows and target, and passes its hold on the gate to startMoves. The batch
 * answers through signals: progress advances the work strip, and movesFinished closes the strip,
 * frees the gate and has the list and tree reloaded. A folder for ticked rows comes from a picker
 * dialog that shares folder_names and target_label with chooseFolder.
 */
#include "browser/ui/MessageActions.h"

#include "browser/MessageList.h"
#include "browser/ui/MessageGridView.h"
#include "browser/ui/Tfm_folders_lst.h"
#include "browser/ui/WorkProgress.h"
#include "store/Config.h"
#include "store/Dialogs.h"

#include <QMenu>

MessageActions::MessageActions(MessageGridView& view, ServiceAccess& service, FolderList folderlist, QWidget* window)
    : QObject(window), m_view(view), m_list(view.list()), m_moves(new MessageMoves(service, this)),
      m_folderlist(std::move(folderlist)), m_window(window)
{
    connect(m_moves, &MessageMoves::progress, this,
            [this](int done, int total) { m_view.work().advance(done, total); });
    connect(m_moves, &MessageMoves::finished, this, &MessageActions::movesFinished);
    sg1_PopupMenu = new QMenu(window);
    sg1_PopupMenu->setObjectName(QStringLiteral("sg1_PopupMenu"));
    sg1_PopupMenu->setAccessibleName(QStringLiteral("Menu wiadomości"));
    Pobierz1 = sg1_PopupMenu->addAction(QIcon(QStringLiteral(":/toolbar/Download From Cloud")),
                                        QStringLiteral("&Pobierz"), this, &MessageActions::receiveRequested);
    Pobierz1->setObjectName(QStringLiteral("Pobierz1"));
    // Stays empty here: its folders depend on the row's mailbox, so sg1_PopupMenuPopup fills it
    // each time the menu opens.
    Przeniedofolderu1 = sg1_PopupMenu->addMenu(QStringLiteral("Prz&enieś do folderu"));
    Przeniedofolderu1->setObjectName(QStringLiteral("Przeniedofolderu1"));
    Przeniedofolderu1->setAccessibleName(QStringLiteral("Przenieś do folderu"));
    Przeniedokosza1 =
        sg1_PopupMenu->addAction(QIcon(QStringLiteral(":/toolbar/Trash")), QStringLiteral("Przenieś do &kosza"), this,
                                 &MessageActions::Przeniedokosza1Click);
    Przeniedokosza1->setObjectName(QStringLiteral("Przeniedokosza1"));
    Przekanaemail1 =
        sg1_PopupMenu->addAction(QIcon(QStringLiteral(":/toolbar/forward2")), QStringLiteral("Przekaż na e&mail"));
    Przekanaemail1->setObjectName(QStringLiteral("Przekanaemail1"));
    sg1_PopupMenu->addSeparator();
    Pokahistoreprzekierowa1 = sg1_PopupMenu->addAction(QStringLiteral("Pokaż &historię przekierowań"));
    Pokahistoreprzekierowa1->setObjectName(QStringLiteral("Pokahistoreprzekierowa1"));
    // Sorting from the keyboard: the same as a click on the column's header.
    Sortuj1 = sg1_PopupMenu->addMenu(QStringLiteral("&Sortuj według"));
    Sortuj1->setObjectName(QStringLiteral("Sortuj1"));
    Sortuj1->setAccessibleName(QStringLiteral("Sortuj według"));
    for (const auto& [col, caption] :
         {std::pair{MessageGridModel::ColSender, "&Nadawca"}, std::pair{MessageGridModel::ColSubject, "&Temat"},
          std::pair{MessageGridModel::ColArrival, "Data &wpływu"},
          std::pair{MessageGridModel::ColDelivery, "Data &doręczenia"},
          std::pair{MessageGridModel::ColMailbox, "&Skrzynka"}}) {
        // The lambda needs a plain copy, since a structured binding cannot be captured before
        // C++20. The copy also fixes the column for this one action.
        const int column = col;
        Sortuj1->addAction(QString::fromUtf8(caption), this, [this, column] { m_list.sg1FixedCellClick(column); });
    }

    connect(&view, &MessageGridView::popupRequested, this, &MessageActions::sg1_PopupMenuPopup);
}

QString MessageActions::withoutAccelerators(const QString& caption)
{
    // A single pass drops each marker and keeps the character after it: "&Pobierz" gives
    // "Pobierz", "A&&B" gives "A&B". An "&" that ends the text has nothing after it and is kept,
    // which also keeps the index within range.
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i; // "&x" is x; "&&" is "&"
        text += caption.at(i);
    }
    return text;
}

bool MessageActions::confirm(const QString& question) const
{
    // Only an explicit yes counts as consent; every other result leaves the messages where they
    // are.
    return MojDBox(question, QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo}, mbNo) == mrYes;
}

void MessageActions::sg1_PopupMenuPopup(const QPoint& globalPosition)
{
    const int row = m_view.popup_row();
    if (row < 0 || !m_list.grid().hasMessage(row))
        return;
    // create_movefoldersmenu only appends, so without this the folders of an earlier row's mailbox
    // would stay in the submenu.
    Przeniedofolderu1->clear();
    create_movefoldersmenu(m_list.grid().mailboxIndex(row));
    sg1_PopupMenu->popup(globalPosition);
}

void MessageActions::create_movefoldersmenu(int mbox_idx)
{
    for (const TFolder& target : MessageMoves::targetsOf(m_folderlist(), mbox_idx)) {
        // A name is shown as it is: "&" in it is no accelerator.
        QString caption = target.plname;
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = Przeniedofolderu1->addAction(caption);
        // The item carries no folder label, only its caption; SubMenuItemClick looks the folder up
        // by that name when it is clicked.
        connect(item, &QAction::triggered, this, [this, item] { SubMenuItemClick(item); });
    }
}

void MessageActions::SubMenuItemClick(const QAction* item)
{
    // Until startMoves takes it over, the hold belongs to this function, so each early return
    // below also gives the gate back.
    auto hold = std::make_unique<CommandGate::Hold>(m_list.commandGate());
    if (!*hold || !item)
        return;
    const int row = m_list.currentRow();
    if (!m_list.grid().hasMessage(row))
        return;
    // The submenu was filled for popup_row, but the move acts on the current row, so the name is
    // looked up among the folders of that row's own mailbox.
    const int mbox_idx = m_list.grid().mailboxIndex(row);
    // Undoes the doubling made for display: a folder "A&B" is shown as "A&&B" and searched for as
    // "A&B" again.
    const std::optional<TFolder> target =
        MessageMoves::findTarget(m_folderlist(), mbox_idx, withoutAccelerators(item->text()));
    if (!target)
        return;
    startMoves(std::move(hold), MessageMoves::movesOf(m_list.grid(), {row}), target->labeln, false);
}

void MessageActions::Przeniedokosza1Click()
{
    // Taken before the question, so the gate is already held while the dialog waits for an answer.
    auto hold = std::make_unique<CommandGate::Hold>(m_list.commandGate());
    if (!*hold)
        return;
    const int row = m_list.currentRow();
    if (!m_list.grid().hasMessage(row))
        return;
    if (!confirm(QStringLiteral("Czy na pewno chcesz przenieść wiadomość do kosza?")))
        return;
    startMoves(std::move(hold), MessageMoves::movesOf(m_list.grid(), {row}), QStringLiteral("TRASH"), false);
}

void MessageActions::btn_deleteselClick()
{
    auto hold = std::make_unique<CommandGate::Hold>(m_list.commandGate());
    if (!*hold)
        return;
    const QList<int> rows = MessageMoves::tickedRows(m_list.grid());
    if (rows.isEmpty())
        return;
    if (!confirm(QStringLiteral("Czy na pewno chcesz przenieść ") + countText(int(rows.size())) +
                 QStringLiteral(" do kosza?")))
        return;
    startMoves(std::move(hold), MessageMoves::movesOf(m_list.grid(), rows), QStringLiteral("TRASH"), true);
}

void MessageActions::btn_moveselClick()
{
    auto hold = std::make_unique<CommandGate::Hold>(m_list.commandGate());
    if (!*hold)
        return;
    const QList<int> rows = MessageMoves::tickedRows(m_list.grid());
    if (rows.isEmpty())
        return;
    // The last ticked row decides which folders are offered: with rows 2, 5 and 9 they are those
    // of row 9's mailbox. The check for an empty list above must come first, as constLast needs an
    // element.
    const int mbox_idx = m_list.grid().mailboxIndex(rows.constLast());
    // One copy serves both the names offered and the lookup after the picker closes, so a choice
    // is matched against the list it was made from.
    const QList<TFolder> folders = m_folderlist();
    QStringList names;
    for (const TFolder& target : MessageMoves::targetsOf(folders, mbox_idx))
        names.append(target.plname);
    const QString chosen = chooseFolder(names);
    if (chosen.isEmpty())
        return;
    const std::optional<TFolder> target = MessageMoves::findTarget(folders, mbox_idx, chosen);
    if (!target)
        return;
    if (!confirm(QStringLiteral("Czy na pewno chcesz przenieść ") + countText(int(rows.size())) +
                 QStringLiteral(" do folderu ") + chosen + QStringLiteral("?")))
        return;
    // Each message moves within its own mailbox: the rows of a search may be of several. A
    // mailbox without that folder refuses its messages one by one.
    startMoves(std::move(hold), MessageMoves::movesOf(m_list.grid(), rows), target->labeln, true);
}

void MessageActions::startMoves(std::unique_ptr<CommandGate::Hold> hold, const QList<MessageMoves::Move>& moves,
                                const QString& labeln, bool ticked)
{
    // The gate stays held until the last move has been answered.
    m_hold = std::move(hold);
    // Kept for movesFinished, which chooses the order of the reloads by it.
    m_ticked = ticked;
    // The strip is opened before the moves start, so that progress or an end reported from within
    // start would already find it open.
    m_view.work().begin(QStringLiteral("Przenoszenie wiadomości"), [this] { m_moves->cancel(); });
    m_moves->start(moves, labeln);
}

void MessageActions::movesFinished(const QString& failure)
{
    m_view.work().end();
    // Freed before the reloads and the error box, so whatever reacts to them finds the gate open.
    m_hold.reset();
    // What went through is gone from the folder, also when the batch stopped early. The ticked
    // batches read the tree first, a single message the list.
    if (m_ticked)
        Q_EMIT foldersChanged();
    m_list.refresh_msglist();
    if (!m_ticked)
        Q_EMIT foldersChanged();
    // Shown last, so the list has already been told to refresh when the user reads why the batch
    // failed.
    if (!failure.isEmpty())
        MojDBox(failure, QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
}

QString MessageActions::chooseFolder(const QStringList& names)
{
    // The picker reads folder_names in its constructor, so the names must be set before it is
    // created.
    folder_names = names;
    // The picker writes target_label only when a row is picked; cleared first, it stays empty when
    // the window is just closed. With no names the picker shows one empty row, and picking that
    // gives an empty text too.
    target_label.clear();
    {
        Tfm_folders_lst picker(m_window);
        picker.exec();
    }
    // Copied out before the shared values are cleared, so nothing of this choice is left for the
    // next one.
    const QString chosen = target_label;
    target_label.clear();
    folder_names.clear();
    return chosen;
}
