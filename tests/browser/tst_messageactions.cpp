/*
 * Runs the message grid's commands, the folder picker and the folder tree's menu through real
 * widgets against a simulated mail service, then checks the dialogs shown, the requests sent and
 * the reloads started. Each test begins with freshly filled mailboxes, builds a local set of
 * connected panels, shows it and opens an inbox before it clicks on a row. Dialog answers and
 * picker choices must be queued before the command that needs them, because the command asks while
 * it is still running. Before counting requests, a test waits for the current message to finish
 * showing and then clears the request log.
 */
#include "AccessibilityCheck.h"
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "TestStore.h"
#include "TreeWaits.h"
#include "browser/FolderTreeModel.h"
#include "browser/MessageList.h"
#include "browser/MessageMoves.h"
#include "browser/MessageReader.h"
#include "browser/ui/FolderTreePanel.h"
#include "browser/ui/MessageActions.h"
#include "browser/ui/MessageGridView.h"
#include "browser/ui/ReadingPane.h"
#include "browser/ui/Tfm_folders_lst.h"
#include "service/ServiceAccess.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

using M = MessageGridModel;
// Names no mailbox: the mailbox index goes separately to openAndWait, so this one node serves
// Kancelaria (0) as well as Gmina (1).
const TNodeData Inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0};

// A right-click as the platform delivers it: the press, then the request for a menu.
void rightClick(QWidget* viewport, const QPoint& at)
{
    // QTest sends only the press and the release; it makes no context menu event, so that one is
    // built by hand below. sendEvent is synchronous and takes no ownership, which is why the event
    // can live on the stack.
    QTest::mouseClick(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menu);
}

// The browser's panels with the grid's commands, wired as the main window wires them.
struct Browser
{
    // Order matters: list and reader hold on to service, and the panels in window use all three.
    // Members are destroyed in reverse, so window and its panels go first and service last.
    ServiceAccess service;
    MessageList list{service};
    MessageReader reader{service};
    QWidget window;
    // The three panels are never deleted by hand: adding them to window's layout makes window
    // their parent, and it deletes them.
    FolderTreePanel* tree = new FolderTreePanel(service);
    MessageGridView* grid = new MessageGridView(list);
    ReadingPane* pane = new ReadingPane(list, reader);
    // The folder list is passed as a function, not as a copy, so each call reads what the tree
    // holds at that moment, also after a rebuild.
    MessageActions* actions = new MessageActions(
        *grid, service, [this] { return tree->folderlist(); }, &window);
    QStringList reloads; // "folders" and "list", in the order they happened

    Browser()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(tree);
        layout->addWidget(grid, 1);
        layout->addWidget(pane, 1);
        window.resize(1400, 500);
        QObject::connect(&service, &ServiceAccess::memoLine, pane, &ReadingPane::appendMemoLine);
        QObject::connect(grid, &MessageGridView::rowSelected, pane, &ReadingPane::onselected_msglst_row);
        QObject::connect(actions, &MessageActions::receiveRequested, pane, &ReadingPane::Pobierz1Click);
        // Notes the reload before doing it, so reloads keeps the order in which the signals came
        // even though the requests behind them run later.
        QObject::connect(actions, &MessageActions::foldersChanged, tree, [this] {
            reloads << QStringLiteral("folders");
            tree->refresh_folders(true);
        });
        // Written when a load starts, not when it ends; a test that needs the new rows still has
        // to call waitForLoad.
        QObject::connect(&list, &MessageList::loadStarted, &list, [this] { reloads << QStringLiteral("list"); });
        QObject::connect(tree, &FolderTreePanel::mailboxRemoved, &list, &MessageList::mailboxesChanged);
        // The tree and the list share one gate, so a mailbox command in the tree is refused while
        // a batch of moves is running. oneBatchAtATime depends on this.
        tree->setCommandGate(&list.commandGate());
    }
    bool show()
    {
        window.show();
        // Cell positions come from the laid-out view, so tests call this before they compute a
        // point to click.
        return QTest::qWaitForWindowExposed(&window);
    }
    // The tree built and Kancelaria's inbox on display.
    bool openInbox()
    {
        // The tree comes first, and if it fails the list is not opened at all. Index 0 is
        // Kancelaria.
        return refreshTreeAndWait(*tree, false) && openAndWait(list, 0, Inbox) == MessageList::Outcome::Loaded;
    }
    // In viewport coordinates, as the mouse helpers expect. The row must exist: an invalid index
    // has an empty rectangle and so no useful centre.
    QPoint cellCentre(int row, int col) const { return grid->sg1->visualRect(list.grid().index(row, col)).center(); }
    QModelIndex node(const QString& path) const { return tree->FindNodeByPath(path); }
    // A real click, so it toggles: a second call on the same row takes the tick away again.
    void tick(int row) { QTest::mouseClick(grid->sg1->viewport(), Qt::LeftButton, {}, cellCentre(row, M::ColTick)); }
    void rightClick(const QPoint& at) { ::rightClick(grid->sg1->viewport(), at); }
    // Waits for the moves or the receive under way to be answered.
    bool settle()
    {
        // Covers the moves and the receive only, for up to 60 seconds, and returns at once when
        // neither is running. The list reload that follows a move may still be under way, hence
        // the waitForLoad after it in the tests.
        return QTest::qWaitFor([this] { return !actions->moves().isRunning() && !reader.isReceiving(); }, 60000);
    }
};

