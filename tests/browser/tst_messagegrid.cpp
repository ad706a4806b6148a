/*
 * Checks how JSON answers holding messages become the rows and cells of a grid, and how forwarded
 * marks, ticks, filtering, sorting and deemed delivery dates behave on those rows. Small helpers
 * build message JSON as text and parse it, fillmaingrid loads the result, and the tests read back
 * cells, roles and header captions. The tests share a store profile, two global mailboxes, the
 * default locale and the forward log. The first three are set up once, while the log is emptied
 * before each test function and each of its data rows, so a test must log the forwards it needs
 * itself.
 */
#include "TestProfile.h"
#include "browser/BrowserRoles.h"
#include "browser/DeemedDelivery.h"
#include "browser/GridSort.h"
#include "browser/MessageFields.h"
#include "browser/MessageGridModel.h"
#include "browser/QuickFilter.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/ForwardLog.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QLocale>
#include <QTest>

namespace {

using M = MessageGridModel;

// Bad JSON ends the whole run through qFatal, because a QVERIFY here would merely return from the
// helper and could not stop the calling test.
JsonValue parsed(const QString& text)
{
    JsonValue value;
    if (!parseJson(text.toUtf8(), value))
        qFatal("bad JSON in the test: %s", qPrintable(text));
    return value;
}

// A message of a list answer in metadata form.
QString message(const QString& id, const QString& subject, bool opened, const QString& receipt = QString())
{
    // The receipt fragment brings its own trailing comma, so an empty receipt drops the member and
    // the JSON stays valid. The four values go into a single arg call, which does not look for
    // place markers inside the inserted text. Sender "Firma", the July 2024 timestamp and 3 days
    // are the same for each message, and the filter test relies on the first two.
    return QStringLiteral(
               R"({"messageMetadata": {"messageId": "%1", "subject": "%2", "timestamp": "2024-07-01T10:00:00.000Z",
        %3 "from": {"eDeliveryAddress": "AE:PL-11111-22222-FIRMA-11", "contributor": {"companyName": "Firma"}}},
        "messageControlData": {"opened": %4, "daysToReceive": 3}})")
        .arg(id, subject, receipt.isEmpty() ? QString() : QStringLiteral(R"("receiptDate": "%1",)").arg(receipt),
             opened ? QStringLiteral("true") : QStringLiteral("false"));
}

// An unopened notice whose daysToReceive member is given as JSON text (empty: no member).
QString notice(const QString& id, const QString& days)
{
    // The days text goes in unquoted, so 14 becomes a JSON number while a text with its own quotes
    // becomes a JSON string. The leading comma belongs to the optional fragment, so leaving the
    // member out keeps the object valid. There is no receiptDate and no sender.
    return QStringLiteral(
               R"({"messageMetadata": {"messageId": "%1", "subject": "S", "timestamp": "2026-12-01T10:00:00Z"},
        "messageControlData": {"opened": false %2}})")
        .arg(id, days.isEmpty() ? QString() : QStringLiteral(R"(, "daysToReceive": %1)").arg(days));
}

// The trailing Z in the text makes Qt read it as UTC, so the result does not depend on the time
// zone of the machine.
qint64 utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}

JsonValue list(const QStringList& messages)
{
    // The second arg call also scans the messages just inserted, so ids and subjects passed in
    // here must not contain a percent sign followed by a digit.
    return parsed(
        QStringLiteral(R"({"messages": [%1], "total": %2})").arg(messages.join(QLatin1Char(','))).arg(messages.size()));
}

// Reads the rows in the order the grid shows them at this moment, so rows hidden by a filter are
// missing from the result and a sort changes its order.
QStringList column(const M& grid, int col)
{
    QStringList cells;
    for (int row = 0; row < grid.rowCount(); ++row)
        cells << grid.cell(row, col);
    return cells;
}

} // namespace

// The message grid's model: answers become cells, forwarded marks from the log, ticks, and
// the order of a header-click sort.
class TestMessageGrid : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;

    // The id and result are bound as parameters, so ids with characters such as % or _ reach the
    // table unchanged. Each entry gets the same date, and a message may be logged more than once.
    void logForward(const QString& id, const QString& result)
    {
        f1->FDConnection1.exec(
            QStringLiteral("INSERT INTO forward_log (log_dt, msg_id, send_res) VALUES ('2024-07-01', :id, :res)"),
            {{QStringLiteral(":id"), id}, {QStringLiteral(":res"), result}});
    }

