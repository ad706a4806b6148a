/*
 * Drives the message list and the message reader against a simulated service and judges them by
 * returned values, by the marks on the grid's rows and by the requests the simulator logged. A
 * typical case puts a message into the inbox, loads the folder, empties the log, shows or receives
 * the row, then counts full fetches and rows of msg_cache. One service, one list and one reader
 * serve the whole run. Messages added by one case are not removed afterwards, so rows are looked
 * up by message id and not by a fixed position.
 */
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/MessageCache.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {
using M = MessageGridModel;
// Opened together with mailbox index 0, which is where freshMessage expects the letters added for
// Kancelaria to turn up.
const TNodeData Inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0};
// The reader's clock is pinned to this value, so receivingAndShowing can compare the stored
// dt_epoch exactly instead of allowing for elapsed time.
constexpr qint64 Now = 1720000000;
} // namespace

// Showing and receiving messages against the simulator, with the request log as witness:
// showing never receives; receiving is the full fetch of an unopened row; delivered messages
// come from the cache the second time.
class TestMessageReader : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    // The list and the reader are built on *m_service, so it is declared before them and must
    // outlive both. They are pointers because they can only be made once the fixture has started
    // and its mailboxes are set.
    std::unique_ptr<ServiceAccess> m_service;
    std::unique_ptr<MessageList> m_list;
    std::unique_ptr<MessageReader> m_reader;

    // A reference to the list's own model. The reader gets the same object on each call, so a row
    // it marks opened is at once opened for the list too.
    M& grid() { return m_list->grid(); }

    // A fresh message in the inbox, and the inbox loaded; returns the message's row.
    int freshMessage(const QJsonObject& fields)
    {
        const QString id = m_fixture.addMessage(BrowserFixture::Kancelaria, fields);
        // -1 tells the caller that the simulator took no message or that the folder did not load,
        // so tests check row >= 0 before they touch the grid.
        if (id.isEmpty() || openAndWait(*m_list, 0, Inbox) != MessageList::Outcome::Loaded)
            return -1;
        // Loading the folder makes requests of its own. They are dropped here so that callers can
        // demand an empty log or an exact number of fetches.
        m_fixture.clearRequests();
        return grid().rowOfMessage(id);
    }

    // Counts copies instead of asking whether one exists: 0 means never stored, 1 stored once, and
    // 2 shows that a new copy was added beside an old one. It reads through the shared data module
    // f1.
    int cacheRows(const QString& id)
    {
        return f1->FDConnection1
            .scalar(QStringLiteral("SELECT COUNT(*) FROM msg_cache WHERE msg_id = :id"), {{QStringLiteral(":id"), id}})
            .toInt();
    }

    // Makes the simulator answer this message's own path with the given status and body. The
    // closing $ ties the pattern to the end of the path, so the longer path ending in /evidences
    // is not caught. The fault has to be set after the id is known and before the row is shown or
    // received.
    bool answerFor(const QString& id, int code, const QJsonValue& body)
    {
        return m_fixture.server().addFault(
            QJsonObject{{QStringLiteral("path"), QStringLiteral("/messages/") + id + QLatin1Char('$')},
                        {QStringLiteral("times"), 0},
                        {QStringLiteral("action"), QStringLiteral("status")},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("body"), body}});
    }