// Keeps the ampersands of the texts, so the expected values show the mnemonics and also whether an
// ampersand in a folder's name was doubled.
QStringList captions(const QMenu* menu)
{
    QStringList list;
    for (const QAction* a : menu->actions())
        list << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
}

// Answers like ScriptedDialogs and runs a step at the first dialog with the given caption.
class ReentrantDialogs : public ScriptedDialogs
{
public:
    QString caption;
    std::function<void()> step;
    int present(const DialogRequest& request) override
    {
        if (request.caption == caption && step)
            std::exchange(step, nullptr)();
        return ScriptedDialogs::present(request);
    }
};

// Drives the modal folder picker once it is up: double-clicks the row with the given name,
// or closes the window when there is none.
void pickFolderLater(const QString& name, QStringList* offered = nullptr)
{
    // The timer fires in the picker's own modal event loop, so this has to be called before the
    // command that opens the picker; afterwards that command would already be blocking. The name
    // is copied, but offered is a plain pointer and must live until the picker is done.
    QTimer::singleShot(0, [name, offered] {
        // With no picker on screen nothing happens and offered stays empty, which the caller's
        // comparison then reports.
        auto* picker = qobject_cast<Tfm_folders_lst*>(QApplication::activeModalWidget());
        if (!picker)
            return;
        QTableWidget* sg1 = picker->sg1;
        // The names are collected before any choice is made, so they are available even when the
        // picker is only closed. Cells without an item, as in an empty list, are skipped.
        for (int row = 0; row < sg1->rowCount(); ++row) {
            if (offered && sg1->item(row, 0))
                offered->append(sg1->item(row, 0)->text());
        }
        const QList<QTableWidgetItem*> found = sg1->findItems(name, Qt::MatchExactly);
        // An unknown name closes the picker too; otherwise the modal loop would never end and the
        // test would hang.
        if (name.isEmpty() || found.isEmpty()) {
            picker->close();
            return;
        }
        const QRect cell = sg1->visualItemRect(found.first());
        QTest::mouseClick(sg1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(sg1->viewport(), Qt::LeftButton, {}, cell.center());
    });
}

} // namespace