private Q_SLOTS:
    // The position in mboxes is what the tests pass to fillmaingrid: 0 is "Kancelaria" and 1 is
    // "Gmina". The default locale is process-wide, and the sorting tests depend on it being
    // Polish.
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        openstore();
        TSkrzynka box;
        box.name = QStringLiteral("Kancelaria");
        mboxes = {box, box};
        mboxes[1].name = QStringLiteral("Gmina");
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    }
    // The profile is released here rather than with the test object, after the global mailbox list
    // has been emptied. The locale goes back to C because it outlives this object.
    void cleanupTestCase()
    {
        mboxes.clear();
        m_profile.reset();
        QLocale::setDefault(QLocale::c());
    }
    // The scratch table sgrid_tmp is not emptied here, so a test that counts its rows must first
    // make a call that sets its contents.
    void init() { f1->FDConnection1.execScript(QStringLiteral("DELETE FROM forward_log")); }

    void senderText_data()
    {
        // The expected order of preference is company name, then first and last name, then the
        // address, then an empty text.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("expected");
        QTest::newRow("firm")
            << QStringLiteral(R"({"eDeliveryAddress": "AE:X", "contributor": {"companyName": "Urząd Skarbowy"}})")
            << QStringLiteral("Urząd Skarbowy");
        QTest::newRow("firm with continued name")
            << QStringLiteral(
                   R"({"contributor": {"companyName": "Spółdzielnia Mieszkaniowa", "companyNameContinued": "w Wólce Dolnej"}})")
            << QStringLiteral("Spółdzielnia Mieszkaniowa w Wólce Dolnej");
        QTest::newRow("person")
            << QStringLiteral(
                   R"({"eDeliveryAddress": "AE:X", "contributor": {"firstName": "Jan", "lastName": "Kowalski"}})")
            << QStringLiteral("Jan Kowalski");
        QTest::newRow("person, last name only")
            << QStringLiteral(R"({"contributor": {"lastName": "Kowalski"}})") << QStringLiteral("Kowalski");
        // A company name made of a single space counts as empty; without that rule the sender cell
        // would look blank although a person is known.
        QTest::newRow("empty company name falls back to the person")
            << QStringLiteral(R"({"contributor": {"companyName": " ", "firstName": "Anna", "lastName": "Nowak"}})")
            << QStringLiteral("Anna Nowak");
        QTest::newRow("no contributor: the address")
            << QStringLiteral(R"({"eDeliveryAddress": "AE:PL-1-2-X-3"})") << QStringLiteral("AE:PL-1-2-X-3");
        QTest::newRow("contributor of another type")
            << QStringLiteral(R"({"eDeliveryAddress": "AE:Y", "contributor": "x"})") << QStringLiteral("AE:Y");
        // A number as company name is not turned into text, and with no person and no address to
        // fall back on the sender is empty.
        QTest::newRow("nothing") << QStringLiteral(R"({"contributor": {"companyName": 5}})") << QString();
        QTest::newRow("from of another type") << QStringLiteral(R"([])") << QString();
    }
    void senderText()
    {
        QFETCH(QString, from);
        QFETCH(QString, expected);
        // sendertext takes the whole message, so the tested "from" value is wrapped in
        // messageMetadata first.
        QCOMPARE(sendertext(parsed(QStringLiteral(R"({"messageMetadata": {"from": %1}})").arg(from))), expected);
    }

    // Each member in its own guard: what is missing or mistyped leaves only its cell blank.
    void answersBecomeCells_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("cells"); // columns 5, 6, 7, 8, 9, 10, 11, 15
        // Both times are in winter, when Warsaw is one hour ahead of UTC. 23:30Z on 15 January is
        // 00:30 on the 16th, so the arrival date is 2024-01-16, and 08:05:09.5Z becomes 09:05:09
        // with the fraction dropped. Arrival shows the date alone, delivery shows the time as
        // well.
        const QString full = QStringLiteral(
            R"({"messageMetadata": {"messageId": "M-1", "subject": "Wezwanie", "timestamp": "2024-01-15T23:30:00Z",
                "receiptDate": "2024-03-10T08:05:09.5Z", "from": {"eDeliveryAddress": "AE:PL-1", "contributor": {"companyName": "ZUS"}}},
                "messageControlData": {"opened": true, "daysToReceive": 7}})");
        QTest::newRow("everything") << full
                                    << QStringList{QStringLiteral("ZUS"),        QStringLiteral("Wezwanie"),
                                                   QStringLiteral("2024-01-16"), QStringLiteral("2024-03-10 09:05:09"),
                                                   QStringLiteral("1"),          QStringLiteral("M-1"),
                                                   QStringLiteral("AE:PL-1"),    QStringLiteral("7")};
        // The timestamp carries its own offset: 10:00+02:00 is 08:00Z, which is again 10:00 on 1
        // July in Warsaw. A day count sent as a JSON string is accepted, and an unopened message
        // gives "0" rather than a blank.
        QTest::newRow("person, not delivered, days as text")
            << QStringLiteral(
                   R"({"messageMetadata": {"messageId": "M-2", "subject": "Pismo", "timestamp": "2024-07-01T10:00:00+02:00",
                   "from": {"eDeliveryAddress": "AE:PL-2", "contributor": {"firstName": "Jan", "lastName": "Kowalski"}}},
                   "messageControlData": {"opened": false, "daysToReceive": "5"}})")
            << QStringList{QStringLiteral("Jan Kowalski"),
                           QStringLiteral("Pismo"),
                           QStringLiteral("2024-07-01"),
                           QString(),
                           QStringLiteral("0"),
                           QStringLiteral("M-2"),
                           QStringLiteral("AE:PL-2"),
                           QStringLiteral("5")};
        // The text "true" is not taken as a boolean, so the opened cell is blank, unlike the day
        // count, where a numeric string is accepted. A numeric messageId is not converted to text
        // either.
        QTest::newRow("mistyped members")
            << QStringLiteral(R"({"messageMetadata": {"messageId": 12, "subject": ["x"], "timestamp": "wczoraj",
                   "receiptDate": null, "from": {"eDeliveryAddress": 5}},
                   "messageControlData": {"opened": "true", "daysToReceive": null}})")
            << QStringList{QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()};
        // Without control data the opened cell is blank, not "0", which keeps "unknown" apart from
        // "not opened".
        QTest::newRow("no control data, no sender")
            << QStringLiteral(
                   R"({"messageMetadata": {"messageId": "M-3", "subject": "Bez", "timestamp": "2024-07-01T10:00:00Z"}})")
            << QStringList{QString(),
                           QStringLiteral("Bez"),
                           QStringLiteral("2024-07-01"),
                           QString(),
                           QString(),
                           QStringLiteral("M-3"),
                           QString(),
                           QString()};
        // An entry that is not an object still takes up a row, with blank cells; the test below
        // expects a row count of 1 for this case too.
        QTest::newRow("message of another type")
            << QStringLiteral(R"("M-4")")
            << QStringList{QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()};
    }
    void answersBecomeCells()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, cells);
        M grid;
        // Mailbox 1 is used rather than 0, so a grid that ignored the argument and took the first
        // mailbox would fail the checks on name and position below.
        grid.fillmaingrid(parsed(QStringLiteral(R"({"messages": [%1]})").arg(message)), 1);
        QCOMPARE(grid.rowCount(), 1);
        QStringList actual;
        // This order must match the order of the expected cells in the data rows, since the two
        // lists are compared position by position.
        for (int col : {M::ColSender, M::ColSubject, M::ColArrival, M::ColDelivery, M::ColOpened, M::ColMessageId,
                        M::ColFromAddress, M::ColDaysLeft})
            actual << grid.cell(0, col);
        QCOMPARE(actual, cells);
        QCOMPARE(grid.cell(0, M::ColMailbox), QStringLiteral("Gmina"));
        // The row holds the mailbox's identity and finds its position from it.
        QCOMPARE(grid.cell(0, M::ColMailboxIndex), mboxes.at(1).uid);
        QVERIFY(!mboxes.at(1).uid.isEmpty());
        QCOMPARE(grid.mailboxIndex(0), 1);
        QCOMPARE(grid.cell(0, M::ColTicked), QStringLiteral("0"));
        // Position 4 of the expected cells is the opened flag. Bold is expected for anything but
        // "1", so rows with a blank flag are bold as well.
        QCOMPARE(grid.index(0, M::ColSubject).data(BrowserRoles::BoldRole).toBool(), cells.at(4) != QLatin1String("1"));
        QVERIFY(grid.cell(0, M::ColId).isEmpty() && grid.cell(0, M::ColSpace).isEmpty() &&
                grid.cell(0, M::ColToAddress).isEmpty());
    }

    void answersWithoutMessages_data()
    {
        // Each answer here must give an empty grid without failing: a null answer, an object
        // without the member, a member that is not an array, an empty array, and an outer array
        // whose element has the member but must not be searched.
        QTest::addColumn<QString>("answer");
        QTest::newRow("failed call") << QStringLiteral("null");
        QTest::newRow("no member") << QStringLiteral(R"({"total": 0})");
        QTest::newRow("member of another type") << QStringLiteral(R"({"messages": {}})");
        QTest::newRow("empty list") << QStringLiteral(R"({"messages": []})");
        QTest::newRow("array") << QStringLiteral(R"([{"messages": []}])");
    }
    void answersWithoutMessages()
    {
        QFETCH(QString, answer);
        M grid;
        grid.fillmaingrid(parsed(answer), 0);
        QCOMPARE(grid.rowCount(), 0);
        // Asking about row 0 of an empty grid must answer false, so callers may pass a row that
        // does not exist.
        QVERIFY(!grid.hasMessage(0));
    }

    void headers()
    {
        M grid;
        QStringList captions;
        for (int col = 0; col < M::ColumnCount; ++col)
            captions << grid.headerData(col, Qt::Horizontal).toString();
        // The list is compared by position and by length, so adding, removing or moving a column
        // means changing it too. The extra parentheses keep the commas inside the braces from
        // being read as further macro arguments.
        QCOMPARE(
            captions,
            (QStringList{QString(), QStringLiteral("id"), QString(), QStringLiteral("Skrzynka"), QStringLiteral(" "),
                         QStringLiteral("Nadawca"), QStringLiteral("Temat"), QStringLiteral("Data wpływu"),
                         QStringLiteral("Data doręczenia"), QStringLiteral("opened"), QStringLiteral("messageid"),
                         QStringLiteral("fromedaddress"), QStringLiteral("toedaddress"), QStringLiteral("mboxidx"),
                         QString(), QStringLiteral("daysleft"), QStringLiteral("Termin doręczenia")}));
    }

    // "ok" in any letter case marks a message as forwarded; the picture shows it only when
    // the message is opened.
    void forwardedMarks()
    {
        logForward(QStringLiteral("A"), QStringLiteral("OK"));
        logForward(QStringLiteral("B"), QStringLiteral("oK"));
        // C has two log entries and neither counts: one is an error text, the other is "ok" with a
        // trailing space. The result must equal "ok" apart from letter case, so C stays unmarked.
        logForward(QStringLiteral("C"), QStringLiteral("Błąd: 550"));
        logForward(QStringLiteral("C"), QStringLiteral("ok "));
        logForward(QStringLiteral("a"), QStringLiteral("ok")); // ids are compared exactly
        M grid;
        grid.fillmaingrid(list({message(QStringLiteral("A"), QStringLiteral("1"), true),
                                message(QStringLiteral("B"), QStringLiteral("2"), false),
                                message(QStringLiteral("C"), QStringLiteral("3"), true),
                                message(QStringLiteral("D"), QStringLiteral("4"), true)}),
                          0);
        QCOMPARE(column(grid, M::ColForwarded),
                 (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));
        // The expected pictures are 16 for opened and forwarded (A), 14 for unopened (B) and 15
        // for opened but not forwarded (C and D). B gets 14 although its forwarded cell is "1",
        // because the unopened state wins.
        QList<int> images;
        for (int row = 0; row < grid.rowCount(); ++row)
            images << grid.index(row, M::ColForwarded).data(BrowserRoles::ImageIndexRole).toInt();
        QCOMPARE(images, (QList<int>{16, 14, 15, 15}));
        // The fill of four messages leaves four rows in the scratch table, and the second count
        // below is compared against this same number.
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT COUNT(*) FROM sgrid_tmp")).toInt(), 4);

        // An empty list leaves the scratch table as it was.
        grid.cleanmaingrid();
        grid.fillmaingrid(list({}), 0);
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT COUNT(*) FROM sgrid_tmp")).toInt(), 4);
    }

    void forwardLogDirectly()
    {
        // In an SQL LIKE pattern _ and % are wildcards, so a pattern match would let the logged id
        // x_1 also cover xa1. The expected set holds x_1 alone: xa1 has no log entry of its own,
        // and the entry of x%2 is not "ok".
        logForward(QStringLiteral("x_1"), QStringLiteral("Ok"));
        logForward(QStringLiteral("x%2"), QStringLiteral("błąd"));
        QCOMPARE(ForwardLog(*f1).forwardedAmong({QStringLiteral("x_1"), QStringLiteral("xa1"), QStringLiteral("x%2")}),
                 QSet<QString>{QStringLiteral("x_1")});
        QCOMPARE(ForwardLog(*f1).forwardedAmong({}), QSet<QString>{});
        // A direct call with no ids must leave the scratch table empty, while filling the grid
        // from an empty list leaves the earlier rows in place.
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT COUNT(*) FROM sgrid_tmp")).toInt(), 0);
    }

    void ticks()
    {
        M grid;
        grid.fillmaingrid(list({message(QStringLiteral("A"), QStringLiteral("1"), true),
                                message(QStringLiteral("B"), QStringLiteral("2"), false)}),
                          0);
        // The toggles run on, off and on again, so both directions are covered and the single
        // untick below starts from a grid with both rows ticked.
        grid.toggleTickAll();
        QVERIFY(grid.tickAll() && grid.ticked(0) && grid.ticked(1));
        QCOMPARE(grid.headerData(M::ColTick, Qt::Horizontal, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(grid.index(1, M::ColTick).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        grid.toggleTickAll();
        QVERIFY(!grid.tickAll() && !grid.ticked(0) && !grid.ticked(1));
        grid.toggleTickAll();
        grid.setTicked(0, false); // ticking one row clears the tick-all state
        QVERIFY(!grid.tickAll() && !grid.ticked(0) && grid.ticked(1));
        grid.fillmaingrid(list({message(QStringLiteral("C"), QStringLiteral("3"), true)}), 0); // every fill clears
        // Three cells are expected because fillmaingrid adds to the rows already there; emptying
        // the grid takes a separate cleanmaingrid call. The tick that B still had before this fill
        // must be gone.
        QCOMPARE(column(grid, M::ColTicked),
                 (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    }

    // Letter case and Polish diacritics do not count; every typed word must be found.
    void quickFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        // ł has no Unicode decomposition into l plus a mark, so stripping accents alone would turn
        // ó and ź into plain letters but leave ł; it needs a mapping of its own.
        QTest::newRow("ł and ó") << QStringLiteral("lodz") << QStringLiteral("Urząd Miasta Łódź") << true;
        QTest::newRow("capital Ł typed") << QStringLiteral("ŁÓDŹ") << QStringLiteral("lodz") << true;
        QTest::newRow("upper case") << QStringLiteral("zus") << QStringLiteral("ZUS Oddział w Lublinie") << true;
        QTest::newRow("every Polish letter")
            << QStringLiteral("zazolc gesla jazn") << QStringLiteral("ZAŻÓŁĆ GĘŚLĄ JAŹŃ") << true;
        QTest::newRow("the other way round")
            << QStringLiteral("zażółć gęślą jaźń") << QStringLiteral("Zazolc Gesla Jazn") << true;
        // Runs of spaces separate the typed words, and each word is looked for on its own in the
        // whole text, so their order and the line break between the fields do not matter.
        QTest::newRow("words in any order")
            << QStringLiteral("wezwanie   łódź") << QStringLiteral("Sąd Rejonowy Łódź\nWezwanie do zapłaty") << true;
        QTest::newRow("one word missing")
            << QStringLiteral("wezwanie kraków") << QStringLiteral("Sąd Rejonowy Łódź\nWezwanie do zapłaty") << false;
        QTest::newRow("a part of a word") << QStringLiteral("skarb") << QStringLiteral("Urząd Skarbowy") << true;
        // Words match as plain substrings, so an unfinished date works: "2026-12-2" is found in
        // "2026-12-29".
        QTest::newRow("a date") << QStringLiteral("2026-12-2") << QStringLiteral("2026-12-29 (14 dni)") << true;
        QTest::newRow("l is no ł's neighbour") << QStringLiteral("lodz") << QStringLiteral("Łęczna") << false;
        QTest::newRow("e is not a") << QStringLiteral("gesla") << QStringLiteral("gasla") << false;
        // Spaces alone give no words to look for, so the filter lets any text through instead of
        // hiding the row.
        QTest::newRow("nothing typed") << QStringLiteral("  ") << QStringLiteral("cokolwiek") << true;
        // ß folds to two letters, so the folded text can be longer than the original and positions
        // in one do not carry over to the other. ø, like ł, has no decomposition.
        QTest::newRow("ß and ø") << QStringLiteral("strasse kobenhavn") << QStringLiteral("Straße København") << true;
    }
    void quickFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        // QuickFilter takes the text as typed, but matches expects text that has already been
        // through foldForFilter.
        QCOMPARE(QuickFilter(typed).matches(foldForFilter(text)), matches);
    }

    // Hidden rows keep their ticks; the tick-all box and every row number see the rows shown.
    void filteredRows()
    {
        M grid;
        // The tester follows the model's signals during the whole test and reports a broken row or
        // layout change as a test failure, which the cell comparisons alone would not show.
        QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid.fillmaingrid(list({message(QStringLiteral("A"), QStringLiteral("Wezwanie Łódź"), true),
                                message(QStringLiteral("B"), QStringLiteral("Faktura Kraków"), true),
                                message(QStringLiteral("C"), QStringLiteral("Postanowienie LODZ"), false),
                                message(QStringLiteral("D"), QStringLiteral("Zawiadomienie"), false)}),
                          0);
        // B is ticked while it is still visible; once the filter is set, rowOfMessage gives -1 for
        // it and there is no row number left to tick it by.
        grid.setTicked(grid.rowOfMessage(QStringLiteral("B")), true);
        // The filter leaves A ("Łódź") and C ("LODZ"). From here on, row 0 is A and row 1 is C,
        // while loadedCount still counts all four messages.
        grid.setFilter(QStringLiteral("łodz"));
        QCOMPARE(grid.filter(), QStringLiteral("łodz"));
        QCOMPARE(column(grid, M::ColMessageId), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
        QCOMPARE(grid.loadedCount(), 4);
        QCOMPARE(grid.rowOfMessage(QStringLiteral("B")), -1);
        QCOMPARE(column(grid, M::ColTicked), (QStringList{QStringLiteral("0"), QStringLiteral("0")}));

        grid.toggleTickAll(); // the rows shown only
        QCOMPARE(column(grid, M::ColTicked), (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
        // Sorting by subject puts "Postanowienie" before "Wezwanie", so C moves to row 0 and A to
        // row 1. The next calls use these new row numbers: setOpened(0) opens C and setTicked(1,
        // false) unticks A.
        grid.sortgrid(M::ColSubject, true);
        QCOMPARE(column(grid, M::ColMessageId), (QStringList{QStringLiteral("C"), QStringLiteral("A")}));
        grid.setOpened(0);
        QVERIFY(grid.opened(0) && grid.cell(0, M::ColMessageId) == QLatin1String("C"));
        grid.setTicked(1, false);

        grid.setFilter(QString()); // every row back, with its tick, in the sorted order
        QVERIFY(!grid.tickAll());
        // By subject the full order is Faktura (B), Postanowienie (C), Wezwanie (A), Zawiadomienie
        // (D), so the hidden rows must follow the sort too. B keeps its early tick, C the one from
        // the tick-all, A lost its own, and D was hidden during the tick-all.
        QCOMPARE(column(grid, M::ColMessageId),
                 (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("D")}));
        QCOMPARE(column(grid, M::ColTicked),
                 (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));
        QCOMPARE(column(grid, M::ColOpened),
                 (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")}));

        // The filter stays for the next fill: the sender and the dates are searched too.
        grid.setFilter(QStringLiteral("firma 2024-07"));
        // Emptying the grid must not reset the filter. The subject "x" contains neither typed
        // word, so the row can pass only through the sender "Firma" and its arrival date in July
        // 2024.
        grid.cleanmaingrid();
        grid.fillmaingrid(list({message(QStringLiteral("E"), QStringLiteral("x"), true)}), 0);
        QCOMPARE(grid.rowCount(), 1);
        grid.setFilter(QStringLiteral("2025"));
        QCOMPARE(grid.rowCount(), 0);
        // The message is loaded but hidden, so row 0 does not exist for callers and its cell reads
        // as empty.
        QVERIFY(grid.cell(0, M::ColMessageId).isEmpty());
    }

    void sortOrder_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("ascending");
        // The texts are char literals holding UTF-8, so they are decoded explicitly to keep the
        // Polish letters intact.
        const auto l = [](std::initializer_list<const char*> texts) {
            QStringList list;
            for (const char* t : texts)
                list << QString::fromUtf8(t);
            return list;
        };
        // Compared as text, "10" and "100" would come before "9"; the values must be compared as
        // numbers.
        QTest::newRow("numbers") << l({"10", "9", "100", "-1"}) << l({"-1", "9", "10", "100"});
        // Comma and point both work as decimal separators within one column: 2.25 < 2,5 < 10.
        QTest::newRow("decimal comma and point") << l({"2,5", "10", "2.25"}) << l({"2.25", "2,5", "10"});
        QTest::newRow("amounts") << l({"12,50 zł", "3 zł", "100,00 zł"}) << l({"3 zł", "12,50 zł", "100,00 zł"});
        QTest::newRow("dates") << l({"2024-03-10", "2023-12-31", "2024-01-02"})
                               << l({"2023-12-31", "2024-01-02", "2024-03-10"});
        QTest::newRow("date-times") << l({"2024-03-10 09:05:09", "2024-03-10 10:00:00", "2024-03-09 23:59:59"})
                                    << l({"2024-03-09 23:59:59", "2024-03-10 09:05:09", "2024-03-10 10:00:00"});
        // Compared as text, 02.01.2025 would come first; read as day, month and year, 31.12.2023
        // is the earliest.
        QTest::newRow("user's date format")
            << l({"10.03.2024", "02.01.2025", "31.12.2023"}) << l({"31.12.2023", "10.03.2024", "02.01.2025"});
        // In the Polish alphabet ć follows c, ł follows l, and ź and ż come after z in that order.
        // Comparing code points would put these letters behind all the plain ones.
        QTest::newRow("Polish letters")
            << l({"Łukasz", "Lucyna", "Mateusz", "łabędź", "Zenon", "Żaneta", "Źdźbło", "ćma", "Celina"})
            << l({"Celina", "ćma", "Lucyna", "łabędź", "Łukasz", "Mateusz", "Zenon", "Źdźbło", "Żaneta"});
        QTest::newRow("letter case ignored, equal rows keep their order")
            << l({"b", "A", "a", "B"}) << l({"A", "a", "b", "B"});
        // A space and an empty text both count as blank and are equal, so they keep their input
        // order, " " before "".
        QTest::newRow("blanks last") << l({"x", " ", "a", ""}) << l({"a", "x", " ", ""});
        QTest::newRow("numbers among text") << l({"abc", "10", "5"}) << l({"5", "10", "abc"});
    }
    void sortOrder()
    {
        QFETCH(QStringList, cells);
        QFETCH(QStringList, ascending);
        // gridSortOrder returns positions, not texts: the entry at place i is the index of the
        // input cell that belongs in place i.
        const auto apply = [&](const QList<int>& order) {
            QStringList sorted;
            for (int i : order)
                sorted << cells.at(i);
            return sorted;
        };
        QCOMPARE(apply(gridSortOrder(cells, true)), ascending);
        // Descending is the ascending result reversed, blanks first.
        QStringList descending = ascending;
        // The reversal covers equal cells too: A, a, b, B becomes B, b, a, A, so a descending sort
        // does not keep the input order of ties.
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(apply(gridSortOrder(cells, false)), descending);
    }

    // A system without a locale still sorts without regard to letter case, Polish letters in
    // their places.
    void sortWithoutALocale()
    {
        QLocale::setDefault(QLocale::c());
        const QStringList cells = {QStringLiteral("Nowa"), QStringLiteral("Ćma"), QStringLiteral("ananas"),
                                   QStringLiteral("cebula")};
        // The positions stand for ananas, cebula, Ćma, Nowa. Plain code point order would put Nowa
        // first, as capitals come before small letters, and Ćma last.
        QCOMPARE(gridSortOrder(cells, true), (QList<int>{2, 3, 1, 0}));
        // initTestCase sets the Polish locale just once, so it has to be put back here for the
        // sorting tests that follow.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    }

    // Every column moves with its row; the header shows the direction.
    void sortgridMovesRows()
    {
        logForward(QStringLiteral("B"), QStringLiteral("ok"));
        M grid;
        QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid.fillmaingrid(list({message(QStringLiteral("A"), QStringLiteral("Żółw"), true),
                                message(QStringLiteral("B"), QStringLiteral("ananas"), true),
                                message(QStringLiteral("C"), QStringLiteral("Ćma"), false)}),
                          0);
        // A persistent index must follow its row through a sort, which is how a view keeps its
        // selection on the same message. This one points at C in row 2, and C ends up in row 1.
        const QPersistentModelIndex kept = grid.index(2, M::ColSubject);
        grid.sortgrid(M::ColSubject, true);
        QCOMPARE(column(grid, M::ColSubject),
                 (QStringList{QStringLiteral("ananas"), QStringLiteral("Ćma"), QStringLiteral("Żółw")}));
        QCOMPARE(column(grid, M::ColMessageId),
                 (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
        QCOMPARE(column(grid, M::ColForwarded),
                 (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));
        QCOMPARE(column(grid, M::ColOpened),
                 (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")}));
        QCOMPARE(kept.row(), 1);
        QCOMPARE(grid.headerData(M::ColSubject, Qt::Horizontal).toString(), QStringLiteral("Temat ▲"));
        // The three messages arrived at the same time, so this sort is used for the header alone:
        // the arrow must leave the old column and appear, pointing down, on the new one.
        grid.sortgrid(M::ColArrival, false);
        QCOMPARE(grid.headerData(M::ColSubject, Qt::Horizontal).toString(), QStringLiteral("Temat"));
        QCOMPARE(grid.headerData(M::ColArrival, Qt::Horizontal).toString(), QStringLiteral("Data wpływu ▼"));
        // Emptying the grid also removes the sort arrow, unlike the filter, which stays for the
        // next fill.
        grid.cleanmaingrid();
        QCOMPARE(grid.headerData(M::ColArrival, Qt::Horizontal).toString(), QStringLiteral("Data wpływu"));
        QCOMPARE(grid.rowCount(), 0);
    }

    // Today is the Warsaw day of the clock's instant, whatever day it is in UTC.
    void deemedDelivery_data()
    {
        QTest::addColumn<QString>("days");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("urgent");
        // 12:00Z is 13:00 in Warsaw, so both zones agree on 15 December and these rows test the
        // day count without any effect from the zone.
        const qint64 noon = utc("2026-12-15T12:00:00Z");
        QTest::newRow("14 days") << QStringLiteral("14") << true << noon << QStringLiteral("2026-12-29 (14 dni)")
                                 << false;
        // Together with the next row this fixes the limit for urgent: 4 days is not urgent, 3 days
        // is.
        QTest::newRow("4 days") << QStringLiteral("4") << true << noon << QStringLiteral("2026-12-19 (4 dni)") << false;
        QTest::newRow("3 days") << QStringLiteral("3") << true << noon << QStringLiteral("2026-12-18 (3 dni)") << true;
        // Polish needs the singular "dzień" for 1, while the other counts used here, 0 included,
        // take "dni".
        QTest::newRow("1 day") << QStringLiteral("1") << true << noon << QStringLiteral("2026-12-16 (1 dzień)") << true;
        QTest::newRow("0 days") << QStringLiteral("0") << true << noon << QStringLiteral("2026-12-15 (0 dni)") << true;
        QTest::newRow("missing") << QString() << true << noon << QString() << false;
        QTest::newRow("string count") << QStringLiteral(" 5 ") << true << noon << QStringLiteral("2026-12-20 (5 dni)")
                                      << false;
        // A count that is not a whole number of zero or more gives no date at all, so the text is
        // empty and the notice is not urgent.
        QTest::newRow("no count") << QStringLiteral("pięć") << true << noon << QString() << false;
        QTest::newRow("fraction") << QStringLiteral("2.5") << true << noon << QString() << false;
        QTest::newRow("negative") << QStringLiteral("-1") << true << noon << QString() << false;
        QTest::newRow("opened or delivered") << QStringLiteral("14") << false << noon << QString() << false;
        // 23:30Z on 31 December is already 00:30 on 1 January in Warsaw, and one day later is 2
        // January.
        QTest::newRow("winter night: Warsaw is a day ahead")
            << QStringLiteral("1") << true << utc("2026-12-31T23:30:00Z") << QStringLiteral("2027-01-02 (1 dzień)")
            << true;
        // In summer Warsaw is two hours ahead: 22:30Z is 00:30 on 2 July, giving 16 July, while
        // 21:30Z in the next row is still 23:30 on 1 July, giving 15 July.
        QTest::newRow("summer night: two hours ahead") << QStringLiteral("14") << true << utc("2026-07-01T22:30:00Z")
                                                       << QStringLiteral("2026-07-16 (14 dni)") << false;
        QTest::newRow("summer evening: still the same day")
            << QStringLiteral("14") << true << utc("2026-07-01T21:30:00Z") << QStringLiteral("2026-07-15 (14 dni)")
            << false;
        QTest::newRow("night the clocks go forward") << QStringLiteral("14") << true << utc("2026-03-28T23:30:00Z")
                                                     << QStringLiteral("2026-04-12 (14 dni)") << false;
        // 22:30Z is 00:30 on 25 October in Warsaw, so three days later is the 28th. Adding 72
        // hours instead would give 23:30 on the 27th, because the 25th has 25 hours; the days must
        // be added to the date, not to the instant.
        QTest::newRow("night the clocks go back") << QStringLiteral("3") << true << utc("2026-10-24T22:30:00Z")
                                                  << QStringLiteral("2026-10-28 (3 dni)") << true;
        // With winter time back, 22:30Z is 23:30 on 25 October. Using the summer offset would make
        // it 00:30 on the 26th and the result one day late.
        QTest::newRow("after the clocks went back") << QStringLiteral("3") << true << utc("2026-10-25T22:30:00Z")
                                                    << QStringLiteral("2026-10-28 (3 dni)") << true;
    }
    void deemedDelivery()
    {
        QFETCH(QString, days);
        QFETCH(bool, pending);
        QFETCH(qint64, now);
        QFETCH(QString, text);
        QFETCH(bool, urgent);
        // The current time is an argument, so the results do not depend on the day the test runs.
        // pending is false for a message already opened or delivered, and then no date is given
        // whatever the count.
        const DeemedDelivery deemed = deemedDeliveryOf(days, pending, now);
        QCOMPARE(deemed.text(), text);
        QCOMPARE(deemed.urgent(), urgent);
    }

    // The grid's column: pending notices only, red near the end, sorted by date, emptied
    // when the message is received.
    void deemedColumn()
    {
        M grid;
        QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // 23:30Z on 15 December is 00:30 on the 16th in Warsaw, so the counts start from the 16th:
        // 14 days give the 30th, 2 days the 18th and 9 days the 25th.
        grid.setClock([] { return utc("2026-12-15T23:30:00Z"); });
        grid.fillmaingrid(
            list({notice(QStringLiteral("A"), QStringLiteral("14")),
                  notice(QStringLiteral("B"), QStringLiteral("\"2\"")), notice(QStringLiteral("C"), QString()),
                  message(QStringLiteral("D"), QStringLiteral("opened"), true),
                  message(QStringLiteral("E"), QStringLiteral("deemed"), false, QStringLiteral("2026-12-10T10:00:00Z")),
                  notice(QStringLiteral("F"), QStringLiteral("9"))}),
            0);
        // C is blank because it has no count, D because it is opened, and E because it has a
        // receipt date although it is unopened.
        QCOMPARE(column(grid, M::ColDeemed),
                 (QStringList{QStringLiteral("2026-12-30 (14 dni)"), QStringLiteral("2026-12-18 (2 dni)"), QString(),
                              QString(), QString(), QStringLiteral("2026-12-25 (9 dni)")}));
        QList<bool> alerts;
        for (int row = 0; row < grid.rowCount(); ++row)
            alerts << grid.index(row, M::ColDeemed).data(BrowserRoles::AlertRole).toBool();
        QCOMPARE(alerts, (QList<bool>{false, true, false, false, false, false}));
        // The alert belongs to the deemed delivery cell, so other cells of the same urgent row
        // must not carry it.
        QVERIFY(!grid.index(1, M::ColSubject).data(BrowserRoles::AlertRole).toBool());

        grid.sortgrid(M::ColDeemed, true);
        // Ascending order puts the three blank cells last, so the dated rows B (18th), F (25th)
        // and A (30th) are the first three. Descending puts the blanks first, so the dated rows
        // are read from position 3.
        QCOMPARE(column(grid, M::ColMessageId).mid(0, 3),
                 (QStringList{QStringLiteral("B"), QStringLiteral("F"), QStringLiteral("A")}));
        QCOMPARE(grid.headerData(M::ColDeemed, Qt::Horizontal).toString(), QStringLiteral("Termin doręczenia ▲"));
        grid.sortgrid(M::ColDeemed, false);
        QCOMPARE(column(grid, M::ColMessageId).mid(3),
                 (QStringList{QStringLiteral("A"), QStringLiteral("F"), QStringLiteral("B")}));

        // After the sorts B is no longer in row 1, so its row is looked up by id before each use.
        grid.setOpened(grid.rowOfMessage(QStringLiteral("B")));
        QVERIFY(grid.cell(grid.rowOfMessage(QStringLiteral("B")), M::ColDeemed).isEmpty());
        QVERIFY(
            !grid.index(grid.rowOfMessage(QStringLiteral("B")), M::ColDeemed).data(BrowserRoles::AlertRole).toBool());
    }

    void rowAccessors()
    {
        M grid;
        grid.fillmaingrid(
            list({message(QStringLiteral("A"), QStringLiteral("1"), false, QStringLiteral("2024-07-01T10:00:00Z")),
                  message(QStringLiteral("B"), QStringLiteral("2"), true)}),
            1);
        // Opened and delivered are separate states: A has a receipt date but is unopened, B is
        // opened without one.
        QVERIFY(!grid.opened(0) && grid.delivered(0) && grid.hasMessage(0));
        QVERIFY(grid.opened(1) && !grid.delivered(1));
        QCOMPARE(grid.mailboxIndex(1), 1);
        // A row past the end gives -1, the same answer rowOfMessage gives for an id it does not
        // find.
        QCOMPARE(grid.mailboxIndex(2), -1);
        QCOMPARE(grid.rowOfMessage(QStringLiteral("B")), 1);
        QCOMPARE(grid.rowOfMessage(QStringLiteral("Z")), -1);
        grid.setOpened(0);
        QVERIFY(grid.opened(0));
        // Opening a message must change what the row shows as well as its flag: the bold goes, and
        // the picture becomes 15, the one for opened but not forwarded.
        QVERIFY(!grid.index(0, M::ColSubject).data(BrowserRoles::BoldRole).toBool());
        QCOMPARE(grid.index(0, M::ColForwarded).data(BrowserRoles::ImageIndexRole).toInt(), 15);
    }
};

// This main creates a QCoreApplication, so the tests run without a display. The class with
// Q_OBJECT is defined in this .cpp, so its generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestMessageGrid)
#include "tst_messagegrid.moc"