private Q_SLOTS:
    // Runs once before the first test. The simulator has to be up and the mailboxes configured
    // before the list can open mailbox 0.
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
        m_service = std::make_unique<ServiceAccess>();
        m_list = std::make_unique<MessageList>(*m_service);
        m_reader = std::make_unique<MessageReader>(*m_service);
        m_reader->setClock([] { return Now; });
    }
    // Takes things down in reverse order of building: the reader and the list go before the
    // service they were built on, and the fixture stops last, when nothing that talks to its
    // simulator is left.
    void cleanupTestCase()
    {
        m_reader.reset();
        m_list.reset();
        m_service.reset();
        m_fixture.stop();
    }
    // Runs before each test, so that a status or a delay set by one case cannot answer requests of
    // the next. If it fails, Qt Test does not run the test function that follows.
    void init() { QVERIFY(m_fixture.server().clearFaults()); }

    // A click or a keyboard move onto an unopened row shows the grid's data and asks nothing.
    void showingAnUnopenedRowReceivesNothing()
    {
        const int row = freshMessage({{QStringLiteral("subject"), QStringLiteral("Zawiadomienie")},
                                      {QStringLiteral("text"), QStringLiteral("Treść")}});
        QVERIFY(row >= 0);
        QVERIFY(!grid().opened(row));
        const ShownMessage shown = shownRow(*m_reader, grid(), row);
        // The body is replaced even though nothing was obtained: with an empty text, so the
        // message shown before does not stay under this row's header.
        QVERIFY(shown.replacesBody);
        QVERIFY(shown.body.isEmpty());
        QVERIFY(!shown.obtained);
        QVERIFY(m_fixture.apiRequests().isEmpty());
        const std::optional<RowHeader> header = MessageReader::rowHeader(grid(), row);
        QVERIFY(header);
        QCOMPARE(header->temat, QStringLiteral("Zawiadomienie"));
        QCOMPARE(header->do_, QStringLiteral("Kancelaria"));
        // Both ends of the range: rowCount() is one past the last row and gives no header, and -1,
        // no row at all, leaves the body as it is.
        QVERIFY(!MessageReader::rowHeader(grid(), grid().rowCount()));
        QVERIFY(!shownRow(*m_reader, grid(), -1).replacesBody);
    }

    // Receiving is the full fetch; the row turns opened and the tree is to be reloaded. Until
    // the list is reloaded the row has no delivery date: it is fetched on every showing and
    // never stored.
    void receivingAndShowing()
    {
        const int row = freshMessage(
            {{QStringLiteral("subject"), QStringLiteral("Wezwanie")},
             {QStringLiteral("text"), QStringLiteral("Proszę się stawić.")},
             {QStringLiteral("sender"), QJsonObject{{QStringLiteral("firstName"), QStringLiteral("Jan")},
                                                    {QStringLiteral("lastName"), QStringLiteral("Kowalski")}}}});
        QVERIFY(row >= 0);
        const QString id = grid().messageId(row);
        // The cell is put together from the first and last name, and the fetched sender below has
        // to read the same.
        QCOMPARE(grid().cell(row, M::ColSender), QStringLiteral("Jan Kowalski"));

        // Receiving reports three things: how many rows were newly opened, whether the folder tree
        // needs a reload, and the message to show.
        const MessageReader::Received received = receiveAndWait(*m_reader, grid(), row);
        QCOMPARE(received.received, 1);
        QVERIFY(received.foldersChanged);
        QVERIFY(grid().opened(row));
        QVERIFY(received.shown && received.shown->obtained);
        QCOMPARE(received.shown->body, QStringLiteral("Proszę się stawić."));
        QCOMPARE(received.shown->subject, std::optional<QString>(QStringLiteral("Wezwanie")));
        QCOMPARE(received.shown->sender, std::optional<QString>(QStringLiteral("Jan Kowalski")));
        // Ten characters are a bare date such as 2024-01-16, without a time.
        QVERIFY(received.shown->delivery && received.shown->delivery->size() == 10);
        QCOMPARE(m_fixture.fullFetches().size(), 1);
        QCOMPARE(m_fixture.fullFetches().first().value(QStringLiteral("query")).toString(),
                 QStringLiteral("format=full"));
        QCOMPARE(cacheRows(id), 0);

        // Opened and delivered are separate marks. Receiving sets the first at once, but the
        // second comes only with a reloaded list, and it is the one that allows caching. Hence
        // each showing fetches again: one fetch from the receive and two from the showings make 3,
        // with still no copy stored.
        QVERIFY(!grid().delivered(row));
        QVERIFY(shownRow(*m_reader, grid(), row).obtained);
        QVERIFY(shownRow(*m_reader, grid(), row).obtained);
        QCOMPARE(m_fixture.fullFetches().size(), 3);
        QCOMPARE(cacheRows(id), 0);

        // A second receive of an opened row shows it again; the tree stays.
        const MessageReader::Received again = receiveAndWait(*m_reader, grid(), row);
        QCOMPARE(again.received, 0);
        QVERIFY(!again.foldersChanged);

        // Reloaded, the row is delivered: fetched and stored once, then shown from the copy.
        QCOMPARE(refreshAndWait(*m_list), MessageList::Outcome::Loaded);
        // A reload may place the row elsewhere, so its number is looked up again by id.
        const int reloaded = grid().rowOfMessage(id);
        QVERIFY(grid().delivered(reloaded) && grid().opened(reloaded));
        // From here the log counts only what happens after the reload, so the single full fetch
        // checked at the end belongs to the first showing and the second adds none.
        QVERIFY(m_fixture.clearRequests());
        const ShownMessage first = shownRow(*m_reader, grid(), reloaded);
        QVERIFY(first.obtained && !first.fromCache);
        QCOMPARE(cacheRows(id), 1);
        QCOMPARE(f1->FDConnection1
                     .scalar(QStringLiteral("SELECT dt_epoch FROM msg_cache WHERE msg_id = :id"),
                             {{QStringLiteral(":id"), id}})
                     .toLongLong(),
                 Now);
        const ShownMessage second = shownRow(*m_reader, grid(), reloaded);
        QVERIFY(second.obtained && second.fromCache);
        // The copy has to give the same message as the fetch it was made from, not merely be
        // flagged as cached.
        QCOMPARE(second.body, first.body);
        QCOMPARE(second.subject, first.subject);
        QCOMPARE(m_fixture.fullFetches().size(), 1);
        QCOMPARE(cacheRows(id), 1);
    }

    // Picks the evidence requests out of the log, in log order. It stands among the slots but is
    // not run as a test, because Qt Test calls only private slots that return void and take no
    // arguments.
    QList<QJsonObject> evidenceRequests()
    {
        QList<QJsonObject> list;
        for (const QJsonObject& r : m_fixture.apiRequests())
            if (r.value(QStringLiteral("path")).toString().contains(QStringLiteral("evidence")))
                list << r;
        return list;
    }

    // Evidences are asked for only once a message is received: never for an unopened row,
    // after the full fetch when receiving, and a delivered message's come from the cache.
    void evidencesOfReceivedMessagesOnly()
    {
        const int row = freshMessage({{QStringLiteral("subject"), QStringLiteral("Dowody")}});
        QVERIFY(row >= 0);
        const QString id = grid().messageId(row);
        const ShownMessage unopened = shownRow(*m_reader, grid(), row);
        // Unset, not an empty list: nothing was asked, which differs from a message that has no
        // evidences.
        QVERIFY(!unopened.evidences);
        QVERIFY(m_fixture.apiRequests().isEmpty());

        const MessageReader::Received received = receiveAndWait(*m_reader, grid(), row);
        QVERIFY(received.shown && received.shown->evidences);
        const QList<QJsonObject> requests = m_fixture.apiRequests();
        // The order counts as well as the number: the message itself first, its evidences second.
        // Asking for evidences alone or first would break the rule that they belong to a received
        // message.
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests.at(1).value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/evidences")));
        QStringList codes;
        for (const Evidence& e : *received.shown->evidences)
            codes << normalizedEvidenceCode(e.code);
        // Sent, then delivered into the mailbox or announced by a notice, then received.
        QCOMPARE(codes.size(), 3);
        QCOMPARE(codes.first(), QStringLiteral("A.1"));
        // Which of the two codes comes depends on how the simulator delivered the letter, so
        // either is accepted in the middle place.
        QVERIFY(codes.at(1) == QLatin1String("B.1") || codes.at(1) == QLatin1String("D.1"));
        QCOMPARE(codes.last(), QStringLiteral("E.1"));
        QCOMPARE(received.shown->evidences->last().description, QStringLiteral("Dowód otrzymania"));
        // Nineteen characters are a date and a time to the second: ten, a separator and eight.
        QCOMPARE(received.shown->evidences->last().eventDate.size(), 19);

        QCOMPARE(refreshAndWait(*m_list), MessageList::Outcome::Loaded);
        const int reloaded = grid().rowOfMessage(id);
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(shownRow(*m_reader, grid(), reloaded).evidences);
        QCOMPARE(evidenceRequests().size(), 1);
        // The log is not cleared between the two showings, so a count that stays at 1 proves that
        // the second list of evidences came from the cache.
        const ShownMessage again = shownRow(*m_reader, grid(), reloaded);
        QVERIFY(again.evidences && again.evidences->size() == 3);
        QCOMPARE(evidenceRequests().size(), 1);
    }

    // A copy that is no message counts as none: fetched again and stored anew, the newest
    // copy winning from then on.
    void brokenCopyIsReplaced()
    {
        const int row =
            freshMessage({{QStringLiteral("subject"), QStringLiteral("Kopia")}, {QStringLiteral("received"), true}});
        QVERIFY(row >= 0 && grid().delivered(row));
        const QString id = grid().messageId(row);
        // Valid JSON, but an object where a message is kept as an array. The row is already
        // delivered, so the cache is consulted and this copy has to be turned down by its shape.
        MessageCache(*f1).store(0, id, QStringLiteral("{\"not\": \"an array\""), Now);
        QVERIFY(shownRow(*m_reader, grid(), row).obtained);
        QCOMPARE(m_fixture.fullFetches().size(), 1);
        // The bad copy is not deleted; the fetched one is added beside it. Both carry the time
        // Now, because the reader's clock is fixed, so the time alone cannot be what picks the
        // good copy in the next showing.
        QCOMPARE(cacheRows(id), 2);
        QVERIFY(shownRow(*m_reader, grid(), row).fromCache);
        QCOMPARE(m_fixture.fullFetches().size(), 1);
    }

    // An answer that is an empty array is a message all the same: stored, and shown empty.
    void emptyAnswerIsStored()
    {
        const int row =
            freshMessage({{QStringLiteral("subject"), QStringLiteral("Pusta")}, {QStringLiteral("received"), true}});
        QVERIFY(row >= 0);
        const QString id = grid().messageId(row);
        QVERIFY(answerFor(id, 200, QJsonArray()));
        const ShownMessage shown = shownRow(*m_reader, grid(), row);
        // Obtained is true although there is nothing to show. Subject and sender are unset instead
        // of empty, which keeps "the answer did not say" apart from "the answer said nothing".
        QVERIFY(shown.obtained && shown.body.isEmpty() && !shown.subject && !shown.sender);
        QCOMPARE(cacheRows(id), 1);
        QVERIFY(shownRow(*m_reader, grid(), row).fromCache);
        QCOMPARE(m_fixture.fullFetches().size(), 1);
    }

    // Each field in its own guard: what is missing leaves its field as the row set it.
    void missingFieldsAreLeftAlone()
    {
        const int row =
            freshMessage({{QStringLiteral("subject"), QStringLiteral("Pola")}, {QStringLiteral("received"), true}});
        QVERIFY(row >= 0);
        // One answer with several kinds of gap: the subject is a number, the receipt date is a
        // word that is no date, the sender is absent, while the body and the timestamp are usable.
        // A bad field must not stop the good ones from being read.
        QVERIFY(answerFor(
            grid().messageId(row), 200,
            QJsonArray{QJsonObject{{QStringLiteral("textBody"), QStringLiteral("Sama treść")},
                                   {QStringLiteral("messageMetadata"),
                                    QJsonObject{{QStringLiteral("subject"), 7},
                                                {QStringLiteral("timestamp"), QStringLiteral("2024-01-15T23:30:00Z")},
                                                {QStringLiteral("receiptDate"), QStringLiteral("jutro")}}}}}));
        const ShownMessage shown = shownRow(*m_reader, grid(), row);
        QCOMPARE(shown.body, QStringLiteral("Sama treść"));
        QVERIFY(!shown.subject && !shown.sender && !shown.delivery);
        // The day is the Polish one: 23:30 UTC on 15 January is 00:30 on the 16th in Poland, one
        // hour ahead in winter.
        QCOMPARE(shown.arrival, std::optional<QString>(QStringLiteral("2024-01-16")));
        // Without attachments in the answer this is an empty array and not null, so a caller can
        // walk it without a check.
        QVERIFY(shown.attachments.is_array() && shown.attachments.empty());
    }

    // A failed fetch stores nothing and leaves an unopened row unopened: a later click must
    // not receive it unasked. The tree is reloaded all the same.
    void failedReceive()
    {
        ScriptedDialogs dialogs;
        QSignalSpy memo(m_service.get(), &ServiceAccess::memoLine);
        const int row = freshMessage({{QStringLiteral("subject"), QStringLiteral("Odmowa")}});
        QVERIFY(row >= 0);
        const QString id = grid().messageId(row);
        QVERIFY(answerFor(id, 403, QStringLiteral("zabronione")));
        const MessageReader::Received received = receiveAndWait(*m_reader, grid(), row);
        // A failure still gives a message to show: not obtained, but replacing the body with an
        // empty one, so no other letter's text stays on view.
        QVERIFY(received.shown && !received.shown->obtained && received.shown->replacesBody);
        QVERIFY(received.shown->body.isEmpty());
        QCOMPARE(received.received, 0);
        QVERIFY(received.foldersChanged);
        QVERIFY(!grid().opened(row));
        // One failed receive writes one memo line, not one per step that gave up.
        QCOMPARE(memo.count(), 1);
        QCOMPARE(cacheRows(id), 0);
    }

    void receiveTicked()
    {
        const int first = freshMessage({{QStringLiteral("subject"), QStringLiteral("Pierwsza")}});
        const QString firstId = grid().messageId(first);
        const QString secondId =
            m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Druga")}});
        const QString openedId =
            m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Odebrana")},
                                                              {QStringLiteral("received"), true}});
        // Two messages were added after freshMessage had loaded the folder, so it is opened again.
        // Row numbers taken before this are no longer reliable, which is why only ids are kept.
        QCOMPARE(openAndWait(*m_list, 0, Inbox), MessageList::Outcome::Loaded);
        QVERIFY(m_fixture.clearRequests());

        // Nothing ticked: no request, and the tree is reloaded once all the same.
        MessageReader::Received none = receiveTickedAndWait(*m_reader, grid());
        QVERIFY(none.foldersChanged && !none.shown && none.received == 0);
        QVERIFY(m_fixture.apiRequests().isEmpty());

        for (const QString& id : {firstId, secondId, openedId})
            grid().setTicked(grid().rowOfMessage(id), true);
        const MessageReader::Received received = receiveTickedAndWait(*m_reader, grid());
        // Three rows are ticked but only two count, as the third was opened already and is passed
        // over without a fetch.
        QCOMPARE(received.received, 2);
        QVERIFY(received.foldersChanged);
        QStringList fetched;
        for (const QJsonObject& r : m_fixture.fullFetches())
            fetched << r.value(QStringLiteral("path")).toString().section(QLatin1Char('/'), -1);
        QStringList expected = {firstId, secondId};
        // The expected order is read from the grid, not from the order of adding, so the test does
        // not depend on how the list sorts letters that arrived almost together.
        std::sort(expected.begin(), expected.end(),
                  [&](const QString& a, const QString& b) { return grid().rowOfMessage(a) < grid().rowOfMessage(b); });
        QCOMPARE(fetched, expected); // top to bottom, the opened one left out
        // Of several received messages, the one handed back for showing is the last, the lowest
        // ticked row.
        QCOMPARE(received.shown->subject,
                 std::optional<QString>(grid().cell(grid().rowOfMessage(expected.last()), M::ColSubject)));
        QVERIFY(grid().opened(grid().rowOfMessage(firstId)) && grid().opened(grid().rowOfMessage(secondId)));
        QVERIFY(grid().ticked(grid().rowOfMessage(firstId))); // ticks stay
    }

    // A receive stopped while the service holds the second message back: the first stays
    // received, the second and third unopened, and no more is asked for.
    void cancelledReceiveKeepsWhatCame()
    {
        QStringList ids;
        for (const char* subject : {"Jeden", "Dwa", "Trzy"})
            ids << m_fixture.addMessage(BrowserFixture::Kancelaria,
                                        {{QStringLiteral("subject"), QString::fromUtf8(subject)}});
        QCOMPARE(openAndWait(*m_list, 0, Inbox), MessageList::Outcome::Loaded);
        QStringList order;
        // Ticks exactly the three new rows and notes them from top to bottom, the order in which
        // they will be received. Other rows are unticked, since letters from earlier tests lie in
        // the same folder and one more tick would change the total of 3.
        for (int row = 0; row < grid().rowCount(); ++row) {
            if (ids.contains(grid().messageId(row))) {
                grid().setTicked(row, true);
                order << grid().messageId(row);
            } else {
                grid().setTicked(row, false);
            }
        }
        QCOMPARE(order.size(), 3);
        // Holding back the second answer for three seconds leaves time to cancel when the first
        // message is complete and the second has been asked for but not answered.
        QVERIFY(m_fixture.server().addFault(
            QJsonObject{{QStringLiteral("path"), QStringLiteral("/messages/") + order.at(1) + QLatin1Char('$')},
                        {QStringLiteral("times"), 1},
                        {QStringLiteral("action"), QStringLiteral("delay")},
                        {QStringLiteral("seconds"), 3}}));
        QVERIFY(m_fixture.clearRequests());
        QSignalSpy progress(m_reader.get(), &MessageReader::receiveProgress);
        std::optional<MessageReader::Received> result;
        QVERIFY(m_reader->receiveTicked(grid(), [&](const MessageReader::Received& r) { result = r; }));
        QVERIFY(!m_reader->receiveTicked(grid(), [](const MessageReader::Received&) {})); // one at a time
        // Runs the event loop until the second full fetch is logged. Cancelling earlier could stop
        // the receive before the first message is in.
        QTRY_COMPARE(m_fixture.fullFetches().size(), 2);
        m_reader->cancelReceive();
        // Checked without returning to the event loop, so the callback has to run inside
        // cancelReceive, with what came so far. The local result it writes to is captured by
        // reference and must still exist then.
        QVERIFY(result && result->cancelled);
        QCOMPARE(result->received, 1);
        QVERIFY(result->foldersChanged);
        QVERIFY(!m_reader->isReceiving());
        QVERIFY(grid().opened(grid().rowOfMessage(order.at(0))));
        QVERIFY(!grid().opened(grid().rowOfMessage(order.at(1))));
        QVERIFY(!grid().opened(grid().rowOfMessage(order.at(2))));
        // The second argument of the progress signal is the total, the three ticked rows.
        QCOMPARE(progress.first().at(1).toInt(), 3);
        // Lets the event loop run on for a moment, so that a third fetch wrongly left in the queue
        // would reach the log before the count.
        QTest::qWait(200);
        QCOMPARE(m_fixture.fullFetches().size(), 2);
    }
};

// Runs under a QCoreApplication, so code reached from these tests must not create widgets.
QTEST_GUILESS_MAIN(TestMessageReader)
#include "tst_messagereader.moc"
