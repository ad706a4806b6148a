/*
 * Tests the folder commands of the tree panel against a simulated service: what the user is asked
 * or told, what is sent, and what the tree and the message list show afterwards. init() runs
 * before each test function and each data row, so every case starts from a reset simulator holding
 * the folder Akta. A command test builds its own Browser, queues the ScriptedDialogs answers
 * before it starts the command, then waits with changed(), because the change goes on after the
 * command has returned. Tests that look at requests clear the log once the tree has been read. The
 * name rules, the labels and the name dialog are tested without a tree.
 */
#include "AccessibilityCheck.h"
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "TreeWaits.h"
#include "browser/FolderEdits.h"
#include "browser/FolderTreeModel.h"
#include "browser/MessageList.h"
#include "browser/ui/FolderTreePanel.h"
#include "service/ServiceAccess.h"
#include "ui/TextInputDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// The tree with the message list it opens folders in, wired as the main window wires them.
struct Browser
{
    // The order of these members matters: list and tree are built on service, and tree keeps a
    // pointer to list's command gate. Members are destroyed in reverse order, so tree goes first
    // and what it refers to outlives it.
    ServiceAccess service;
    MessageList list{service};
    FolderTreePanel tree{service};

    Browser()
    {
        tree.resize(400, 600);
        tree.setCommandGate(&list.commandGate());
        // With list as the context object, Qt drops the connection when list is destroyed, so the
        // lambda cannot reach a list that is gone.
        QObject::connect(&tree, &FolderTreePanel::folderActivated, &list,
                         [this](int mbox_idx, const TNodeData& folder) { list.openFolder(mbox_idx, folder); });
    }
    // The tree is read from the service only once the window is on screen; false means that either
    // step failed, and the tests stop there.
    bool show()
    {
        tree.show();
        return QTest::qWaitForWindowExposed(&tree) && refreshTreeAndWait(tree, false);
    }
    // The path is the mailbox name, then the folder name after a backslash. A path that is not in
    // the tree gives an invalid index, which the tests use to prove a folder is gone. Look a node
    // up again after every change, since an index does not outlive the rebuild of the tree.
    QModelIndex node(const QString& path) const { return tree.FindNodeByPath(path); }
    FolderEdits& edits() { return tree.folderEdits(); }
    // Goes to a node and opens its menu with the Menu key.
    void menuOn(const QString& path)
    {
        tree.TreeView1->setFocus();
        // A key press carries no mouse position, so the current node decides which menu opens.
        tree.TreeView1->setCurrentIndex(node(path));
        QTest::keyClick(tree.TreeView1, Qt::Key_Menu);
    }
    // The captions in menu order, with "-" for a separator and without the "&" that marks the
    // underlined letter. QWidget::actions() returns hidden actions too, so an item that was merely
    // hidden would still turn up in the comparison.
    QStringList menuItems() const
    {
        QStringList items;
        for (const QAction* a : tree.tl1_popupmenu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text().remove(QLatin1Char('&')));
        return items;
    }
    // Picks an item of the open menu by its underlined letter, as the user would.
    void pick(Qt::Key key) { QTest::keyClick(tree.tl1_popupmenu, key); }
    // Waits for the change of folders under way, then for the tree it rebuilds.
    bool changed(FolderEdits::Outcome expected = FolderEdits::Outcome::Done)
    {
        // The spy is attached after the command has started, which works because the end of a
        // change is signalled later, from the event loop. When nothing is running the signal would
        // never come, so that case returns false at once instead of waiting out the 60 seconds.
        QSignalSpy ended(&edits(), &FolderEdits::finished);
        if (!edits().isRunning() || !ended.wait(60000))
            return false;
        // The outcome is the first argument of the first signal caught. The tree is waited for
        // only when the outcome is the expected one.
        return ended.first().first().value<FolderEdits::Outcome>() == expected && waitForTree(tree);
    }
};

// The folder label the list last asked the service for, which tells which folder is on display.
// Empty when the query has no such parameter.
QString labelParam(const TMessageListQuery& query)
{
    for (const RequestParam& p : query.params) {
        if (p.name == QLatin1String("label"))
            return p.value;
    }
    return QString();
}

} // namespace

