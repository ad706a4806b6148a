/*
 * Checks how messages move between folders: which folders are offered, what each PATCH contains
 * and how a batch runs on, stops or is cancelled. A batch built from ids or grid rows goes to
 * MessageMoves::start and is followed through its finished signal. Afterwards the request log
 * shows what was sent, and the simulator's own message listing shows where a message sits. One
 * simulator and one ServiceAccess serve the whole run, so messages left behind by one test are
 * still there in the next, and tests find their own by id.
 */
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "browser/FolderTreeModel.h"
#include "browser/MessageList.h"
#include "browser/MessageMoves.h"
#include "service/ServiceAccess.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {
// Mailbox 0 is Kancelaria, the one the tests add their messages to.
const TNodeData Inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0};

// name and plname get the same text, so a lookup by either finds the folder; labeln is what tells
// two folders of the same name apart.
TFolder target(int mbox_idx, const QString& plname, const QString& labeln)
{
    TFolder f;
    f.mbox_idx = mbox_idx;
    f.name = plname;
    f.plname = plname;
    f.labeln = labeln;
    return f;
}
} // namespace

// Moving messages: the move body and the count texts as tables, the move targets as the tree
// collects them, and moves against the simulator with the request log as witness.
class TestMessageMoves : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    // Created once the mailboxes are set up and released before the simulator stops. The tests
    // borrow it by reference, so it has to outlive every list and batch they build.
    std::unique_ptr<ServiceAccess> m_service;

    // Where a message of Kancelaria sits now.
    QString locationOf(const QString& id)
    {
        // Asks the simulator's admin interface rather than a MessageList, so the answer doesn't
        // depend on the code under test. A failed call and an unknown id both give an empty
        // string, which matches no expected label.
        QJsonDocument answer;
        if (!m_fixture.server().admin("GET", QStringLiteral("messages?address=") + BrowserFixture::Kancelaria,
                                      QJsonValue(), &answer))
            return QString();
        // The listing is accepted either as a bare array or as an object with a "messages" array.
        const QJsonArray messages =
            answer.isArray() ? answer.array() : answer.object().value(QStringLiteral("messages")).toArray();
        for (const QJsonValue& m : messages) {
            if (m[QStringLiteral("messageId")].toString() == id)
                return m[QStringLiteral("label")].toString();
        }
        return QString();
    }

    // Keeps the order of the log, from which moveRows reads the order of the moves.
    QList<QJsonObject> patches()
    {
        QList<QJsonObject> list;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            if (r.value(QStringLiteral("method")).toString() == QLatin1String("PATCH"))
                list << r;
        }
        return list;
    }

    // Runs a batch to its end: why it stopped early, if it did.
    static QString moveAndWait(MessageMoves& moves, const QList<MessageMoves::Move>& batch, const QString& labeln)
    {
        // The spy exists before start() so that a batch ending at once is still seen. For the same
        // reason isEmpty() is asked first: wait() reacts only to a signal emitted after it is
        // called.
        QSignalSpy finished(&moves, &MessageMoves::finished);
        if (!moves.start(batch, labeln))
            return QStringLiteral("not started");
        if (finished.isEmpty() && !finished.wait(60000))
            return QStringLiteral("no end in time");
        // An empty text means that the batch ran through. The two texts above share this channel,
        // so comparing with QString() also catches a batch that never started or never ended.
        return finished.last().at(0).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
        m_service = std::make_unique<ServiceAccess>();
        // targetsFromTheTree expects exactly these folders, in this order: two in the first
        // mailbox and one in the second.
        QVERIFY(m_fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Faktury"), QStringLiteral("FAKTURY")));
        QVERIFY(m_fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Sprawy sądowe"),
                                    QStringLiteral("SPRAWY_SADOWE")));
        QVERIFY(m_fixture.addFolder(BrowserFixture::Gmina, QStringLiteral("Wnioski"), QStringLiteral("WNIOSKI")));
    }
    void cleanupTestCase()
    {
        m_service.reset();
        m_fixture.stop();
    }
    // Clears only faults and log. Messages and folders stay, so a test can't assume an empty
    // inbox.
    void init()
    {
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(m_fixture.clearRequests());
    }

    void moveBody_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value"); // the label as the body writes it
        QTest::newRow("trash") << QStringLiteral("TRASH") << QStringLiteral("TRASH");
        QTest::newRow("user folder") << QStringLiteral("SPRAWY_SADOWE") << QStringLiteral("SPRAWY_SADOWE");
        QTest::newRow("Polish letters") << QStringLiteral("ŻÓŁW_ę") << QStringLiteral("\\u017b\\u00d3\\u0141W_\\u0119");
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"A\U0001F4C4") << QStringLiteral("A\\ud83d\\udcc4");
        QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QStringLiteral("a\\\"b\\\\c");
        QTest::newRow("control character") << QStringLiteral("a\x01") << QStringLiteral("a\\u0001");
    }
    void moveBody()
    {
        QFETCH(QString, label);
        QFETCH(QString, value);
        // The body is compared as text, so key order and the absence of spaces count too. The ::
        // is needed because this slot hides the free function of the same name.
        QCOMPARE(::moveBody(label), QStringLiteral("[{\"op\":\"add\",\"path\":\"labels\",\"value\":[\"") + value +
                                        QStringLiteral("\"]}]"));
    }

    void countText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << QStringLiteral("1 wiadomość");
        QTest::newRow("2") << 2 << QStringLiteral("2 wiadomości");
        QTest::newRow("5") << 5 << QStringLiteral("5 wiadomości");
        QTest::newRow("12") << 12 << QStringLiteral("12 wiadomości");
        // 22 and 101 guard against a rule that looks at the last digit: only 1 itself takes the
        // singular, so 101 must not.
        QTest::newRow("22") << 22 << QStringLiteral("22 wiadomości");
        QTest::newRow("101") << 101 << QStringLiteral("101 wiadomości");
    }
    void countText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(::countText(count), text);
    }

    // The targets of a mailbox are its inbox and its own folders, in the tree's order: never
    // sent items, drafts, outbox or trash, never another mailbox's folders.
    void targetsFromTheTree()
    {
        FolderTreeModel tree;
        rebuildTree(tree, *m_service);
        // Writes each target as name=label, so one comparison covers names, labels and order.
        const auto names = [&](int mbox_idx) {
            QStringList list;
            for (const TFolder& f : MessageMoves::targetsOf(tree.folderlist(), mbox_idx))
                list << f.plname + QLatin1Char('=') + f.labeln;
            return list;
        };
        QCOMPARE(names(0), (QStringList{QStringLiteral("Przychodzące=INBOX"), QStringLiteral("Faktury=FAKTURY"),
                                        QStringLiteral("Sprawy sądowe=SPRAWY_SADOWE")}));
        QCOMPARE(names(1), (QStringList{QStringLiteral("Przychodzące=INBOX"), QStringLiteral("Wnioski=WNIOSKI")}));
        // An index with no folders in the tree gives an empty list.
        QVERIFY(names(2).isEmpty());
    }

    // A target is found by mailbox and exact name. Of two "Faktury" in mailbox 0 the first in the
    // list wins, F1 and not F2; other letter case or another mailbox finds nothing.
    void findTarget()
    {
        const QList<TFolder> list = {target(0, QStringLiteral("Faktury"), QStringLiteral("F1")),
                                     target(1, QStringLiteral("Faktury"), QStringLiteral("G1")),
                                     target(0, QStringLiteral("Faktury"), QStringLiteral("F2"))};
        QCOMPARE(MessageMoves::findTarget(list, 0, QStringLiteral("Faktury"))->labeln, QStringLiteral("F1"));
        QCOMPARE(MessageMoves::findTarget(list, 1, QStringLiteral("Faktury"))->labeln, QStringLiteral("G1"));
        QVERIFY(!MessageMoves::findTarget(list, 0, QStringLiteral("faktury")));
        QVERIFY(!MessageMoves::findTarget(list, 2, QStringLiteral("Faktury")));
    }

    // One PATCH per message, the last row first, each with the compact body; the messages
    // end up where they were sent.
    void moveRows()
    {
        QStringList ids;
        for (int i = 0; i < 4; ++i)
            ids << m_fixture.addMessage(BrowserFixture::Kancelaria,
                                        {{QStringLiteral("subject"), QStringLiteral("Do przeniesienia %1").arg(i)},
                                         {QStringLiteral("received"), true},
                                         {QStringLiteral("age_seconds"), 10 * i}});
        MessageList list(*m_service);
        QCOMPARE(openAndWait(list, 0, Inbox), MessageList::Outcome::Loaded);
        // Messages 0, 2 and 3 are to move. Message 1 stays as a control and must still be in INBOX
        // at the end.
        QList<int> rows;
        for (const QString& id : {ids.at(0), ids.at(2), ids.at(3)})
            rows << list.grid().rowOfMessage(id);
        // The rows are gathered in the order of the ids; sorting them lets the loop below count
        // back from the last row.
        std::sort(rows.begin(), rows.end());
        QVERIFY(m_fixture.clearRequests());

        MessageMoves moves(*m_service);
        QCOMPARE(moveAndWait(moves, MessageMoves::movesOf(list.grid(), rows), QStringLiteral("FAKTURY")), QString());
        const QList<QJsonObject> sent = patches();
        QCOMPARE(sent.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Request 0 belongs to rows.at(2), the lowest row, and request 2 to rows.at(0). The
            // ids can still be read from the grid because a batch doesn't take rows out of it.
            const QString id = list.grid().messageId(rows.at(2 - i));
            QCOMPARE(sent.at(i).value(QStringLiteral("path")).toString(),
                     QStringLiteral("/api/v3/") + BrowserFixture::Kancelaria + QStringLiteral("/messages/") + id +
                         QStringLiteral("/message_control_data"));
            QCOMPARE(sent.at(i).value(QStringLiteral("body")).toString(), ::moveBody(QStringLiteral("FAKTURY")));
            QCOMPARE(SandboxServer::requestHeader(sent.at(i), QStringLiteral("Content-Type")),
                     QStringLiteral("application/json"));
        }
        QCOMPARE(locationOf(ids.at(0)), QStringLiteral("FAKTURY"));
        QCOMPARE(locationOf(ids.at(1)), QStringLiteral("INBOX"));
        QCOMPARE(locationOf(ids.at(3)), QStringLiteral("FAKTURY"));
    }

    // Ticked rows the quick filter hides are not moved; they come back ticked.
    void hiddenTickedRowsStay()
    {
        QStringList ids;
        for (const char* subject : {"Wezwanie Łódź", "Faktura Kraków", "Postanowienie Łódź"})
            ids << m_fixture.addMessage(
                BrowserFixture::Kancelaria,
                {{QStringLiteral("subject"), QString::fromUtf8(subject)}, {QStringLiteral("received"), true}});
        MessageList list(*m_service);
        QCOMPARE(openAndWait(list, 0, Inbox), MessageList::Outcome::Loaded);
        // Ticking comes before filtering, so the "Kraków" row is ticked as well and then hidden.
        list.grid().toggleTickAll();
        // The filter ignores case and Polish marks: "lodz" finds "Łódź" in two of the three
        // subjects.
        list.setFilter(QStringLiteral("lodz"));
        QCOMPARE(list.grid().rowCount(), 2);
        // loadedCount() includes the hidden rows, so this makes sure that the filter really holds
        // something back.
        QVERIFY(list.grid().loadedCount() > 2);
        QVERIFY(m_fixture.clearRequests());

        MessageMoves moves(*m_service);
        QCOMPARE(moveAndWait(moves, MessageMoves::movesOf(list.grid(), MessageMoves::tickedRows(list.grid())),
                             QStringLiteral("FAKTURY")),
                 QString());
        QCOMPARE(patches().size(), 2);
        QCOMPARE(locationOf(ids.at(0)), QStringLiteral("FAKTURY"));
        QCOMPARE(locationOf(ids.at(1)), QStringLiteral("INBOX"));
        QCOMPARE(locationOf(ids.at(2)), QStringLiteral("FAKTURY"));
        // The filter has to go first, since rowOfMessage is meant to find a row that was hidden
        // until now.
        list.setFilter(QString());
        QVERIFY(list.grid().ticked(list.grid().rowOfMessage(ids.at(1))));
    }

    // The service refuses a move into the folder that holds the message; each refusal is
    // shown as it comes and the batch goes on.
    void sameFolderRefusedPerMessage()
    {
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << m_fixture.addMessage(BrowserFixture::Kancelaria,
                                        {{QStringLiteral("subject"), QStringLiteral("W koszu %1").arg(i)},
                                         {QStringLiteral("received"), true},
                                         {QStringLiteral("label"), QStringLiteral("TRASH")}});
        ScriptedDialogs dialogs;
        MessageMoves moves(*m_service);
        QList<MessageMoves::Move> batch;
        // A move needs only a message id and the mailbox's uid, so this test does without a list
        // or a grid.
        for (const QString& id : ids)
            batch.append({id, mailboxUid(0)});
        // The reason is empty although all three moves were refused: a refusal is reported in its
        // own dialog and doesn't count as stopping the batch.
        QCOMPARE(moveAndWait(moves, batch, QStringLiteral("TRASH")), QString());
        QCOMPARE(dialogs.asked.size(), 3);
        for (const DialogRequest& r : dialogs.asked) {
            QCOMPARE(r.caption, QStringLiteral("Błąd"));
            QCOMPARE(r.text, QStringLiteral("Nie można przenieść wiadomości do tego samego folderu."));
        }
        QCOMPARE(patches().size(), 3);
    }

    // A batch that cannot reach the service stops there and says why; one the user stops ends
    // after the move under way, also while the service holds its answer.
    void batchStopsOnFailureOrCancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection dropped") << QStringLiteral("drop");
        QTest::newRow("cancelled") << QStringLiteral("cancel");
    }
    void batchStopsOnFailureOrCancel()
    {
        QFETCH(QString, how);
        QStringList ids;
        QList<MessageMoves::Move> batch;
        for (int i = 0; i < 3; ++i) {
            ids << m_fixture.addMessage(
                BrowserFixture::Kancelaria,
                {{QStringLiteral("subject"), QStringLiteral("P %1").arg(i)}, {QStringLiteral("received"), true}});
            batch.append({ids.last(), mailboxUid(0)});
        }
        const bool cancel = how == QLatin1String("cancel");
        // The fault sits on the second message's path alone, so the first move succeeds, the
        // second meets the dropped or delayed answer, and the third shows whether the batch went
        // on.
        QVERIFY(m_fixture.server().addFault(
            QJsonObject{{QStringLiteral("path"), ids.at(1) + QStringLiteral("/message_control_data$")},
                        {QStringLiteral("times"), cancel ? 1 : 0},
                        {QStringLiteral("action"), cancel ? QStringLiteral("delay") : how},
                        {QStringLiteral("seconds"), 5}}));
        MessageMoves moves(*m_service);
        QSignalSpy finished(&moves, &MessageMoves::finished);
        QSignalSpy progress(&moves, &MessageMoves::progress);
        QVERIFY(moves.start(batch, QStringLiteral("FAKTURY")));
        QVERIFY(!moves.start(batch, QStringLiteral("FAKTURY"))); // one batch at a time
        if (cancel) {
            // Two logged PATCHes mean that the second move is under way, its answer held for five
            // seconds. Cancelling sooner could end the batch before that move was sent.
            QTRY_COMPARE(patches().size(), 2);
            moves.cancel();
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        // A cancelled batch ends with an empty reason, as a completed one does; only the dropped
        // connection leaves a text.
        QCOMPARE(finished.first().at(0).toString().isEmpty(), cancel);
        QVERIFY(!moves.isRunning());
        // Progress stops at 1 in both cases, so the second move is not counted. Where its message
        // ends up is left unchecked.
        QCOMPARE(progress.last().at(0).toInt(), 1);
        QCOMPARE(locationOf(ids.at(0)), QStringLiteral("FAKTURY"));
        QCOMPARE(locationOf(ids.at(2)), QStringLiteral("INBOX"));
        for (const QJsonObject& patch : patches()) // the third is never asked for
            QVERIFY(!patch.value(QStringLiteral("path")).toString().contains(ids.at(2)));
    }
};

// Needs no display: the tests run under a QCoreApplication, and the dialogs of refused moves are
// recorded by ScriptedDialogs.
QTEST_GUILESS_MAIN(TestMessageMoves)
#include "tst_messagemoves.moc"
