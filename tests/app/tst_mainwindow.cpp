/*
 * Drives the main window as a user would, against a temporary profile and, where a service is
 * needed, a simulator and an SMTP peer. The window tests follow one path: prepare the stored
 * state, queue the dialog answers, startProgram(), act, closeProgram(). State passes between two
 * starts through the profile's files, since the globals are reset on the way in and out. Settings
 * and mailboxes must therefore be saved before startProgram(), and answers queued before the step
 * that asks. Checks on sizes, focus and server data wait with QTRY macros, as those arrive through
 * the event loop.
 */
#include "AccessibilityCheck.h"
#include "SandboxServer.h"
#include "ScriptedDialogs.h"
#include "SmtpPeer.h"
#include "TestProfile.h"
#include "TestStore.h"
#include "app/Application.h"
#include "app/Tfm_msglist.h"
#include "app/TfrmSplash.h"
#include "browser/MailboxChecker.h"
#include "browser/MessageGridModel.h"
#include "browser/ui/FilingRulesWindow.h"
#include "browser/ui/MailboxTray.h"
#include "browser/ui/SearchDialog.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/CredentialStore.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"
#include "store/SqlCipherDatabase.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

// A start of the program up to its window: what main() does, with dialogs scripted.
std::unique_ptr<Tfm_msglist> startProgram()
{
    // Globals such as mboxes and winstate outlive a window. Resetting them makes this start read
    // the files, as a new process would, and not what the previous run left in memory.
    TestProfile::resetGlobals();
    return std::make_unique<Tfm_msglist>();
}

// The simulator with an office's mailbox registered, and the mailbox stored in the profile.
constexpr auto OfficeAddress = "AE:PL-51234-98765-KANCL-31";
// Must run before startProgram(), which then finds the mailbox in the store. The CSR registered
// with the server and the private key kept in the mailbox come from the same makeMailboxKey()
// call, so they belong together. False means that the server did not start or refused the
// registration; callers then print server.lastError().
bool startOfficeMailbox(SandboxServer& server)
{
    if (!server.start({QStringLiteral("--empty")}))
        return false;
    server.applyToSettings();
    const TestMailboxKey key = SandboxServer::makeMailboxKey();
    if (!server.registerSystem(QLatin1String(OfficeAddress), QStringLiteral("skrytex"), key.csr))
        return false;
    // The store has to be open before savemboxes() can write the list.
    openstore();
    mboxes = {SandboxServer::mailbox(QStringLiteral("Kancelaria"), QLatin1String(OfficeAddress),
                                     QStringLiteral("skrytex"), key.keyprv)};
    savemboxes();
    return true;
}

// Shows the window and waits for the clock's answer and the tree of the one stored mailbox.
bool showWithItsMailbox(Tfm_msglist& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.activateWindow();
    // The order matters: the tree is built only after the clock has settled, so its five seconds
    // start counting from there and not from the moment the window is shown.
    return QTest::qWaitFor([&] { return window.service()->clockSettled(); }, 10000) &&
           QTest::qWaitFor([&] { return window.TreeView1->model()->rowCount() == 1; }, 5000);
}

// Ends a run the way a user does: close() is where the layout gets saved, so it has to come before
// the window is destroyed. The splash is a separate global and may still be open. The caller's
// pointer is null afterwards, and whatever a test reads next must come from the files again.
void closeProgram(std::unique_ptr<Tfm_msglist>& window)
{
    window->close();
    window.reset();
    delete frmSplash;
    TestProfile::resetGlobals();
}

} // namespace

// init() and cleanup() give each test function run a profile of its own, so nothing stored leaks
// from one to the next. Tests that start the program twice keep the same profile and put the first
// run in an inner block, which ends its ScriptedDialogs before the second one's are made.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;

    // A first start's window: four fifths of the work area, never below the design size
    // (1092x452) unless the screen is smaller.
    static QSize firstStartSize()
    {
        return Tfm_msglist::firstStartSize(QGuiApplication::primaryScreen()->availableGeometry().size(),
                                           QSize(1092, 452));
    }