// The grid's commands, the folder picker and the tree's menu offscreen, against the
// simulator: ticks and right-clicks, the grid menu with its move submenu, moving one message
// or the ticked ones, refusals per message, one batch at a time, and the mailbox commands.
class TestMessageActions : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;

    // Kancelaria's inbox holds exactly n fresh received messages.
    bool freshInbox(int n)
    {
        // The reset must come first, since it would wipe what is added below. The first step that
        // fails ends the set-up, and init then fails the test.
        if (!m_fixture.server().reset())
            return false;
        // The two mailboxes get different folders, so a menu or picker offering the wrong
        // mailbox's targets is noticed. The ampersand in one name tests how menus escape it.
        if (!m_fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Faktury"), QStringLiteral("FAKTURY")) ||
            !m_fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Sprawy & wnioski"),
                                 QStringLiteral("SPRAWY")) ||
            !m_fixture.addFolder(BrowserFixture::Gmina, QStringLiteral("Wnioski"), QStringLiteral("WNIOSKI")))
            return false;
        // Each message is a minute older than the one before, for n = 4 at 0, 60, 120 and 180
        // seconds, so no two share a time and their order is definite.
        for (int i = 0; i < n; ++i) {
            if (m_fixture
                    .addMessage(BrowserFixture::Kancelaria,
                                {{QStringLiteral("subject"), QStringLiteral("Pismo %1").arg(i)},
                                 {QStringLiteral("received"), true},
                                 {QStringLiteral("age_seconds"), 60 * i}})
                    .isEmpty())
                return false;
        }
        // Last, so that a test starts with an empty request log.
        return m_fixture.clearRequests();
    }

    // The program's requests as "METHOD path-end" (the path after the mailbox's address).
    QStringList requestLines()
    {
        QStringList lines;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            QString path = r.value(QStringLiteral("path")).toString();
            // The search for a slash starts after the prefix, so it finds the one behind the
            // address: "/api/v3/ADDRESS/messages/X/message_control_data" becomes
            // "/messages/X/message_control_data", and the next step turns X into ID. The pattern
            // needs a slash after the id, so the plain list path "/messages" is left as it is.
            path = path.mid(path.indexOf(QLatin1Char('/'), QStringLiteral("/api/v3/").size()));
            path.replace(QRegularExpression(QStringLiteral("/messages/[^/]+/")), QStringLiteral("/messages/ID/"));
            lines << r.value(QStringLiteral("method")).toString() + QLatin1Char(' ') + path;
        }
        return lines;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error())); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init()
    {
        // Some tests delete or rename a mailbox in the shared mboxes, so the set is restored and
        // saved again here. Faults are cleared as well, because oneBatchAtATime leaves one behind.
        m_fixture.useMailboxes();
        savemboxes();
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(freshInbox(4));
    }

    void everyControlHasAName()
    {
        Browser b;
        QStringList unnamed = controlsWithoutAccessibleName(&b.window);
        // The picker takes its rows from the global folder_names, which is why it is filled before
        // the picker is built. It is emptied before the check, since a failing QVERIFY2 returns at
        // once and would leave the names for the next test.
        folder_names = QStringList{QStringLiteral("Przychodzące")};
        Tfm_folders_lst picker;
        unnamed << controlsWithoutAccessibleName(&picker);
        folder_names.clear();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        for (const QMenu* menu : {b.actions->sg1_PopupMenu, b.actions->Przeniedofolderu1, b.tree->tl1_popupmenu})
            QVERIFY(!menu->accessibleName().isEmpty());
    }

    void pickerSize_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one short name") << QStringList{QStringLiteral("Faktury")};
        QTest::newRow("a long name") << QStringList{QStringLiteral("Przychodzące"),
                                                    QStringLiteral("Bardzo długa nazwa folderu użytkownika, prawie "
                                                                   "sto znaków, która poszerza okno wyboru")};
        // An empty list still gives one row, but without an item in it; the size then comes from
        // the minimum width and that single row.
        QTest::newRow("no names") << QStringList();
        QStringList many;
        for (int i = 0; i < 12; ++i)
            many << QStringLiteral("Folder %1").arg(i);
        QTest::newRow("twelve names") << many;
    }
    void pickerSize()
    {
        QFETCH(QStringList, names);
        folder_names = names;
        Tfm_folders_lst picker;
        // Emptied before the picker is even shown: the rows must have been filled in by the
        // constructor.
        folder_names.clear();
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QTableWidget* sg1 = picker.sg1;
        QCOMPARE(picker.windowTitle(), QStringLiteral("Wybierz folder docelowy..."));
        QCOMPARE(sg1->rowCount(), int(qMax<qsizetype>(1, names.size())));
        int widest = 0;
        int rows = 0;
        for (int row = 0; row < sg1->rowCount(); ++row) {
            // A missing item counts as empty text with width 0, so the loop also works for the
            // empty list.
            widest = qMax(
                widest,
                QFontMetrics(sg1->font()).horizontalAdvance(sg1->item(row, 0) ? sg1->item(row, 0)->text() : QString()));
            rows += sg1->rowHeight(row);
        }
        // A widest text of 200 pixels gives 224 and so the minimum of 250, while one of 300 gives
        // 324. The height works the same way: the sum of the rows plus 10, and at least 20.
        QCOMPARE(picker.width(), qMax(widest + 24, 250));
        QCOMPARE(picker.height(), qMax(rows + 10, 20));
        QCOMPARE(sg1->columnWidth(0), sg1->viewport()->width() - 4);
        QCOMPARE(sg1->font().pixelSize(), 12);
        // The hint combines the minimise and maximise bits, so this demands that both are off.
        QVERIFY(!(picker.windowFlags() & Qt::WindowMinMaxButtonsHint));
    }

    void pickerChoice_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("chosen");
        const QStringList names{QStringLiteral("Przychodzące"), QStringLiteral("Faktury")};
        QTest::newRow("double-click") << names << QStringLiteral("double-click") << QStringLiteral("Faktury");
        QTest::newRow("Enter") << names << QStringLiteral("enter") << QStringLiteral("Faktury");
        QTest::newRow("closed") << names << QStringLiteral("close") << QString();
        QTest::newRow("empty list, double-click") << QStringList() << QStringLiteral("double-click") << QString();
    }
    void pickerChoice()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, how);
        QFETCH(QString, chosen);
        folder_names = names;
        // The picker answers through this global. It is cleared first, so a label left from before
        // cannot pass for a choice.
        target_label.clear();
        Tfm_folders_lst picker;
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // The last row is the one chosen: 1 for the two names, thus "Faktury". For the empty list
        // it is -1, which is raised to 0 for the click position, so the double-click lands on the
        // empty row and must choose nothing.
        const int row = int(names.size()) - 1;
        const QPoint at = picker.sg1->visualRect(picker.sg1->model()->index(qMax(row, 0), 0)).center();
        if (how == QLatin1String("double-click")) {
            QTest::mouseClick(picker.sg1->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(picker.sg1->viewport(), Qt::LeftButton, {}, at);
        } else if (how == QLatin1String("enter")) {
            picker.sg1->setFocus();
            picker.sg1->setCurrentCell(row, 0);
            QTest::keyClick(picker.sg1, Qt::Key_Return);
        } else {
            picker.close();
        }
        QCOMPARE(target_label, chosen);
        // Holds for each way out, including the double-click on the empty row: the picker closes
        // even when there was nothing to choose.
        QVERIFY(!picker.isVisible());
        target_label.clear();
        folder_names.clear();
    }

    // Left clicks on the tick column tick and untick, and clear the tick-all box; a right
    // click makes its row current and shows it; below the last row it opens no menu.
    void gridMouse()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        M& grid = b.list.grid();
        // Clicking the tick column's heading ticks all rows and sets the box. Unticking row 1 must
        // then clear the box, since not all rows are ticked any more.
        b.list.sg1FixedCellClick(M::ColTick);
        QVERIFY(grid.tickAll());
        b.tick(1);
        QVERIFY(!grid.ticked(1));
        QVERIFY(!grid.tickAll());
        b.tick(1);
        QVERIFY(grid.ticked(1));

        b.rightClick(b.cellCentre(2, M::ColSubject));
        QCOMPARE(b.grid->popup_row(), 2);
        QCOMPARE(b.list.currentRow(), 2);
        // The reading pane is filled only through the grid's rowSelected signal, so the subject
        // here shows that a right click selects the row just as a left one does.
        QCOMPARE(b.pane->el_temat->text(), grid.cell(2, M::ColSubject));
        // The menu may open a little after the event has been handled, so its visibility is
        // polled. It is hidden again because an open popup would catch the next click.
        QTRY_VERIFY(b.actions->sg1_PopupMenu->isVisible());
        b.actions->sg1_PopupMenu->hide();

        const QPoint below(50, b.grid->sg1->viewport()->height() - 3);
        // Makes sure that the point really lies under the last row; with more rows or a lower
        // window the right click would hit a message instead.
        QVERIFY(!b.grid->sg1->indexAt(below).isValid());
        b.rightClick(below);
        QCOMPARE(b.grid->popup_row(), -1);
        // A click on empty space resets the popup row to -1 but leaves the current row alone.
        QCOMPARE(b.list.currentRow(), 2);
        // Since the menu can open with a delay, checking at once would prove nothing.
        QTest::qWait(50);
        QVERIFY(!b.actions->sg1_PopupMenu->isVisible());
        QVERIFY(dialogs.asked.isEmpty());
    }

    // A double-click on a column's right border sizes it to its widest text plus 16.
    void borderDoubleClickSizesColumn()
    {
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        QTableView* sg1 = b.grid->sg1;
        QHeaderView* header = sg1->horizontalHeader();
        const int col = M::ColSubject;
        // The right edge of the column in viewport coordinates. It stays valid for the second call
        // because the first one must not change the width.
        const int border = header->sectionViewportPosition(col) + header->sectionSize(col);
        // Messages not yet opened are drawn in bold, which is wider, so each row is measured in
        // the font it is shown in.
        QFont bold = sg1->font();
        bold.setBold(true);
        int widest =
            QFontMetrics(header->font()).horizontalAdvance(b.list.grid().headerData(col, Qt::Horizontal).toString());
        for (int row = 0; row < b.list.grid().rowCount(); ++row)
            widest = qMax(widest, QFontMetrics(b.list.grid().opened(row) ? sg1->font() : bold)
                                      .horizontalAdvance(b.list.grid().cell(row, col)));
        // 40 pixels inside the edge is too far to count as the border, so the width stays 300; 2
        // pixels inside is near enough.
        b.grid->sg1MouseDown(Qt::LeftButton, QPoint(border - 40, 10), true);
        QCOMPARE(sg1->columnWidth(col), 300); // not on the border
        b.grid->sg1MouseDown(Qt::LeftButton, QPoint(border - 2, 10), true);
        QCOMPARE(sg1->columnWidth(col), widest + 16);
        // Never wider than the grid less 50.
        b.list.grid().cleanmaingrid();
        b.grid->autoSizeColumn(M::ColMailbox);
        QVERIFY(sg1->columnWidth(M::ColMailbox) >= 10);
    }

    // The menu: its items in order; the submenu made at each opening from the targets of the
    // row's mailbox only; a click on a target moves the current row's message, then the list
    // and the tree are reloaded.
    void gridMenuMovesToAFolder()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        b.rightClick(b.cellCentre(1, M::ColSubject));
        QMenu* menu = b.actions->sg1_PopupMenu;
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(captions(menu), (QStringList{QStringLiteral("&Pobierz"), QStringLiteral("Prz&enieś do folderu"),
                                              QStringLiteral("Przenieś do &kosza"), QStringLiteral("Przekaż na e&mail"),
                                              QStringLiteral("-"), QStringLiteral("Pokaż &historię przekierowań"),
                                              QStringLiteral("&Sortuj według")}));
        QMenu* sub = b.actions->Przeniedofolderu1;
        // The ampersand of the folder's name is doubled in the menu, otherwise Qt would take it
        // for a mnemonic and hide it. The picker lists the same folder with a single one.
        QCOMPARE(captions(sub), (QStringList{QStringLiteral("Przychodzące"), QStringLiteral("Faktury"),
                                             QStringLiteral("Sprawy && wnioski")}));
        menu->hide();
        // Still three items after a second opening; if the old ones were kept there would be six.
        b.actions->sg1_PopupMenuPopup(QPoint(10, 10)); // made anew, not appended
        QCOMPARE(sub->actions().size(), 3);
        menu->hide();

        // Read before the move, because row 1 holds another message once the list has been
        // reloaded.
        const QString id = b.list.grid().messageId(1);
        // The right click made the row current and so started its showing. Clearing the log before
        // that ends could let one of its requests come in ahead of the PATCH that is expected
        // first.
        QVERIFY(waitForShow(b.reader));
        QVERIFY(m_fixture.clearRequests());
        b.reloads.clear();
        sub->actions().at(2)->trigger();
        QVERIFY(b.settle());
        const QList<QJsonObject> requests = m_fixture.apiRequests();
        QCOMPARE(requests.first().value(QStringLiteral("method")).toString(), QStringLiteral("PATCH"));
        QVERIFY(requests.first().value(QStringLiteral("path")).toString().contains(id));
        QCOMPARE(requests.first().value(QStringLiteral("body")).toString(), moveBody(QStringLiteral("SPRAWY")));
        // A single move reloads the list first and then the folders; a batch does it the other way
        // round, as deleteTicked checks.
        QCOMPARE(b.reloads, (QStringList{QStringLiteral("list"), QStringLiteral("folders")}));
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        QCOMPARE(b.list.grid().rowOfMessage(id), -1);
        QCOMPARE(b.list.grid().rowCount(), 3);
        QVERIFY(dialogs.asked.isEmpty()); // no question for a move to a folder

        // Gmina's folders for a row of Gmina.
        QVERIFY(!m_fixture.addMessage(BrowserFixture::Gmina, {{QStringLiteral("received"), true}}).isEmpty());
        // The list now shows the second mailbox, so the submenu must drop "Faktury" and offer
        // "Wnioski", though the tree holds the folders of both.
        QCOMPARE(openAndWait(b.list, 1, Inbox), MessageList::Outcome::Loaded);
        b.rightClick(b.cellCentre(0, M::ColSubject));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(captions(sub), (QStringList{QStringLiteral("Przychodzące"), QStringLiteral("Wnioski")}));
        menu->hide();
    }

    // "Pobierz" receives the current row as a double-click does.
    void gridMenuReceives()
    {
        Browser b;
        QVERIFY(b.show());
        // Added without the received flag, so its row starts as not opened; the four messages from
        // init all have it.
        const QString id = m_fixture.addMessage(BrowserFixture::Kancelaria,
                                                {{QStringLiteral("subject"), QStringLiteral("Nieodebrana")}});
        QVERIFY(b.openInbox());
        // Looked up by id, so the test does not depend on where the sorting puts the new message.
        const int row = b.list.grid().rowOfMessage(id);
        QVERIFY(!b.list.grid().opened(row));
        b.rightClick(b.cellCentre(row, M::ColSubject));
        QTRY_VERIFY(b.actions->sg1_PopupMenu->isVisible());
        b.actions->sg1_PopupMenu->hide();
        QVERIFY(waitForShow(b.reader));
        QVERIFY(m_fixture.clearRequests());
        b.actions->Pobierz1->trigger();
        QVERIFY(b.settle());
        // Exactly one full fetch: the earlier showing of the row was waited for and cleared from
        // the log, so this one comes from the menu command.
        QCOMPARE(m_fixture.fullFetches().size(), 1);
        QVERIFY(b.list.grid().opened(row));
    }

    // One message to the trash, after asking; "No" changes nothing.
    void trashOne()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        b.rightClick(b.cellCentre(2, M::ColSubject));
        const QString id = b.list.grid().messageId(2);
        QVERIFY(waitForShow(b.reader));
        QVERIFY(m_fixture.clearRequests());
        // Set before the trigger, since the question is asked and answered inside that call.
        dialogs.answer(mrNo);
        b.actions->Przeniedokosza1->trigger();
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Czy na pewno chcesz przenieść wiadomość do kosza?")});
        QCOMPARE(dialogs.asked.first().caption, QStringLiteral("Potwierdzenie"));
        QCOMPARE(dialogs.asked.first().type, mtConfirmation);
        QVERIFY(dialogs.asked.first().buttons == (TMsgDlgButtons{mbYes, mbNo}));
        // "No" is the default, so pressing Enter by habit moves nothing.
        QCOMPARE(dialogs.asked.first().defaultButton, mbNo);
        QVERIFY(m_fixture.apiRequests().isEmpty());

        dialogs.answer(mrYes);
        b.reloads.clear();
        b.actions->Przeniedokosza1->trigger();
        QVERIFY(b.settle());
        QCOMPARE(m_fixture.apiRequests().first().value(QStringLiteral("body")).toString(),
                 moveBody(QStringLiteral("TRASH")));
        QVERIFY(m_fixture.apiRequests().first().value(QStringLiteral("path")).toString().contains(id));
        QCOMPARE(b.reloads, (QStringList{QStringLiteral("list"), QStringLiteral("folders")}));
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        QCOMPARE(b.list.grid().rowOfMessage(id), -1);
    }

    // The ticked messages to the trash: one question with the count, the last row first,
    // then the tree and the list.
    void deleteTicked_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("count");
        QTest::newRow("one") << QList<int>{2} << QStringLiteral("1 wiadomość");
        // Row 2 is left out, so moving a whole range instead of the ticked rows would be noticed.
        // The two cases also cover the singular and the plural form of the count.
        QTest::newRow("three") << QList<int>{0, 1, 3} << QStringLiteral("3 wiadomości");
    }
    void deleteTicked()
    {
        QFETCH(QList<int>, rows);
        QFETCH(QString, count);
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        QStringList ids;
        for (int row : rows) {
            b.tick(row);
            // Prepending turns the order round: ticks on rows 0, 1 and 3 give the ids of 3, 1 and
            // 0, the order in which the moves must go out.
            ids.prepend(b.list.grid().messageId(row));
        }
        QVERIFY(waitForShow(b.reader));
        QVERIFY(m_fixture.clearRequests());
        b.reloads.clear();
        dialogs.answer(mrYes);
        b.actions->btn_deleteselClick();
        QVERIFY(b.settle());
        QCOMPARE(dialogs.texts(),
                 QStringList{QStringLiteral("Czy na pewno chcesz przenieść ") + count + QStringLiteral(" do kosza?")});
        QStringList moved;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            // Only PATCH requests count, because the reloads may already have added their GETs. In
            // ".../messages/ID/message_control_data" the second section from the end is the id.
            if (r.value(QStringLiteral("method")).toString() == QLatin1String("PATCH"))
                moved << r.value(QStringLiteral("path")).toString().section(QLatin1Char('/'), -2, -2);
        }
        QCOMPARE(moved, ids);
        // Tree first, then list, and each only once however many messages were moved.
        QCOMPARE(b.reloads, (QStringList{QStringLiteral("folders"), QStringLiteral("list")}));
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        QCOMPARE(b.list.grid().rowCount(), 4 - int(rows.size()));
    }

    // Without a ticked row both commands do nothing and show nothing.
    void nothingTicked()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        QVERIFY(waitForShow(b.reader));
        QVERIFY(m_fixture.clearRequests());
        b.actions->btn_deleteselClick();
        b.actions->btn_moveselClick();
        QVERIFY(dialogs.asked.isEmpty());
        QVERIFY(m_fixture.apiRequests().isEmpty());
        // No picker choice is queued in this test, so a picker opened by mistake would have
        // blocked the call above.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The picker offers the row's mailbox's targets; closing it, or answering No, moves
    // nothing.
    void moveTickedChoiceAndRefusal()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        b.tick(0);
        QVERIFY(waitForShow(b.reader));
        QVERIFY(m_fixture.clearRequests());
        QStringList offered;
        // An empty name means the picker is closed after its rows have been noted.
        pickFolderLater(QString(), &offered);
        b.actions->btn_moveselClick();
        QCOMPARE(offered, (QStringList{QStringLiteral("Przychodzące"), QStringLiteral("Faktury"),
                                       QStringLiteral("Sprawy & wnioski")}));
        QVERIFY(dialogs.asked.isEmpty());
        // Both globals used to talk to the picker must be empty again after it closes, so the next
        // opening starts without old names or an old choice.
        QVERIFY(target_label.isEmpty() && folder_names.isEmpty());

        dialogs.answer(mrNo);
        pickFolderLater(QStringLiteral("Faktury"));
        b.actions->btn_moveselClick();
        QCOMPARE(dialogs.texts(),
                 QStringList{QStringLiteral("Czy na pewno chcesz przenieść 1 wiadomość do folderu Faktury?")});
        QVERIFY(m_fixture.apiRequests().isEmpty());

        dialogs.answer(mrYes);
        pickFolderLater(QStringLiteral("Sprawy & wnioski"));
        // Row 0 was ticked once at the start and is still ticked: neither closing the picker nor
        // answering "No" may clear the ticks.
        const QString id = b.list.grid().messageId(0);
        b.actions->btn_moveselClick();
        QVERIFY(b.settle());
        QCOMPARE(m_fixture.apiRequests().first().value(QStringLiteral("body")).toString(),
                 moveBody(QStringLiteral("SPRAWY")));
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        QCOMPARE(b.list.grid().rowOfMessage(id), -1);
    }

    // Every move refused with UAAPI0091: one "Błąd" per message while the batch goes on, then
    // the tree and the list once.
    void batchRefusedPerMessage()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        for (int row : {0, 1, 3})
            b.tick(row);
        QVERIFY(waitForShow(b.reader));
        QVERIFY(m_fixture.clearRequests());
        b.reloads.clear();
        dialogs.answer(mrYes);
        // No fault is set up here: the messages already lie in INBOX, which is the folder chosen,
        // so the simulator itself refuses each move.
        pickFolderLater(QStringLiteral("Przychodzące"));
        b.actions->btn_moveselClick();
        QVERIFY(b.settle());
        const QString refusal = QStringLiteral("Nie można przenieść wiadomości do tego samego folderu.");
        QCOMPARE(dialogs.texts(), (QStringList{QStringLiteral("Czy na pewno chcesz przenieść 3 wiadomości do folderu "
                                                              "Przychodzące?"),
                                               refusal, refusal, refusal}));
        // Entry 0 is the question; 1 to 3 are the refusals, one for each ticked message.
        for (int i = 1; i < 4; ++i)
            QCOMPARE(dialogs.asked.at(i).caption, QStringLiteral("Błąd"));
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        // The tree's counts and the list are started in that order, but they are separate jobs:
        // the service may see them in any order once the batch is over.
        QStringList lines = requestLines();
        // Guards the slices below, so that a short log fails here with a plain reason.
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines.mid(0, 3), QStringList(3, QStringLiteral("PATCH /messages/ID/message_control_data")));
        // One request for the list and one count for each of the two mailboxes. Sorting makes the
        // comparison independent of which job got through first.
        QStringList reloads = lines.mid(3);
        reloads.sort();
        QCOMPARE(reloads, (QStringList{QStringLiteral("GET /messages"), QStringLiteral("GET /numberMessages"),
                                       QStringLiteral("GET /numberMessages")}));
        QCOMPARE(b.reloads, (QStringList{QStringLiteral("folders"), QStringLiteral("list")}));
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        // All four rows are still there after the reload, since no move succeeded.
        QCOMPARE(b.list.grid().rowCount(), 4);
    }

    // While a batch runs, its dialogs cannot start another command: it is refused.
    void oneBatchAtATime()
    {
        ReentrantDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        b.tick(0);
        b.tick(1);
        // Makes each move fail with a 400 reply, so that an error dialog appears while the batch
        // is still under way; that dialog is where the other commands are tried.
        QVERIFY(m_fixture.server().addFault(
            {{QStringLiteral("path"), QStringLiteral("message_control_data$")},
             {QStringLiteral("times"), 0},
             {QStringLiteral("action"), QStringLiteral("status")},
             {QStringLiteral("code"), 400},
             {QStringLiteral("body"),
              QJsonArray{QJsonObject{{QStringLiteral("error"), QStringLiteral("UAAPI0091")}}}}}));
        QVERIFY(waitForShow(b.reader)); // nothing of the row's showing is still on its way
        // Stays false unless the step really runs, so the check at the end also proves that the
        // error dialog came up.
        bool refused = false;
        dialogs.caption = QStringLiteral("Błąd");
        dialogs.step = [&] {
            // Had one of the four commands below been let through, it would have asked a question
            // or sent a request. Both counts unchanged therefore means that all were refused.
            const int before = int(dialogs.asked.size());
            const qsizetype requests = m_fixture.apiRequests().size();
            b.actions->btn_deleteselClick();
            b.actions->Przeniedokosza1Click();
            b.tree->mboxdelete(0);
            b.pane->btn_odbierzselClick();
            refused = dialogs.asked.size() == before && m_fixture.apiRequests().size() == requests;
        };
        dialogs.answer(mrYes);
        b.actions->btn_deleteselClick();
        QVERIFY(b.settle());
        QVERIFY(refused);
        // The scripted answer is Yes, so a mailbox deletion that got past the gate would have left
        // one mailbox.
        QCOMPARE(mboxes.size(), 2);
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        // The gate must open again even though moves in the batch failed; otherwise later commands
        // would stay refused.
        QVERIFY(!b.list.commandGate().busy());
    }

    // The tree's menu: a new folder on a fixed folder, three mailbox commands and a new folder
    // on a mailbox, only a new mailbox on empty space.
    void treeMenu()
    {
        Browser b;
        QVERIFY(b.show());
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        QTreeView* view = b.tree->TreeView1;
        // A node under a collapsed mailbox has no place on screen, so Gmina is opened before its
        // inbox is clicked.
        view->expand(b.node(QStringLiteral("Gmina")));
        const auto menuAt = [&](const QPoint& at) {
            rightClick(view->viewport(), at);
            QStringList items;
            // Each item is written as "text=data" without its mnemonic. The data is the mailbox
            // index the command will act on, 1 for Gmina and -1 for a new mailbox; a separator has
            // neither text nor data and becomes "=".
            for (const QAction* a : b.tree->tl1_popupmenu->actions())
                items << a->text().remove(QLatin1Char('&')) + QLatin1Char('=') + a->data().toString();
            return items;
        };
        const auto centre = [&](const QString& path) { return view->visualRect(b.node(path)).center(); };
        QCOMPARE(menuAt(centre(QStringLiteral("Gmina\\Przychodzące"))), QStringList{QStringLiteral("Nowy folder…=1")});
        QTRY_VERIFY(b.tree->tl1_popupmenu->isVisible());
        b.tree->tl1_popupmenu->hide();
        QCOMPARE(menuAt(centre(QStringLiteral("Gmina"))),
                 (QStringList{QStringLiteral("Edytuj skrzynkę=1"), QStringLiteral("Usuń skrzynkę=1"),
                              QStringLiteral("Utwórz nową skrzynkę=-1"), QStringLiteral("="),
                              QStringLiteral("Nowy folder…=1")}));
        QTRY_VERIFY(b.tree->tl1_popupmenu->isVisible());
        b.tree->tl1_popupmenu->hide();
        // Five pixels above the bottom edge, below the last node, where no mailbox is meant and
        // only creating one makes sense.
        QCOMPARE(menuAt(QPoint(20, view->viewport()->height() - 5)),
                 QStringList{QStringLiteral("Utwórz nową skrzynkę=-1")});
        b.tree->tl1_popupmenu->hide();
    }

    // "Usuń skrzynkę" asks first; on Yes the mailbox and its key are gone from the store, the
    // tree is rebuilt without its state, and a list of that mailbox is forgotten.
    void removeMailboxFromTheTree()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(b.openInbox());
        // Expanded so that the later check means something: after the removal Gmina moves up to
        // row 0 and must not take over the expanded state that Kancelaria had there.
        b.tree->TreeView1->expand(b.node(QStringLiteral("Kancelaria")));
        QSignalSpy removed(b.tree, &FolderTreePanel::mailboxRemoved);
        dialogs.answer(mrNo);
        b.tree->mboxdelete(0);
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Czy na pewno chcesz usunąć skrzynkę \"Kancelaria\"?")});
        QCOMPARE(dialogs.asked.first().caption, QStringLiteral("Potwierdzenie"));
        QCOMPARE(dialogs.asked.first().defaultButton, mbNo);
        QCOMPARE(mboxes.size(), 2);
        QCOMPARE(removed.size(), 0);

        dialogs.answer(mrYes);
        QVERIFY(waitForShow(b.reader));
        QVERIFY(m_fixture.clearRequests());
        b.tree->mboxdelete(0);
        QCOMPARE(mboxes.size(), 1);
        // Gmina had index 1 and now has 0, so indexes kept from before the removal are no longer
        // valid.
        QCOMPARE(mboxes.first().address, BrowserFixture::Gmina);
        QCOMPARE(storedMailboxes().size(), 1);
        QCOMPARE(removed.size(), 1);
        QVERIFY(waitForTree(*b.tree));
        QCOMPARE(b.tree->model().rowCount(), 1);
        QVERIFY(!b.tree->TreeView1->isExpanded(b.tree->model().index(0, 0)));
        // One count for the one mailbox left, and nothing for the removed one.
        QCOMPARE(requestLines(), QStringList{QStringLiteral("GET /numberMessages")});
        // The list showed the removed mailbox; mailboxRemoved reaches it through mailboxesChanged,
        // which empties the grid and the last query, so it cannot be loaded again.
        QCOMPARE(b.list.grid().rowCount(), 0);
        QVERIFY(b.list.lastquery().url.isEmpty());
    }

    // Editing or creating opens the editor for the node's mailbox (-1: a new one), then
    // rebuilds the tree.
    void editMailboxFromTheTree()
    {
        Browser b;
        QVERIFY(b.show());
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        QList<int> opened;
        // Replaces the editor window with a function that notes the index and renames the mailbox
        // at once. The rename is skipped for -1, which is no valid position in mboxes.
        b.tree->mailboxEditor = [&](int indexno) {
            opened << indexno;
            if (indexno >= 0)
                mboxes[indexno].name = QStringLiteral("Urząd");
        };
        // The click alone has to fill the menu here, as no context menu event is sent.
        QTest::mouseClick(b.tree->TreeView1->viewport(), Qt::RightButton, {},
                          b.tree->TreeView1->visualRect(b.node(QStringLiteral("Gmina"))).center());
        b.tree->tl1_popupmenu->hide();
        // Positions follow the mailbox menu checked in treeMenu: 0 edits the mailbox and 2 creates
        // a new one.
        b.tree->tl1_popupmenu->actions().at(0)->trigger();
        b.tree->tl1_popupmenu->actions().at(2)->trigger();
        QCOMPARE(opened, (QList<int>{1, -1}));
        QVERIFY(waitForTree(*b.tree));
        // The new name shows up only through the rebuild after the editor returns, so finding the
        // node proves that the tree read mboxes again.
        QTRY_VERIFY(b.node(QStringLiteral("Urząd")).isValid());
    }
};

// Creates the QApplication that the widgets need and runs the slots in the order they are
// declared. The .moc file is included below because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestMessageActions)
#include "tst_messageactions.moc"
