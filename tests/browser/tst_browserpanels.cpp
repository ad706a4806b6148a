/*
 * Drives the mailbox browser's widgets through real mouse and key events against a simulated
 * service, then checks what the widgets show and which requests reached the server. A test
 * typically builds its own Browser, shows it, loads the tree or a folder through helpers that wait
 * for the result, and compares captions, rows and request counts. The simulator is shared by the
 * whole run: requests and faults are cleared before each test, but added messages stay, so later
 * tests see what earlier ones added and the order of the slots matters. Mailbox 0 is Kancelaria
 * and mailbox 1 is Gmina.
 */
#include "AccessibilityCheck.h"
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "TreeWaits.h"
#include "browser/FolderTreeModel.h"
#include "browser/MailboxChecker.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "browser/ui/AttachmentListView.h"
#include "browser/ui/FolderLoadProgress.h"
#include "browser/ui/FolderTreePanel.h"
#include "browser/ui/MessageGridView.h"
#include "browser/ui/ReadingPane.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

using M = MessageGridModel;

// The browser's panels wired as the main window wires them.
struct Browser
{
    // Declared first because the list, the reader and the tree are built on it, and members are
    // constructed in declaration order. Destruction runs backwards, so the window deletes its
    // child widgets while the list, the reader and the service they were given still exist.
    ServiceAccess service;
    MessageList list{service};
    MessageReader reader{service};
    QWidget window;
    FolderTreePanel* tree = new FolderTreePanel(service);
    MessageGridView* grid = new MessageGridView(list);
    ReadingPane* pane = new ReadingPane(list, reader);

    // Adding the three panels to the window's layout makes them its children, so the window owns
    // them and the raw pointers need no delete. The connections then carry a folder from the tree
    // to the list, and a row from the list or the grid to the pane.
    Browser()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(tree);
        // The stretch of 1 here and on the pane divides spare width evenly between the two, while
        // the tree, with stretch 0, takes none of it.
        layout->addWidget(grid, 1);
        layout->addWidget(pane, 1);
        window.resize(1400, 500);
        QObject::connect(&service, &ServiceAccess::memoLine, pane, &ReadingPane::appendMemoLine);
        QObject::connect(tree, &FolderTreePanel::folderActivated, &list,
                         [this](int mbox_idx, const TNodeData& folder) { list.openFolder(mbox_idx, folder); });
        // The pane is handed the list's current row once the folder is open, so it shows a message
        // without a click in the grid.
        QObject::connect(&list, &MessageList::folderOpened, pane,
                         [this] { pane->onselected_msglst_row(list.currentRow()); });
        QObject::connect(grid, &MessageGridView::rowSelected, pane, &ReadingPane::onselected_msglst_row);
        QObject::connect(grid, &MessageGridView::rowActivated, pane, [this] { pane->sg1DblClick(); });
        // Passing true keeps expansion and selection through the rebuild. A receive therefore
        // updates the counts without closing the folder the user is in.
        QObject::connect(pane, &ReadingPane::foldersChanged, tree, [this] { tree->refresh_folders(true); });
    }
    bool show()
    {
        // Tests that click or measure call this first, because the layout has to give the widgets
        // their geometry before visualRect yields usable points. False means the window was not
        // exposed in time.
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // The point is in viewport coordinates, so mouse events must go to sg1->viewport() and not to
    // the table itself. A row scrolled out of sight gives a point outside the viewport. The same
    // holds for nodeCentre and the tree.
    QPoint cellCentre(int row, int col) const { return grid->sg1->visualRect(list.grid().index(row, col)).center(); }
    QPoint nodeCentre(const QModelIndex& node) const { return tree->TreeView1->visualRect(node).center(); }
    // Paths join the names with a backslash, as in "Gmina\Kosz". They leave out the counts shown
    // in the captions, so the same path finds its node after the counts change.
    QModelIndex node(const QString& path) const { return tree->FindNodeByPath(path); }
};

} // namespace

