/*
 * Checks how cached message copies are stored, looked up, searched and removed, on a store that is
 * opened once for the class and emptied before every test function and data row. MessageCache
 * writes and reads the copies in msg_cache, MessageIndex keeps the searchable words in msg_text,
 * and the tests look at the outcome through those classes and through plain SQL. A copy has to be
 * stored before it is indexed, because an entry belongs to a stored copy. Results are flattened to
 * short strings such as "0:SAD", so one comparison covers mailbox, id and order.
 */
#include "TestProfile.h"
#include "store/AppError.h"
#include "store/DataModule.h"
#include "store/MessageCache.h"
#include "store/MessageIndex.h"

#include <QTest>

// The message cache in the main database: the newest copy wins, ids compare exactly, and a
// removed mailbox takes its copies along while the later mailboxes' copies follow their index.
// Its text index finds letters by words as the quick filter folds them and lives and dies with
// the copies.
class TestMessageCache : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;

    // Reads the whole table in id order, one string a row: mailbox 0, id A and data a give "0 A
    // a". Both texts go into one arg() call, so a "%3" inside an id is not taken for a place
    // marker.
    QStringList rows()
    {
        QStringList list;
        SqlStatement s(f1->FDConnection1,
                       QStringLiteral("SELECT mbox_idx, msg_id, msg_data FROM msg_cache ORDER BY id"));
        while (s.next())
            list << QStringLiteral("%1 %2 %3").arg(s.integer(0)).arg(s.text(1), s.text(2));
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        openstore();
    }
    void cleanupTestCase() { m_profile.reset(); }
    // Qt Test calls this before each test function and each data row. Both tables are emptied,
    // since a left-over copy or entry would show up in the next test's rows(), entries() or
    // found().
    void init() { f1->FDConnection1.execScript(QStringLiteral("DELETE FROM msg_cache; DELETE FROM msg_text;")); }

    // A copy stored and indexed as the reader does it.
    static void received(int mbox_idx, const QString& id, const IndexedLetter& letter, qint64 when = 1)
    {
        // The copy goes in first: indexNewest() adds nothing when the mailbox holds no copy under
        // this id. The data is a JSON array with the id in it, so a hit's copy tells which letter
        // it came from.
        MessageCache(*f1).store(mbox_idx, id, QStringLiteral("[\"%1\"]").arg(id), when);
        MessageIndex(*f1).indexNewest(mbox_idx, id, letter);
    }
    // Keeps the order in which the search returns its hits. An empty mailbox list means all
    // mailboxes. Qt Test runs only private slots that take no parameters and return nothing, so
    // these helpers are not run as tests.
    static QStringList found(const QString& typed, const QList<int>& mailboxes = {}, int limit = 100)
    {
        QStringList ids;
        for (const MessageIndex::Hit& hit : MessageIndex(*f1).search(typed, mailboxes, limit))
            ids << QStringLiteral("%1:%2").arg(hit.mbox_idx).arg(hit.msg_id);
        return ids;
    }
    static int entries() { return f1->FDConnection1.scalar(QStringLiteral("SELECT count(*) FROM msg_text")).toInt(); }

    void newestCopyWins()
    {
        MessageCache cache(*f1);
        QVERIFY(!cache.newestCopy(0, QStringLiteral("M")));
        cache.store(0, QStringLiteral("M"), QStringLiteral("[1]"), 100);
        cache.store(0, QStringLiteral("M"), QStringLiteral("[2]"), 50); // stored later, however old its clock
        // The same id in another mailbox is a separate message: this copy must not replace "[2]"
        // in mailbox 0.
        cache.store(1, QStringLiteral("M"), QStringLiteral("[3]"), 200);
        QCOMPARE(cache.newestCopy(0, QStringLiteral("M")), std::optional<QString>(QStringLiteral("[2]")));
        QCOMPARE(cache.newestCopy(1, QStringLiteral("M")), std::optional<QString>(QStringLiteral("[3]")));
        // The older clock value is kept as given, so "[2]" won by its place in the table and not
        // by a changed date.
        QCOMPARE(
            f1->FDConnection1.scalar(QStringLiteral("SELECT dt_epoch FROM msg_cache WHERE msg_data = '[2]'")).toInt(),
            50);
    }

    // Under LIKE, "_" and "%" would match another message's copy and show the wrong message.
    void idsCompareExactly_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::newRow("underscore") << QStringLiteral("AB") << QStringLiteral("A_");
        QTest::newRow("percent") << QStringLiteral("A-1") << QStringLiteral("A%");
        // LIKE in SQLite also ignores the case of ASCII letters, so it would take "abc" for "ABC".
        QTest::newRow("letter case") << QStringLiteral("abc") << QStringLiteral("ABC");
    }
    void idsCompareExactly()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        MessageCache cache(*f1);
        cache.store(0, stored, QStringLiteral("[\"other\"]"), 1);
        // Asked while only the other message is stored. Once both are in, a pattern "A_" would
        // match "AB" and itself, and the newest match would be the right copy by luck.
        QVERIFY(!cache.newestCopy(0, asked));
        cache.store(0, asked, QStringLiteral("[\"own\"]"), 1);
        QCOMPARE(cache.newestCopy(0, asked), std::optional<QString>(QStringLiteral("[\"own\"]")));
        QCOMPARE(cache.newestCopy(0, stored), std::optional<QString>(QStringLiteral("[\"other\"]")));
    }

    void lookupUsesTheIndex()
    {
        QStringList plan;
        // The statement is written out here, so the test covers the index for this form of query:
        // equality on mailbox and id, newest row first.
        SqlStatement s(f1->FDConnection1,
                       QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM msg_cache WHERE mbox_idx = 1 AND msg_id = 'x' "
                                      "order by id desc"));
        while (s.next())
            plan << s.text(s.columnCount() - 1);
        QVERIFY2(plan.join(QLatin1Char(' ')).contains(QStringLiteral("msg_cache_mbox_msg")),
                 qPrintable(plan.join(QLatin1Char(';'))));
    }

    void mailboxRemoved()
    {
        MessageCache cache(*f1);
        cache.store(0, QStringLiteral("A"), QStringLiteral("a"), 1);
        cache.store(1, QStringLiteral("B"), QStringLiteral("b"), 1);
        cache.store(2, QStringLiteral("C"), QStringLiteral("c"), 1);
        cache.store(1, QStringLiteral("B2"), QStringLiteral("b2"), 1);
        // B and B2 go, C moves from 2 to 1 and A stays at 0. Removing mailbox 0 afterwards drops A
        // and brings C down to 0.
        cache.mailboxRemoved(1);
        QCOMPARE(rows(), (QStringList{QStringLiteral("0 A a"), QStringLiteral("1 C c")}));
        QVERIFY(!cache.newestCopy(1, QStringLiteral("B")));
        cache.mailboxRemoved(0);
        QCOMPARE(rows(), (QStringList{QStringLiteral("0 C c")}));
    }

    // All or nothing: a failure half-way leaves every copy where it was.
    void mailboxRemovedIsOneTransaction()
    {
        MessageCache cache(*f1);
        cache.store(0, QStringLiteral("A"), QStringLiteral("a"), 1);
        cache.store(1, QStringLiteral("B"), QStringLiteral("b"), 1);
        cache.store(2, QStringLiteral("C"), QStringLiteral("c"), 1);
        // Deleting stays possible and only the shift of C from 2 to 1 is refused. That B is still
        // there at the end shows that its deletion does not outlast the failed shift.
        f1->FDConnection1.execScript(QStringLiteral(
            "CREATE TEMP TRIGGER refuse_shift BEFORE UPDATE ON msg_cache BEGIN SELECT RAISE(ABORT, 'no shift'); END;"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, cache.mailboxRemoved(1));
        // The trigger lives as long as the connection, which later tests share, and would refuse
        // their shifts too.
        f1->FDConnection1.execScript(QStringLiteral("DROP TRIGGER refuse_shift;"));
        QCOMPARE(rows(), (QStringList{QStringLiteral("0 A a"), QStringLiteral("1 B b"), QStringLiteral("2 C c")}));
    }

    // What is typed is folded and cut into words; each word is the start of a word of the letter.
    // Nothing typed can act as the index's query syntax.
    void indexSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        const QStringList court{QStringLiteral("0:SAD")};
        const QStringList none;
        QTest::newRow("word of the body") << QStringLiteral("nakaz") << court;
        QTest::newRow("start of a word") << QStringLiteral("zapł") << court;
        // Folding drops case and Polish marks on both sides: "LODZ" becomes "lodz", which begins
        // the folded "Łodzi" and "Łódź".
        QTest::newRow("no Polish letters typed") << QStringLiteral("LODZ zaplaty") << court;
        QTest::newRow("Polish letters typed") << QStringLiteral("Łódź") << court;
        QTest::newRow("case reference") << QStringLiteral("I C 1234/24") << court;
        QTest::newRow("attachment name") << QStringLiteral("pozew.pdf") << court;
        QTest::newRow("sender") << QStringLiteral("rejonowy") << court;
        // Each word occurs in one of the letters, but no letter has both.
        QTest::newRow("every word must be there") << QStringLiteral("nakaz faktura") << none;
        QTest::newRow("middle of a word") << QStringLiteral("kaz") << none;
        QTest::newRow("both letters") << QStringLiteral("2024")
                                      << (QStringList{QStringLiteral("1:ZUS"), QStringLiteral("0:SAD")});
        // Read as an operator, OR would let "nakaz" alone find the court's letter. Taken as plain
        // words, "or", "faktura" and "near" are all required and missing there.
        QTest::newRow("query syntax") << QStringLiteral("\"nakaz* OR -faktura) NEAR") << none;
        QTest::newRow("quote and star") << QStringLiteral("\"nakaz\"*") << court;
        // No word is left after the cut, and that finds nothing, not everything.
        QTest::newRow("only punctuation") << QStringLiteral("*\"()-") << none;
        QTest::newRow("empty") << QString() << none;
    }
    void indexSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        received(0, QStringLiteral("SAD"),
                 {QStringLiteral("Nakaz zapłaty I C 1234/24"),
                  QStringLiteral("Sąd Rejonowy dla Łodzi-Śródmieścia"),
                  QStringLiteral("Doręczamy nakaz zapłaty z 2024 r. w sprawie „Łódź”."),
                  {QStringLiteral("pozew.pdf")}});
        // Stored second, so it comes first when "2024" finds both letters.
        received(1, QStringLiteral("ZUS"),
                 {QStringLiteral("Informacja o składkach"),
                  QStringLiteral("ZUS"),
                  QStringLiteral("Rok 2024."),
                  {QStringLiteral("faktura.xml")}});
        QCOMPARE(found(typed), expected);
    }

    // The mailboxes asked for, the limit, the most recently cached first.
    void indexSearchNarrows()
    {
        // Even numbers go to mailbox 0 and odd ones to mailbox 1, so the newest-first order
        // alternates between them.
        for (int i = 0; i < 5; ++i)
            received(i % 2, QStringLiteral("M%1").arg(i), {QStringLiteral("Wezwanie %1").arg(i), {}, {}, {}});
        QCOMPARE(found(QStringLiteral("wezwanie")),
                 (QStringList{QStringLiteral("0:M4"), QStringLiteral("1:M3"), QStringLiteral("0:M2"),
                              QStringLiteral("1:M1"), QStringLiteral("0:M0")}));
        QCOMPARE(found(QStringLiteral("wezwanie"), {1}), (QStringList{QStringLiteral("1:M3"), QStringLiteral("1:M1")}));
        // The limit cuts after the ordering: of five matches the two newest remain, M4 and M3.
        QCOMPARE(found(QStringLiteral("wezwanie"), {0, 1}, 2),
                 (QStringList{QStringLiteral("0:M4"), QStringLiteral("1:M3")}));
        // value(0) gives an empty hit when nothing is found, so the comparison fails without
        // reading past the list.
        QCOMPARE(MessageIndex(*f1).search(QStringLiteral("wezwanie 3"), {}, 10).value(0).copy,
                 QStringLiteral("[\"M3\"]"));
    }

    // One entry per letter, that of its newest copy; showing it again adds nothing.
    void indexFollowsTheNewestCopy()
    {
        received(0, QStringLiteral("M"), {QStringLiteral("Stary temat"), {}, {}, {}});
        received(0, QStringLiteral("M"), {QStringLiteral("Nowy temat"), {}, {}, {}});
        MessageIndex(*f1).indexNewest(0, QStringLiteral("M"), {QStringLiteral("Nowy temat"), {}, {}, {}});
        QCOMPARE(entries(), 1);
        QCOMPARE(found(QStringLiteral("stary")), QStringList());
        QCOMPARE(found(QStringLiteral("nowy")), QStringList{QStringLiteral("0:M")});
        // No copy is stored under this id, so there is nothing to attach an entry to and the count
        // stays at 1.
        MessageIndex(*f1).indexNewest(0, QStringLiteral("BRAK"), {QStringLiteral("Bez kopii"), {}, {}, {}});
        QCOMPARE(entries(), 1);
    }

    // The purge and a mailbox's removal take the entries along; the later mailbox's letters are
    // found under its new position.
    void indexFollowsPurgeAndRemoval()
    {
        received(0, QStringLiteral("OLD"), {QStringLiteral("Umowa"), {}, {}, {}}, 100);
        received(1, QStringLiteral("B"), {QStringLiteral("Umowa"), {}, {}, {}}, 100000000);
        received(2, QStringLiteral("C"), {QStringLiteral("Umowa"), {}, {}, {}}, 100000000);
        // OLD, stamped 100, falls. B and C carry the very value passed to the purge and stay.
        f1->purgeMessageCache(100000000);
        QCOMPARE(found(QStringLiteral("umowa")), (QStringList{QStringLiteral("2:C"), QStringLiteral("1:B")}));
        MessageCache(*f1).mailboxRemoved(1);
        QCOMPARE(found(QStringLiteral("umowa")), QStringList{QStringLiteral("1:C")});
        QCOMPARE(entries(), 1);
    }
};

// No widget is used, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestMessageCache)
#include "tst_messagecache.moc"
