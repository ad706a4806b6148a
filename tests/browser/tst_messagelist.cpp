/*
 * Tests open folders in a MessageList that reaches a simulated mail service through a
 * ServiceAccess, then compare the outcome, the grid and the signals with the requests the
 * simulator logged. Faults and a page cap set on the simulator produce the slow, short, refused
 * and dropped answers. Mailbox 0 holds 1100 messages, enough for three pages, and mailbox 1 holds
 * three with chosen subjects for order and sorting. The messages live for the whole run, while
 * faults and the log are cleared before each test. Order matters: the tests that count three
 * messages in mailbox 1 run before the one that adds a fourth.
 */
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "browser/MessageList.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Settings.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

using M = MessageGridModel;

// plname is the text shown in the list's caption, label goes into the listing query as
// label=INBOX, and mbox_idx is 0 for Kancelaria and 1 for Gmina. The tests also pass the index to
// openFolder separately, so the two have to agree.
TNodeData folder(const QString& name, const QString& plname, const QString& label, int mbox_idx)
{
    return TNodeData{false, name, plname, label, mbox_idx};
}

const TNodeData KancelariaInbox =
    folder(QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0);

QStringList column(const M& grid, int col)
{
    QStringList cells;
    for (int row = 0; row < grid.rowCount(); ++row)
        cells << grid.cell(row, col);
    return cells;
}

} // namespace

