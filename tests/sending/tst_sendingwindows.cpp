#include "AccessibilityCheck.h"
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "browser/FolderTree.h"
#include "browser/MessageList.h"
#include "sending/LetterMessage.h"
#include "sending/ui/LetterEditor.h"
#include "sending/ui/RecipientSearchDialog.h"
#include "sending/ui/SendingController.h"
#include "service/ServiceAccess.h"
#include "store/DataModule.h"
#include "store/LetterStore.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// The letter's windows against the simulator, driven from the keyboard as a screen-reader user
// would: the address search, the send with its one confirmation, a draft of the service opened,
// sent and deleted.
class TestSendingWindows : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    QTemporaryDir m_dir;
    std::unique_ptr<ServiceAccess> m_service;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<SendingController> m_sending;

    static inline const QString Closed = QStringLiteral("AE:PL-14003-18234-UGSKZ-18");

    int count(const QString& method, const QString& pathEnd)
    {
        int n = 0;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            n += r.value(QStringLiteral("method")).toString() == method &&
                         r.value(QStringLiteral("path")).toString().endsWith(pathEnd)
                     ? 1
                     : 0;
        }
        return n;
    }

    static void activate(QWidget* w)
    {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

    // A draft the service holds, made through its API: recipient, subject, text and one file.
    QString serviceDraft(const QString& subject)
    {
        Letter letter;
        letter.to = {LetterRecipient{BrowserFixture::Gmina, {}}};
        letter.subject = subject;
        letter.text = QStringLiteral("Treść wersji roboczej");
        HttpRequest create;
        create.method = "POST";
        create.url = (m_service->mailboxUrl(0) + QStringLiteral("/drafts")).toUtf8();
        create.contentType = "application/json";
        create.body =
            QByteArray::fromStdString(LetterMessage::body(letter, BrowserFixture::Kancelaria, {}, false).dump());
        JsonValue made;
        if (!parseJson(authorizedExchange(*m_service, create, 0).body, made))
            return {};
        const QString id = jsonStringOr(made, "messageId");
        QFile file(m_dir.filePath(QStringLiteral("zalacznik.pdf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(5000, 'p')) != 5000)
            return {};
        file.close();
        HttpRequest upload;
        upload.method = "POST";
        upload.url =
            (m_service->mailboxUrl(0) + QLatin1Char('/') + id + QStringLiteral("/attachments/upload")).toUtf8();
        upload.parts = LetterMessage::uploadParts(file.fileName());
        JsonValue uploaded;
        if (!parseJson(authorizedExchange(*m_service, upload, 0).body, uploaded))
            return {};
        letter.files = {LetterFile{{}, jsonStringOr(uploaded, "attachmentId"), {}, 0}};
        HttpRequest fill;
        fill.method = "PUT";
        fill.url = (m_service->mailboxUrl(0) + QStringLiteral("/drafts/") + id).toUtf8();
        fill.contentType = "application/json";
        fill.body =
            QByteArray::fromStdString(LetterMessage::body(letter, BrowserFixture::Kancelaria, {}, false).dump());
        return authorizedExchange(*m_service, fill, 0).code == 200 ? id : QString();
    }

    LetterEditor* draftEditor(const QString& subject)
    {
        MessageList list(*m_service);
        const TNodeData drafts{false, DraftsFolderName, QStringLiteral("Wersje robocze"), QStringLiteral("DRAFTS"), 0};
        if (openAndWait(list, 0, drafts) != MessageList::Outcome::Loaded)
            return nullptr;
        for (int row = 0; row < list.grid().rowCount(); ++row) {
            if (list.grid().cell(row, MessageGridModel::ColSubject) != subject)
                continue;
            // Held by QPointer: a closed editor's address may be taken by the new one.
            QList<QPointer<LetterEditor>> before;
            for (LetterEditor* e : m_sending->editors())
                before << e;
            m_sending->openServiceDraft(list.grid(), row);
            LetterEditor* opened = nullptr;
            QTest::qWaitFor(
                [&] {
                    for (LetterEditor* e : m_sending->editors()) {
                        if (std::none_of(before.begin(), before.end(), [e](const auto& b) { return b == e; }))
                            opened = e;
                    }
                    return opened != nullptr;
                },
                30000);
            return opened;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<LetterSend::Outcome>();
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
        ensureMailboxUids();
        m_service = std::make_unique<ServiceAccess>();
        m_window = std::make_unique<QWidget>();
        m_sending = std::make_unique<SendingController>(*m_service, m_window.get());
    }
    void cleanupTestCase()
    {
        m_sending.reset();
        m_window.reset();
        m_service.reset();
        m_fixture.stop();
    }
    void init() { QVERIFY(m_fixture.clearRequests()); }

    // Found by its NIP from the keyboard, written and sent with Ctrl+Enter: one confirmation,
    // one send, and the window closes once the service has taken it for every recipient.
    void keyboardOnly()
    {
        ScriptedDialogs dialogs;
        LetterEditor* e = m_sending->newLetter(mboxes.at(0).uid);
        QVERIFY(e);
        QPointer<LetterEditor> editor(e);
        activate(e);
        e->send().setPollInterval(50);
        QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
        auto* search = e->findChild<RecipientSearchDialog*>();
        QVERIFY(search);
        const QStringList unnamed = controlsWithoutAccessibleName(search);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        activate(search);
        search->cbRodzaj->setCurrentIndex(search->cbRodzaj->findText(QStringLiteral("NIP")));
        search->edSzukaj->setFocus();
        QTest::keyClicks(search->edSzukaj, QStringLiteral("138-591-29-87"));
        QTest::keyClick(search->edSzukaj, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(search->tvWyniki->topLevelItemCount(), 1, 30000);
        QCOMPARE(search->tvWyniki->topLevelItem(0)->text(1), BrowserFixture::Gmina);
        QCOMPARE(search->tvWyniki->topLevelItem(0)->text(2), QStringLiteral("przyjmuje"));
        QTest::keyClick(search->tvWyniki, Qt::Key_Return);
        QCOMPARE(e->lvAdresaci->count(), 1);
        QVERIFY(e->lvAdresaci->item(0)->text().contains(QStringLiteral("Urząd Gminy Wólka Dolna")));
        QTest::keyClick(search, Qt::Key_Escape);

        activate(e);
        e->edTemat->setFocus();
        QTest::keyClicks(e->edTemat, QStringLiteral("Wniosek o wypis"));
        QTest::keyClick(e->edTemat, Qt::Key_Tab);
        QVERIFY(e->edZnakSprawy->hasFocus());
        QTest::keyClick(e->edZnakSprawy, Qt::Key_Tab);
        QVERIFY(e->edTresc->hasFocus());
        QTest::keyClicks(e->edTresc, QStringLiteral("Prosze o wypis."));
        dialogs.answer(mrYes); // the confirmation
        dialogs.answer(mrOk);  // "Wiadomość została wysłana."
        QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier); // a second press sends nothing more
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), 30000);
        QCOMPARE(dialogs.asked.size(), 2);
        QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("Potwierdź wysłanie"));
        QCOMPARE(dialogs.asked.at(1).text, QStringLiteral("Wiadomość została wysłana."));
        QCOMPARE(count(QStringLiteral("POST"), QStringLiteral("/messages")), 1);
        QVERIFY(m_sending->store().letters().isEmpty());
    }

    // An address that cannot receive is shown with the service's warning and not added.
    void closedAddressRefused()
    {
        ScriptedDialogs dialogs;
        LetterEditor* e = m_sending->newLetter(mboxes.at(0).uid);
        RecipientSearchDialog* search = m_sending->searchRecipients(*e);
        search->edSzukaj->setText(QStringLiteral("Stara Kuźnia"));
        search->search();
        QTRY_COMPARE_WITH_TIMEOUT(search->tvWyniki->topLevelItemCount(), 1, 30000);
        QCOMPARE(search->tvWyniki->topLevelItem(0)->text(1), Closed);
        dialogs.answer(mrOk);
        search->addCurrent();
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY(dialogs.asked.first().text.contains(Closed));
        QCOMPARE(e->lvAdresaci->count(), 0);

        // A query the search cannot ask is explained at once, without a call.
        search->cbRodzaj->setCurrentIndex(search->cbRodzaj->findText(QStringLiteral("REGON")));
        search->edSzukaj->setText(QStringLiteral("123"));
        const int calls = int(m_fixture.server().requests().size());
        search->search();
        QCOMPARE(search->lbStan->text(), QStringLiteral("REGON to 9 lub 14 cyfr."));
        QCOMPARE(int(m_fixture.server().requests().size()), calls);
        search->close();
        e->close();
    }

    // Closing the window while the service works on the letter: the window goes, the letter is
    // followed to its end all the same and its outcome is told; it went once.
    void closedWhileFollowed()
    {
        ScriptedDialogs dialogs;
        QVERIFY(m_fixture.server().setConfig(QJsonObject{{QStringLiteral("task_pending_polls"), 2}}));
        LetterEditor* e = m_sending->newLetter(mboxes.at(0).uid);
        QPointer<LetterEditor> editor(e);
        e->send().setPollInterval(100000); // the window's own follow-up would wait long
        e->addRecipient(LetterRecipient{BrowserFixture::Gmina, {}});
        e->edTemat->setText(QStringLiteral("Zamknięte w trakcie"));
        dialogs.answer(mrYes); // the confirmation
        e->sendLetter();
        QTRY_VERIFY_WITH_TIMEOUT(e->send().following(), 30000);
        QVERIFY(e->close());
        QTRY_VERIFY(editor.isNull());
        dialogs.answer(mrOk);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.asked.size(), 2, 30000);
        QVERIFY2(dialogs.asked.at(1).text.contains(QStringLiteral("Wiadomość została wysłana.")),
                 qPrintable(dialogs.asked.at(1).text));
        QCOMPARE(count(QStringLiteral("POST"), QStringLiteral("/messages")), 1);
        QVERIFY(m_sending->store().letters().isEmpty());
        QVERIFY(m_fixture.server().setConfig(QJsonObject{{QStringLiteral("task_pending_polls"), 1}}));
    }

    // A draft of the service opens from the drafts list with its recipient, texts and file
    // (held by the service), and is sent through that draft: no file goes up again.
    void serviceDraftOpenedAndSent()
    {
        ScriptedDialogs dialogs;
        const QString id = serviceDraft(QStringLiteral("Z wersji roboczej"));
        QVERIFY(!id.isEmpty());
        QVERIFY(m_fixture.clearRequests());
        LetterEditor* e = draftEditor(QStringLiteral("Z wersji roboczej"));
        QVERIFY(e);
        QPointer<LetterEditor> editor(e);
        e->send().setPollInterval(50);
        QCOMPARE(e->lvAdresaci->count(), 1);
        QCOMPARE(e->edTresc->toPlainText(), QStringLiteral("Treść wersji roboczej"));
        QCOMPARE(e->lvZalaczniki->count(), 1);
        QVERIFY(e->lvZalaczniki->item(0)->text().startsWith(QStringLiteral("zalacznik.pdf")));
        dialogs.answer(mrYes);
        dialogs.answer(mrOk);
        e->sendLetter();
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), 30000);
        QCOMPARE(count(QStringLiteral("POST"), QStringLiteral("/attachments/upload")), 0);
        QCOMPARE(count(QStringLiteral("POST"), QStringLiteral("/drafts/send")), 1);
        QCOMPARE(count(QStringLiteral("POST"), QStringLiteral("/messages")), 0);
        QVERIFY(m_sending->store().letters().isEmpty());
    }

    // A draft of the service deleted from its window is gone from the service and from here;
    // one only looked at leaves no copy here.
    void serviceDraftDeleted()
    {
        ScriptedDialogs dialogs;
        const QString id = serviceDraft(QStringLiteral("Do usunięcia"));
        QVERIFY(!id.isEmpty());
        LetterEditor* looked = draftEditor(QStringLiteral("Do usunięcia"));
        QVERIFY(looked);
        QCOMPARE(m_sending->store().letters().size(), 1);
        QVERIFY(looked->close());
        QVERIFY(m_sending->store().letters().isEmpty());

        LetterEditor* e = draftEditor(QStringLiteral("Do usunięcia"));
        QVERIFY(e);
        QPointer<LetterEditor> editor(e);
        dialogs.answer(mrYes);
        e->deleteLetter();
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), 30000);
        QCOMPARE(count(QStringLiteral("DELETE"), QStringLiteral("/drafts/") + id), 1);
        MessageList list(*m_service);
        const TNodeData drafts{false, DraftsFolderName, QStringLiteral("Wersje robocze"), QStringLiteral("DRAFTS"), 0};
        QCOMPARE(openAndWait(list, 0, drafts), MessageList::Outcome::Loaded);
        for (int row = 0; row < list.grid().rowCount(); ++row)
            QVERIFY(list.grid().cell(row, MessageGridModel::ColMessageId) != id);
        QVERIFY(m_sending->store().letters().isEmpty());
    }
};

QTEST_MAIN(TestSendingWindows)
#include "tst_sendingwindows.moc"
