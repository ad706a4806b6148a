/*
 * Checks searching across mailboxes on two levels. The data-driven cases look at a query by
 * itself: which request parameters it makes and whether it accepts a given letter. The others run
 * whole searches through the message list against the simulator and compare the rows, their order
 * and the logged requests. Five letters, three in Kancelaria's mailbox and two in Gmina's, are
 * added once and shared, so a test that moves letters moves them back. Mailboxes, faults, the
 * filter setting and the request log are put back before each test.
 */
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "browser/MessageList.h"
#include "browser/MessageMoves.h"
#include "browser/MessageReader.h"
#include "browser/MessageSearch.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

using M = MessageGridModel;

// Reads one column from top to bottom, so a single comparison with a list checks which rows are
// there, how many, and in what order.
QStringList column(const M& grid, int col)
{
    QStringList cells;
    for (int row = 0; row < grid.rowCount(); ++row)
        cells << grid.cell(row, col);
    return cells;
}

// Joins the parameters unescaped and in the order given. Expected texts stay readable with blanks
// and Polish letters, and the order of the parameters becomes part of what is compared.
QString paramText(const RequestParams& params)
{
    QStringList parts;
    for (const RequestParam& p : params)
        parts << p.name + QLatin1Char('=') + p.value;
    return parts.join(QLatin1Char('&'));
}

// Text that does not parse is a mistake in the test itself, so the whole run is aborted instead of
// judging an empty value.
JsonValue message(const char* json)
{
    JsonValue value;
    if (!parseJson(QByteArray(json), value))
        qFatal("bad test JSON");
    return value;
}

} // namespace

// The search over mailboxes: the list requests it makes, the conditions checked again on what
// comes back, and against the simulator the rows of several mailboxes together, newest first,
// with the letters found in the local text index.
class TestMessageSearch : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    // Ids given by the simulator in initTestCase. The court's letter, the invoice and the sent
    // letter lie in Kancelaria's mailbox, the summons and the answer in Gmina's.
    QString m_court, m_invoice, m_sent, m_summons, m_answer;

    // Gmina's list answers misbehave: "status" with a code, "delay" by seconds.
    bool gminaListFault(const QString& action, const QString& key, int value)
    {
        // The pattern ends at /messages, so only list requests of this mailbox are hit; requests
        // for a single letter, whose paths go on with an id, pass as usual.
        return m_fixture.server().addFault({{QStringLiteral("path"), QStringLiteral("GMINA.*/messages$")},
                                            {QStringLiteral("action"), action},
                                            {key, value}});
    }
    // The search for "zapłaty" over every mailbox, as most cases here start it.
    static SearchQuery payments()
    {
        // The word stands in two subjects, the court's letter in Kancelaria and the summons in
        // Gmina, so a full search owes one row from each mailbox. No mailbox is named, which means
        // all of them.
        SearchQuery query;
        query.text = QStringLiteral("zapłaty");
        return query;
    }

    // Keeps the list requests and leaves out those for single letters. Parsed into QUrlQuery, so
    // tests ask for one item without depending on the order of the others.
    QList<QUrlQuery> listQueries()
    {
        QList<QUrlQuery> queries;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            if (r.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/messages")))
                queries << QUrlQuery(r.value(QStringLiteral("query")).toString());
        }
        return queries;
    }

