/*
 * Drives the mailbox list window and the first-start question with synthetic clicks and keys, then
 * checks the grid, the questions asked and the mailboxes that were saved. init() empties the saved
 * list before each test run, so a test that needs mailboxes fills the global mboxes, calls
 * savemboxes() and only then opens the window, which loads the configuration itself. Answers to
 * message dialogs are queued in ScriptedDialogs beforehand, while modal windows are operated by a
 * ModalWatch callback that has to be set up before the action that opens them. Opened addresses
 * are collected in m_opened by a handler installed for the whole run.
 */
#include "ModalWatch.h"
#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "TestStore.h"
#include "app/Application.h"
#include "mailboxes/ui/TForm1.h"
#include "mailboxes/ui/Tfm_mblist1.h"
#include "mailboxes/ui/WelcomeFlow.h"
#include "store/Config.h"
#include "store/KeyCustody.h"
#include "ui/UrlOpener.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

namespace {

const QString kDocs = QStringLiteral("https://skrytex.example.org/skrytex/dokumentacja/");
// Compared exactly with the text of the question, so the \r\n line breaks are part of what is
// expected.
const QString kWelcome = QStringLiteral("Brak skonfigurowanych skrzynek e-doręczeń.\r\n\r\nCzy chcesz teraz otworzyć "
                                        "okno zarządzania skrzynkami,\r\naby dodać pierwszą skrzynkę?");

// The key and csr texts are derived from the name, so "Druga" gets "prv Druga" and no two sample
// mailboxes share them. The token is not filled in here; tests set it later on the loaded mboxes.
TSkrzynka mailbox(const QString& name, const QString& address)
{
    TSkrzynka m;
    m.name = name;
    m.address = address;
    m.sysname = QStringLiteral("skrytex");
    m.keyprv = QStringLiteral("prv ") + name;
    m.keypub = QStringLiteral("pub ") + name;
    m.csr = QStringLiteral("csr ") + name;
    return m;
}

// The order matters, because tests address mailboxes by zero-based row: row 1 is "Druga" and row 2
// is "Trzecia".
QList<TSkrzynka> threeMailboxes()
{
    return {mailbox(QStringLiteral("Pierwsza"), QStringLiteral("AE:PL-12345-67890-ABCDE-25")),
            mailbox(QStringLiteral("Druga"), QStringLiteral("AE:PL-51278-43816-ZXCVB-35")),
            mailbox(QStringLiteral("Trzecia"), QStringLiteral("AE:PL-00000-00318-AAAAA-07"))};
}

QString cell(const QTableWidget* grid, int row, int column)
{
    // item() returns null for a cell that was never given an item. Such a cell reads as empty
    // text, the same as a cell holding an empty string.
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// The grid's rows as "number|name|address".
QStringList rows(const QTableWidget* grid)
{
    // Column 1 is left out because the window keeps it hidden. A blank row therefore comes out as
    // "||".
    QStringList result;
    for (int r = 0; r < grid->rowCount(); ++r)
        result << cell(grid, r, 0) + QLatin1Char('|') + cell(grid, r, 2) + QLatin1Char('|') + cell(grid, r, 3);
    return result;
}

// Asks storedMailboxes() instead of reading mboxes, so that a test can check the saved list
// separately from the one in memory.
QStringList storedNames()
{
    QStringList names;
    for (const TSkrzynka& m : storedMailboxes())
        names << m.name;
    return names;
}

// visualRect() answers in viewport coordinates, so the resulting point must be sent to
// grid->viewport() and not to the grid itself.
QPoint cellCentre(const QTableWidget* grid, int row, int column)
{
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// Remembers whether the splash was still showing whenever a question came.
class SplashAwareDialogs : public ScriptedDialogs
{
public:
    // The flag is kept by reference, so a later change by the test is seen at the next question.
    // The variable must outlive this object.
    explicit SplashAwareDialogs(const bool& splashShowing) : m_splashShowing(splashShowing) {}
    int present(const DialogRequest& request) override
    {
        // Recorded before the request is passed on, so entry n holds the splash state at the
        // moment question n arrived.
        splashOpen << m_splashShowing;
        return ScriptedDialogs::present(request);
    }
    QList<bool> splashOpen;

private:
    const bool& m_splashShowing;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test it is named after, which then runs once per row. initTestCase() and cleanupTestCase() run
// once around them all, init() before every row. openList() is not a slot, so it is not taken for
// a test.
class TestMailboxList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void showsMailboxes();
    void removeMailbox_data();
    void removeMailbox();
    void removeFromEmptyList();
    void columnWidths_data();
    void columnWidths();
    void emptyListOpensNothing();
    void editOpensEditorThenReloads();
    void doubleClick_data();
    void doubleClick();
    void newMailbox_data();
    void newMailbox();
    void helpKeyAnywhere_data();
    void helpKeyAnywhere();
    void helpButton();

    void welcomeWaitsForSplash_data();
    void welcomeWaitsForSplash();
    void welcomeNeverWithMailboxes();
    void welcomeYesOpensListThenReloads();

private:
    std::unique_ptr<Tfm_mblist1> openList();

    // Being a member, it is constructed with the test object and so is in place before
    // initTestCase() calls initconfig().
    TestProfile m_profile;
    QStringList m_opened;
};

void TestMailboxList::initTestCase()
{
    initArtwork();
    initconfig();
    // The handler captures this, so it must not stay installed after the test object is gone;
    // cleanupTestCase() takes it out.
    UrlOpener::setHandler([this](const QUrl& url) { m_opened << url.toString(); });
}

void TestMailboxList::cleanupTestCase()
{
    UrlOpener::setHandler(nullptr);
}

// Clearing mboxes alone would not be enough: the window loads the saved configuration, so
// mailboxes left by an earlier test would come back.
void TestMailboxList::init()
{
    mboxes.clear();
    savemboxes();
    m_opened.clear();
}

// The caller owns the window, which is destroyed when the test function returns, also when a
// failed check returns early.
std::unique_ptr<Tfm_mblist1> TestMailboxList::openList()
{
    auto w = std::make_unique<Tfm_mblist1>(nullptr);
    w->show();
    w->activateWindow();
    // A timeout only warns, so checks that don't depend on focus can still run. helpKeyAnywhere()
    // does need an active window, since focusWidget() stays null without one.
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("the list did not become the active window");
    return w;
}

void TestMailboxList::showsMailboxes()
{
    mboxes = threeMailboxes();
    savemboxes();
    mboxes.clear(); // the list loads the configuration itself
    auto w = openList();
    QCOMPARE(w->windowTitle(), QStringLiteral("Skrytex - lista skrzynek"));
    QVERIFY(w->windowFlags() & Qt::Window);
    QCOMPARE(w->width(), 650);
    // The window is centred by its frame on the whole monitor, not on the area left free by
    // panels. With a monitor 1920 wide starting at 0 and a frame 660 wide, left is (1920 - 660) /
    // 2 = 630.
    const QRect monitor = w->screen()->geometry();
    QCOMPARE(w->frameGeometry().left(), monitor.left() + (monitor.width() - w->frameGeometry().width()) / 2);
    QCOMPARE(w->frameGeometry().top(), monitor.top() + (monitor.height() - w->frameGeometry().height()) / 2);

    // The hidden column still counts, which is why the visible name and address sit at indexes 2
    // and 3.
    QCOMPARE(w->sg1->columnCount(), 4);
    QCOMPARE(w->sg1->horizontalHeaderItem(0)->text(), QString());
    QCOMPARE(w->sg1->horizontalHeaderItem(2)->text(), QStringLiteral("Nazwa"));
    QCOMPARE(w->sg1->horizontalHeaderItem(3)->text(), QStringLiteral("Adres e-skrzynki"));
    QVERIFY(w->sg1->isColumnHidden(1));
    QCOMPARE(w->sg1->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(rows(w->sg1), (QStringList{QStringLiteral("1|Pierwsza|AE:PL-12345-67890-ABCDE-25"),
                                        QStringLiteral("2|Druga|AE:PL-51278-43816-ZXCVB-35"),
                                        QStringLiteral("3|Trzecia|AE:PL-00000-00318-AAAAA-07")}));

    const QList<QPair<QPushButton*, QString>> buttons = {{w->BitBtn1, QStringLiteral("Edytuj")},
                                                         {w->BitBtn3, QStringLiteral("Nowa skrzynka")},
                                                         {w->BitBtn4, QStringLiteral("Usuń skrzynkę")},
                                                         {w->BitBtn2, QStringLiteral("Zamknij")}};
    for (const auto& [button, text] : buttons) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->icon().isNull());
    }
    QCOMPARE(w->sb_pomoc->toolTip(), QStringLiteral("Otwórz dokumentację programu (F1)"));
    QVERIFY(!w->sb_pomoc->icon().isNull());

    QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
    // The window is read after it was closed, so closing must only hide it; the unique_ptr still
    // owns it.
    QVERIFY(!w->isVisible());
}

void TestMailboxList::removeMailbox_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("remaining");
    const QStringList all = {QStringLiteral("1|Pierwsza|AE:PL-12345-67890-ABCDE-25"),
                             QStringLiteral("2|Druga|AE:PL-51278-43816-ZXCVB-35"),
                             QStringLiteral("3|Trzecia|AE:PL-00000-00318-AAAAA-07")};
    // The middle mailbox is removed, so the rows after it must be renumbered: "Trzecia" moves from
    // 3 to 2.
    QTest::newRow("Tak") << int(mrYes)
                         << QStringList{QStringLiteral("1|Pierwsza|AE:PL-12345-67890-ABCDE-25"),
                                        QStringLiteral("2|Trzecia|AE:PL-00000-00318-AAAAA-07")};
    QTest::newRow("Nie") << int(mrNo) << all;
    // mrNone is the answer for a question closed without choosing a button, and it must keep the
    // mailbox just as "Nie" does.
    QTest::newRow("closed") << int(mrNone) << all;
}

void TestMailboxList::removeMailbox()
{
    QFETCH(int, answer);
    QFETCH(QStringList, remaining);
    mboxes = threeMailboxes();
    savemboxes();
    auto w = openList();
    // The click makes row 1 current, and that is the row the removal has to act on.
    QTest::mouseClick(w->sg1->viewport(), Qt::LeftButton, {}, cellCentre(w->sg1, 1, 2));
    QCOMPARE(w->sg1->currentRow(), 1);

    ScriptedDialogs d;
    d.answer(answer);
    QTest::mouseClick(w->BitBtn4, Qt::LeftButton);
    QCOMPARE(d.asked.size(), 1);
    // r refers into d.asked, so no further question may be recorded while it is in use.
    const DialogRequest& r = d.asked.constFirst();
    QCOMPARE(r.text, QStringLiteral("Czy na pewno chcesz usunąć skrzynkę \"Druga\"?"));
    QCOMPARE(r.caption, QStringLiteral("Potwierdzenie"));
    QCOMPARE(r.type, mtConfirmation);
    QVERIFY((r.buttons == TMsgDlgButtons{mbYes, mbNo}));
    QCOMPARE(r.defaultButton, mbNo);

    QCOMPARE(rows(w->sg1), remaining);
    // The expected names are cut out of the expected rows, so the grid and the saved list are held
    // to the same result. Section 1 of "2|Trzecia|AE:PL-00000-00318-AAAAA-07" is "Trzecia".
    QStringList names;
    for (const QString& row : remaining)
        names << row.section(QLatin1Char('|'), 1, 1);
    QCOMPARE(storedNames(), names);
}

// With no mailboxes the question still comes, with an empty name, and answering "Tak" must leave
// both the blank row and the saved list as they were.
void TestMailboxList::removeFromEmptyList()
{
    auto w = openList();
    ScriptedDialogs d;
    d.answer(mrYes);
    w->BitBtn4->click();
    QCOMPARE(d.texts(), QStringList{QStringLiteral("Czy na pewno chcesz usunąć skrzynkę \"\"?")});
    QCOMPARE(rows(w->sg1), QStringList{QStringLiteral("||")});
    QVERIFY(mboxes.isEmpty());
    QVERIFY(storedNames().isEmpty());
}

// The expected share is (gridWidth - 60) / 2 in whole numbers, where 50 of the 60 is the number
// column. So 710 gives 650 / 2 = 325, and 711 gives 651 / 2, also 325 because the half pixel is
// dropped.
void TestMailboxList::columnWidths_data()
{
    QTest::addColumn<int>("gridWidth");
    QTest::addColumn<int>("columnWidth");
    QTest::newRow("710") << 710 << 325;
    QTest::newRow("odd share truncated") << 711 << 325;
    QTest::newRow("minimum") << 510 << 225;
    QTest::newRow("wide") << 1000 << 470;
}

void TestMailboxList::columnWidths()
{
    QFETCH(int, gridWidth);
    QFETCH(int, columnWidth);
    auto w = openList();
    // The grid fills the window's width.
    w->resize(gridWidth, w->height());
    // The layout may follow the resize only after events are processed, so the width is polled
    // first. The column checks below are valid only once the grid has its new width.
    QTRY_COMPARE(w->sg1->width(), gridWidth);
    QCOMPARE(w->sg1->columnWidth(0), 50);
    QVERIFY(w->sg1->isColumnHidden(1));
    QCOMPARE(w->sg1->columnWidth(2), columnWidth);
    QCOMPARE(w->sg1->columnWidth(3), columnWidth);
}

void TestMailboxList::emptyListOpensNothing()
{
    auto w = openList();
    // An empty list shows one blank row rather than none, so there is a cell to click with no
    // mailbox behind it.
    QCOMPARE(w->sg1->rowCount(), 1);
    for (int c = 0; c < 4; ++c)
        QVERIFY(cell(w->sg1, 0, c).isEmpty());

    // Closes whatever opens, so that an unexpected modal window shows up as a wrong count instead
    // of blocking the test.
    ModalWatch watch([](QWidget* modal) { modal->close(); });
    QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
    QTest::mouseDClick(w->sg1->viewport(), Qt::LeftButton, {}, cellCentre(w->sg1, 0, 2));
    // Below the last row: no cell at all.
    QTest::mouseDClick(w->sg1->viewport(), Qt::LeftButton, {}, QPoint(20, w->sg1->viewport()->height() - 5));
    QCOMPARE(watch.count, 0);
    QCOMPARE(rows(w->sg1), QStringList{QStringLiteral("||")});
}

void TestMailboxList::editOpensEditorThenReloads()
{
    mboxes = threeMailboxes();
    savemboxes();
    auto w = openList();
    // Set after the window has loaded its list and never saved, so its disappearance later shows
    // that the list was loaded again.
    mboxes[0].token = QStringLiteral("token");
    QTest::mouseClick(w->sg1->viewport(), Qt::LeftButton, {}, cellCentre(w->sg1, 2, 3));

    // -2 means that the callback never saw an editor; -1 would not do, as the editor has that
    // value for a new mailbox.
    int indexno = -2;
    QString shownName;
    ScriptedDialogs d;
    ModalWatch watch([&](QWidget* modal) {
        auto* editor = qobject_cast<TForm1*>(modal);
        // Any other modal window is closed at once, otherwise the click that opened it would not
        // return. The checks on indexno then fail.
        if (!editor) {
            modal->close();
            return;
        }
        indexno = editor->indexno;
        shownName = editor->Edit10->text();
        editor->Edit10->setText(QStringLiteral("Trzecia zmieniona"));
        editor->BitBtn3->click();
    });
    // The modal editor is opened, changed and saved within this call, so the values captured by
    // the callback can be read straight after it.
    QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
    QCOMPARE(watch.seen, QStringLiteral("TForm1"));
    QCOMPARE(indexno, 2);
    QCOMPARE(shownName, QStringLiteral("Trzecia"));
    QVERIFY(d.asked.isEmpty());
    QCOMPARE(cell(w->sg1, 2, 2), QStringLiteral("Trzecia zmieniona"));
    // After an edit the list is loaded again, which forgets every cached token.
    QVERIFY(mboxes.at(0).token.isEmpty());
    QCOMPARE(storedNames(),
             (QStringList{QStringLiteral("Pierwsza"), QStringLiteral("Druga"), QStringLiteral("Trzecia zmieniona")}));
}

// The rows cover the three visible columns, since a double-click must open the editor wherever in
// the row it lands.
void TestMailboxList::doubleClick_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("name of the second") << 1 << 2;
    QTest::newRow("number of the first") << 0 << 0;
    QTest::newRow("address of the third") << 2 << 3;
}