// The user's own folders: the name checks, the tree menu's commands from the keyboard, and
// making, renaming and deleting folders in the simulator with the tree following.
class TestFolderEdits : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;

    // The logged requests whose path contains "/directories", in the order of the log. Requests
    // for messages are left out, so a test can count just the folder changes.
    QList<QJsonObject> folderCalls()
    {
        QList<QJsonObject> calls;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            if (r.value(QStringLiteral("path")).toString().contains(QStringLiteral("/directories")))
                calls << r;
        }
        return calls;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error())); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init()
    {
        // A QVERIFY that fails in init() makes Qt Test skip the test function, so no test runs on
        // a half-prepared simulator.
        QVERIFY(m_fixture.server().reset());
        QVERIFY(m_fixture.server().clearFaults());
        // The user folder that the menu, rename and delete tests look up as "Kancelaria\Akta".
        QVERIFY(m_fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Akta"), QStringLiteral("AKTA")));
        m_fixture.useMailboxes();
    }
    // The mailbox list is global and would otherwise carry over into the next test.
    void cleanup() { mboxes.clear(); }

    void nameChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("problem"); // empty: the name may go
        // A null string, which QString compares as equal to an empty one, so the row passes if
        // nameProblem() returns either.
        const QString none;
        const QString empty = QStringLiteral("Podaj nazwę folderu (od 1 do 30 znaków).");
        // The message quotes the name as it was typed, not the fixed folder's own spelling: "KOSZ"
        // is reported as „KOSZ”.
        const auto reserved = [](const QString& name) {
            return QStringLiteral("Nazwa „%1” należy do folderu stałego; wybierz inną.").arg(name);
        };
        QTest::newRow("empty") << QString() << QStringList() << empty;
        QTest::newRow("spaces only") << QStringLiteral("   ") << QStringList() << empty;
        QTest::newRow("30 characters") << QString(30, QLatin1Char('a')) << QStringList() << none;
        QTest::newRow("31 characters") << QString(31, QLatin1Char('a')) << QStringList()
                                       << QStringLiteral("Nazwa folderu może mieć najwyżej 30 znaków (wpisana ma 31).");
        // 33 characters as typed, 30 once the spaces around them are dropped: the limit applies to
        // the trimmed name.
        QTest::newRow("30 after trimming")
            << QStringLiteral("  %1 ").arg(QString(30, QLatin1Char('b'))) << QStringList() << none;
        QTest::newRow("Polish letters") << QStringLiteral("Zażółć gęślą jaźń, część 2") << QStringList() << none;
        // Each of these letters (ż) takes two bytes in UTF-8, so a count of bytes would report 62
        // instead of 31.
        QTest::newRow("31 Polish letters count as 31")
            << QString(31, QChar(0x17C)) << QStringList()
            << QStringLiteral("Nazwa folderu może mieć najwyżej 30 znaków (wpisana ma 31).");
        // The break stands in the middle because trimming would remove one at either end.
        QTest::newRow("line break") << QStringLiteral("Akta\nsprawy") << QStringList()
                                    << QStringLiteral(
                                           "Nazwa folderu nie może zawierać znaków sterujących ani podziałów wiersza.");
        // Fixed folders are reserved under their English names, in any case, and below under the
        // Polish names as well.
        for (const char* name : {"INBOX", "inbox", "Drafts", "draft", "Trash", "OutBox", "sent"})
            QTest::newRow(name) << QString::fromLatin1(name) << QStringList() << reserved(QString::fromLatin1(name));
        for (const QString& name :
             {QStringLiteral("przychodzące"), QStringLiteral("KOSZ"), QStringLiteral("W trakcie wysyłania"),
              QStringLiteral("wersje ROBOCZE"), QStringLiteral("Odebrane")})
            QTest::newRow(qPrintable(name)) << name << QStringList() << reserved(name);
        // Spaces around the name and letter case do not make it different, and the message quotes
        // the existing folder's spelling, „Faktury”, rather than what was typed.
        QTest::newRow("duplicate, case aside")
            << QStringLiteral(" faktury ") << QStringList{QStringLiteral("Przychodzące"), QStringLiteral("Faktury")}
            << QStringLiteral("Folder o nazwie „Faktury” już istnieje w tej skrzynce.");
        QTest::newRow("duplicate with Polish letters")
            << QStringLiteral("ŻÓŁTE TECZKI") << QStringList{QStringLiteral("Żółte teczki")}
            << QStringLiteral("Folder o nazwie „Żółte teczki” już istnieje w tej skrzynce.");
        // The check knows only the names handed to it in taken, so the same name in a different
        // mailbox is no obstacle as long as the caller passes the names of one mailbox.
        QTest::newRow("another mailbox's name is free") << QStringLiteral("Faktury") << QStringList() << none;
    }
    void nameChecks()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, problem);
        QCOMPARE(FolderEdits::nameProblem(name, taken), problem);
    }

    // The label a new folder is made with.
    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        // Accents are dropped, letters become capitals and a space becomes an underscore. The "! "
        // at the end leaves no underscore behind.
        QTest::newRow("Polish letters and signs")
            << QStringLiteral(" Sprawy sądowe 2024! ") << QStringLiteral("SPRAWY_SADOWE_2024");
        // A run of signs gives a single underscore: " -- (" between the two words becomes one "_",
        // and the closing bracket gives none.
        QTest::newRow("signs in a row") << QStringLiteral("Akta -- (pilne)") << QStringLiteral("AKTA_PILNE");
        // The longest name allowed keeps its full length: 14 + 1 + 1 + 1 + 7 + 1 + 5 = 30
        // characters, none of them cut off.
        QTest::newRow("30 characters")
            << QStringLiteral("Korespondencja z urzędem gminy") << QStringLiteral("KORESPONDENCJA_Z_URZEDEM_GMINY");
        // A name made of signs alone passes no letter or digit on, so its label is empty.
        QTest::newRow("nothing left") << QStringLiteral("!!! ???") << QString();
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(FolderEdits::labelFor(name), label);
    }

    // The tree keeps each folder's id and type from the service; the menu, opened from the
    // keyboard, offers what fits the node.
    void treeMenu_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("mailbox") << QStringLiteral("Kancelaria")
                                 << QStringList{QStringLiteral("Edytuj skrzynkę"), QStringLiteral("Usuń skrzynkę"),
                                                QStringLiteral("Utwórz nową skrzynkę"), QStringLiteral("-"),
                                                QStringLiteral("Nowy folder…")};
        // A fixed folder can be neither renamed nor deleted, so its menu offers only a new folder
        // in the same mailbox.
        QTest::newRow("fixed folder") << QStringLiteral("Kancelaria\\Kosz")
                                      << QStringList{QStringLiteral("Nowy folder…")};
        QTest::newRow("user folder") << QStringLiteral("Kancelaria\\Akta")
                                     << QStringList{QStringLiteral("Nowy folder…"),
                                                    QStringLiteral("Zmień nazwę folderu…"),
                                                    QStringLiteral("Usuń folder…")};
    }
    void treeMenu()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, items);
        Browser b;
        QVERIFY(b.show());
        const std::optional<TNodeData> akta = b.tree.model().nodeData(b.node(QStringLiteral("Kancelaria\\Akta")));
        // nodeData() returns an optional, empty for a node without data; it has to be checked
        // before the lines below read through it.
        QVERIFY(akta);
        QCOMPARE(akta->type, QStringLiteral("defined"));
        QVERIFY(!akta->directoryId.isEmpty());
        QCOMPARE(b.tree.model().nodeData(b.node(QStringLiteral("Kancelaria\\Kosz")))->type,
                 QStringLiteral("predefined"));
        b.menuOn(path);
        QTRY_VERIFY(b.tree.tl1_popupmenu->isVisible());
        QCOMPARE(b.menuItems(), items);
        b.tree.tl1_popupmenu->hide();

        // While a change of folders runs, the folder commands are off.
        QCOMPARE(b.edits().create(mailboxUid(0), QStringLiteral("Nowe")), QString());
        // The creation started just above is still under way when the menu opens for the second
        // time.
        b.menuOn(path);
        QTRY_VERIFY(b.tree.tl1_popupmenu->isVisible());
        for (const QAction* a : b.tree.tl1_popupmenu->actions()) {
            // Picks out the new, rename and delete commands by the word "folder" in their
            // captions; the commands for the mailbox itself say "skrzynkę" and are not checked.
            if (a->text().contains(QStringLiteral("folder")))
                QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        }
        b.tree.tl1_popupmenu->hide();
        // Lets the creation finish before b and the service object it uses are destroyed.
        QVERIFY(b.changed());
    }

    // Nowy folder…: a name the mailbox cannot take is explained and asked for again with what
    // was typed; the folder made is in the tree at once, selected.
    void createFromTheKeyboard()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        QVERIFY(m_fixture.clearRequests());
        // The answers are used up in the order in which the dialogs appear: the reserved name
        // "kosz", OK to the message that refuses it, then a name that can be taken.
        dialogs.answerText(QStringLiteral("kosz"));
        dialogs.answer(mrOk);
        dialogs.answerText(QStringLiteral("  Zażółć gęślą jaźń "));
        b.menuOn(QStringLiteral("Kancelaria"));
        QTRY_VERIFY(b.tree.tl1_popupmenu->isVisible());
        b.pick(Qt::Key_N);
        // No wait is needed here: scripted dialogs answer at once, so both questions have been
        // asked by the time the key press returns.
        QCOMPARE(dialogs.askedTexts.size(), 2);
        QCOMPARE(dialogs.askedTexts.at(0).title, QStringLiteral("Nowy folder"));
        QCOMPARE(dialogs.askedTexts.at(0).maxLength, 30);
        QCOMPARE(dialogs.askedTexts.at(0).accessibleName, QStringLiteral("Nazwa folderu"));
        // The second question comes with the refused text already in the edit, so the user
        // corrects it instead of typing it again.
        QCOMPARE(dialogs.askedTexts.at(1).text, QStringLiteral("kosz"));
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Nazwa „kosz” należy do folderu stałego; wybierz inną.")});
        QVERIFY(b.changed());
        const QModelIndex made = b.node(QStringLiteral("Kancelaria\\Zażółć gęślą jaźń"));
        QVERIFY(made.isValid());
        QCOMPARE(b.tree.TreeView1->currentIndex(), made);
        QVERIFY(b.tree.model().nodeData(made)->isUserFolder());
        const QList<QJsonObject> calls = folderCalls();
        // One request in all: the refused name never reached the service, and rebuilding the tree
        // sent no further request for directories.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        // Compared as JSON objects, so the order of the keys in the body does not matter. The name
        // goes out trimmed but with its accents; the label is the folded form, with ł turned into
        // L and ż into Z.
        QCOMPARE(QJsonDocument::fromJson(calls.first().value(QStringLiteral("body")).toString().toUtf8()).object(),
                 (QJsonObject{{QStringLiteral("directoryName"), QStringLiteral("Zażółć gęślą jaźń")},
                              {QStringLiteral("directoryLabel"), QStringLiteral("ZAZOLC_GESLA_JAZN")}}));
        QCOMPARE(b.tree.model().nodeData(made)->labeln, QStringLiteral("ZAZOLC_GESLA_JAZN"));
        // The one message is the refusal of "kosz"; a folder that was made is shown in the tree
        // without a message box.
        QCOMPARE(dialogs.asked.size(), 1); // nothing more was said
    }

    // The service may answer a new folder with the whole list or with the new folder alone.
    void createWhateverTheAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("whole list") << QStringLiteral("list");
        QTest::newRow("new folder only") << QStringLiteral("new");
    }
    void createWhateverTheAnswer()
    {
        QFETCH(QString, answer);
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("directory_post_answer"), answer}}));
        Browser b;
        QVERIFY(b.show());
        // create() returns the problem with the name, or an empty string once the change has
        // started. Mailbox 1 is Gmina, mailbox 0 Kancelaria.
        QCOMPARE(b.edits().create(mailboxUid(1), QStringLiteral("Wnioski")), QString());
        QVERIFY(b.changed());
        QVERIFY(b.node(QStringLiteral("Gmina\\Wnioski")).isValid());
        // Leaves the simulator answering with the whole list, whichever row has just run.
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("directory_post_answer"), QStringLiteral("list")}}));
    }

    // Zmień nazwę folderu…: the old name is offered; the folder keeps its label and id.
    void renameFromTheKeyboard()
    {
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        // A copy, because the rename rebuilds the tree and the old node goes with it.
        const TNodeData before = *b.tree.model().nodeData(b.node(QStringLiteral("Kancelaria\\Akta")));
        dialogs.answerText(QStringLiteral("Akta archiwalne"));
        b.menuOn(QStringLiteral("Kancelaria\\Akta"));
        QTRY_VERIFY(b.tree.tl1_popupmenu->isVisible());
        b.pick(Qt::Key_Z);
        QCOMPARE(dialogs.askedTexts.size(), 1);
        QCOMPARE(dialogs.askedTexts.first().text, QStringLiteral("Akta"));
        QVERIFY(b.changed());
        QVERIFY(!b.node(QStringLiteral("Kancelaria\\Akta")).isValid());
        const QModelIndex renamed = b.node(QStringLiteral("Kancelaria\\Akta archiwalne"));
        QCOMPARE(b.tree.TreeView1->currentIndex(), renamed);
        const TNodeData after = *b.tree.model().nodeData(renamed);
        // Messages are queried by label, so a label that survives the rename still finds the
        // letters of the folder.
        QCOMPARE(after.labeln, before.labeln);
        QCOMPARE(after.directoryId, before.directoryId);

        // The same name again asks the service nothing.
        QVERIFY(m_fixture.clearRequests());
        // The question is still asked and answered; only the change is left out, because the
        // confirmed name equals the current one.
        dialogs.answerText(QStringLiteral("Akta archiwalne"));
        b.tree.renameFolder(mailboxUid(0), after.directoryId);
        QVERIFY(!b.edits().isRunning());
        QVERIFY(folderCalls().isEmpty());
    }

    // Usuń folder…: the question names the letters the folder holds (Polish plural forms) and
    // where they go; on Yes the folder is gone from the tree and its letters are back in the
    // inbox; on No nothing is sent.
    void deleteAsksWithTheCount_data()
    {
        QTest::addColumn<int>("letters");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        // Added to the question only when the folder holds letters; the question about an empty
        // folder has nothing to say about where they go.
        const QString where =
            QStringLiteral("\r\nWiadomości wrócą do folderu Przychodzące (wysłane do folderu Wysłane).");
        QTest::newRow("empty") << 0 << int(mrYes) << QStringLiteral("Usunąć pusty folder „Akta”?");
        QTest::newRow("one letter") << 1 << int(mrYes)
                                    << QStringLiteral("Folder „Akta” zawiera 1 wiadomość. Usunąć go?") + where;
        QTest::newRow("three letters") << 3 << int(mrYes)
                                       << QStringLiteral("Folder „Akta” zawiera 3 wiadomości. Usunąć go?") + where;
        // In Polish both plural forms of "wiadomość" are "wiadomości", so 3, 5 and 12 read alike
        // and only 1 differs.
        QTest::newRow("five letters, No")
            << 5 << int(mrNo) << QStringLiteral("Folder „Akta” zawiera 5 wiadomości. Usunąć go?") + where;
        QTest::newRow("twelve letters") << 12 << int(mrYes)
                                        << QStringLiteral("Folder „Akta” zawiera 12 wiadomości. Usunąć go?") + where;
    }
    void deleteAsksWithTheCount()
    {
        QFETCH(int, letters);
        QFETCH(int, answer);
        QFETCH(QString, question);
        // The letters are made before the tree is read, because the question takes its count from
        // what the tree knows.
        if (letters > 0)
            QVERIFY(m_fixture.generate(BrowserFixture::Kancelaria, QStringLiteral("AKTA"), letters));
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        // Read before the deletion so that the growth can be checked: with 3 letters in Akta the
        // inbox must end at inboxBefore + 3.
        const qint64 inboxBefore = b.tree.model().messageTotal(b.node(QStringLiteral("Kancelaria\\Przychodzące")));
        QVERIFY(m_fixture.clearRequests());
        dialogs.answer(answer);
        b.menuOn(QStringLiteral("Kancelaria\\Akta"));
        QTRY_VERIFY(b.tree.tl1_popupmenu->isVisible());
        b.pick(Qt::Key_S);
        QCOMPARE(dialogs.texts(), QStringList{question});
        // With No as the default button, pressing Enter without reading does not delete the
        // folder.
        QCOMPARE(dialogs.asked.first().defaultButton, mbNo);
        // After No there is no change to wait for, and changed() would return false.
        if (answer != mrYes) {
            QVERIFY(!b.edits().isRunning());
            QVERIFY(folderCalls().isEmpty());
            return;
        }
        QVERIFY(b.changed());
        QVERIFY(!b.node(QStringLiteral("Kancelaria\\Akta")).isValid());
        QCOMPARE(b.tree.model().messageTotal(b.node(QStringLiteral("Kancelaria\\Przychodzące"))),
                 inboxBefore + letters);
        QCOMPARE(folderCalls().first().value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));
    }

    // The folder on display is deleted: its mailbox's inbox, where its letters went, is opened
    // in its place. Another folder deleted leaves the list alone.
    void deletingTheOpenFolder()
    {
        QVERIFY(m_fixture.generate(BrowserFixture::Kancelaria, QStringLiteral("AKTA"), 4));
        QVERIFY(m_fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Inne"), QStringLiteral("INNE")));
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        b.tree.TreeView1->setCurrentIndex(b.node(QStringLiteral("Kancelaria\\Akta")));
        QTest::keyClick(b.tree.TreeView1, Qt::Key_Return);
        // The load has to finish first, or the row count below would be taken from a grid still
        // being filled.
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        QCOMPARE(labelParam(b.list.lastquery()), QStringLiteral("AKTA"));
        QCOMPARE(b.list.grid().rowCount(), 4);

        // Each deletion asks its own question, so an answer is queued before each call.
        dialogs.answer(mrYes);
        b.tree.deleteFolder(mailboxUid(0),
                            b.tree.model().nodeData(b.node(QStringLiteral("Kancelaria\\Inne")))->directoryId);
        QVERIFY(b.changed());
        // The query is unchanged after Inne has gone, so the list still shows Akta.
        QCOMPARE(labelParam(b.list.lastquery()), QStringLiteral("AKTA"));

        dialogs.answer(mrYes);
        b.tree.deleteFolder(mailboxUid(0),
                            b.tree.model().nodeData(b.node(QStringLiteral("Kancelaria\\Akta")))->directoryId);
        QVERIFY(b.changed());
        // The inbox is opened in reaction to the deletion and may come a little after the tree is
        // ready, so the label is polled before the load is waited for.
        QTRY_COMPARE(labelParam(b.list.lastquery()), QStringLiteral("INBOX"));
        QCOMPARE(waitForLoad(b.list), MessageList::Outcome::Loaded);
        // The four letters that were in Akta are now the whole content of the inbox.
        QCOMPARE(b.list.grid().rowCount(), 4);
        QCOMPARE(b.tree.TreeView1->currentIndex(), b.node(QStringLiteral("Kancelaria\\Przychodzące")));
    }

    // What the service refuses is shown with its own reasons, what fails with the gateway's
    // words; the tree is not rebuilt.
    void refusalsAndFailures_data()
    {
        QTest::addColumn<QJsonObject>("fault"); // empty: none
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        // The refusal comes from the service here: it compares names without regard to case, so
        // "rejestr" clashes with the "Rejestr" that the tree has not seen.
        QTest::newRow("a folder of that name made elsewhere")
            << QJsonObject() << QStringLiteral("Odmowa usługi")
            << QStringLiteral("Nie utworzono folderu „rejestr”.\r\nA folder named Rejestr exists");
        // With no description in the answer, the error code takes its place in the message. Status
        // 400 counts as a refusal, while the dropped connection and status 503 below count as
        // failures.
        QTest::newRow("refusal without a description")
            << QJsonObject{{QStringLiteral("path"), QStringLiteral("/directories$")},
                           {QStringLiteral("action"), QStringLiteral("status")},
                           {QStringLiteral("code"), 400},
                           {QStringLiteral("body"), QStringLiteral(R"([{"error": "UAAPI9999"}])")}}
            << QStringLiteral("Odmowa usługi") << QStringLiteral("Nie utworzono folderu „rejestr”.\r\nUAAPI9999");
        // The text stops after "failed: " because the words that follow depend on the network
        // error; the test compares only the beginning.
        QTest::newRow("connection dropped")
            << QJsonObject{{QStringLiteral("path"), QStringLiteral("/directories$")},
                           {QStringLiteral("action"), QStringLiteral("drop")}}
            << QStringLiteral("Błąd") << QStringLiteral("Nie utworzono folderu „rejestr”.\r\nREST request failed: ");
        QTest::newRow("server error") << QJsonObject{{QStringLiteral("path"), QStringLiteral("/directories$")},
                                                     {QStringLiteral("action"), QStringLiteral("status")},
                                                     {QStringLiteral("code"), 503},
                                                     {QStringLiteral("body"), QStringLiteral("przerwa")}}
                                      << QStringLiteral("Błąd")
                                      << QStringLiteral("Nie utworzono folderu „rejestr”.\r\nService Unavailable");
    }
    void refusalsAndFailures()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        ScriptedDialogs dialogs;
        Browser b;
        QVERIFY(b.show());
        // Made after the tree was read: only the service knows it.
        QVERIFY(m_fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Rejestr"), QStringLiteral("REJ")));
        // The row without a fault relies on the simulator's own refusal of the duplicate name.
        if (!fault.isEmpty())
            QVERIFY2(m_fixture.server().addFault(fault), qPrintable(m_fixture.server().lastError()));
        // Attached after the first reading of the tree, so it counts only rebuilds caused by the
        // command.
        QSignalSpy rebuilt(&b.tree, &FolderTreePanel::foldersRefreshed);
        dialogs.answerText(QStringLiteral("rejestr"));
        b.tree.newFolder(mailboxUid(0));
        // The caption of the message box tells which outcome to expect: "Błąd" goes with Failed,
        // "Odmowa usługi" with Refused.
        QVERIFY(b.changed(caption == QStringLiteral("Błąd") ? FolderEdits::Outcome::Failed
                                                            : FolderEdits::Outcome::Refused));
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.first().caption, caption);
        QVERIFY2(dialogs.asked.first().text.startsWith(text), qPrintable(dialogs.asked.first().text));
        QCOMPARE(rebuilt.size(), 0);
        QVERIFY(!b.node(QStringLiteral("Kancelaria\\rejestr")).isValid());
    }

    // The program's own dialog for the name: the edit is named, takes at most 30 characters,
    // OK is off while it is blank; Enter confirms, Escape cancels.
    void nameDialog()
    {
        TextInputRequest request;
        request.title = QStringLiteral("Nowy folder");
        request.prompt = QStringLiteral("Nazwa:");
        request.accessibleName = QStringLiteral("Nazwa folderu");
        request.maxLength = FolderEdits::MaxNameLength;
        // showTextInputDialog() blocks in its own event loop, so the user's part has to be
        // scheduled before the call. The zero timer fires inside that loop, when the dialog is
        // already the active modal window. user is copied into the timer's lambda because answer()
        // has returned by then. Each user function must close the dialog itself, or the blocked
        // call does not return.
        const auto answer = [](const std::function<void(TextInputDialog*)>& user) {
            QTimer::singleShot(0, [user] {
                auto* dialog = qobject_cast<TextInputDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                user(dialog);
            });
        };
        answer([](TextInputDialog* dialog) {
            QCOMPARE(controlsWithoutAccessibleName(dialog), QStringList());
            QCOMPARE(dialog->edText->accessibleName(), QStringLiteral("Nazwa folderu"));
            QVERIFY(!dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());
            QTest::keyClicks(dialog->edText, QStringLiteral("  "));
            // QTest::keyClicks() sends Latin-1 characters, and ł is not one of them, so the key
            // event is sent with its text directly. The two spaces count towards the limit: 28 of
            // the 40 letters fit and the other 12 are dropped.
            for (int i = 0; i < 40; ++i) // "ł", as a Polish keyboard sends it
                QTest::sendKeyEvent(QTest::Click, dialog->edText, Qt::Key_unknown, QString(QChar(0x142)), {});
            QCOMPARE(dialog->edText->text().size(), 30);
            QVERIFY(dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());
            QTest::keyClick(dialog->edText, Qt::Key_Return);
        });
        // The dialog hands back the text exactly as typed, leading spaces included; trimming is
        // left to the name check.
        QCOMPARE(showTextInputDialog(nullptr, request).value_or(QString()),
                 QStringLiteral("  ") + QString(28, QChar(0x142)));
        answer([](TextInputDialog* dialog) {
            QTest::keyClicks(dialog->edText, QStringLiteral("Akta"));
            QTest::keyClick(dialog->edText, Qt::Key_Escape);
        });
        // Escape gives an empty optional even though "Akta" was typed, so a caller can tell
        // cancelling from confirming.
        QVERIFY(!showTextInputDialog(nullptr, request));
    }
};

QTEST_MAIN(TestFolderEdits)
#include "tst_folderedits.moc"