private Q_SLOTS:
    void firstStartSizes_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        // Four fifths of 1400 is 1120 and of 900 is 720; both exceed the design size, so they
        // stand.
        QTest::newRow("office monitor") << QSize(1400, 900) << QSize(1120, 720);
        QTest::newRow("full HD") << QSize(1920, 1040) << QSize(1536, 832);
        // Four fifths would be 960x416, below the design in both directions, and 1092x452 still
        // fits the screen.
        QTest::newRow("small: the design size") << QSize(1200, 520) << QSize(1092, 452);
        // Here 800x320 is first raised to the design size and then cut to the screen, so the whole
        // work area is used.
        QTest::newRow("smaller than the design") << QSize(1000, 400) << QSize(1000, 400);
    }

    // A first start shows a useful share of the screen, not four rows of the grid.
    void firstStartSizes()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(Tfm_msglist::firstStartSize(available, QSize(1092, 452)), expected);
    }

    void initTestCase() { initArtwork(); }
    void init() { m_profile = std::make_unique<TestProfile>(); }
    void cleanup()
    {
        // A failed QVERIFY or QCOMPARE returns from the test at once and skips closeProgram(), so
        // a splash left open that way is removed here, before the profile goes.
        delete frmSplash;
        m_profile.reset();
    }

    void firstStartOnACleanProfile()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        QVERIFY(!w->startupFailed());
        QVERIFY(dialogs.asked.isEmpty());
        QVERIFY(frmSplash);
        // The start itself has created the credential and both files, without a question: nothing
        // was prepared in this profile.
        QVERIFY(readcred(m_profile->credential()).ok);
        QVERIFY(QFile::exists(m_profile->dataFolder() + QStringLiteral("config.bin")));
        QVERIFY(QFile::exists(m_profile->dataFolder() + QStringLiteral("skrytex.db")));
        QCOMPARE(w->windowTitle(), QStringLiteral("Skrytex"));
        QCOMPARE(appversion, getappversion());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->size(), firstStartSize());
        closeProgram(w);
    }

    // "Ustawienia" > "Powiadomienia": the interval is kept in the configuration, 0 turns the
    // checks off and nothing below five minutes is accepted.
    void notificationSettings()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        QVERIFY(!w->startupFailed());
        auto* item = w->findChild<QAction*>(QStringLiteral("Powiadomienia1"));
        QVERIFY(item);
        // The argument is the fallback for a value that is not stored, so getting -1 back shows
        // that no interval has been saved yet.
        QCOMPARE(loadcheckminutes(-1), -1);
        // Typed and kept values: 3 is raised to the minimum of 5, 0 stays 0 because it means off,
        // and 30 is kept as it is.
        for (const auto& [typed, kept] : {std::pair{3, 5}, std::pair{0, 0}, std::pair{30, 30}}) {
            // Starts non-empty, so the check after the trigger fails if the dialog never opened
            // and the timer's code returned early.
            QStringList unnamed{QStringLiteral("no window")};
            // Queued before the trigger, because trigger() runs the modal dialog and returns only
            // when it is closed; the timer fires inside the dialog's own event loop. The value is
            // copied by name since a structured binding cannot be captured directly before C++20.
            QTimer::singleShot(0, w.get(), [&, typed = typed] {
                auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!window)
                    return;
                unnamed = controlsWithoutAccessibleName(window);
                window->findChild<QSpinBox*>(QStringLiteral("se_minutes"))->setValue(typed);
                window->accept();
            });
            item->trigger();
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
            QCOMPARE(loadcheckminutes(-1), kept);
        }
        closeProgram(w);
    }

    // Closing with the checks on asks once whether to stay in the tray; the answer is kept.
    // The tray's tooltip lists the mailboxes.
    void trayOnClose()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        QVERIFY(!w->startupFailed());
        ServiceAccess service;
        MailboxChecker checker(service);
        // A tray with its own checker, apart from the window's, so that hideOnClose() can be
        // called directly and the interval changed without really closing the window.
        MailboxTray tray(*w, checker, true);
        QVERIFY(tray.available());
        QVERIFY(tray.toolTip().startsWith(QStringLiteral("Skrytex: 0 nieprzeczytanych")));
        dialogs.answer(mrYes);
        // True means that the window should hide in the tray, false that closing really closes.
        // The scripted yes is used up by this one question.
        QVERIFY(tray.hideOnClose());
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY(tray.hideOnClose()); // not asked again
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(loadtraychoice(-1), 1);
        // Puts the stored choice back to undecided, so the next hideOnClose() asks again and the
        // count of questions goes from one to two.
        savetraychoice(-1);
        dialogs.answer(mrNo);
        QVERIFY(!tray.hideOnClose());
        QCOMPARE(dialogs.asked.size(), 2);
        QCOMPARE(loadtraychoice(-1), 0);
        checker.setIntervalMinutes(0); // checks off: closing closes
        // A stored yes must not win over an interval of 0: there is nothing to stay in the tray
        // for, so the answer is no, without a third question.
        savetraychoice(1);
        QVERIFY(!tray.hideOnClose());
        QCOMPARE(dialogs.asked.size(), 2);
        w->show();
        tray.toggleWindow();
        QVERIFY(w->isHidden());
        tray.toggleWindow();
        QVERIFY(!w->isHidden());
        closeProgram(w);
    }

    void menuAndToolbar()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        QCOMPARE(w->Ustawienia1->title(), QStringLiteral("&Ustawienia"));
        QStringList items;
        // Separators become a dash, so one comparison covers the order, the grouping and the texts
        // with their mnemonic letters.
        for (QAction* a : w->Ustawienia1->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, QStringList({QStringLiteral("&Skrzynki e-doręczeń"), QStringLiteral("Serwer &poczty email"),
                                     QStringLiteral("&Reguły segregowania…"), QStringLiteral("Po&wiadomienia"),
                                     QStringLiteral("-"), QStringLiteral("&O programie...")}));
        // The rules' window: one, however often it is asked for.
        auto* rules = w->Ustawienia1->findChild<QAction*>(QStringLiteral("Regulysegregowania1"));
        QVERIFY(rules);
        rules->trigger();
        rules->trigger();
        QCOMPARE(w->findChildren<FilingRulesWindow*>().size(), 1);
        QVERIFY(w->findChild<FilingRulesWindow*>()->isVisible());
        w->findChild<FilingRulesWindow*>()->close();
        QCOMPARE(w->Pomoc->text(), QStringLiteral("Pomo&c"));
        // The publisher's item: bold, alone at the right end of the menu bar.
        QCOMPARE(w->miInfo->text(), settings().publisherUrl());
        QVERIFY(w->miInfo->font().bold());
        // The item must be in the corner's menu bar only; left in the main bar as well, it would
        // show twice.
        QVERIFY(!w->MainMenu1->actions().contains(w->miInfo));
        auto* corner = qobject_cast<QMenuBar*>(w->MainMenu1->cornerWidget(Qt::TopRightCorner));
        QVERIFY(corner);
        QVERIFY(corner->actions().contains(w->miInfo));
        QVERIFY(corner->font().bold());

        // The tooltips name the shortcuts, and keyboardOnly() presses two of them, Ctrl+Shift+O
        // and Ctrl+Shift+E. A changed shortcut has to be changed in both places.
        const QList<std::pair<QToolButton*, QString>> hints = {
            {w->btn_refresh, QStringLiteral("Odśwież listę wiadomości (F5)")},
            {w->btn_forwardsel, QStringLiteral("Przekaż zaznaczone wiadomości (Ctrl+Shift+E)")},
            {w->btn_odbierzsel, QStringLiteral("Odbierz zaznaczone wiadomości (Ctrl+Shift+O)")},
            {w->btn_movesel, QStringLiteral("Przenieś zaznaczone wiadomości do folderu (Ctrl+Shift+M)")},
            {w->btn_deletesel, QStringLiteral("Przenieś do kosza (Ctrl+Shift+D)")},
            {w->btn_contacts, QStringLiteral("Książka adresowa (Ctrl+Shift+K)")},
        };
        for (const auto& [button, hint] : hints) {
            QCOMPARE(button->toolTip(), hint);
            QCOMPARE(button->size(), QSize(38, 38));
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        }
        closeProgram(w);
    }

    // The first run creates the encrypted files; with the credential deleted they can no longer be
    // opened. Answering no to the reset must end the start with the fatal box and leave both files
    // byte for byte as they were, so that a credential found again would still open them.
    void lostCredentialAnsweredNoEndsAndKeepsFiles()
    {
        {
            ScriptedDialogs dialogs;
            auto w = startProgram();
            closeProgram(w);
        }
        (void)deletedbkey(m_profile->credential());
        const QString folder = m_profile->dataFolder();
        // Hashed while the program is closed and before any start without the credential, so the
        // comparisons below cover everything those starts do.
        const QByteArray config = fileHash(folder + QStringLiteral("config.bin"));
        const QByteArray main = fileHash(folder + QStringLiteral("skrytex.db"));

        for (int run = 0; run < 2; ++run) { // the next start asks again
            ScriptedDialogs dialogs;
            dialogs.answer(mrNo);
            auto w = startProgram();
            QVERIFY(w->startupFailed());
            // The first request is the question about the reset, answered no; the second is the
            // fatal box that follows from that answer.
            QCOMPARE(dialogs.asked.size(), 2);
            QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("Skrytex - blad deszyfrowania"));
            const DialogRequest& fatal = dialogs.asked.at(1);
            QCOMPARE(fatal.caption, QStringLiteral("Skrytex - błąd krytyczny"));
            QCOMPARE(fatal.type, mtError);
            QCOMPARE(fatal.text,
                     QStringLiteral("Nie można uruchomić aplikacji.\r\nfile is encrypted or is not a database"));
            QCOMPARE(fileHash(folder + QStringLiteral("config.bin")), config);
            QCOMPARE(fileHash(folder + QStringLiteral("skrytex.db")), main);
            closeProgram(w);
            QCOMPARE(fileHash(folder + QStringLiteral("config.bin")), config); // nothing saved on the way out
        }
    }

    // The counterpart of the test above: answering yes gives up the old data, and the start
    // succeeds with a new, empty database.
    void lostCredentialAnsweredYesStartsClean()
    {
        {
            ScriptedDialogs dialogs;
            auto w = startProgram();
            // A row that marks the old database: a count of 0 after the second start shows that
            // the file was really replaced and not just opened again.
            f1->FDConnection1.exec(QStringLiteral("INSERT INTO contacts (name, email) VALUES ('a', 'b@c.pl')"));
            closeProgram(w);
        }
        (void)deletedbkey(m_profile->credential());
        ScriptedDialogs dialogs;
        dialogs.answer(mrYes);
        auto w = startProgram();
        QVERIFY(!w->startupFailed());
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT COUNT(*) FROM contacts")).toInt(), 0);
        closeProgram(w);
    }

    void unopenableFileIsNotResetAway()
    {
        // A folder where the configuration file should be cannot be opened; that is no wrong
        // key, so no reset is offered (it could only delete data): the start ends.
        QVERIFY(QDir().mkpath(m_profile->dataFolder() + QStringLiteral("config.bin")));
        ScriptedDialogs dialogs;
        // If a reset were offered, this yes would carry it out. The single request with the fatal
        // caption and the folder still in place show that it was not.
        dialogs.answer(mrYes);
        auto w = startProgram();
        QVERIFY(w->startupFailed());
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("Skrytex - błąd krytyczny"));
        QVERIFY(QFileInfo(m_profile->dataFolder() + QStringLiteral("config.bin")).isDir());
        closeProgram(w);
    }

    void splitterRules_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("expectedTop");
        // The arguments are the splitter's total height, the handle's 3 pixels and the wanted top
        // height. Here 600 - 3 - 250 leaves 347 for the reading pane, above its minimum of 200, so
        // the top keeps its 250.
        QTest::newRow("room enough") << 600 << 250 << 250;
        // Keeping 250 would leave 147, so the top gives way: 400 - 3 - 200 = 197.
        QTest::newRow("reading pane squeezed") << 400 << 250 << 197;
        // The reading pane's 200 would leave only 97 for the top, which stops at 140; from here on
        // it is the reading pane that shrinks, to 157.
        QTest::newRow("top at its minimum") << 300 << 250 << 140;
        // The top's minimum holds even where it is larger than the whole client height.
        QTest::newRow("tiny window") << 100 << 250 << 140;
    }
    void splitterRules()
    {
        QFETCH(int, client);
        QFETCH(int, top);
        QFETCH(int, expectedTop);
        QCOMPARE(SplitterRules::fixedTopHeight(client, 3, top), expectedTop);
        // 203 is the handle's 3 plus the reading pane's 200, so this is the last position allowed,
        // and one pixel further down is refused. With a client height of 100 the position is -103
        // and still accepted: canResize() judges the lower pane, not the top's minimum.
        QVERIFY(SplitterRules::canResize(client, 3, client - 203));
        QVERIFY(!SplitterRules::canResize(client, 3, client - 202));
    }

    void shrinkingTheWindowKeepsTheReadingPane()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The second size is what remains after the top's 400 and the handle's 3; the 453 further
        // down is made the same way from 450.
        w->Splitter1->setSizes({400, w->Splitter1->height() - 403});
        w->resize(1092, 800);
        QTRY_VERIFY(w->Splitter1->height() > 700);
        w->Splitter1->setSizes({450, w->Splitter1->height() - 453});
        QCOMPARE(w->pl_topbk->height(), 450);

        // The top's 450, the handle and the pane's 200 need 653 pixels, more than this window has,
        // so the top must lose height and the reading pane end at exactly 200.
        w->resize(1092, 500);
        QTRY_VERIFY(w->Splitter1->height() < 500);
        QCOMPARE(w->pl_msg->height(), 200);
        QCOMPARE(w->pl_topbk->height(), w->Splitter1->height() - 203);

        w->resize(1092, 400); // the window's minimum: the top part stops at 140
        QTRY_VERIFY(w->Splitter1->height() < 400);
        QVERIFY(w->pl_topbk->height() >= 140);
        // Either the reading pane still has its 200, or the top has already reached its minimum
        // and cannot give more.
        QVERIFY(w->pl_msg->height() >= 200 || w->pl_topbk->height() == 140);
        closeProgram(w);
    }

    void draggingIntoTheReadingPaneIsRefused()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Leaves 147 pixels below the handle, fewer than the reading pane's 200.
        int newSize = w->Splitter1->height() - 150;
        bool accept = true;
        w->Splitter1CanResize(newSize, accept);
        QVERIFY(!accept);
        newSize = w->Splitter1->height() - 203;
        // accept enters this call as false from the refusal above, so the handler must write it in
        // both cases and not only clear it.
        w->Splitter1CanResize(newSize, accept);
        QVERIFY(accept);
        closeProgram(w);
    }

    void layoutIsSavedAndRestored()
    {
        {
            ScriptedDialogs dialogs;
            auto w = startProgram();
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            w->resize(1000, 640);
            QTRY_COMPARE(w->size(), QSize(1000, 640));
            w->Splitter1->setSizes({220, w->Splitter1->height() - 223});
            w->Splitter2->setSizes({300, w->Splitter2->width() - 300});
            closeProgram(w);
        }
        ScriptedDialogs dialogs;
        // closeProgram() has reset the globals, so these two calls read the layout from the file:
        // a check of what was saved, apart from how a window applies it.
        initconfig();
        loadwinstate();
        QCOMPARE(winstate.wnd_width, 1000);
        QCOMPARE(winstate.wnd_height, 640);
        QCOMPARE(winstate.wnd_state, 0);
        QCOMPARE(winstate.spl1_pos, 220);
        QCOMPARE(winstate.spl2_pos, 300);

        auto w = startProgram();
        // The window's size is applied by the constructor, before show(). The top part's height
        // may settle only once the window is laid out, hence the waiting check below.
        QCOMPARE(w->size(), QSize(1000, 640));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_COMPARE(w->pl_topbk->height(), 220);
        QCOMPARE(w->pl_folders->width(), 300);
        closeProgram(w);
    }

    void maximisedWindowIsSavedAndRestored()
    {
        {
            ScriptedDialogs dialogs;
            auto w = startProgram();
            // Sized before it is maximised, so there is a normal rectangle to save that differs
            // from the maximised one.
            w->resize(900, 500);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            w->showMaximized();
            QTRY_VERIFY(w->isMaximized());
            closeProgram(w);
        }
        initconfig();
        loadwinstate();
        // State 2 stands for maximised; layoutIsSavedAndRestored() expects 0 for a normal window.
        QCOMPARE(winstate.wnd_state, 2);
        QCOMPARE(winstate.wnd_width, 900); // the normal rectangle, not the maximised one
        QCOMPARE(winstate.wnd_height, 500);

        ScriptedDialogs dialogs;
        auto w = startProgram();
        w->show();
        QTRY_VERIFY(w->isMaximized());
        closeProgram(w);
    }

    void neverSavedLayoutKeepsTheDesign()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        // A width of 0 is how the program knows that no layout was saved. The window then takes
        // the first-start size, and the folder pane keeps its design width of 256.
        QCOMPARE(winstate.wnd_width, 0);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->size(), firstStartSize());
        QCOMPARE(w->pl_folders->width(), 256);
        closeProgram(w);
    }

    void treeListsTheMailboxesOnShow()
    {
        {
            ScriptedDialogs dialogs;
            auto w = startProgram();
            TSkrzynka unconfigured;
            // Only the name is set, which is why the tree's caption carries the mark for a mailbox
            // not yet configured. The list is saved while the first run still has the store open.
            unconfigured.name = QStringLiteral("Biuro");
            mboxes = {unconfigured};
            savemboxes();
            closeProgram(w);
        }
        ScriptedDialogs dialogs;
        auto w = startProgram();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QAbstractItemModel* tree = w->TreeView1->model();
        // Built once the clock has answered or given up (five seconds without a time server).
        QTRY_COMPARE_WITH_TIMEOUT(tree->rowCount(), 1, 10000);
        QCOMPARE(tree->index(0, 0).data().toString(), QStringLiteral("[NIESKONFIGUROWANA] Biuro (0/0)"));
        QVERIFY(dialogs.asked.isEmpty()); // with a mailbox configured there is no welcome question
        closeProgram(w);
    }

    void splashClosesItself()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        QVERIFY(frmSplash);
        // The test does nothing to close the splash; the wait runs the event loop, and the pointer
        // must become null within five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!frmSplash, 5000);
        closeProgram(w);
    }

    // The first tree build waits for the clock. Refresh pressed during that wait (a silent
    // time server: the full five seconds) must neither nest a second build into the first
    // nor free nodes under it: one root with its counts comes out.
    void refreshDuringTheClockWait()
    {
        SandboxServer server;
        QVERIFY2(server.start({QStringLiteral("--empty")}), qPrintable(server.lastError()));
        server.applyToSettings();
        // Set before the program starts, so that the very first time query already meets a silent
        // server.
        QVERIFY(server.setConfig({{QStringLiteral("sntp_silent"), true}}));
        const QString address = QStringLiteral("AE:PL-51234-98765-KANCL-31");
        const TestMailboxKey key = SandboxServer::makeMailboxKey();
        QVERIFY2(server.registerSystem(address, QStringLiteral("skrytex"), key.csr), qPrintable(server.lastError()));
        openstore();
        mboxes = {SandboxServer::mailbox(QStringLiteral("Kancelaria"), address, QStringLiteral("skrytex"), key.keyprv)};
        savemboxes();

        ScriptedDialogs dialogs;
        auto w = startProgram();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Makes sure the wait is still on; otherwise the clicks below would prove nothing. Five
        // clicks 200 ms apart take about one second of the five.
        QVERIFY(!w->service()->clockSettled());
        for (int i = 0; i < 5; ++i) {
            QTest::mouseClick(w->btn_refresh, Qt::LeftButton);
            QTest::qWait(200);
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->service()->clockSettled(), 10000);
        QTRY_COMPARE(w->TreeView1->model()->rowCount(), 1);
        const QString caption = w->TreeView1->model()->index(0, 0).data().toString();
        // Only the start is compared, since the counts follow the bracket. A root without counts
        // would fail here.
        QVERIFY2(caption.startsWith(QStringLiteral("Kancelaria (")), qPrintable(caption));
        QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
        closeProgram(w);
    }

    // The whole browser and a forward by keys alone, as a keyboard or screen-reader user works:
    // F6 to the tree, a folder opened with Return, two rows ticked with Space and received with
    // the toolbar's shortcut, one moved to the trash through the grid's menu (Menu key, its
    // mnemonic), the other forwarded to the SMTP server.
    void keyboardOnly()
    {
        SandboxServer server;
        QVERIFY2(startOfficeMailbox(server), qPrintable(server.lastError()));
        const QString address = QLatin1String(OfficeAddress);
        for (const QString& subject : {QStringLiteral("Pierwsza"), QStringLiteral("Druga")}) {
            QVERIFY(server.admin("POST", QStringLiteral("messages"),
                                 QJsonObject{{QStringLiteral("address"), address},
                                             {QStringLiteral("subject"), subject},
                                             {QStringLiteral("sender"),
                                              QJsonObject{{QStringLiteral("companyName"), QStringLiteral("Firma")},
                                                          {QStringLiteral("eDeliveryAddress"),
                                                           QStringLiteral("AE:PL-12345-67890-FIRMA-11")},
                                                          {QStringLiteral("public"), false}}}}));
        }
        QTemporaryDir mailDir;
        SmtpPeer peer;
        QVERIFY2(peer.start({QStringLiteral("--mail-dir"), mailDir.path()}), qPrintable(peer.lastError()));
        // The forward window takes its recipient from here, and the peer's log is checked for it
        // at the end. Like the SMTP settings below, it must be saved before startProgram() resets
        // the globals.
        mboxes[0].def_toemail = QStringLiteral("biuro@example.org");
        savemboxes();
        smtpcfg.host = QStringLiteral("127.0.0.1");
        smtpcfg.port = peer.port();
        smtpcfg.from = QStringLiteral("skrytka@example.org");
        smtpcfg.fromdsc = QStringLiteral("Kancelaria");
        savesmtpcfg();

        ScriptedDialogs dialogs;
        dialogs.answer(mrYes); // "Czy na pewno chcesz przenieść wiadomość do kosza?"
        auto w = startProgram();
        QVERIFY(showWithItsMailbox(*w));
        // Sends each key to whichever widget has the focus, not to a named one, so a focus that
        // went astray makes a later check fail. A QVERIFY failing in here marks the test as failed
        // but leaves only the lambda.
        const auto press = [](int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key(keyCode), modifiers);
        };

        w->TreeView1->clearFocus();
        w->setFocus();
        press(Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), w->TreeView1);
        press(Qt::Key_Down);  // the mailbox
        press(Qt::Key_Right); // its folders
        press(Qt::Key_Down);  // "Przychodzące"
        press(Qt::Key_Return);
        const auto* grid = static_cast<const MessageGridModel*>(w->sg1->model());
        QTRY_COMPARE(grid->rowCount(), 2);

        press(Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), w->sg1);
        press(Qt::Key_Space);
        press(Qt::Key_Down);
        press(Qt::Key_Space);
        QVERIFY(grid->ticked(0) && grid->ticked(1));
        // Ticking must not open a message: both rows count as unopened until Ctrl+Shift+O has
        // received them.
        QVERIFY(!grid->opened(0) && !grid->opened(1));
        press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(grid->rowCount() == 2 && grid->opened(0) && grid->opened(1));

        // The grid menu by the Menu key; "Przenieś do &kosza" by its letter.
        w->sg1->setFocus();
        press(Qt::Key_Up);
        // Up has moved from the second row to the first. The id is noted before the move to the
        // trash, because the remaining message takes over row 0 afterwards.
        const QString trashed = grid->messageId(0);
        press(Qt::Key_Menu);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_K);
        // The question about the trash is answered by the yes queued at the beginning; without it
        // the row would stay.
        QTRY_COMPARE(grid->rowCount(), 1);
        QVERIFY(grid->messageId(0) != trashed);

        // The closed menu hands activation back as a window manager would.
        w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), w.get());
        w->sg1->setFocus();
        press(Qt::Key_Space);
        QVERIFY(grid->ticked(0));
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QApplication::activeWindow() &&
                    QApplication::activeWindow()->objectName() == QLatin1String("fm_sendmail"));
        // A QPointer, because the window closes itself after the forward and may be gone by the
        // time of the last check.
        const QPointer<QWidget> sendmail = QApplication::activeWindow();
        QTRY_VERIFY(QApplication::focusWidget() && sendmail->isAncestorOf(QApplication::focusWidget()));
        // Kept before Return is pressed, so that a failure message can tell which control received
        // the key.
        const QString focusName = QApplication::focusWidget()->objectName();
        press(Qt::Key_Return); // the default button: "Wyślij"
        QTRY_VERIFY2_WITH_TIMEOUT(peer.log().value(QStringLiteral("messages")).toArray().size() == 1,
                                  qPrintable(focusName + QLatin1Char('|') + dialogs.texts().join(QLatin1Char('|'))),
                                  20000);
        QCOMPARE(
            peer.log().value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("rcpt_tos")),
            QJsonArray{QStringLiteral("biuro@example.org")});
        QCOMPARE(dialogs.texts().value(0), QStringLiteral("Czy na pewno chcesz przenieść wiadomość do kosza?"));
        if (sendmail) // it closes itself once the forward has ended
            sendmail->close();
        closeProgram(w);
    }

    // The service holds a folder's list back: meanwhile the menu opens and the filter takes
    // typing; closing the window then ends the load at once, and both files are sound.
    void slowServiceKeepsTheWindowLive()
    {
        SandboxServer server;
        QVERIFY2(startOfficeMailbox(server), qPrintable(server.lastError()));
        constexpr int HeldBackS = 6;
        // Delays requests whose path ends in /messages, the folder's list, by six seconds; the
        // steps up to the close have to fit into that time.
        QVERIFY(server.addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/messages$")},
                                            {QStringLiteral("action"), QStringLiteral("delay")},
                                            {QStringLiteral("seconds"), HeldBackS}}));

        ScriptedDialogs dialogs;
        auto w = startProgram();
        QVERIFY(showWithItsMailbox(*w));
        w->TreeView1->setFocus();
        QTest::keyClick(w->TreeView1, Qt::Key_Down);
        QTest::keyClick(w->TreeView1, Qt::Key_Right);
        QTest::keyClick(w->TreeView1, Qt::Key_Down);
        QTest::keyClick(w->TreeView1, Qt::Key_Return);
        // The visible progress shows that the load has begun, so what follows happens while the
        // answer is held back.
        QTRY_VERIFY(w->findChild<QWidget*>(QStringLiteral("FolderLoadProgress"))->isVisible());

        // The menu opens by its letter and closes again.
        QTest::keyClick(w.get(), Qt::Key_U, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), w.get());
        // The filter takes typing.
        auto* filter = w->findChild<QLineEdit*>(QStringLiteral("filterEdit"));
        QVERIFY(filter);
        filter->setFocus();
        QTest::keyClicks(filter, QStringLiteral("wezwanie"));
        QCOMPARE(filter->text(), QStringLiteral("wezwanie"));
        // Still loading after the menu and the typing; otherwise they would have been tried on an
        // idle window.
        QVERIFY(w->findChild<QWidget*>(QStringLiteral("FolderLoadProgress"))->isVisible());

        // Closing does not wait for the answer held back.
        QElapsedTimer clock;
        clock.start();
        // Done by hand and not with closeProgram(), which would reset the globals: configpath,
        // dbpath and dbkey are needed to open the files below.
        w->close();
        w.reset();
        // Closing and destroying the window may take up to half the delay, 6 * 1000 / 2 = 3000 ms.
        // A close that waited for the answer would exceed that.
        QVERIFY2(clock.elapsed() < HeldBackS * 1000 / 2, qPrintable(QString::number(clock.elapsed())));
        for (const QString& path : {configpath, dbpath}) {
            SqlCipherDatabase db;
            db.open(path, dbkey);
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        }
        delete frmSplash;
        TestProfile::resetGlobals();
    }

    // A stored window state that is not a number costs the layout, not the start.
    void unreadableLayoutIsReportedAndTheStartGoesOn()
    {
        // Creates the configuration without starting the window, so that a bad value can be
        // planted before the first start. The inner block ends that connection before the globals
        // are reset.
        openstore();
        {
            SqlCipherDatabase db;
            openConfigDatabase(db);
            db.exec(QStringLiteral("UPDATE config SET config_value = 'duży' WHERE config_type = 'winstate' "
                                   "AND config_key = 'wnd_width'"));
        }
        TestProfile::resetGlobals();
        ScriptedDialogs dialogs;
        auto w = startProgram();
        QVERIFY(!w->startupFailed());
        // One error box tells the user about the value, and the window falls back to the
        // first-start size checked below, as if no layout had been saved.
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.first().type, mtError);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->size(), firstStartSize());
        closeProgram(w);
    }

    // Ctrl+Shift+F, the words, Enter: the results in the grid, the caption says so; a folder
    // opened afterwards shows the folder again.
    void searchFromTheKeyboard()
    {
        SandboxServer server;
        QVERIFY2(startOfficeMailbox(server), qPrintable(server.lastError()));
        // Two of the three subjects contain the word searched for, so a result of two rows shows
        // that the filter both finds and leaves out.
        for (const QString& subject :
             {QStringLiteral("Nakaz zapłaty"), QStringLiteral("Faktura"), QStringLiteral("Wezwanie do zapłaty")}) {
            QVERIFY(server.admin("POST", QStringLiteral("messages"),
                                 QJsonObject{{QStringLiteral("address"), QLatin1String(OfficeAddress)},
                                             {QStringLiteral("subject"), subject}}));
        }
        ScriptedDialogs dialogs;
        auto w = startProgram();
        QVERIFY(showWithItsMailbox(*w));
        // The shortcut reaches the window only while it is active, so exposure alone is not enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->sg1->setFocus();
        QTest::keyClick(w->sg1, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QApplication::activeWindow() &&
                    QApplication::activeWindow()->objectName() == QLatin1String("SearchDialog"));
        // The cast relies on the object name checked just above; activeWindow() itself only
        // promises a QWidget.
        auto* search = static_cast<SearchDialog*>(QApplication::activeWindow());
        const QStringList unnamed = controlsWithoutAccessibleName(search);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QTRY_COMPARE(QApplication::focusWidget(), search->edTekst);
        search->edTekst->setText(QStringLiteral("zapłaty")); // keyClicks types ASCII only
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const auto* grid = static_cast<const MessageGridModel*>(w->sg1->model());
        QTRY_COMPARE(grid->rowCount(), 2);
        QTRY_COMPARE(w->lb_wyniki->text(), QStringLiteral("Wyniki wyszukiwania: „zapłaty”"));
        QCOMPARE(grid->cell(0, MessageGridModel::ColMailbox), QStringLiteral("Kancelaria"));

        // The window opens again with the last search's words.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w->sg1, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QApplication::activeWindow() &&
                    QApplication::activeWindow()->objectName() == QLatin1String("SearchDialog"));
        search = static_cast<SearchDialog*>(QApplication::activeWindow());
        QCOMPARE(search->edTekst->text(), QStringLiteral("zapłaty"));
        QTest::keyClick(search, Qt::Key_Escape);
        // No active window at all also counts as closed, because activation need not return to the
        // main window by itself.
        QTRY_VERIFY(!QApplication::activeWindow() ||
                    QApplication::activeWindow()->objectName() != QLatin1String("SearchDialog"));
        closeProgram(w);
    }

    void everyControlHasAName()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        // The window is not shown first: the names must be there as soon as it is constructed.
        const QStringList unnamed = controlsWithoutAccessibleName(w.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        closeProgram(w);
    }

    void smtpSettingsOpenFromTheMenu()
    {
        ScriptedDialogs dialogs;
        auto w = startProgram();
        QString opened;
        QTimer poll;
        // trigger() blocks in the modal window's event loop, so only a timer running inside that
        // loop can note the window's class and close it. If no window appears, opened stays empty
        // and the comparison fails.
        connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        poll.start(50);
        w->Serwerpocztyemail1->trigger();
        QCOMPARE(opened, QStringLiteral("Tfm_mailcfg"));
        closeProgram(w);
    }
};

// Makes the QApplication before the test object, as the widgets and primaryScreen() need one.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
