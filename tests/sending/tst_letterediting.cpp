#include "AccessibilityCheck.h"
#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "sending/Letter.h"
#include "sending/ui/LetterEditor.h"
#include "sending/ui/LocalDraftsDialog.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/LetterStore.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The letter's window without the service: typing, checking, keeping and closing. Nothing
// here may reach the service: a letter that would go is stopped at the confirmation.
class TestLetterEditing : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<ServiceAccess> m_service;
    std::unique_ptr<LetterStore> m_store;

    static inline const QString Kancelaria = QStringLiteral("AE:PL-51234-98765-KANCL-31");
    static inline const QString Gmina = QStringLiteral("AE:PL-20481-33017-GMINA-16");

    std::unique_ptr<LetterEditor> editor()
    {
        auto e = std::make_unique<LetterEditor>(*m_service, *m_store);
        Letter letter;
        letter.mailbox = mboxes.at(1).uid;
        e->openLetter(letter);
        e->show();
        e->activateWindow();
        if (!QTest::qWaitForWindowActive(e.get()))
            qWarning("the editor did not become active");
        return e;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        openstore();
        TSkrzynka a;
        a.name = QStringLiteral("Kancelaria");
        a.address = Kancelaria;
        TSkrzynka b;
        b.name = QStringLiteral("Gmina Lipno");
        b.address = Gmina;
        mboxes = {a, b};
        ensureMailboxUids();
        m_service = std::make_unique<ServiceAccess>();
        m_store = std::make_unique<LetterStore>(*f1);
    }
    void cleanupTestCase()
    {
        m_store.reset();
        m_service.reset();
        m_profile.reset();
    }
    void init() { f1->FDConnection1.execScript(QStringLiteral("DELETE FROM letter_drafts;")); }

    void everyControlHasAName()
    {
        auto e = editor();
        const QStringList unnamed = controlsWithoutAccessibleName(e.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        LocalDraftsDialog drafts(*m_store, nullptr);
        const QStringList unnamedDrafts = controlsWithoutAccessibleName(&drafts);
        QVERIFY2(unnamedDrafts.isEmpty(), qPrintable(unnamedDrafts.join(QStringLiteral(", "))));
    }

    // The whole letter from the keyboard: recipients added with Enter (a wrong address refused
    // with a message), removed with Delete, the text counted as it is typed, kept with Ctrl+S.
    void writtenFromTheKeyboard()
    {
        ScriptedDialogs dialogs;
        dialogs.answer(mrOk);
        auto e = editor();
        QCOMPARE(e->cbNadawca->currentText(), QStringLiteral("Gmina Lipno (%1)").arg(Gmina));
        e->edAdres->setFocus();
        QTest::keyClicks(e->edAdres, QStringLiteral("AE:PL-51234-98765-KANCL-30"));
        QTest::keyClick(e->edAdres, Qt::Key_Return);
        QCOMPARE(e->lvAdresaci->count(), 0);
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY(dialogs.asked.first().text.contains(QStringLiteral("nie jest poprawnym adresem")));
        e->edAdres->clear();
        QTest::keyClicks(e->edAdres, Kancelaria);
        QTest::keyClick(e->edAdres, Qt::Key_Return);
        QTest::keyClicks(e->edAdres, QStringLiteral(" ") + Kancelaria);
        QTest::keyClick(e->edAdres, Qt::Key_Return); // the same address again adds nothing
        QCOMPARE(e->lvAdresaci->count(), 1);
        QVERIFY(e->edAdres->text().isEmpty());

        QTest::keyClicks(e->edTemat, QStringLiteral("Wniosek o informacje"));
        QTest::keyClicks(e->edTresc, QStringLiteral("Prosze"));
        QCOMPARE(e->lbLicznik->text(), QStringLiteral("6 / 5000"));
        QVERIFY(e->changed());

        QTest::keyClick(e.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!e->changed());
        StoredLetter row;
        QVERIFY(m_store->find(e->letterId(), row));
        const Letter kept = Letter::fromJson(row.letter);
        QCOMPARE(kept.mailbox, mboxes.at(1).uid);
        QCOMPARE(kept.to, (QList<LetterRecipient>{LetterRecipient{Kancelaria, {}}}));
        QCOMPARE(kept.subject, QStringLiteral("Wniosek o informacje"));
        QCOMPARE(kept.text, QStringLiteral("Prosze"));

        e->lvAdresaci->setFocus();
        e->lvAdresaci->setCurrentRow(0);
        QTest::keyClick(e->lvAdresaci, Qt::Key_Delete);
        QCOMPARE(e->lvAdresaci->count(), 0);
        QVERIFY(e->changed());
    }

    // A letter that breaks a limit is not sent: every reason is listed at once, and nothing is
    // asked or started.
    void limitsBeforeAnything()
    {
        ScriptedDialogs dialogs;
        dialogs.answer(mrOk);
        auto e = editor();
        e->edTresc->setPlainText(QString(5001, u'x'));
        QCOMPARE(e->lbLicznik->text(), QStringLiteral("5001 / 5000"));
        QTest::keyClick(e.get(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(dialogs.asked.size(), 1);
        const QString text = dialogs.asked.first().text;
        QVERIFY2(text.contains(QStringLiteral("co najmniej jednego adresata")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Podaj temat")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("(można najwyżej 5000)")), qPrintable(text));
        QVERIFY(!e->send().isRunning());
    }

    // The one confirmation names the mailbox it goes from, its address, the recipients and that
    // sending binds; "Nie" sends nothing and the letter stays as written.
    void confirmationNamesEverything()
    {
        ScriptedDialogs dialogs;
        dialogs.answer(mrNo);
        auto e = editor();
        e->addRecipient(LetterRecipient{Kancelaria, QStringLiteral("Kancelaria Radcy")});
        e->edTemat->setText(QStringLiteral("Pismo"));
        e->btnWyslij->click();
        QCOMPARE(dialogs.asked.size(), 1);
        const DialogRequest& asked = dialogs.asked.first();
        QCOMPARE(asked.caption, QStringLiteral("Potwierdź wysłanie"));
        QCOMPARE(asked.defaultButton, mbNo);
        for (const QString& part :
             {QStringLiteral("„Gmina Lipno”"), Gmina, QStringLiteral("Kancelaria Radcy <%1>").arg(Kancelaria),
              QStringLiteral("prawnie wiążące"), QStringLiteral("„Pismo”")})
            QVERIFY2(asked.text.contains(part), qPrintable(part + QStringLiteral(" in ") + asked.text));
        QVERIFY(!e->send().isRunning());
        QCOMPARE(e->lvAdresaci->count(), 1);
    }

    // What is typed is kept against a crash a few seconds after the last change, without asking.
    void keptAgainstACrash()
    {
        auto e = editor();
        QTest::keyClicks(e->edTemat, QStringLiteral("Nie zgub mnie"));
        QTRY_VERIFY_WITH_TIMEOUT(e->letterId() != 0, 6000);
        LetterStore other(*f1);
        const QList<StoredLetter> rows = other.letters();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(Letter::fromJson(rows.first().letter).subject, QStringLiteral("Nie zgub mnie"));
        QVERIFY(e->changed()); // the user has not kept it yet: closing still asks
    }

    // Closing with changes asks: "Tak" keeps, "Nie" drops what was never kept (and only the
    // changes of a letter kept before), "Anuluj" stays.
    void closingAsks()
    {
        ScriptedDialogs dialogs;
        {
            auto e = editor();
            e->edTemat->setText(QStringLiteral("a"));
            e->keep();
            const qint64 id = e->letterId();
            QTest::keyClicks(e->edTemat, QStringLiteral("bc"));
            e->writeRow(); // as the crash copy would
            dialogs.answer(mrCancel);
            QVERIFY(!e->close());
            QVERIFY(e->isVisible());
            dialogs.answer(mrNo);
            QVERIFY(e->close());
            StoredLetter row;
            QVERIFY(m_store->find(id, row));
            QCOMPARE(Letter::fromJson(row.letter).subject, QStringLiteral("a"));
        }
        {
            auto e = editor();
            QTest::keyClicks(e->edTemat, QStringLiteral("nowy"));
            e->writeRow();
            dialogs.answer(mrNo);
            QVERIFY(e->close());
            QCOMPARE(m_store->letters().size(), 1); // only the one kept above
        }
        {
            auto e = editor();
            QTest::keyClicks(e->edTemat, QStringLiteral("zostaje"));
            dialogs.answer(mrYes);
            QVERIFY(e->close());
            QCOMPARE(m_store->letters().size(), 2);
        }
        QCOMPARE(dialogs.asked.size(), 4);
        // Unchanged, it closes without asking.
        auto e = editor();
        QVERIFY(e->close());
        QCOMPARE(dialogs.asked.size(), 4);
    }

    // The list of letters on this computer opens one with Enter and deletes one after asking.
    void localDrafts()
    {
        ScriptedDialogs dialogs;
        for (const QString& subject : {QStringLiteral("pierwszy"), QStringLiteral("drugi")}) {
            Letter letter;
            letter.mailbox = mboxes.at(0).uid;
            letter.subject = subject;
            StoredLetter row;
            row.letter = letter.toJson();
            m_store->add(row);
        }
        LocalDraftsDialog list(*m_store, nullptr);
        list.show();
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list));
        list.lvWersje->setFocus();
        QCOMPARE(list.lvWersje->count(), 2);
        QVERIFY(list.lvWersje->item(0)->text().contains(QStringLiteral("Kancelaria")));
        list.lvWersje->setCurrentRow(1);
        dialogs.answer(mrYes);
        QTest::keyClick(list.lvWersje, Qt::Key_Delete);
        QCOMPARE(list.lvWersje->count(), 1);
        QCOMPARE(m_store->letters().size(), 1);
        list.lvWersje->setCurrentRow(0);
        QTest::keyClick(list.lvWersje, Qt::Key_Return);
        QCOMPARE(list.result(), int(QDialog::Accepted));
        QCOMPARE(list.chosen(), m_store->letters().first().id);
    }
};

QTEST_MAIN(TestLetterEditing)
#include "tst_letterediting.moc"