void TestMailboxList::doubleClick()
{
    QFETCH(int, row);
    QFETCH(int, column);
    mboxes = threeMailboxes();
    savemboxes();
    auto w = openList();
    const QStringList before = rows(w->sg1);
    int indexno = -2;
    ModalWatch watch([&](QWidget* modal) {
        if (auto* editor = qobject_cast<TForm1*>(modal))
            indexno = editor->indexno;
        // The editor is closed without saving, which is why the grid must afterwards match the
        // copy taken before.
        modal->close();
    });
    // A real double-click starts with the first click's press on the same cell.
    QTest::mouseClick(w->sg1->viewport(), Qt::LeftButton, {}, cellCentre(w->sg1, row, column));
    QTest::mouseDClick(w->sg1->viewport(), Qt::LeftButton, {}, cellCentre(w->sg1, row, column));
    QCOMPARE(watch.seen, QStringLiteral("TForm1"));
    // indexno counts from zero while the grid's number column counts from one: the row numbered 3
    // opens the editor with 2.
    QCOMPARE(indexno, row);
    QCOMPARE(rows(w->sg1), before);

    // The header is no mailbox.
    ModalWatch none([](QWidget* modal) { modal->close(); });
    QHeaderView* header = w->sg1->horizontalHeader();
    // The section's left edge plus 10 pixels lies inside the "Nazwa" heading, and the header has a
    // viewport of its own to receive the event.
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                       QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    QCOMPARE(none.count, 0);
}

