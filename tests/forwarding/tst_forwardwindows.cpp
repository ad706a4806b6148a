/*
 * Drives the forwarding dialogs and their controller by clicking buttons and calling slots, then
 * reads back the widgets, the globals and the database. The dialogs pass results through three
 * globals: sendmail_result (1 accepted, 2 cancelled), contact_target (0 browse, 1 To, 2 CC) and
 * contact_buffer (the recipient text a pick is added to). init() resets them and empties both
 * tables before each test and data row. A ModalWatch has to exist before a call that enters
 * exec(), since that call returns only once the window is closed. Controller tests build a
 * MainWindow, fill its grid and act on rows; the other tests create the dialog alone.
 */
#include "../mailboxes/ModalWatch.h"
#include "AccessibilityCheck.h"
#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "browser/MessageList.h"
#include "browser/ui/MessageGridView.h"
#include "forwarding/ForwardRun.h"
#include "forwarding/ui/ForwardingController.h"
#include "forwarding/ui/Tfm_contacts.h"
#include "forwarding/ui/Tfm_fwd_history.h"
#include "forwarding/ui/Tfm_sendmail.h"
#include "service/ServiceAccess.h"
#include "store/AddressBook.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/ForwardLog.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

// The forwarding windows offscreen: the recipients dialog's checks and picks, the address
// book in both modes, the history window, and the controller's commands up to the point
// where a run would fetch anything (the run itself: tst_forwardrun).
class TestForwardWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;

    static AddressBook book() { return AddressBook(*f1); }

    // Reads the contacts from the database, not from the grid, so a comparison shows what was
    // really saved. Each becomes "name|email".
    static QStringList contactRows()
    {
        QStringList rows;
        for (const TContact& c : book().contacts())
            rows << c.name + QLatin1Char('|') + c.email;
        return rows;
    }

    // Finds the first row with this address, or -1. The item check matters because a row may exist
    // without items in it.
    static int rowOf(const QTableWidget* grid, const QString& email)
    {
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (grid->item(r, Tfm_contacts::ColEmail) && grid->item(r, Tfm_contacts::ColEmail)->text() == email)
                return r;
        }
        return -1;
    }

    // The picker the recipients dialog opens, driven from inside its exec().
    static void pickContact(Tfm_sendmail& dialog, void (Tfm_sendmail::*button)(), const QString& email)
    {
        // The watch is set up before the button's slot is called, because the slot blocks in
        // exec() until the picker closes. The callback therefore has to end the picker on each
        // path.
        ModalWatch watch([email](QWidget* modal) {
            auto* picker = qobject_cast<Tfm_contacts*>(modal);
            const int row = picker ? rowOf(picker->sg1, email) : -1;
            // Reached when the modal is not the picker or the address is not in it. Closing keeps
            // exec() from blocking the test for good, and picking() uses this path on purpose as
            // "closed without a choice".
            if (row < 0) {
                modal->close();
                return;
            }
            // The row is selected first, since the button takes over the selected contact.
            picker->sg1->selectRow(row);
            picker->BitBtn6->click();
        });
        (dialog.*button)();
    }

    // A grid of messages of mailbox mbox_idx: (id, opened: "1", "0" or "" for unknown).
    static void fill(MessageList& list, const QList<std::pair<QString, QString>>& rows, int mbox_idx = 0)
    {
        JsonValue messages = JsonValue::array();
        for (const auto& [id, opened] : rows) {
            // Only the id, the subject and the sender differ from an empty message: "m0" gets the
            // subject "Temat m0", and each sender is "Firma". history() compares with these texts.
            JsonValue m = {{"messageMetadata",
                            {{"messageId", id.toStdString()},
                             {"subject", "Temat " + id.toStdString()},
                             {"from", {{"contributor", {{"companyName", "Firma"}}}}}}},
                           {"messageControlData", JsonValue::object()}};
            // For an unknown state the key is left out altogether rather than set to false, so
            // {"m1", ""} ends up with an empty messageControlData object.
            if (!opened.isEmpty())
                m["messageControlData"]["opened"] = opened == QLatin1String("1");
            messages.push_back(m);
        }
        // The grid is cleared first, so a call replaces the rows of an earlier one. Ticks have to
        // be set after it.
        list.grid().cleanmaingrid();
        list.grid().fillmaingrid(JsonValue{{"messages", messages}}, mbox_idx);
    }

    // The members are initialised in the order they are declared, and each one takes references to
    // those above it: the list needs the service, the view needs the list, the controller needs
    // all of them. Reordering them would hand out references to objects not yet constructed. The
    // view is given the window as its parent and is not deleted here.
    struct MainWindow
    {
        QWidget window;
        ServiceAccess service{&window};
        MessageList list{service};
        MessageGridView* view = new MessageGridView(list, &window);
        ForwardingController controller{*view, service, &window};
    };

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        openstore();
        // The position in mboxes is the mailbox index used by fill() and sendselectedmails(): 0
        // for the first, 1 for the second. Only the second has a CC default, so the two can be
        // told apart in both fields of the recipients dialog.
        TSkrzynka first;
        first.name = QStringLiteral("Kancelaria");
        first.def_toemail = QStringLiteral("biuro@example.org");
        TSkrzynka second;
        second.name = QStringLiteral("Gmina");
        second.def_toemail = QStringLiteral("Sekretariat <sekretariat@example.org>");
        second.def_ccemail = QStringLiteral("wojt@example.org");
        mboxes = {first, second};
    }
    void cleanupTestCase()
    {
        mboxes.clear();
        m_profile.reset();
    }
    void init()
    {
        f1->FDConnection1.execScript(QStringLiteral("DELETE FROM forward_log; DELETE FROM contacts;"));
        // Process-wide values that outlive the dialogs. A 1 left by an accepted dialog would make
        // a later check for 0 fail, and a leftover contact_target would open the address book in
        // the wrong mode.
        sendmail_result = 0;
        contact_target = 0;
        contact_buffer.clear();
    }

    // An empty refusal means the text is accepted; otherwise focus holds the object name of the
    // field that must get the focus along with the message.
    void sendChecks_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("focus");
        const QString emptyTo = QStringLiteral("Pole \"Odbiorca\" nie może być puste.");
        const QString badTo = QStringLiteral("Niepoprawna składnia adresu email w polu \"Odbiorca\".");
        const QString badCc = QStringLiteral("Niepoprawna składnia adresu email w polu \"Kopia dla\".");
        QTest::newRow("bare address, empty CC") << "a@example.org"
                                                << ""
                                                << ""
                                                << "";
        QTest::newRow("name with address, comma, bare address") << "Jan Kowalski <jan@example.org>, b@example.org"
                                                                << "\"Żaneta\" <z@example.org>"
                                                                << ""
                                                                << "";
        QTest::newRow("empty To") << ""
                                  << "" << emptyTo << "emailtoedit";
        QTest::newRow("only blanks") << "   "
                                     << "c@example.org" << emptyTo << "emailtoedit";
        QTest::newRow("semicolon is no separator") << "a@example.org; b@example.org"
                                                   << "" << badTo << "emailtoedit";
        // Send does not tidy up the text: a comma left at the end is refused here, whereas the
        // same comma is trimmed when the field goes through the picker.
        QTest::newRow("trailing comma typed") << "a@example.org,"
                                              << "" << badTo << "emailtoedit";
        QTest::newRow("one-letter domain") << "a@example.o"
                                           << "" << badTo << "emailtoedit";
        QTest::newRow("bad CC") << "a@example.org"
                                << "kopia" << badCc << "cctoedit";
        // Both fields are wrong, yet just the message about To is expected, so the checks stop at
        // the first failure.
        QTest::newRow("To checked before CC") << "zly"
                                              << "kopia" << badTo << "emailtoedit";
    }
    void sendChecks()
    {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, refusal);
        QFETCH(QString, focus);
        // Has to exist before the click: it records the message boxes in asked, where the test can
        // read their text, caption and buttons.
        ScriptedDialogs dialogs;
        Tfm_sendmail dialog(nullptr);
        QSignalSpy accepted(&dialog, &Tfm_sendmail::sendAccepted);
        dialog.show();
        dialog.emailtoedit->setText(to);
        dialog.cctoedit->setText(cc);
        dialog.BitBtn5->click();
        if (refusal.isEmpty()) {
            QCOMPARE(dialogs.asked.size(), 0);
            QCOMPARE(sendmail_result, 1);
            QCOMPARE(accepted.size(), 1);
            QVERIFY(dialog.isVisible()); // it stays, with the run's progress
            return;
        }
        // The comparison is with a list of one text, so a second message box would fail it as
        // well.
        QCOMPARE(dialogs.texts(), QStringList{refusal});
        QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("Błąd"));
        QCOMPARE(dialogs.asked.at(0).type, mtError);
        QCOMPARE(dialogs.asked.at(0).buttons, TMsgDlgButtons{mbOK});
        // Asks the dialog for its own focus child rather than the application for the focused
        // widget, which would depend on the dialog being the active window.
        QCOMPARE(dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString(), focus);
        QCOMPARE(sendmail_result, 0);
        QCOMPARE(accepted.size(), 0);
        QCOMPARE(dialog.emailtoedit->text(), to); // the text typed stays
    }

    void sendmailLayoutAndClosing()
    {
        Tfm_sendmail dialog(nullptr);
        QSignalSpy cancelled(&dialog, &Tfm_sendmail::cancelled);
        dialog.show();
        QCOMPARE(dialog.size(), QSize(522, 182));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Skrytex - wysyłanie wiadomości..."));
        dialog.emailtoedit->setText(QStringLiteral("a@example.org"));
        dialog.cctoedit->setText(QStringLiteral("b@example.org"));
        // Each clearing button empties its own field only: after this click CC still holds its
        // address, and the next one clears it.
        dialog.BitBtn3->click();
        QCOMPARE(dialog.emailtoedit->text(), QString());
        QCOMPARE(dialog.cctoedit->text(), QStringLiteral("b@example.org"));
        dialog.BitBtn4->click();
        QCOMPARE(dialog.cctoedit->text(), QString());
        dialog.setStatusText(QStringLiteral("Wysyłanie wiadomości 1/2"));
        QCOMPARE(dialog.statusText(), QStringLiteral("Wysyłanie wiadomości 1/2"));
        const QStringList unnamed = controlsWithoutAccessibleName(&dialog);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

        // Closed before Send: cancelled.
        dialog.close();
        // 2 stands for cancelled; the cancelled() signal comes exactly once with it.
        QCOMPARE(sendmail_result, 2);
        QCOMPARE(cancelled.size(), 1);

        // Closed after Send (by the run, or by the user while it goes on): still accepted.
        Tfm_sendmail second(nullptr);
        QSignalSpy secondCancelled(&second, &Tfm_sendmail::cancelled);
        // The first dialog left 2 here. Starting from 0 makes sure the 1 checked below was set by
        // this dialog's Send.
        sendmail_result = 0;
        second.show();
        second.emailtoedit->setText(QStringLiteral("a@example.org"));
        second.BitBtn5->click();
        // Escape closes the dialog like the close button, but after Send it must not turn the 1
        // into a 2 or emit cancelled(), as the run has already been accepted.
        QTest::keyClick(&second, Qt::Key_Escape);
        QVERIFY(!second.isVisible());
        QCOMPARE(sendmail_result, 1);
        QCOMPARE(secondCancelled.size(), 0);
    }

    void trimSeparators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // This is the text a pick produces in an empty field: the separator is put before the
        // contact in each case, and trimming removes it when nothing stands in front.
        QTest::newRow("pick into empty") << ", A <a@example.org>"
                                         << "A <a@example.org>";
        QTest::newRow("both ends") << " ;,a@example.org, b@example.org ,; "
                                   << "a@example.org, b@example.org";
        QTest::newRow("only separators") << " , ; "
                                         << "";
        // Blanks, commas and semicolons go from the two ends only, in any mix. Inner ones stay,
        // even a semicolon that Send would refuse.
        QTest::newRow("inner kept") << "a@example.org;b@example.org"
                                    << "a@example.org;b@example.org";
    }
    void trimSeparators()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Tfm_sendmail::trimSeparators(text), expected);
    }

    // Two picks into an empty To join with a comma and a blank; a pick into CC leaves To
    // alone; closing the picker without a choice only trims the text.
    void picking()
    {
        book().add(QStringLiteral("Jan Kowalski"), QStringLiteral("jan@example.org"));
        book().add(QStringLiteral("\"Żaneta Nowak\""), QStringLiteral("z@example.org"));
        Tfm_sendmail dialog(nullptr);
        dialog.show();
        pickContact(dialog, &Tfm_sendmail::BitBtn1Click, QStringLiteral("jan@example.org"));
        // The button tells the picker which field it serves: 1 for To, and 2 for CC further down.
        QCOMPARE(contact_target, 1);
        QCOMPARE(dialog.emailtoedit->text(), QStringLiteral("Jan Kowalski <jan@example.org>"));
        pickContact(dialog, &Tfm_sendmail::BitBtn1Click, QStringLiteral("z@example.org"));
        QCOMPARE(dialog.emailtoedit->text(),
                 QStringLiteral("Jan Kowalski <jan@example.org>, \"Żaneta Nowak\" <z@example.org>"));
        // The same contact may be in To and CC at once; the pick goes by contact_target and leaves
        // the other field as it was.
        pickContact(dialog, &Tfm_sendmail::BitBtn2Click, QStringLiteral("z@example.org"));
        QCOMPARE(contact_target, 2);
        QCOMPARE(dialog.cctoedit->text(), QStringLiteral("\"Żaneta Nowak\" <z@example.org>"));
        QCOMPARE(dialog.emailtoedit->text(),
                 QStringLiteral("Jan Kowalski <jan@example.org>, \"Żaneta Nowak\" <z@example.org>"));

        dialog.cctoedit->setText(QStringLiteral("a@example.org, "));
        pickContact(dialog, &Tfm_sendmail::BitBtn2Click, QStringLiteral("nobody@example.org")); // closed unchosen
        QCOMPARE(dialog.cctoedit->text(), QStringLiteral("a@example.org"));
        // The picked text passes the checks as it stands.
        ScriptedDialogs dialogs;
        dialog.BitBtn5->click();
        QCOMPARE(dialogs.asked.size(), 0);
        QCOMPARE(sendmail_result, 1);
    }

    void addressBookBrowsing()
    {
        ScriptedDialogs dialogs;
        // 0 means browsing: the window offers adding, editing and deleting, and hides BitBtn6, the
        // button that takes a contact over.
        contact_target = 0;
        Tfm_contacts window(nullptr);
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Książka adresowa"));
        QCOMPARE(window.width(), 611);
        // Equal limits mean the width is fixed, while the height has only a lower limit and may
        // grow.
        QCOMPARE(window.minimumWidth(), window.maximumWidth());
        QCOMPARE(window.minimumHeight(), 400);
        QVERIFY(window.BitBtn6->isHidden());
        QVERIFY(window.Panel1->isHidden());
        // The id column stays in the grid, merely hidden; the visible ones are 0 for the name and
        // 1 for the address.
        QVERIFY(window.sg1->isColumnHidden(Tfm_contacts::ColId));
        QCOMPARE(window.sg1->horizontalHeaderItem(0)->text(), QStringLiteral("Nazwa"));
        QCOMPARE(window.sg1->horizontalHeaderItem(1)->text(), QStringLiteral("Email"));
        QCOMPARE(window.sg1->verticalHeader()->defaultSectionSize(), 24);
        const QStringList unnamed = controlsWithoutAccessibleName(&window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

        // The empty book: one empty row, on which the commands do nothing.
        QCOMPARE(window.sg1->rowCount(), 1);
        // BitBtn5 edits and BitBtn4 deletes the current row. The placeholder row has no contact
        // behind it, so neither the edit panel nor a question may appear.
        window.BitBtn5->click();
        window.BitBtn4->click();
        QVERIFY(window.Panel1->isHidden());
        QCOMPARE(dialogs.asked.size(), 0);

        // Adding: the name is cleaned, a bad address is refused and the typing stays.
        window.BitBtn3->click();
        // editmode is 1 while adding, 2 while editing and 0 when the panel is closed; the caption
        // of BitBtn1 follows it.
        QCOMPARE(window.editmode, 1);
        QVERIFY(!window.Panel1->isHidden());
        QCOMPARE(window.BitBtn1->text(), QStringLiteral("Dodaj"));
        // The comma, the parentheses and the outer blanks are dropped, which leaves "Kowalski Jan
        // biuro". A comma separates recipients, so one inside an unquoted name would split the
        // address later.
        window.led1->setText(QStringLiteral("  Kowalski, Jan (biuro)  "));
        window.led2->setText(QStringLiteral("jan@example"));
        window.BitBtn1->click();
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Błędny adres email")});
        QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("Błąd"));
        QCOMPARE(window.focusWidget(), window.led2);
        // The cleaned name is already in the field although the address was refused, so the
        // cleaning comes before the address check. Nothing has been saved at this point.
        QCOMPARE(window.led1->text(), QStringLiteral("Kowalski Jan biuro"));
        QVERIFY(!window.Panel1->isHidden());
        QVERIFY(contactRows().isEmpty());
        window.led2->setText(QStringLiteral("jan@example.org"));
        window.BitBtn1->click();
        QCOMPARE(contactRows(), QStringList{QStringLiteral("Kowalski Jan biuro|jan@example.org")});
        QVERIFY(window.Panel1->isHidden());
        QCOMPARE(window.sg1->item(0, Tfm_contacts::ColName)->text(), QStringLiteral("Kowalski Jan biuro"));
        // The columns are fitted again after each reload, to the width contentWidth() works out
        // for the new rows.
        QCOMPARE(window.sg1->columnWidth(Tfm_contacts::ColName), window.contentWidth(Tfm_contacts::ColName));
        QCOMPARE(window.sg1->columnWidth(Tfm_contacts::ColEmail), window.contentWidth(Tfm_contacts::ColEmail));

        // "Nowy", then "Usuń" answered No, then "Dodaj": a new contact, the old one untouched.
        window.BitBtn3->click();
        window.led1->setText(QStringLiteral("Łucja Wiśniewska"));
        window.led2->setText(QStringLiteral("lucja@example.org"));
        dialogs.asked.clear();
        // The answer is set before the click, because the question is asked and answered within
        // it. The earlier messages are cleared so that texts() holds this question alone.
        dialogs.answer(mrNo);
        window.sg1->selectRow(0);
        window.BitBtn4->click();
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Czy na pewno chcesz usunąć poniższy email?\r\n\r\n"
                                                             "Kowalski Jan biuro\r\njan@example.org")});
        QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("Potwierdzenie"));
        QCOMPARE(dialogs.asked.at(0).buttons, (TMsgDlgButtons{mbYes, mbNo}));
        QCOMPARE(dialogs.asked.at(0).defaultButton, mbNo);
        // The pending addition has to survive the refused deletion. If selecting row 0 or the
        // question switched the mode to editing, the next click would overwrite Kowalski instead
        // of adding a contact.
        QCOMPARE(window.editmode, 1);
        window.BitBtn1->click();
        // A name with Polish letters is saved in double quotes, while the plain ASCII name above
        // it is saved without them.
        QCOMPARE(contactRows(), (QStringList{QStringLiteral("Kowalski Jan biuro|jan@example.org"),
                                             QStringLiteral("\"Łucja Wiśniewska\"|lucja@example.org")}));

        // A double click in browse mode opens the row for editing.
        const int lucja = rowOf(window.sg1, QStringLiteral("lucja@example.org"));
        window.sg1->selectRow(lucja);
        window.sg1DblClick();
        QCOMPARE(window.editmode, 2);
        QCOMPARE(window.BitBtn1->text(), QStringLiteral("Zapisz"));
        QCOMPARE(window.led1->text(), QStringLiteral("\"Łucja Wiśniewska\""));
        // The field showed the stored quotes, and the new name is typed without them. It must come
        // back with one pair, and the contact must keep its place as the second one.
        window.led1->setText(QStringLiteral("Łucja Wiśniewska-Kępa"));
        window.BitBtn1->click();
        QCOMPARE(contactRows().at(1), QStringLiteral("\"Łucja Wiśniewska-Kępa\"|lucja@example.org"));
        QVERIFY(window.isVisible());

        // Escape while editing is "Anuluj".
        window.BitBtn5->click();
        // The key goes to the edit field, as it would for a user who is typing. It closes the
        // panel and empties the field, but must not close the window, which stays open for
        // browsing.
        QTest::keyClick(window.led1, Qt::Key_Escape);
        QVERIFY(window.Panel1->isHidden());
        QCOMPARE(window.editmode, 0);
        QCOMPARE(window.led1->text(), QString());
        QVERIFY(window.isVisible());

        // Deleting after a Yes.
        dialogs.answer(mrYes);
        window.sg1->selectRow(rowOf(window.sg1, QStringLiteral("jan@example.org")));
        window.BitBtn4->click();
        QCOMPARE(contactRows(), QStringList{QStringLiteral("\"Łucja Wiśniewska-Kępa\"|lucja@example.org")});
        // An empty book shows one row as well, so it is the check of contactRows() above that
        // proves one contact is left.
        QCOMPARE(window.sg1->rowCount(), 1);
    }

    void addressBookPicking()
    {
        book().add(QStringLiteral("Biuro"), QStringLiteral("biuro@example.org"));
        contact_target = 2;
        contact_buffer = QStringLiteral("a@example.org");
        Tfm_contacts window(nullptr);
        window.show();
        QVERIFY(!window.BitBtn6->isHidden());
        window.sg1->selectRow(0);
        window.sg1DblClick();
        QCOMPARE(contact_buffer, QStringLiteral("a@example.org, Biuro <biuro@example.org>"));
        QVERIFY(!window.isVisible());
        // In pick mode a double click takes the contact over and closes the window; it must not
        // open the row for editing on the way.
        QCOMPARE(window.editmode, 0);

        // Shown again to browse: the mode follows.
        contact_target = 0;
        // The mode is read from contact_target at each show, not once in the constructor. The same
        // double click now edits, and the buffer keeps its text.
        window.show();
        QVERIFY(window.BitBtn6->isHidden());
        window.sg1DblClick();
        QCOMPARE(window.editmode, 2);
        QCOMPARE(contact_buffer, QStringLiteral("a@example.org, Biuro <biuro@example.org>"));
    }

    void historyWindow()
    {
        Tfm_fwd_history window(nullptr);
        // The records and both texts are set before show(), because the window fills its fields
        // and grid from them when it is shown. The empty third value is the message id, which
        // history() leaves out too.
        window.fwd_rec = {{1, QStringLiteral("2025-01-02 10:00:00"), QString(), QStringLiteral("K <k@example.org>"),
                           QStringLiteral("a@example.org"), QStringLiteral("Błąd: 554 5.7.1 odrzucono")},
                          {2, QStringLiteral("2025-01-02 10:05:00"), QString(), QStringLiteral("K <k@example.org>"),
                           QStringLiteral("a@example.org, Biuro <biuro@example.org>"), QStringLiteral("ok")}};
        window.fwd_temat = QStringLiteral("Wezwanie");
        window.fwd_from = QStringLiteral("Sąd Rejonowy");
        window.show();
        QCOMPARE(window.size(), QSize(706, 384));
        QCOMPARE(window.windowTitle(), QStringLiteral("Historia przekierowań"));
        QCOMPARE(window.Panel1->height(), 80);
        QCOMPARE(window.ed_subj->text(), QStringLiteral("Wezwanie"));
        QCOMPARE(window.ed_from->text(), QStringLiteral("Sąd Rejonowy"));
        // The fields serve for reading only, so the Tab key passes over them.
        QVERIFY(window.ed_subj->isReadOnly() && !(window.ed_subj->focusPolicy() & Qt::TabFocus));
        QCOMPARE(window.sg1->columnCount(), 5);
        QCOMPARE(window.sg1->rowCount(), 2);
        const QStringList headers = {QStringLiteral("Nr"), QStringLiteral("Czas przekierowania"),
                                     QStringLiteral("Nadawca emaila"), QStringLiteral("Odbiorca emaila"),
                                     QStringLiteral("Status")};
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(window.sg1->horizontalHeaderItem(c)->text(), headers.at(c));
            QCOMPARE(window.sg1->columnWidth(c), window.contentWidth(c));
        }
        QCOMPARE(window.sg1->item(0, 0)->text(), QStringLiteral("1"));
        QCOMPARE(window.sg1->item(0, 4)->text(), QStringLiteral("Błąd: 554 5.7.1 odrzucono"));
        QCOMPARE(window.sg1->item(1, 3)->text(), QStringLiteral("a@example.org, Biuro <biuro@example.org>"));
        QVERIFY(window.sg1->horizontalHeader()->font().bold());
        QCOMPARE(window.sg1->horizontalHeader()->font().pixelSize(), 15);
        // The field takes what the window has beyond a constant 186 pixels: 520 at the initial
        // width of 706, and 714 after the resize to 900.
        QCOMPARE(window.ed_subj->width(), 706 - 186);
        window.resize(900, 400);
        QCOMPARE(window.ed_from->width(), 900 - 186);
        const QStringList unnamed = controlsWithoutAccessibleName(&window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        window.close();
        // Closing empties the records and both texts, so a window shown again cannot display the
        // previous message's history.
        QVERIFY(window.fwd_rec.isEmpty() && window.fwd_temat.isEmpty() && window.fwd_from.isEmpty());

        // Without records it closes on its own.
        Tfm_fwd_history empty(nullptr);
        empty.show();
        // The closing may come from the event loop after show() has returned, so the check is
        // repeated for a while instead of made once.
        QTRY_VERIFY(!empty.isVisible());
    }

    // Rows: (id, opened), ticked rows; the message shown and the row made current, or the
    // recipients dialog with the ticked messages.
    void bulkPrecondition_data()
    {
        using Rows = QList<std::pair<QString, QString>>;
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QList<int>>("ticked");
        // The index of the ticked row that stops the forward, or -1 when no row does. With nothing
        // ticked it is -1 too, and the test tells that case by the empty list.
        QTest::addColumn<int>("blocking");
        // m1 has not been received but is not ticked either, so it must not stand in the way.
        QTest::newRow("all ticked received")
            << Rows{{u"m0"_s, u"1"_s}, {u"m1"_s, u"0"_s}, {u"m2"_s, u"1"_s}} << QList<int>{0, 2} << -1;
        QTest::newRow("a ticked unreceived row anywhere")
            << Rows{{u"m0"_s, u"1"_s}, {u"m1"_s, u"1"_s}, {u"m2"_s, u"0"_s}} << QList<int>{0, 2} << 2;
        // A message whose state is unknown counts as not received.
        QTest::newRow("opened unknown") << Rows{{u"m0"_s, u"1"_s}, {u"m1"_s, u""_s}} << QList<int>{0, 1} << 1;
        QTest::newRow("nothing ticked") << Rows{{u"m0"_s, u"0"_s}, {u"m1"_s, u"1"_s}} << QList<int>{} << -1;
    }
    void bulkPrecondition()
    {
        using Rows = QList<std::pair<QString, QString>>;
        // QFETCH is a macro, and the comma inside std::pair<QString, QString> would split its
        // arguments, hence the alias. It has to name the same type as the one given to addColumn.
        QFETCH(Rows, rows);
        QFETCH(QList<int>, ticked);
        QFETCH(int, blocking);
        ScriptedDialogs dialogs;
        MainWindow main;
        fill(main.list, rows);
        for (int row : ticked)
            main.list.grid().setTicked(row, true);
        QSignalSpy ended(&main.controller, &ForwardingController::forwardEnded);
        main.controller.btn_forwardselClick();
        if (blocking >= 0) {
            QCOMPARE(dialogs.texts(),
                     QStringList{QStringLiteral("Nie można wykonać operacji przekazywania zbiorczego.\r\nWszystkie "
                                                "przekazywane wiadomości muszą mieć status \"Odebrane\".\r\n"
                                                "Odbierz wiadomości i spróbuj ponownie.")});
            QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("Błąd"));
            // The blocking row becomes current in the list and in the view alike, so the user sees
            // which message to receive first.
            QCOMPARE(main.list.currentRow(), blocking);
            QCOMPARE(main.view->sg1->currentIndex().row(), blocking);
            QVERIFY(!main.controller.fm_sendmail());
            return;
        }
        if (ticked.isEmpty()) {
            QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Brak wiadomości do wysłania.")});
            QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("Informacja"));
            QCOMPARE(dialogs.asked.at(0).type, mtInformation);
            QVERIFY(!main.controller.fm_sendmail());
            return;
        }
        QCOMPARE(dialogs.asked.size(), 0);
        Tfm_sendmail* dialog = main.controller.fm_sendmail();
        QVERIFY(dialog && dialog->isVisible());
        // fill() put the rows into mailbox 0 by default, and this is that mailbox's default
        // recipient.
        QCOMPARE(dialog->emailtoedit->text(), QStringLiteral("biuro@example.org"));
        // The gate stays busy for as long as the recipients dialog is open, not just while
        // something is being sent.
        QVERIFY(main.list.commandGate().busy());
        // A second forward is refused while this one is open.
        main.controller.btn_forwardselClick();
        main.controller.Przekanaemail1Click();
        // Both commands return without a message and without replacing the dialog, so the pointer
        // is the same.
        QCOMPARE(main.controller.fm_sendmail(), dialog);
        QCOMPARE(dialogs.asked.size(), 0);
        // Cancelled: nothing fetched, sent or logged; the window's commands are free again.
        dialog->close();
        // Checked right after close(), with no turn of the event loop: the end is reported and the
        // gate freed within the call. The dialog pointer is not used again, as the controller has
        // let go of it.
        QCOMPARE(ended.size(), 1);
        QVERIFY(!main.controller.fm_sendmail());
        QVERIFY(!main.list.commandGate().busy());
        QVERIFY(!main.controller.run().isRunning());
        QCOMPARE(dialogs.asked.size(), 0);
        QVERIFY(!ForwardLog(*f1).hasHistory(QStringLiteral("m0")));
    }

    void singleForwardOfUnreceivedDoesNothing()
    {
        ScriptedDialogs dialogs;
        MainWindow main;
        fill(main.list, {{QStringLiteral("m0"), QStringLiteral("0")}});
        // Selecting in the view is what sets the list's current row, and the single forward works
        // on that row. Ticks play no part here.
        main.view->sg1->selectRow(0);
        QCOMPARE(main.list.currentRow(), 0);
        main.controller.Przekanaemail1Click();
        QVERIFY(!main.controller.fm_sendmail());
        // Unlike the bulk command, which explains its refusal, this one stays silent.
        QCOMPARE(dialogs.asked.size(), 0);
    }

    // The dialog of a run over two mailboxes is filled from the first message's mailbox.
    void recipientsFromTheFirstMailbox()
    {
        MainWindow main;
        main.controller.sendselectedmails({{QStringLiteral("g1"), 1}, {QStringLiteral("k1"), 0}});
        Tfm_sendmail* dialog = main.controller.fm_sendmail();
        QVERIFY(dialog);
        QCOMPARE(dialog->emailtoedit->text(), QStringLiteral("Sekretariat <sekretariat@example.org>"));
        QCOMPARE(dialog->cctoedit->text(), QStringLiteral("wojt@example.org"));
        dialog->close();
        QCOMPARE(sendmail_result, 2);
    }

    void history()
    {
        MainWindow main;
        fill(main.list, {{QStringLiteral("m0"), QStringLiteral("1")},
                         {QStringLiteral("m1"), QStringLiteral("1")},
                         {QStringLiteral("m2"), QStringLiteral("0")}});
        ForwardLog(*f1).instersmtplog(QStringLiteral("m0"), QStringLiteral("K <k@example.org>"),
                                      QStringLiteral("a@example.org"), QStringLiteral("ok"));
        // m2 gets a log row although it has not been received, to show that the received state is
        // checked apart from the log.
        ForwardLog(*f1).instersmtplog(QStringLiteral("m2"), QStringLiteral("K <k@example.org>"),
                                      QStringLiteral("a@example.org"), QStringLiteral("ok"));
        int shown = 0;
        QString subject;
        QString sender;
        int rows = 0;
        ModalWatch watch([&](QWidget* modal) {
            auto* window = qobject_cast<Tfm_fwd_history*>(modal);
            ++shown;
            if (window) {
                // Everything is copied out before the window is closed, because closing it clears
                // the records and texts.
                subject = window->ed_subj->text();
                sender = window->ed_from->text();
                rows = window->sg1->rowCount();
            }
            modal->close();
        });
        // Not received (although logged), and received without rows: nothing opens.
        for (int row : {2, 1}) {
            // Row 2 fails on the state, row 1 on the missing log rows. Both run before row 0,
            // while shown must still be 0.
            main.view->sg1->selectRow(row);
            main.controller.Pokahistorprzekierowa1Click();
            QCOMPARE(shown, 0);
        }
        main.view->sg1->selectRow(0);
        // Returns only after the watch has closed the window, so the copied values are complete on
        // the next line.
        main.controller.Pokahistorprzekierowa1Click();
        QCOMPARE(shown, 1);
        QCOMPARE(subject, QStringLiteral("Temat m0"));
        QCOMPARE(sender, QStringLiteral("Firma"));
        QCOMPARE(rows, 1);
    }

    void browsingTheAddressBook()
    {
        MainWindow main;
        // Set to a picking mode first, to show that the command itself switches to browsing and
        // does not rely on what an earlier pick left.
        contact_target = 1;
        main.controller.btn_contactsClick();
        auto* window = main.window.findChild<Tfm_contacts*>();
        QVERIFY(window && window->isVisible());
        QCOMPARE(contact_target, 0);
        QVERIFY(window->BitBtn6->isHidden());
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        // This window is opened without exec(), so the command returns at once and no ModalWatch
        // is needed. It deletes itself on closing, and the pointer must not be used after that.
        QVERIFY(window->isModal() == false);
        window->close();
    }
};

// Widgets need a full QApplication, which this macro creates; the variant without GUI would not do
// here.
QTEST_MAIN(TestForwardWindows)
#include "tst_forwardwindows.moc"