private Q_SLOTS:
    // Parameters: the Polish day's bounds in UTC, winter and summer; the text stands for the
    // subject only when no subject is given.
    void listParams_data()
    {
        QTest::addColumn<SearchQuery>("query");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        // Each expected text ends with this: whatever the conditions, the service is asked for the
        // newest letters first.
        const QString tail = QStringLiteral("&sortColumn=timestamp&sortDirection=desc");
        SearchQuery text;
        // Blanks at the ends go and runs inside shrink to one, so this is sent as "nakaz zapłaty".
        text.text = QStringLiteral("  nakaz   zapłaty ");
        QTest::newRow("text") << text << QString() << QStringLiteral("format=metadata&subject=nakaz zapłaty") + tail;
        // With both given, only the subject goes into the request and the free text is not sent at
        // all. The text then has to be checked on the letters that come back.
        SearchQuery both = text;
        both.subject = QStringLiteral("Wezwanie");
        both.sender = QStringLiteral("ZUS");
        QTest::newRow("subject and text")
            << both << QStringLiteral("INBOX")
            << QStringLiteral("format=metadata&label=INBOX&sender=ZUS&subject=Wezwanie") + tail;
        SearchQuery dates;
        // Poland is one hour ahead of UTC in winter and two in summer. 15 January therefore begins
        // at 23:00Z on the 14th, and 1 July ends at 21:59:59Z on the same day. A fixed offset
        // would get one of the two wrong.
        dates.sent = {QDate(2026, 1, 15), QDate(2026, 7, 1)};
        // An open start sends no receiptDateFrom. The end falls after the clocks have changed, so
        // it is two hours behind local midnight, although the same day began only one hour ahead
        // of UTC.
        dates.received = {QDate(), QDate(2026, 3, 29)}; // the day the clocks go forward
        dates.withAttachments = true;
        dates.unopenedOnly = true;
        QTest::newRow("dates and ticks")
            << dates << QStringLiteral("SENT")
            << QStringLiteral("format=metadata&label=SENT&attachments=true&opened=false&"
                              "submissionDateFrom=2026-01-14T23:00:00Z&submissionDateTo=2026-07-01T21:59:59Z&"
                              "receiptDateTo=2026-03-29T21:59:59Z") +
                   tail;
    }
    void listParams()
    {
        QFETCH(SearchQuery, query);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(paramText(query.listParams(label)), expected);
    }

    // What comes back is checked again: a service that ignores a filter shows no wrong row.
    void matches_data()
    {
        QTest::addColumn<SearchQuery>("query");
        // Tells where the letter came from: false for the service's list, true for a copy found in
        // the local index. The same condition can end differently for the two, because each source
        // has checked or knows different things.
        QTest::addColumn<bool>("fromIndex");
        QTest::addColumn<bool>("expected");
        // Starts each row from an empty query, so that only the condition set in the lambda can
        // decide the result.
        auto q = [](auto set) {
            SearchQuery query;
            set(query);
            return query;
        };
        // "LODZ" has to find "Łodzi", so case and Polish letters are folded on both sides. The
        // letter ł has no Unicode decomposition, so dropping accents by normalization alone would
        // not be enough.
        QTest::newRow("text in the subject, folded")
            << q([](SearchQuery& s) { s.text = QStringLiteral("LODZ"); }) << false << true;
        QTest::newRow("text in the sender")
            << q([](SearchQuery& s) { s.text = QStringLiteral("hurtownia"); }) << false << true;
        QTest::newRow("text nowhere listed")
            << q([](SearchQuery& s) { s.text = QStringLiteral("przelew"); }) << false << false;
        // The same word as in the row before, and the same letter. It is in neither subject nor
        // sender, so a listed letter is refused. The index has searched the contents, which this
        // record does not carry, so its match must not be overruled.
        QTest::newRow("text: the index's match stands")
            << q([](SearchQuery& s) { s.text = QStringLiteral("przelew"); }) << true << true;
        // Part of the address in small letters is enough; the sender condition looks at the
        // address as well as the name.
        QTest::newRow("sender address") << q([](SearchQuery& s) { s.sender = QStringLiteral("ae:pl-111"); }) << false
                                        << true;
        QTest::newRow("other sender") << q([](SearchQuery& s) { s.sender = QStringLiteral("ZUS"); }) << false << false;
        QTest::newRow("case reference") << q([](SearchQuery& s) { s.caseReference = QStringLiteral("fv 12/2026"); })
                                        << false << true;
        QTest::newRow("other case reference")
            << q([](SearchQuery& s) { s.caseReference = QStringLiteral("I C"); }) << false << false;
        // The letter was submitted at 23:30 UTC on 1 March, which is 00:30 on 2 March in Poland. A
        // range of 2 March alone takes it, and the next row, 1 March alone, must not.
        QTest::newRow("sent within") << q([](SearchQuery& s) {
            s.sent = {QDate(2026, 3, 2), QDate(2026, 3, 2)};
        }) << false << true;
        QTest::newRow("sent the day after in UTC is that day in Poland") << q([](SearchQuery& s) {
            s.sent = {QDate(2026, 3, 1), QDate(2026, 3, 1)};
        }) << false << false;
        // A range with only a start still excludes a letter without the date: an unknown date
        // counts as outside and not as a match.
        QTest::newRow("no receipt date: outside a range of it") << q([](SearchQuery& s) {
            s.received = {QDate(2000, 1, 1), QDate()};
        }) << false << false;
        QTest::newRow("unopened only") << q([](SearchQuery& s) { s.unopenedOnly = true; }) << false << true;
        // A listed letter does not show whether it has attachments, so the service's own filter is
        // believed. In the next row the letter is a copy, and one that holds no attachments is
        // refused.
        QTest::newRow("attachments: the service's filter stands")
            << q([](SearchQuery& s) { s.withAttachments = true; }) << false << true;
        QTest::newRow("attachments: a copy without any")
            << q([](SearchQuery& s) { s.withAttachments = true; }) << true << false;
        // The copy's label says INBOX but its messageLocation says FAKTURY, and the location is
        // what counts. The next row asks for INBOX and must therefore fail.
        QTest::newRow("folder of a copy")
            << q([](SearchQuery& s) { s.labels = {QStringLiteral("FAKTURY")}; }) << true << true;
        QTest::newRow("other folder of a copy")
            << q([](SearchQuery& s) { s.labels = {QStringLiteral("INBOX")}; }) << true << false;
    }
    void matches()
    {
        QFETCH(SearchQuery, query);
        QFETCH(bool, fromIndex);
        QFETCH(bool, expected);
        // The one letter all rows above are judged against. It has no receiptDate and no
        // attachments, and it is unopened; some rows rely on exactly that, so adding such a field
        // here changes their results.
        const JsonValue invoice = message(R"({"messageMetadata": {"messageId": "F1", "subject": "Faktura z Łodzi",
            "caseId": "FV 12/2026", "timestamp": "2026-03-01T23:30:00Z", "submissionDate": "2026-03-01T23:30:00Z",
            "from": {"eDeliveryAddress": "AE:PL-11111-22222-HURTW-11",
                     "contributor": {"companyName": "Hurtownia Papieru"}}},
            "messageControlData": {"opened": false, "labels": [{"label": "INBOX", "messageLocation": "FAKTURY"}]}})");
        QCOMPARE(query.matches(invoice, fromIndex), expected);
    }

    // Qt Test runs this before the first test wherever it is declared, so the cases on parameters
    // and matching above also need the simulator to start.
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        // Stops the run with qFatal because QVERIFY leaves by a plain return, which does not fit a
        // lambda that has to return the id.
        const auto add = [this](const QString& address, const QJsonObject& fields) {
            const QString id = m_fixture.addMessage(address, fields);
            if (id.isEmpty())
                qFatal("the simulator took no letter");
            return id;
        };
        const QJsonObject court{{QStringLiteral("companyName"), QStringLiteral("Sąd Rejonowy dla Łodzi")},
                                {QStringLiteral("eDeliveryAddress"), QStringLiteral("AE:PL-33333-44444-SADRE-22")}};
        // The ages fix the order of all results below. From newest to oldest: summons 600 seconds,
        // sent letter 1800, court's letter 3600, invoice 7200, answer 18000.
        m_court = add(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Nakaz zapłaty")},
                                                   {QStringLiteral("sender"), court},
                                                   {QStringLiteral("caseId"), QStringLiteral("I C 1234/24")},
                                                   {QStringLiteral("age_seconds"), 3600}});
        // This letter and Gmina's answer are added as received and carry a text, so they can later
        // be fetched into the local index. Their words "przelewem" and "nakazie" stand in no
        // subject, so the service's list cannot find them.
        m_invoice = add(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Faktura 12/2026")},
                                                     {QStringLiteral("received"), true},
                                                     {QStringLiteral("text"), QStringLiteral("Płatność przelewem.")},
                                                     {QStringLiteral("age_seconds"), 7200}});
        m_sent = add(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Sprzeciw od nakazu")},
                                                  {QStringLiteral("incoming"), false},
                                                  {QStringLiteral("label"), QStringLiteral("SENT")},
                                                  {QStringLiteral("age_seconds"), 1800}});
        m_summons = add(BrowserFixture::Gmina, {{QStringLiteral("subject"), QStringLiteral("Wezwanie do zapłaty")},
                                                {QStringLiteral("age_seconds"), 600}});
        m_answer =
            add(BrowserFixture::Gmina, {{QStringLiteral("subject"), QStringLiteral("Odpowiedź na wniosek")},
                                        {QStringLiteral("received"), true},
                                        {QStringLiteral("text"), QStringLiteral("Zawiadamiamy o nakazie rozbiórki.")},
                                        {QStringLiteral("age_seconds"), 18000}});
    }
    void cleanupTestCase() { m_fixture.stop(); }
    void init()
    {
        // Set up again for each test, because mailboxRemoved takes one mailbox away. Of the
        // simulator's settings only list_filters is put back here; a test that changes another one
        // has to restore it itself, as pagedWithShortPages does with page_cap.
        m_fixture.useMailboxes();
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("list_filters"), true}}));
        QVERIFY(m_fixture.clearRequests());
    }

    // Every mailbox at once, one request chain each, the rows together newest first with their
    // mailboxes named; nothing is received.
    void acrossMailboxes()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        MessageList list(service);
        SearchQuery query = payments();
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QVERIFY(list.showsSearch());
        // The summons from Gmina comes before the court's letter from Kancelaria: the rows are
        // merged by age and not listed mailbox after mailbox.
        QCOMPARE(column(list.grid(), M::ColMessageId), (QStringList{m_summons, m_court}));
        QCOMPARE(column(list.grid(), M::ColMailbox),
                 (QStringList{m_fixture.gmina().name, m_fixture.kancelaria().name}));
        // Each row knows its own mailbox. The top one belongs to Gmina, index 1, and later work on
        // the row depends on that number.
        QCOMPARE(list.grid().mailboxIndex(0), 1);
        QCOMPARE(list.currentRow(), 0);
        const QList<QUrlQuery> queries = listQueries();
        // One request for each mailbox, as a single match fits on one page. Without a label the
        // search covers all folders, which the loop below checks.
        QCOMPARE(queries.size(), 2);
        for (const QUrlQuery& q : queries) {
            QCOMPARE(q.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("zapłaty"));
            QVERIFY(!q.hasQueryItem(QStringLiteral("label")));
        }
        QVERIFY(m_fixture.fullFetches().isEmpty());
        QVERIFY(dialogs.asked.isEmpty());

        // A reload runs the search again and stays on the same letter.
        list.setCurrentRow(1);
        // The cursor was on the court's letter in row 1, while a new search starts on row 0, as
        // seen above. Staying on it shows that the reload looks for the letter again.
        QCOMPARE(refreshAndWait(list), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().messageId(list.currentRow()), m_court);
    }

    // Narrowed to one mailbox and folder, and by conditions the service cannot check.
    void narrowed()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        MessageList list(service);
        SearchQuery query;
        query.subject = QStringLiteral("nakaz");
        // Mailboxes are named by uid in a query, not by their index in the grid.
        query.mailboxes = {mailboxUid(0)};
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        // "nakaz" is found as part of "nakazu" too, and in the sent folder as well as the inbox,
        // since no label is set yet.
        QCOMPARE(column(list.grid(), M::ColMessageId), (QStringList{m_sent, m_court}));
        query.labels = {QStringLiteral("SENT")};
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QCOMPARE(column(list.grid(), M::ColMessageId), QStringList{m_sent});
        query.labels.clear();
        // Only the court's letter has the case reference "I C 1234/24"; a part of it in small
        // letters matches. The sent letter still fits the subject but carries no reference, so it
        // drops out.
        query.caseReference = QStringLiteral("i c 1234");
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QCOMPARE(column(list.grid(), M::ColMessageId), QStringList{m_court});
    }

    // A service that knows none of the filters lists everything: the same rows all the same.
    void serviceIgnoringFilters()
    {
        ScriptedDialogs dialogs;
        // The simulator now returns all letters whatever is asked, so the invoice, the sent letter
        // and the answer come back too. They are dropped only because each one is matched again on
        // arrival.
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("list_filters"), false}}));
        ServiceAccess service;
        MessageList list(service);
        SearchQuery query = payments();
        query.unopenedOnly = true;
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QCOMPARE(column(list.grid(), M::ColMessageId), (QStringList{m_summons, m_court}));
    }

    // Words inside received letters come from the local index, once each, as the service lists
    // them when it lists them too.
    void wordsInsideReceivedLetters()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        MessageReader reader(service);
        // Each letter is fetched and awaited before the next, because the searches below need both
        // in the index. The callback writes to a local flag, so the loop must not go on before it
        // has been called.
        for (const auto& [id, mailbox] : {std::pair{m_invoice, mailboxUid(0)}, std::pair{m_answer, mailboxUid(1)}}) {
            bool done = false;
            reader.fetchLater(id, mailbox, true, false, this,
                              [&done](const ShownMessage&, const QString&) { done = true; });
            QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        }
        MessageList list(service);
        SearchQuery query;
        // The word is only in the text of Gmina's answer. "Nakaz" and "nakazu" in the other
        // subjects do not contain it, so the row can come from the index alone.
        query.text = QStringLiteral("nakazie");
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QCOMPARE(column(list.grid(), M::ColMessageId), QStringList{m_answer});
        QCOMPARE(list.grid().cell(0, M::ColMailbox), m_fixture.gmina().name);

        // Typed without Polish letters and with a shortened second word, yet it finds "Płatność
        // przelewem": the index folds letters and accepts the beginning of a word.
        query.text = QStringLiteral("platnosc przelew");
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QCOMPARE(column(list.grid(), M::ColMessageId), QStringList{m_invoice});

        // Found by both: listed by the service (its subject) and in the index (its subject).
        query.text = QStringLiteral("odpowiedź");
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QCOMPARE(column(list.grid(), M::ColMessageId), QStringList{m_answer});

        // The index is narrowed to the mailboxes asked for.
        query.text = QStringLiteral("nakazie");
        // The only letter with this word lies in Gmina's mailbox, so asking for mailbox 0 must
        // leave no row, even though the index holds the letter.
        query.mailboxes = {mailboxUid(0)};
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().rowCount(), 0);
        QVERIFY(m_fixture.fullFetches().size() == 2); // the two shown above, nothing since
    }

    // One mailbox failing leaves the other's rows, and says which one failed.
    void oneMailboxFails()
    {
        ScriptedDialogs dialogs;
        QVERIFY(gminaListFault(QStringLiteral("status"), QStringLiteral("code"), 503));
        ServiceAccess service;
        MessageList list(service);
        QSignalSpy failed(&list, &MessageList::loadFailed);
        SearchQuery query = payments();
        // The outcome is Failed although rows are there. A caller must not take this result to
        // mean an empty grid.
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Failed);
        QCOMPARE(column(list.grid(), M::ColMessageId), QStringList{m_court});
        QCOMPARE(failed.count(), 1);
        // The message has to name the mailbox, as the rows alone do not show that one of them is
        // missing.
        QVERIFY2(failed.at(0).at(0).toString().contains(m_fixture.gmina().name),
                 qPrintable(failed.at(0).at(0).toString()));
    }

    // Cancel keeps what came; a folder opened meanwhile replaces the search.
    void cancelledAndReplaced()
    {
        ScriptedDialogs dialogs;
        // With Gmina held back for five seconds, the first progress signal can only come from
        // Kancelaria's page, which gives a known moment to cancel.
        QVERIFY(gminaListFault(QStringLiteral("delay"), QStringLiteral("seconds"), 5));
        ServiceAccess service;
        MessageList list(service);
        SearchQuery query = payments();
        QSignalSpy progress(&list, &MessageList::loadProgress);
        // Started directly and not through searchAndWait, because the test has to act while the
        // search is still running.
        QCOMPARE(list.openSearch(query), MessageList::Outcome::Started);
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 10000); // Kancelaria's page came
        list.cancelLoad();
        QVERIFY(!list.isLoading());
        QCOMPARE(column(list.grid(), M::ColMessageId), QStringList{m_court});

        QCOMPARE(list.openSearch(query), MessageList::Outcome::Started);
        const TNodeData inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"),
                              0};
        // Attached after the second search has started, so it does not count the end of the first.
        // The one signal seen right after openFolder is that of the search it replaced, sent
        // before the call returns.
        QSignalSpy finished(&list, &MessageList::loadFinished);
        QCOMPARE(list.openFolder(0, inbox), MessageList::Outcome::Started);
        QCOMPARE(finished.count(), 1); // the search, cancelled
        QCOMPARE(waitForLoad(list), MessageList::Outcome::Loaded);
        QVERIFY(!list.showsSearch());
        // The invoice is in the inbox but does not match the search, so its row proves that the
        // grid now holds the folder and not leftover results.
        QVERIFY(list.grid().rowOfMessage(m_invoice) >= 0);
    }

    // Rows of two mailboxes ticked and moved: each message moves in its own mailbox.
    void movedFromTheResults()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        MessageList list(service);
        SearchQuery query = payments();
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        // Nothing is ticked in a fresh result, so this ticks both rows, one from each mailbox.
        list.grid().toggleTickAll();
        QVERIFY(m_fixture.clearRequests());
        MessageMoves moves(service);
        QSignalSpy finished(&moves, &MessageMoves::finished);
        QVERIFY(moves.start(MessageMoves::movesOf(list.grid(), MessageMoves::tickedRows(list.grid())),
                            QStringLiteral("TRASH")));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        QStringList paths;
        for (const QJsonObject& r : m_fixture.apiRequests())
            paths << r.value(QStringLiteral("path")).toString();
        QCOMPARE(paths.size(), 2);
        // The summons is the top row, yet the court's letter is moved first: the requests go
        // mailbox by mailbox and not in row order. Each path has to carry the letter together with
        // its own mailbox, as a mix-up would ask one mailbox for the other's letter.
        QVERIFY2(paths.at(0).contains(m_court) && paths.at(0).contains(QStringLiteral("KANCL")),
                 qPrintable(paths.at(0)));
        QVERIFY2(paths.at(1).contains(m_summons) && paths.at(1).contains(QStringLiteral("GMINA")),
                 qPrintable(paths.at(1)));
        // Back where they were, for the tests after this one.
        QVERIFY(moves.start(MessageMoves::movesOf(list.grid(), MessageMoves::tickedRows(list.grid())),
                            QStringLiteral("INBOX")));
        QVERIFY(finished.wait(30000));
        // The ticks stayed after the first move, so the same two rows were sent back. The spy
        // keeps both signals, and the second one is at index 1.
        QCOMPARE(finished.at(1).at(0).toString(), QString());
    }

    // A mailbox removed while its rows are on show: the search runs again without it.
    void mailboxRemoved()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        MessageList list(service);
        SearchQuery query = payments();
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().rowCount(), 2);
        // Removing the mailbox does not by itself tell the list; mailboxesChanged does, and it
        // starts the new search that is then awaited.
        removembox(1);
        list.mailboxesChanged();
        QCOMPARE(waitForLoad(list), MessageList::Outcome::Loaded);
        QCOMPARE(column(list.grid(), M::ColMessageId), QStringList{m_court});
        QCOMPARE(list.grid().mailboxIndex(0), 0);
    }

    // Many pages per mailbox, and a service that answers fewer than asked: every letter found
    // shows once.
    void pagedWithShortPages()
    {
        ScriptedDialogs dialogs;
        QVERIFY(m_fixture.generate(BrowserFixture::Gmina, QStringLiteral("INBOX"), 1400));
        ServiceAccess service;
        MessageList list(service);
        SearchQuery query;
        query.text = QStringLiteral("testowa");
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        // The result without a cap serves as the measure for the capped run below. Comparing the
        // number of distinct ids with the number of rows shows that no letter appears twice where
        // pages meet.
        const QStringList whole = column(list.grid(), M::ColMessageId);
        QCOMPARE(whole.size(), 1400);
        QCOMPARE(QSet<QString>(whole.begin(), whole.end()).size(), whole.size());
        // At 300 letters a page, 1400 need at least five pages: four full ones make 1200 and 200
        // remain. A page shorter than asked must not be taken for the last, and the next one has
        // to start after what really came, or letters would be skipped.
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("page_cap"), 300}}));
        QCOMPARE(searchAndWait(list, query), MessageList::Outcome::Loaded);
        // Lifted before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the cap would stay in force.
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("page_cap"), 0}}));
        const QStringList ids = column(list.grid(), M::ColMessageId);
        QCOMPARE(ids, whole);
        const QStringList arrivals = column(list.grid(), M::ColArrival);
        // Comparing the dates as text works because they are written with the year first. Equal
        // neighbours are allowed, so letters of the same day pass.
        QVERIFY(std::is_sorted(arrivals.begin(), arrivals.end(), std::greater<QString>()));
    }
};

// Uses the ordinary main and not the guiless one, so the tests get a GUI-capable application when
// the Qt GUI modules are linked.
QTEST_MAIN(TestMessageSearch)
#include "tst_messagesearch.moc"