void TestMailboxList::newMailbox_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled") << false;
}

void TestMailboxList::newMailbox()
{
    QFETCH(bool, save);
    mboxes = {threeMailboxes().constFirst()};
    savemboxes();
    auto w = openList();
    // The opposite use of the token from the edit test: here it has to survive, because adding a
    // mailbox must not reload the list.
    mboxes[0].token = QStringLiteral("token");

    int indexno = -2;
    QString shownName = QStringLiteral("?");
    ScriptedDialogs d;
    ModalWatch watch([&](QWidget* modal) {
        auto* editor = qobject_cast<TForm1*>(modal);
        if (!editor) {
            modal->close();
            return;
        }
        indexno = editor->indexno;
        shownName = editor->Edit10->text();
        editor->Edit10->setText(QStringLiteral("Nowa"));
        editor->Edit1->setText(QStringLiteral("AE:PL-51278-43816-ZXCVB-35"));
        // The form is filled in completely in both runs. Saving can then go through without a
        // question, and cancelling shows that typed values are dropped. In the editor BitBtn3
        // saves and BitBtn1 cancels, unlike the list's buttons of the same names.
        for (QPlainTextEdit* m : {editor->Memo1, editor->Memo2, editor->Memo3})
            m->setPlainText(QStringLiteral("klucz"));
        (save ? editor->BitBtn3 : editor->BitBtn1)->click();
    });
    QTest::mouseClick(w->BitBtn3, Qt::LeftButton);
    QCOMPARE(watch.seen, QStringLiteral("TForm1"));
    // The editor receives -1 when there is no existing mailbox to edit, and its name field starts
    // empty.
    QCOMPARE(indexno, -1);
    QVERIFY(shownName.isEmpty());
    QVERIFY(d.asked.isEmpty());
    if (save) {
        QCOMPARE(rows(w->sg1), (QStringList{QStringLiteral("1|Pierwsza|AE:PL-12345-67890-ABCDE-25"),
                                            QStringLiteral("2|Nowa|AE:PL-51278-43816-ZXCVB-35")}));
        QCOMPARE(storedNames(), (QStringList{QStringLiteral("Pierwsza"), QStringLiteral("Nowa")}));
    } else {
        QCOMPARE(rows(w->sg1), QStringList{QStringLiteral("1|Pierwsza|AE:PL-12345-67890-ABCDE-25")});
        QCOMPARE(storedNames(), QStringList{QStringLiteral("Pierwsza")});
    }
    // The new row is shown from memory, without loading the list again.
    QCOMPARE(mboxes.at(0).token, QStringLiteral("token"));
}