// The browser's windows offscreen: the tree's state across rebuilds and its double-click, the
// grid's columns and header, the reading pane's band, and the user's road from a folder to a
// received message against the simulator.
class TestBrowserPanels : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;

    // Counts the logged requests whose path ends in pathEnd, whichever mailbox they were for. The
    // log goes back to the last clearRequests, so a test clears it just before the step it wants
    // to measure.
    int countRequests(const QString& pathEnd)
    {
        int n = 0;
        for (const QJsonObject& r : m_fixture.apiRequests())
            n += r.value(QStringLiteral("path")).toString().endsWith(pathEnd) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    // Runs once and seeds the data the tests count on: 30 messages in Kancelaria, 40 extra folders
    // in Gmina and one large folder. A failure here stops the whole run, as no test could give a
    // meaningful result.
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        // The number is padded to two digits, so i = 7 gives "Pismo 07" and sorting by text agrees
        // with sorting by number. The ages run from 0 to 1740 seconds in steps of 60, so no two
        // messages share one.
        for (int i = 0; i < 30; ++i) {
            QVERIFY(!m_fixture
                         .addMessage(
                             BrowserFixture::Kancelaria,
                             {{QStringLiteral("subject"), QStringLiteral("Pismo %1").arg(i, 2, 10, QLatin1Char('0'))},
                              {QStringLiteral("text"), QStringLiteral("Treść %1").arg(i)},
                              {QStringLiteral("sender"),
                               QJsonObject{{QStringLiteral("firstName"), QStringLiteral("Jan")},
                                           {QStringLiteral("lastName"), QStringLiteral("Nowak")}}},
                              {QStringLiteral("age_seconds"), 60 * i}})
                         .isEmpty());
        }
        // Forty folders make the expanded mailbox taller than the small window of
        // treeScrollPositionsKept, which needs something to scroll. Labels follow the names, so
        // "Teczka 3" has the label T3 and "Teczka 7" the label T7, and later tests use both.
        for (int i = 0; i < 40; ++i)
            QVERIFY(m_fixture.addFolder(BrowserFixture::Gmina, QStringLiteral("Teczka %1").arg(i),
                                        QStringLiteral("T%1").arg(i)));
        QVERIFY(m_fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Duży"), QStringLiteral("DUZY")));
        // Large enough that a load slowed down by a fault is still running while
        // slowFolderShowsProgress types in the filter and presses Cancel.
        QVERIFY(m_fixture.generate(BrowserFixture::Kancelaria, QStringLiteral("DUZY"), 1100));
    }
    void cleanupTestCase() { m_fixture.stop(); }
    // Runs before each test and undoes what the last one may have left: treeStateAcrossRebuilds
    // renames a mailbox, and slowFolderShowsProgress leaves its delay in force, which would spoil
    // quickFolderShowsNoProgress. Added messages are not removed.
    void init()
    {
        m_fixture.useMailboxes();
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(m_fixture.clearRequests());
    }

    void everyControlHasAName()
    {
        Browser b;
        // The window need not be shown, since the check takes the widget tree as the constructor
        // built it. The names found are joined into the failure text, so a failing run says which
        // controls to mend.
        const QStringList unnamed = controlsWithoutAccessibleName(&b.window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    // Expansion and selection survive a rebuild with keepstate (a receive changes the counts);
    // a rebuild without it leaves the tree collapsed with nothing selected.
    void treeStateAcrossRebuilds()
    {
        // Collects the dialogs that get asked for, so the test can end by checking that the
        // rebuilds raised none.
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QTreeView* view = b.tree->TreeView1;
        // The first build has no earlier state to keep, hence false. The helper waits for the
        // rebuild, and nodes can be looked up only after it.
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        QCOMPARE(view->indentation(), 35);
        const QModelIndex kancelaria = b.node(QStringLiteral("Kancelaria"));
        view->expand(kancelaria);
        view->setCurrentIndex(b.node(QStringLiteral("Kancelaria\\Przychodzące")));
        QStringList saved;
        // The saved form is plain lines of key and path, the selection ahead of the expanded
        // nodes. RestoreTreeViewState takes the same list, so a change to this format has to be
        // made on both sides.
        b.tree->SaveTreeViewState(saved);
        QCOMPARE(saved, (QStringList{QStringLiteral("Selected=Kancelaria\\Przychodzące"),
                                     QStringLiteral("Expanded=Kancelaria")}));

        QVERIFY(!m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Nowa")}})
                     .isEmpty());
        // The caption is kept as text because a model index from before the rebuild cannot be
        // relied on afterwards. For the same reason the nodes below are looked up again by path.
        const QString before = view->currentIndex().data().toString();
        QVERIFY(refreshTreeAndWait(*b.tree, true));
        QVERIFY(view->isExpanded(b.node(QStringLiteral("Kancelaria"))));
        QVERIFY(!view->isExpanded(b.node(QStringLiteral("Gmina"))));
        QCOMPARE(view->currentIndex(), b.node(QStringLiteral("Kancelaria\\Przychodzące")));
        // Qt keeps the current index and the selection apart, so a restored current node could
        // still lack its highlight. Both are checked.
        QVERIFY(view->selectionModel()->isSelected(view->currentIndex()));
        QVERIFY(view->currentIndex().data().toString() != before); // the counts changed

        // A renamed mailbox matches none of the saved lines: collapsed, no error.
        mboxes[0].name = QStringLiteral("Kancelaria Nowa");
        QVERIFY(refreshTreeAndWait(*b.tree, true));
        QVERIFY(!view->isExpanded(b.node(QStringLiteral("Kancelaria Nowa"))));
        QVERIFY(!view->currentIndex().isValid());

        // Gives the tree a state worth losing, since the rebuild before it ended collapsed with
        // nothing current. Without this step the checks after the next rebuild would hold even if
        // false were ignored.
        view->expand(b.node(QStringLiteral("Gmina")));
        view->setCurrentIndex(b.node(QStringLiteral("Gmina\\Kosz")));
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        QVERIFY(!view->isExpanded(b.node(QStringLiteral("Gmina"))));
        QVERIFY(!view->currentIndex().isValid());
        QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
        QVERIFY(dialogs.asked.isEmpty());
    }

    void treeScrollPositionsKept()
    {
        Browser b;
        // Low enough that Gmina's folders do not fit, which is what gives the scroll bar a range.
        b.window.resize(900, 260);
        QVERIFY(b.show());
        QTreeView* view = b.tree->TreeView1;
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        view->expand(b.node(QStringLiteral("Gmina")));
        // QTreeView may put off its layout after expand, and the scroll bar's range is then out of
        // date. Forcing the layout makes the maximum read below the real one.
        view->doItemsLayout();
        QScrollBar* bar = view->verticalScrollBar();
        // Guards the test itself: with no range the middle would be 0, and a tree that forgot its
        // position would pass.
        QVERIFY(bar->maximum() > 10);
        bar->setValue(bar->maximum() / 2);
        const int position = bar->value();
        QVERIFY(refreshTreeAndWait(*b.tree, true));
        QCOMPARE(b.tree->treevscroll(), position);
        QCOMPARE(bar->value(), position);
        QStringList saved;
        b.tree->SaveTreeViewState(saved);
        // Moves the view away from the saved state first, so the last check can hold only if the
        // restore expands the mailbox again before it sets the bar. Collapsed, the two roots would
        // leave no such position to scroll to.
        view->collapseAll();
        bar->setValue(0);
        b.tree->RestoreTreeViewState(saved);
        QCOMPARE(bar->value(), position);
    }

    // An entry the tree cannot read fails its own mailbox only: its root says so with the
    // reason as its tooltip, the other mailbox and the saved state stay.
    void treeBuildStopsAtABadEntry()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        // A good build comes first, so there is an expanded Kancelaria that the failing rebuild
        // must keep.
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        b.tree->TreeView1->expand(b.node(QStringLiteral("Kancelaria")));
        // The reply has status 200 and one entry with a label but no counts. The request itself
        // succeeds and the failure arises only when the entry is read, which is why the tooltip
        // names the missing value.
        QVERIFY(m_fixture.server().addFault(QJsonObject{
            {QStringLiteral("path"), BrowserFixture::Gmina + QStringLiteral("/numberMessages")},
            {QStringLiteral("action"), QStringLiteral("status")},
            {QStringLiteral("code"), 200},
            {QStringLiteral("body"), QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("INBOX")}}}}}));
        QVERIFY(refreshTreeAndWait(*b.tree, true));
        QCOMPARE(b.tree->model().rowCount(), 2);
        // Taken by position, because the root's caption now starts with the error mark. Mailbox 1
        // is the second root.
        const QModelIndex gmina = b.tree->model().index(1, 0);
        QVERIFY2(gmina.data().toString().startsWith(QStringLiteral("[BŁĄD] Gmina")),
                 qPrintable(gmina.data().toString()));
        QCOMPARE(gmina.data(Qt::ToolTipRole).toString(), QStringLiteral("Value 'numberOfUnreadMessages' not found"));
        QVERIFY(b.tree->mailboxToolTip(gmina).endsWith(QStringLiteral("Value 'numberOfUnreadMessages' not found")));
        // The healthy mailbox must have its folders and not just its root, which shows that one
        // mailbox's failure did not cut short the other's nodes.
        QVERIFY(b.tree->model().rowCount(b.tree->model().index(0, 0)) >= 5);
        QVERIFY(b.tree->TreeView1->isExpanded(b.node(QStringLiteral("Kancelaria"))));
        QVERIFY(dialogs.asked.isEmpty());
        // Cleared inside the test, because the last rebuild has to get real answers again to show
        // that a failed build does not block the next.
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(refreshTreeAndWait(*b.tree, false)); // and the next rebuild goes ahead
    }

    void treeDoubleClick()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        QTreeView* view = b.tree->TreeView1;
        QSignalSpy activated(b.tree, &FolderTreePanel::folderActivated);
        // With both mailboxes collapsed, a point 5 pixels above the bottom of the viewport lies
        // below the last node, so the click hits empty space.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, view->viewport()->height() - 5));
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("No node clicked.")});
        QCOMPARE(dialogs.asked.first().style, DialogRequest::Plain);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, b.nodeCentre(b.node(QStringLiteral("Gmina"))));
        QCOMPARE(activated.count(), 0); // a mailbox node opens nothing
        view->expand(b.node(QStringLiteral("Gmina")));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                           b.nodeCentre(b.node(QStringLiteral("Gmina\\Teczka 3"))));
        QCOMPARE(activated.count(), 1);
        // The signal carries the mailbox index first and the folder's data second. For
        // "Gmina\Teczka 3" these are 1 and a label of T3.
        QCOMPARE(activated.first().at(0).toInt(), 1);
        QCOMPARE(activated.first().at(1).value<TNodeData>().labeln, QStringLiteral("T3"));
        // Still the one dialog from the click on empty space: neither the mailbox node nor the
        // folder asked for another.
        QCOMPARE(dialogs.asked.size(), 1);
    }

    void gridColumns()
    {
        Browser b;
        QVERIFY(b.show());
        QTableView* sg1 = b.grid->sg1;
        QList<int> widths;
        // Hidden columns are written as -1, so one list checks visibility and width together.
        // Index 2 is the tick column at 50 pixels, and index 16, the last, is 170 wide.
        for (int col = 0; col < M::ColumnCount; ++col)
            widths << (sg1->isColumnHidden(col) ? -1 : sg1->columnWidth(col));
        QCOMPARE(widths, (QList<int>{-1, -1, 50, 120, -1, 300, 300, 160, 160, -1, -1, -1, -1, -1, -1, -1, 170}));
        // The deemed delivery, the last column by number, is shown beside the delivery date.
        QCOMPARE(sg1->horizontalHeader()->visualIndex(M::ColDeemed),
                 sg1->horizontalHeader()->visualIndex(M::ColDelivery) + 1);
        QCOMPARE(sg1->verticalHeader()->width(), 30); // column 0, fixed
        QCOMPARE(sg1->verticalHeader()->defaultSectionSize(), 24);
        QVERIFY(sg1->horizontalHeader()->font().bold());
        QCOMPARE(sg1->selectionBehavior(), QAbstractItemView::SelectRows);

        // Kept widths come back after any change, the user's included.
        sg1->horizontalHeader()->resizeSection(M::ColTick, 90);
        QCOMPARE(sg1->columnWidth(M::ColTick), 50);
        sg1->setColumnHidden(M::ColId, false);
        // The subject's width is the user's to change, so 200 stays. The tick column went from 90
        // straight back to 50, and the id column shown a line earlier must be hidden again by the
        // time it is checked.
        sg1->horizontalHeader()->resizeSection(M::ColSubject, 200);
        QVERIFY(sg1->isColumnHidden(M::ColId));
        QCOMPARE(sg1->columnWidth(M::ColSubject), 200);
    }

    void gridHeaderClicks()
    {
        Browser b;
        QVERIFY(b.show());
        QCOMPARE(openAndWait(b.list, 0,
                             TNodeData{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"),
                                       QStringLiteral("INBOX"), 0}),
                 MessageList::Outcome::Loaded);
        QHeaderView* header = b.grid->sg1->horizontalHeader();
        // Clicks 10 pixels inside the section's left edge, clear of the border, where a press
        // would start a resize and not count as a header click. The position is asked for on each
        // call, so it follows moved or resized sections.
        const auto click = [&](int col) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(col) + 10, header->height() / 2));
        };
        b.grid->sg1->setCurrentIndex(b.list.grid().index(3, M::ColSubject));
        // Sorting moves rows, so the message is remembered by its id. After each click the current
        // row must be wherever rowOfMessage finds that id.
        const QString id = b.list.grid().messageId(3);
        click(M::ColSubject);
        QCOMPARE(b.list.grid().headerData(M::ColSubject, Qt::Horizontal).toString(), QStringLiteral("Temat ▲"));
        // "Nowa" is the message treeStateAcrossRebuilds added, and it sorts ahead of "Pismo 00".
        // This check relies on that test having run earlier.
        QCOMPARE(b.list.grid().cell(0, M::ColSubject), QStringLiteral("Nowa"));
        QCOMPARE(b.grid->sg1->currentIndex().row(), b.list.grid().rowOfMessage(id));
        click(M::ColSubject);
        QCOMPARE(b.list.grid().headerData(M::ColSubject, Qt::Horizontal).toString(), QStringLiteral("Temat ▼"));
        QCOMPARE(b.grid->sg1->currentIndex().row(), b.list.grid().rowOfMessage(id));
        QVERIFY(b.grid->sg1->selectionModel()->isRowSelected(b.grid->sg1->currentIndex().row(), QModelIndex()));
        // The tick column's header does not sort: one click ticks all rows and the next clears
        // them. Row 0 stands in for the rest.
        click(M::ColTick);
        QVERIFY(b.list.grid().tickAll() && b.list.grid().ticked(0));
        click(M::ColTick);
        QVERIFY(!b.list.grid().tickAll() && !b.list.grid().ticked(0));
        // Sorting and ticking work on the rows already loaded and must not receive a message.
        QVERIFY(m_fixture.fullFetches().isEmpty());
    }

    // Ctrl+F reaches the filter; the grid narrows as one types, the pane follows a hidden
    // current row, clicks work on the rows shown, and clearing brings every row back.
    // The background checks' counts redraw the tree in place: expansion and selection stay,
    // the captions show the new counts, and nothing but counts is asked for.
    void treeCountsFromChecks()
    {
        Browser b;
        QVERIFY(b.show());
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        QTreeView* tree = b.tree->TreeView1;
        tree->expand(b.node(QStringLiteral("Gmina")));
        tree->setCurrentIndex(b.node(QStringLiteral("Gmina\\Przychodzące")));
        const QString before = b.node(QStringLiteral("Gmina\\Przychodzące")).data().toString();
        MailboxChecker checker(b.service);
        // The first check gives the checker its counts before the new message exists. The second,
        // after the message is added, has to pick up the change.
        QVERIFY(checkAndWait(checker));
        QVERIFY(!m_fixture.addMessage(BrowserFixture::Gmina, {{QStringLiteral("subject"), QStringLiteral("Nowe")}})
                     .isEmpty());
        QVERIFY(checkAndWait(checker));
        // The checks send requests of their own, so the log is emptied after them. Anything found
        // later would come from refreshCounts, which should need only the counts the checker
        // already holds.
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(b.tree->refreshCounts([&](int mbox_idx) { return checker.counts(mbox_idx); }));
        QVERIFY(m_fixture.apiRequests().isEmpty());
        const QModelIndex inbox = b.node(QStringLiteral("Gmina\\Przychodzące"));
        QVERIFY(inbox.data().toString() != before);
        QVERIFY(tree->isExpanded(b.node(QStringLiteral("Gmina"))));
        QCOMPARE(tree->currentIndex(), inbox);
    }

    // A click on a notification opens the mailbox's inbox as a double-click would.
    void openInboxOfAMailbox()
    {
        Browser b;
        QVERIFY(b.show());
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        QSignalSpy activated(b.tree, &FolderTreePanel::folderActivated);
        // Opening by index does more than emit the signal: the mailbox is also expanded and its
        // inbox made current, as the checks below require.
        b.tree->openInbox(1);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 1);
        QCOMPARE(activated.at(0).at(1).value<TNodeData>().labeln, QStringLiteral("INBOX"));
        QVERIFY(b.tree->TreeView1->isExpanded(b.node(QStringLiteral("Gmina"))));
        QCOMPARE(b.tree->TreeView1->currentIndex(), b.node(QStringLiteral("Gmina\\Przychodzące")));
        b.tree->openInbox(7); // no such mailbox
        // The count stays at 1, so an index outside the mailboxes emits nothing and is ignored.
        QCOMPARE(activated.size(), 1);
    }

    void gridQuickFilter()
    {
        // Only the second subject contains both words typed later, so the filter should leave one
        // row of the three.
        for (const char* subject : {"Faktura za wodę", "Wezwanie do Sądu Rejonowego w Łodzi", "Zawiadomienie"})
            QVERIFY(!m_fixture
                         .addMessage(BrowserFixture::Gmina, {{QStringLiteral("subject"), QString::fromUtf8(subject)},
                                                             {QStringLiteral("label"), QStringLiteral("T7")}})
                         .isEmpty());
        Browser b;
        QVERIFY(b.show());
        QCOMPARE(
            openAndWait(b.list, 1,
                        TNodeData{false, QStringLiteral("T7"), QStringLiteral("Teczka 7"), QStringLiteral("T7"), 1}),
            MessageList::Outcome::Loaded);
        const int all = b.list.grid().rowCount();
        int other = 0; // a row the filter will hide, on show in the pane
        // Looks for a row without "Łodzi", which the filter will hide. The bound on other stops
        // the search at the end of the list.
        while (other < all && b.list.grid().cell(other, M::ColSubject).contains(QStringLiteral("Łodzi")))
            ++other;
        QTest::mouseClick(b.grid->sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(other, M::ColSubject));
        b.pane->onselected_msglst_row(other); // as the window does after opening a folder
        QCOMPARE(b.pane->el_temat->text(), b.list.grid().cell(other, M::ColSubject));
        // A window's shortcut answers once the window has the focus, which a loaded machine
        // may give it some time after it is shown.
        b.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&b.window));
        QTRY_COMPARE(QGuiApplication::focusWindow(), b.window.windowHandle());
        // Puts the focus in the grid first, so that the shortcut has to move it to the filter
        // field.
        b.grid->sg1->setFocus();
        QTest::keySequence(&b.window, QKeySequence::Find);
        QTRY_VERIFY(b.grid->filterEdit->hasFocus());
        QCOMPARE(b.grid->filterEdit->accessibleName(), QStringLiteral("Filtr listy wiadomości"));
        // Shows how loosely the filter matches: "sad LODZI" finds "Wezwanie do Sądu Rejonowego w
        // Łodzi", ignoring case and Polish diacritics and accepting "sad" as part of a longer
        // word.
        QTest::keyClicks(b.grid->filterEdit, QStringLiteral("sad LODZI"));
        const int shown = b.list.grid().rowCount();
        QCOMPARE(shown, 1);
        // The row that was current is now hidden, so the only row left becomes current, and the
        // pane must follow without a click.
        QCOMPARE(b.list.currentRow(), 0);
        QCOMPARE(b.pane->el_temat->text(), b.list.grid().cell(0, M::ColSubject));
        QTest::mouseClick(b.grid->sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(shown - 1, M::ColSubject));
        QCOMPARE(b.list.currentRow(), shown - 1);
        // Row numbers change when the filter is cleared, so the message is kept by id. The same
        // message must still be current afterwards, at whatever row it then has.
        const QString id = b.list.grid().messageId(shown - 1);
        QCOMPARE(b.pane->el_temat->text(), b.list.grid().cell(shown - 1, M::ColSubject));
        b.grid->filterEdit->clear();
        QCOMPARE(b.list.grid().rowCount(), all);
        QCOMPARE(b.list.grid().messageId(b.list.currentRow()), id);
        QVERIFY(m_fixture.fullFetches().isEmpty());
    }

    void readingPaneBand()
    {
        Browser b;
        QVERIFY(b.show());
        ReadingPane* pane = b.pane;
        QCOMPARE(pane->Panel2->height(), ReadingPane::BandHeight);
        // Listed in the order of the placeholder texts compared below. A pane without a message
        // shows a dash in the text fields and zeros in the two dates.
        const QList<QLineEdit*> fields = {pane->el_temat,  pane->el_od,   pane->el_do,
                                          pane->el_dwplyw, pane->el_ddor, pane->el_timeleft};
        QStringList texts;
        for (QLineEdit* field : fields) {
            texts << field->text();
            QVERIFY(field->isReadOnly() && !field->hasFrame());
            QCOMPARE(field->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                                     QStringLiteral("0000-00-00"), QStringLiteral("0000-00-00"), QStringLiteral("-")}));
        for (QLabel* label : pane->Panel2->findChildren<QLabel*>()) {
            QVERIFY(label->font().bold());
            QVERIFY(label->buddy());
            // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the
            // edge before the gap of 5. A label ending at pixel 84 has its field at x = 90.
            QCOMPARE(label->geometry().right() + 1 + 5, label->buddy()->x()); // 5 pixels left of its field
        }
        QCOMPARE(pane->el_dwplyw->y(), 4);
        QCOMPARE(pane->el_ddor->y(), 27);
        QCOMPARE(pane->el_timeleft->y(), 51);
        QVERIFY(pane->el_dwplyw->width() >= 64);
        // The left block's fields run from 90 pixels to where the right block (202 pixels, wider
        // by what a substitute font adds to the date fields) begins.
        const int rightBlock = ReadingPane::RightBlockWidth + pane->el_dwplyw->width() - 64;
        QCOMPARE(pane->el_temat->x(), 90);
        QCOMPARE(pane->el_temat->width(), pane->Panel2->width() - rightBlock - 90);
        const int before = pane->el_temat->width();
        b.window.resize(b.window.width() + 200, b.window.height());
        // The resize reaches the pane through layout events, so the check is retried. No exact
        // width is expected, because the grid takes its share of the extra 200 pixels.
        QTRY_VERIFY(pane->el_temat->width() > before); // follows the band's width
        QVERIFY(pane->el_dwplyw->geometry().right() < pane->Panel2->width());
        QVERIFY(!pane->ListView1->isVisible()); // collapsed while no attachments are listed
    }

    // The user's road: a folder of more than one service page is shown whole; clicks and keys
    // receive nothing; a double-click receives, and the tree is read once again; a delivered
    // message is shown from the cache the second time.
    void fromFolderToReceivedMessage()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(refreshTreeAndWait(*b.tree, false));
        QTreeView* tree = b.tree->TreeView1;
        tree->expand(b.node(QStringLiteral("Kancelaria")));
        const QModelIndex inbox = b.node(QStringLiteral("Kancelaria\\Przychodzące"));
        tree->setCurrentIndex(inbox);
        // Kept as text for the end of the test, where the inbox caption must differ because
        // receiving a message changes its counts.
        const QString inboxCaption = inbox.data().toString();
        QVERIFY(m_fixture.clearRequests());

        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, b.nodeCentre(inbox));
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        const int rows = b.list.grid().rowCount();
        // The 30 seeded messages and the one added by treeStateAcrossRebuilds. A test that adds
        // messages to this inbox earlier in the run changes this number.
        QCOMPARE(rows, 31); // more than the service's page of 20
        QCOMPARE(b.list.currentRow(), 0);
        QCOMPARE(b.pane->el_temat->text(), b.list.grid().cell(0, M::ColSubject));
        QCOMPARE(b.pane->el_do->text(), QStringLiteral("Kancelaria"));

        QTableView* sg1 = b.grid->sg1;
        QTest::mouseClick(sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(2, M::ColSubject));
        QCOMPARE(b.list.currentRow(), 2);
        QCOMPARE(b.pane->el_temat->text(), b.list.grid().cell(2, M::ColSubject));
        // The sender arrives as separate first and last names, and the pane joins them with a
        // space.
        QCOMPARE(b.pane->el_od->text(), QStringLiteral("Jan Nowak"));
        // A message not yet received has its header data in the band, but no text in the memo.
        QVERIFY(b.pane->Memo1->toPlainText().isEmpty());
        sg1->setFocus();
        QTest::keyClick(sg1, Qt::Key_Down);
        QCOMPARE(b.list.currentRow(), 3);
        QCOMPARE(b.pane->el_temat->text(), b.list.grid().cell(3, M::ColSubject));
        QVERIFY(m_fixture.fullFetches().isEmpty()); // nothing received by looking

        // Starts the counts afresh, so the single full fetch and the two count requests checked
        // below belong to the double-click alone.
        QVERIFY(m_fixture.clearRequests());
        const QString id = b.list.grid().messageId(3);
        // A double-click is a click and a second press.
        QTest::mouseClick(sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(3, M::ColSubject));
        QTest::mouseDClick(sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(3, M::ColSubject));
        QVERIFY(waitForReceive(b.reader));
        QCOMPARE(m_fixture.fullFetches().size(), 1);
        QVERIFY(b.list.grid().opened(3));
        QVERIFY(b.pane->Memo1->toPlainText().startsWith(QStringLiteral("Treść")));
        QCOMPARE(countRequests(QStringLiteral("/numberMessages")), 2); // the tree, once: both mailboxes
        QVERIFY(tree->isExpanded(b.node(QStringLiteral("Kancelaria"))));
        QCOMPARE(tree->currentIndex(), b.node(QStringLiteral("Kancelaria\\Przychodzące")));
        QVERIFY(tree->currentIndex().data().toString() != inboxCaption);

        // Reloaded, the message is delivered: stored at its first showing, then read from the copy.
        QCOMPARE(refreshAndWait(b.list), MessageList::Outcome::Loaded);
        const int row = b.list.grid().rowOfMessage(id);
        // The reload keeps the same message current, found by its id and not by its old row
        // number.
        QCOMPARE(b.list.currentRow(), row);
        QVERIFY(b.list.grid().delivered(row));
        QVERIFY(m_fixture.clearRequests());
        // The message is current already, so the test clicks the next row and then comes back to
        // have it shown anew. This needs a row below it in the grid.
        QTest::mouseClick(sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(row + 1, M::ColSubject));
        QTest::mouseClick(sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(row, M::ColSubject));
        QVERIFY(waitForShow(b.reader));
        // The first showing after the reload fetches the message once. The same check after the
        // second visit still finds 1, so the text then came from the stored copy.
        QCOMPARE(m_fixture.fullFetches().size(), 1);
        const QString body = b.pane->Memo1->toPlainText();
        QTest::mouseClick(sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(row + 1, M::ColSubject));
        QTest::mouseClick(sg1->viewport(), Qt::LeftButton, {}, b.cellCentre(row, M::ColSubject));
        QVERIFY(waitForShow(b.reader));
        QCOMPARE(m_fixture.fullFetches().size(), 1);
        QCOMPARE(b.pane->Memo1->toPlainText(), body);
        QCOMPARE(b.pane->el_ddor->text().size(), 10); // the fetched date, without the time
        // Counted since the log was cleared before the first of the four clicks, so it also shows
        // that the visits to the neighbouring row sent no requests.
        QVERIFY(m_fixture.apiRequests().size() == 2); // the message and its evidences, each once
        QVERIFY(dialogs.asked.isEmpty());
    }

    // A slow folder shows its progress below the grid while the window stays usable (the
    // filter takes typing, no modal window is up); its Cancel stops the load at once and keeps
    // the pages loaded.
    void slowFolderShowsProgress()
    {
        Browser b;
        QVERIFY(b.show());
        // Holds back each page of messages by 0.4 seconds, so the load of 1100 messages lasts long
        // enough for the progress to appear and for the test to act meanwhile. The fault is left
        // for init to clear.
        QVERIFY(m_fixture.server().addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/messages$")},
                                                        {QStringLiteral("times"), 0},
                                                        {QStringLiteral("action"), QStringLiteral("delay")},
                                                        {QStringLiteral("seconds"), 0.4}}));
        QSignalSpy finished(&b.list, &MessageList::loadFinished);
        // Called directly and not through openAndWait, since the test needs control back while the
        // load runs. Started means only that it has begun; the result comes later with
        // loadFinished.
        QCOMPARE(b.list.openFolder(
                     0, TNodeData{false, QStringLiteral("Duży"), QStringLiteral("Duży"), QStringLiteral("DUZY"), 0}),
                 MessageList::Outcome::Started);
        QTRY_VERIFY(b.grid->progress().shown());
        QVERIFY(b.list.isLoading());
        QVERIFY(!QApplication::activeModalWidget());
        b.grid->filterEdit->setFocus();
        QTest::keyClicks(b.grid->filterEdit, QStringLiteral("abc"));
        QCOMPARE(b.grid->filterEdit->text(), QStringLiteral("abc"));
        // The filter has to be empty again, because the row count at the end is compared with the
        // number loaded, and a filter would hide rows.
        b.grid->filterEdit->clear();
        QVERIFY(b.list.isLoading());
        // The gate stays busy for as long as the load runs and must be free again as soon as it is
        // cancelled.
        QVERIFY(b.list.commandGate().busy());

        // Read before the click, because Cancel hides the progress and the number in the label is
        // needed afterwards.
        const QString label = b.grid->progress().label()->text();
        QTest::mouseClick(b.grid->progress().cancelButton(), Qt::LeftButton);
        // Checked without waiting: the cancel has to finish the load inside the click itself, and
        // must report it exactly once.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().value<MessageList::Outcome>(), MessageList::Outcome::Cancelled);
        QVERIFY(!b.list.isLoading());
        QVERIFY(!b.list.commandGate().busy());
        QVERIFY(!b.grid->progress().shown());
        // The label said how many had come; exactly those are shown.
        static const QRegularExpression count(QStringLiteral("^Wczytywanie listy wiadomości: (\\d+)"));
        const QRegularExpressionMatch match = count.match(label);
        QVERIFY2(match.hasMatch(), qPrintable(label));
        // If the label said that 300 messages had come, the grid must hold 300 rows: Cancel
        // neither drops loaded pages nor lets a later one in.
        QCOMPARE(b.list.grid().rowCount(), match.captured(1).toInt());
    }

    // No dialog within the first half second. The pages come back quickly here, but a loaded
    // machine (or a sanitizer build) may take longer, so only pages that came within the half
    // second are judged.
    void quickFolderShowsNoProgress()
    {
        Browser b;
        QVERIFY(b.show());
        QElapsedTimer clock;
        QStringList early;
        // Early sightings are gathered in a list and judged after the load, because a failing
        // QVERIFY inside the lambda would return from the lambda only and let the test run on.
        connect(&b.list, &MessageList::loadProgress, &b.list, [&](int loaded, int) {
            if (clock.elapsed() < FolderLoadProgress::ShowAfterMs && b.grid->progress().shown())
                early << QString::number(loaded);
        });
        // Started just before the folder is opened, because the lambda measures the half second
        // from here, and an unstarted QElapsedTimer gives no usable time.
        clock.start();
        QCOMPARE(
            openAndWait(b.list, 0,
                        TNodeData{false, QStringLiteral("Duży"), QStringLiteral("Duży"), QStringLiteral("DUZY"), 0}),
            MessageList::Outcome::Loaded);
        // The whole folder must have come, so a load cut short cannot pass for a quick one.
        QCOMPARE(b.list.grid().rowCount(), 1100);
        QVERIFY2(early.isEmpty(), qPrintable(early.join(QLatin1Char(' '))));
        QVERIFY(!b.grid->progress().shown());
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs the private slots in the order
// they are declared. The moc output is included after it because a class with Q_OBJECT defined in
// a .cpp file has its generated code compiled there.
QTEST_MAIN(TestBrowserPanels)
#include "tst_browserpanels.moc"