// The message list against the simulator: a folder is loaded whole, page after page; the
// drafts are listed apart; reloads and sorts keep the current message; loads do not overlap.
class TestMessageList : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    // Shared between tests: initTestCase puts in three ids and refreshKeepsTheMessage prepends a
    // fourth, so last() is the "Żółw" message throughout.
    QStringList m_gminaIds; // newest first

    // Filters on the end of the path, so listings under /drafts and requests for a single message
    // stay out. The log's order is kept, and tests index into it.
    QList<QJsonObject> listRequests()
    {
        QList<QJsonObject> list;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            if (r.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/messages")))
                list << r;
        }
        return list;
    }
    // Holds the answer to the first folder's second page back for a few seconds.
    bool slowSecondPage()
    {
        // The & after the number keeps a longer offset such as 5000 from matching. No mailbox is
        // named, so the second page of any folder listed under /messages would be held back.
        return m_fixture.server().addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/messages$")},
                                                       {QStringLiteral("query"), QStringLiteral("offset=500&")},
                                                       {QStringLiteral("action"), QStringLiteral("delay")},
                                                       {QStringLiteral("seconds"), 3}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        // With pages of 500, 1100 messages make two full pages and a last one of 100.
        QVERIFY(
            m_fixture.generate(BrowserFixture::Kancelaria, QStringLiteral("INBOX"), 1100, QStringLiteral("alternate")));
        const QStringList subjects = {QStringLiteral("Żółw"), QStringLiteral("ananas"), QStringLiteral("Ćma")};
        // Ages fall with i, from 10 to 9 to 8 times 3600 seconds, so each later subject is newer.
        // Prepending therefore gives Ćma, ananas, Żółw, the order refreshKeepsTheMessage expects
        // in the grid.
        for (int i = 0; i < subjects.size(); ++i) {
            m_gminaIds.prepend(
                m_fixture.addMessage(BrowserFixture::Gmina, {{QStringLiteral("subject"), subjects.at(i)},
                                                             {QStringLiteral("age_seconds"), 3600 * (10 - i)}}));
            QVERIFY(!m_gminaIds.first().isEmpty());
        }
    }
    void cleanupTestCase() { m_fixture.stop(); }
    // Runs before every test function and every data row, so no fault or logged request leaks into
    // the next. The simulator's page_cap is not reset here; the test that sets it has to put it
    // back.
    void init()
    {
        m_fixture.useMailboxes();
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(m_fixture.clearRequests());
    }

    void wholeFolderInPages()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        MessageList list(service);
        // The spies and the model tester are attached before the folder opens, since they would
        // miss whatever the list emits during openAndWait.
        QSignalSpy progress(&list, &MessageList::loadProgress);
        QSignalSpy current(&list, &MessageList::currentRowChanged);
        QAbstractItemModelTester tester(&list.grid(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(openAndWait(list, 0, KancelariaInbox), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().rowCount(), 1100);
        QCOMPARE(list.currentRow(), 0);
        // No row while the pages come (the previous folder's rows went at once), then the first.
        QCOMPARE(current.count(), 2);
        QCOMPARE(current.at(0).at(0).toInt(), -1);
        QCOMPARE(current.at(1).at(0).toInt(), 0);

        const QList<QJsonObject> requests = listRequests();
        // No fourth request follows at offset 1500: the load ends once the rows reach the total of
        // 1100.
        QCOMPARE(requests.size(), 3);
        QStringList queries;
        for (const QJsonObject& r : requests)
            queries << r.value(QStringLiteral("query")).toString();
        QCOMPARE(queries, (QStringList{QStringLiteral("format=metadata&label=INBOX&offset=0&limit=500"),
                                       QStringLiteral("format=metadata&label=INBOX&offset=500&limit=500"),
                                       QStringLiteral("format=metadata&label=INBOX&offset=1000&limit=500")}));
        // One signal a page, with the rows so far and the total, which is known from the first
        // page on.
        QCOMPARE(progress.count(), 3);
        QCOMPARE(progress.at(0), (QVariantList{500, 1100}));
        QCOMPARE(progress.at(2), (QVariantList{1100, 1100}));

        // Nothing missing, nothing twice.
        QStringList ids = column(list.grid(), M::ColMessageId);
        // removeDuplicates drops repeated ids, so 1100 left from 1100 rows means that each message
        // is there once.
        ids.removeDuplicates();
        QCOMPARE(ids.size(), 1100);
        QCOMPARE(column(list.grid(), M::ColMailbox).count(QStringLiteral("Kancelaria")), 1100);

        // The remembered query is not tied to one page: it holds two parameters, while each
        // request above carried four.
        const TMessageListQuery& q = list.lastquery();
        QCOMPARE(q.caption, QStringLiteral("Skrzynka: Kancelaria, folder: Przychodzące"));
        QCOMPARE(q.url, settings().uaapiBaseUrl() + BrowserFixture::Kancelaria + QStringLiteral("/messages"));
        QCOMPARE(q.mbox_idx, 0);
        QCOMPARE(q.params.size(), 2);
        QCOMPARE(q.method, QStringLiteral("get"));
        QVERIFY(dialogs.asked.isEmpty());
        QVERIFY(m_fixture.fullFetches().isEmpty()); // listing receives nothing
    }

    // A service that answers fewer messages than a page asks for, before the end: the pages
    // asked for ahead are asked for again from where the short page ended, and every message
    // shows once.
    void shortPagesBeforeTheEnd()
    {
        ServiceAccess service;
        MessageList list(service);
        // Each answer now holds at most 300 messages though 500 are asked for. The folder then
        // takes four useful answers: 300 each from offsets 0, 300 and 600, and the last 200 from
        // 900.
        QVERIFY(m_fixture.server().setConfig(QJsonObject{{QStringLiteral("page_cap"), 300}}));
        const MessageList::Outcome outcome = openAndWait(list, 0, KancelariaInbox);
        // Put back before the outcome is checked, because a failing QCOMPARE returns at once and
        // the cap would then shorten the pages of the tests that follow.
        QVERIFY(m_fixture.server().setConfig(QJsonObject{{QStringLiteral("page_cap"), 0}}));
        QCOMPARE(outcome, MessageList::Outcome::Loaded);
        QStringList ids = column(list.grid(), M::ColMessageId);
        QCOMPARE(ids.size(), 1100);
        ids.removeDuplicates();
        QCOMPARE(ids.size(), 1100);
        // From a query ending in offset=300&limit=500, the first section leaves 300&limit=500 and
        // the second leaves 300.
        QStringList offsets;
        for (const QJsonObject& r : listRequests())
            offsets << r.value(QStringLiteral("query"))
                           .toString()
                           .section(QStringLiteral("offset="), 1)
                           .section(QLatin1Char('&'), 0, 0);
        // The full list of offsets is not pinned down, because pages asked for ahead, such as 500,
        // may stand between these in the log.
        QVERIFY2(offsets.startsWith(QStringLiteral("0")) && offsets.contains(QStringLiteral("300")) &&
                     offsets.contains(QStringLiteral("900")),
                 qPrintable(offsets.join(QLatin1Char(' '))));
    }

    // Cancel while a slow page is on its way: the load ends at once, with the pages that came.
    void cancelKeepsWhatWasLoaded()
    {
        ServiceAccess service;
        MessageList list(service);
        QVERIFY(slowSecondPage());
        QSignalSpy finished(&list, &MessageList::loadFinished);
        QCOMPARE(list.openFolder(0, KancelariaInbox), MessageList::Outcome::Started);
        // QTRY_COMPARE keeps the event loop turning until the request is logged. The three seconds
        // of delay then leave time to cancel before the answer comes.
        QTRY_COMPARE(listRequests().size(), 2); // the second page is asked for
        QVERIFY(list.isLoading());
        list.cancelLoad();
        // No event loop runs between the two calls, so cancelLoad has to emit loadFinished before
        // it returns.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().value<MessageList::Outcome>(), MessageList::Outcome::Cancelled);
        QCOMPARE(list.grid().rowCount(), 500);
        QVERIFY(!list.isLoading());
        QVERIFY(!list.commandGate().busy());
    }

    // Another folder opened while one loads cancels that load (its page on the way is
    // abandoned) and shows the new folder; a refresh meanwhile is refused.
    void secondFolderCancelsTheFirst()
    {
        ServiceAccess service;
        MessageList list(service);
        QVERIFY(slowSecondPage());
        QSignalSpy finished(&list, &MessageList::loadFinished);
        QCOMPARE(list.openFolder(0, KancelariaInbox), MessageList::Outcome::Started);
        QTRY_COMPARE(listRequests().size(), 2);
        // The refusal must leave the running load alone: were it ended here, finished would count
        // two signals after the openFolder below.
        QCOMPARE(list.refresh_msglist(), MessageList::Outcome::Refused);
        const TNodeData gmina =
            folder(QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 1);
        QCOMPARE(list.openFolder(1, gmina), MessageList::Outcome::Started);
        // The cancelled load reports its end inside the openFolder call, so a receiver sees
        // Cancelled for the first folder before Loaded for the second.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().value<MessageList::Outcome>(), MessageList::Outcome::Cancelled);
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.last().first().value<MessageList::Outcome>(), MessageList::Outcome::Loaded);
        QCOMPARE(list.lastquery().mbox_idx, 1);
        // Three is the count before refreshKeepsTheMessage adds its message, so this test has to
        // stay ahead of it.
        QCOMPARE(column(list.grid(), M::ColMailbox), QStringList(3, QStringLiteral("Gmina")));
        // The first folder's second page was asked for and never waited for: the second
        // folder's list came while it was still held back.
        const QList<QJsonObject> requests = listRequests();
        // Offsets 0 and 500 of the first folder, then offset 0 of the second, whose three messages
        // fit on one page.
        QCOMPARE(requests.size(), 3);
        QVERIFY(requests.at(1).value(QStringLiteral("query")).toString().contains(QStringLiteral("offset=500&")));
    }

    // The service lists drafts apart, a hundred at most a page and without a label: every
    // draft shows, and a reload asks the same way.
    void draftsListedApart()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        MessageList list(service);
        QVERIFY(m_fixture.generate(BrowserFixture::Kancelaria, QStringLiteral("DRAFTS"), 130));
        // The whole log is compared below, so it may hold only the list's own requests.
        QVERIFY(m_fixture.clearRequests());
        // The node carries the label DRAFTS, yet the expected queries have none. The 130 drafts
        // come as 100 and 30.
        const TNodeData drafts =
            folder(QStringLiteral("DRAFT"), QStringLiteral("Wersje robocze"), QStringLiteral("DRAFTS"), 0);
        QCOMPARE(openAndWait(list, 0, drafts), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().rowCount(), 130);
        QCOMPARE(refreshAndWait(list), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().rowCount(), 130);
        // listRequests() would drop these paths, so the complete log is read. Each entry becomes
        // the last path part, a question mark and the query.
        QStringList asked;
        for (const QJsonObject& r : m_fixture.apiRequests())
            asked << r.value(QStringLiteral("path")).toString().section(QLatin1Char('/'), -1) + QLatin1Char('?') +
                         r.value(QStringLiteral("query")).toString();
        const QString first = QStringLiteral("drafts?format=metadata&offset=0&limit=100");
        const QString second = QStringLiteral("drafts?format=metadata&offset=100&limit=100");
        QCOMPARE(asked, (QStringList{first, second, first, second}));
        QVERIFY(dialogs.asked.isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("query"); // the request that fails
        QTest::addColumn<int>("rows");      // what the grid shows afterwards
        // The pattern offset=0& fits the first page alone, since 500 and 1000 put another digit
        // after the equals sign.
        QTest::newRow("first page") << QStringLiteral("offset=0&") << 0;
        QTest::newRow("a later page") << QStringLiteral("offset=500&") << 500;
    }
    void failures()
    {
        QFETCH(QString, query);
        QFETCH(int, rows);
        ScriptedDialogs dialogs;
        ServiceAccess service;
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        MessageList list(service);
        // Puts three rows of another mailbox in the grid first, so the 0 rows expected in the
        // first case show that old rows go even when no new page arrives.
        QCOMPARE(
            openAndWait(list, 1,
                        folder(QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 1)),
            MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().rowCount(), 3);
        // Set only after the Gmina load, whose own request also contains offset=0& and would hit
        // the fault.
        QVERIFY(m_fixture.server().addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/messages$")},
                                                        {QStringLiteral("query"), query},
                                                        {QStringLiteral("action"), QStringLiteral("status")},
                                                        {QStringLiteral("code"), 400},
                                                        {QStringLiteral("body"), QStringLiteral("odmowa")}}));
        QCOMPARE(openAndWait(list, 0, KancelariaInbox), MessageList::Outcome::Failed);
        QCOMPARE(list.grid().rowCount(), rows);
        // The spy has watched since before the first load, so a count of 1 also means that the
        // successful load wrote nothing.
        QCOMPARE(memo.count(), 1); // the gateway's report
        QVERIFY(memo.first().first().toString().endsWith(QStringLiteral("odmowa")));
    }

    // A network failure is reported for the window to show; the list is usable afterwards.
    void transportFailureIsReported()
    {
        ServiceAccess service;
        MessageList list(service);
        QSignalSpy finished(&list, &MessageList::loadFinished);
        QSignalSpy failed(&list, &MessageList::loadFailed);
        QVERIFY(m_fixture.server().addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/messages$")},
                                                        {QStringLiteral("times"), 0},
                                                        {QStringLiteral("action"), QStringLiteral("drop")}}));
        QCOMPARE(openAndWait(list, 0, KancelariaInbox), MessageList::Outcome::Failed);
        // A dropped connection comes out as a loadFailed text, and loadFinished is still emitted
        // once, so code waiting for the end of the load is released.
        QCOMPARE(failed.count(), 1);
        QVERIFY2(failed.first().first().toString().startsWith(QStringLiteral("REST request failed: ")),
                 qPrintable(failed.first().first().toString()));
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(!list.isLoading());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(openAndWait(list, 0, KancelariaInbox), MessageList::Outcome::Loaded);
    }

    // Reloading keeps the current row on its message when its position changed; ticks go.
    void refreshKeepsTheMessage()
    {
        ServiceAccess service;
        MessageList list(service);
        // No folder has been opened in this list yet, so there is no query to repeat.
        QCOMPARE(refreshAndWait(list), MessageList::Outcome::NoQuery);
        const TNodeData inbox =
            folder(QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 1);
        QCOMPARE(openAndWait(list, 1, inbox), MessageList::Outcome::Loaded);
        QCOMPARE(column(list.grid(), M::ColMessageId), m_gminaIds);
        // Row 1 is "ananas". The message added below lands on row 0 and pushes it to row 2, and
        // the current row has to follow.
        list.setCurrentRow(1);
        list.grid().toggleTickAll();
        const QString newest =
            m_fixture.addMessage(BrowserFixture::Gmina, {{QStringLiteral("subject"), QStringLiteral("Nowa")}});
        // Attached after setCurrentRow, so the one signal counted is the reload's. Opening a
        // folder sends -1 and then 0; a reload goes straight to the new row.
        QSignalSpy current(&list, &MessageList::currentRowChanged);
        QCOMPARE(refreshAndWait(list), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().messageId(0), newest);
        QCOMPARE(list.currentRow(), 2);
        QCOMPARE(list.grid().messageId(2), m_gminaIds.at(1));
        QCOMPARE(current.count(), 1);
        QVERIFY(!list.grid().tickAll());
        QCOMPARE(column(list.grid(), M::ColTicked).count(QStringLiteral("1")), 0);
        // Done last, because at(1) above must still name the old current message.
        m_gminaIds.prepend(newest);
    }

    // Header clicks: one direction flag for all columns, the current message kept, column 2
    // ticks all, columns 0 and 4 do nothing.
    void headerClicks()
    {
        ServiceAccess service;
        MessageList list(service);
        QCOMPARE(
            openAndWait(list, 1,
                        folder(QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 1)),
            MessageList::Outcome::Loaded);
        // Looked up by id because the folder holds three or four messages, depending on whether
        // the reload test ran before.
        const int row = list.grid().rowOfMessage(m_gminaIds.last()); // "Żółw"
        list.setCurrentRow(row);
        list.sg1FixedCellClick(M::ColSubject);
        QVERIFY(list.sortasc());
        // The order is alphabetical without regard to case. By code points "Nowa" would come
        // before "ananas", and "Ćma" after both.
        QStringList ascending = {QStringLiteral("ananas"), QStringLiteral("Ćma"), QStringLiteral("Nowa"),
                                 QStringLiteral("Żółw")};
        if (list.grid().rowCount() == 3) // run alone, without the reload's new message
            ascending.removeAll(QStringLiteral("Nowa"));
        QCOMPARE(column(list.grid(), M::ColSubject), ascending);
        // "Żółw" sorts last when ascending and first when descending, so the current row goes from
        // the bottom to 0 while the message stays the same.
        QCOMPARE(list.currentRow(), list.grid().rowCount() - 1);
        list.sg1FixedCellClick(M::ColSubject);
        QVERIFY(!list.sortasc());
        QCOMPARE(list.grid().headerData(M::ColSubject, Qt::Horizontal).toString(), QStringLiteral("Temat ▼"));
        QCOMPARE(list.currentRow(), 0);
        QCOMPARE(list.grid().messageId(0), m_gminaIds.last());
        list.sg1FixedCellClick(M::ColSender); // the flag is shared: this one sorts ascending
        QVERIFY(list.sortasc());
        // The order left by the sender sort is the reference: a click on either of the two columns
        // may change neither it nor the flag.
        const QStringList before = column(list.grid(), M::ColMessageId);
        for (int col : {int(M::ColForwarded), int(M::ColSpace)})
            list.sg1FixedCellClick(col);
        QCOMPARE(column(list.grid(), M::ColMessageId), before);
        QVERIFY(list.sortasc());
        // The first click ticks all rows and the second clears them; a ticked row reads "1" in
        // ColTicked.
        list.sg1FixedCellClick(M::ColTick);
        QCOMPARE(column(list.grid(), M::ColTicked).count(QStringLiteral("1")), list.grid().rowCount());
        list.sg1FixedCellClick(M::ColTick);
        QCOMPARE(column(list.grid(), M::ColTicked).count(QStringLiteral("1")), 0);
        QCOMPARE(listRequests().size(), 1); // sorting asks for nothing
        QVERIFY(m_fixture.fullFetches().isEmpty());
    }
};

// Runs the slots in the order they are declared, under a QCoreApplication, so no display is
// needed.
QTEST_GUILESS_MAIN(TestMessageList)
#include "tst_messagelist.moc"