void TestMailboxList::helpKeyAnywhere_data()
{
    QTest::addColumn<QString>("focus");
    // These are object names, which findChild() looks up, so the widgets must carry them as well
    // as the members.
    for (const char* name : {"sg1", "BitBtn1", "BitBtn4", "BitBtn2"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMailboxList::helpKeyAnywhere()
{
    QFETCH(QString, focus);
    auto w = openList();
    auto* target = w->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    // Focus can arrive after setFocus() returns, so it is awaited before the key is sent.
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_F1);
    // Comparing the whole list also fails if one key press opens the documentation twice.
    QCOMPARE(m_opened, QStringList{kDocs});
}

void TestMailboxList::helpButton()
{
    auto w = openList();
    QTest::mouseClick(w->sb_pomoc, Qt::LeftButton);
    QCOMPARE(m_opened, QStringList{kDocs});
}

void TestMailboxList::welcomeWaitsForSplash_data()
{
    QTest::addColumn<bool>("splashAtStart");
    QTest::newRow("splash showing at first") << true;
    QTest::newRow("no splash") << false;
}

void TestMailboxList::welcomeWaitsForSplash()
{
    QFETCH(bool, splashAtStart);
    QWidget main;
    main.show();
    int refreshed = 0;
    bool splashShowing = splashAtStart;
    int splashAsked = 0;
    // The first callback tells the flow whether the splash is showing, and the second is its
    // request to refresh. Both capture locals by reference, so those must outlive the flow.
    WelcomeFlow flow(
        &main,
        [&] {
            ++splashAsked;
            return splashShowing;
        },
        [&] { ++refreshed; });

    // Shares splashShowing with the flow's callback, so both see the same state when the test
    // changes it.
    SplashAwareDialogs d(splashShowing);
    d.answer(mrNo);
    ModalWatch watch([](QWidget* modal) { modal->close(); });
    flow.start();
    QTimer* timer = flow.welcome_timer;
    QVERIFY(timer);
    // The raw pointer can't tell when the timer has been deleted. The QPointer turns null at that
    // moment, which the end of the test waits for.
    const QPointer<QTimer> timerAlive(timer);
    QCOMPARE(timer->interval(), 200);
    QCOMPARE(timer->parent(), &main);
    flow.start(); // already waiting: nothing new
    QCOMPARE(flow.welcome_timer, timer);

    if (splashAtStart) {
        // Every tick asks the owner again and waits while the splash is there.
        QTRY_VERIFY(splashAsked >= 3);
        QVERIFY(d.asked.isEmpty());
        QCOMPARE(flow.welcome_timer, timer);
        QVERIFY(timer->isActive());
        // Changed only after the checks on the waiting state; from here a later tick may ask the
        // question.
        splashShowing = false;
    }
    QTRY_VERIFY(!d.asked.isEmpty());
    // A single false entry shows two things: exactly one question came, and the splash was already
    // gone when it did.
    QCOMPARE(d.splashOpen, QList<bool>{false});
    const DialogRequest& r = d.asked.constFirst();
    QCOMPARE(r.text, kWelcome);
    QCOMPARE(r.caption, QStringLiteral("Witaj w Skrytex"));
    QCOMPARE(r.type, mtInformation);
    QVERIFY((r.buttons == TMsgDlgButtons{mbYes, mbNo}));
    QCOMPARE(r.defaultButton, mbYes);
    QVERIFY(!flow.welcome_timer);

    // "Nie": no list, no refresh, and neither the owner nor the user is asked again.
    QTRY_VERIFY(timerAlive.isNull());
    // No modal window may have opened after "Nie", so the list was not shown.
    QCOMPARE(watch.count, 0);
    QCOMPARE(refreshed, 0);
    QCOMPARE(d.asked.size(), 1);
}

void TestMailboxList::welcomeNeverWithMailboxes()
{
    mboxes = threeMailboxes();
    savemboxes();
    QWidget main;
    main.show();
    int refreshed = 0;
    WelcomeFlow flow(
        &main, [] { return false; }, [&] { ++refreshed; });
    ScriptedDialogs d;
    ModalWatch watch([](QWidget* modal) { modal->close(); });
    flow.start();
    // Taken right after start(), before any events run, because the first tick may already finish
    // the flow and delete the timer.
    const QPointer<QTimer> timerAlive(flow.welcome_timer);
    QVERIFY(timerAlive);
    // The timer is started even when mailboxes exist, and it has to go away without a question, a
    // list or a refresh.
    QTRY_VERIFY(timerAlive.isNull());
    QVERIFY(!flow.welcome_timer);
    QVERIFY(d.asked.isEmpty());
    QCOMPARE(watch.count, 0);
    QCOMPARE(refreshed, 0);
}

void TestMailboxList::welcomeYesOpensListThenReloads()
{
    QWidget main;
    main.show();
    int refreshed = 0;
    // -1 can't be a list size, so it shows that the refresh callback has not run.
    qsizetype mailboxesAtRefresh = -1;
    WelcomeFlow flow(
        &main, [] { return false; },
        [&] {
            ++refreshed;
            mailboxesAtRefresh = mboxes.size();
        });
    ScriptedDialogs d;
    d.answer(mrYes);
    QString caption;
    QWidget* owner = nullptr;
    int refreshedWhileOpen = -1;
    ModalWatch watch([&](QWidget* modal) {
        auto* list = qobject_cast<Tfm_mblist1*>(modal);
        if (!list) {
            modal->close();
            return;
        }
        caption = list->windowTitle();
        owner = list->parentWidget();
        // Copied while the list is still open; a 0 here shows that the refresh comes only after
        // the list closes.
        refreshedWhileOpen = refreshed;
        // A mailbox added while the list is open must be loaded after it closes.
        mboxes = {threeMailboxes().constFirst()};
        // Saved first and then cleared in memory, so the size of 1 seen by the refresh callback
        // can come only from loading the configuration again.
        savemboxes();
        mboxes.clear();
        list->BitBtn2->click();
    });
    flow.start();
    // The question is triggered by the timer, so the event loop has to run before anything can be
    // checked.
    QTRY_COMPARE(refreshed, 1);
    QCOMPARE(d.texts(), QStringList{kWelcome});
    QCOMPARE(watch.seen, QStringLiteral("Tfm_mblist1"));
    QCOMPARE(caption, QStringLiteral("Skrytex - lista skrzynek"));
    QCOMPARE(owner, &main);
    QCOMPARE(refreshedWhileOpen, 0);
    QCOMPARE(mailboxesAtRefresh, 1);
    QVERIFY(!flow.welcome_timer);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMailboxList)
#include "tst_mailboxlist.moc"
