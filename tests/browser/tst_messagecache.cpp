#include "TestProfile.h"
#include "store/AppError.h"
#include "store/DataModule.h"
#include "store/MessageCache.h"

#include <QTest>

// The message cache in the main database: the newest copy wins, ids compare exactly, and a
// removed mailbox takes its copies along while the later mailboxes' copies follow their index.
class TestMessageCache : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;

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
    void init() { f1->FDConnection1.execScript(QStringLiteral("DELETE FROM msg_cache")); }

    void newestCopyWins()
    {
        MessageCache cache(*f1);
        QVERIFY(!cache.newestCopy(0, QStringLiteral("M")));
        cache.store(0, QStringLiteral("M"), QStringLiteral("[1]"), 100);
        cache.store(0, QStringLiteral("M"), QStringLiteral("[2]"), 50); // stored later, however old its clock
        cache.store(1, QStringLiteral("M"), QStringLiteral("[3]"), 200);
        QCOMPARE(cache.newestCopy(0, QStringLiteral("M")), std::optional<QString>(QStringLiteral("[2]")));
        QCOMPARE(cache.newestCopy(1, QStringLiteral("M")), std::optional<QString>(QStringLiteral("[3]")));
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
        QTest::newRow("letter case") << QStringLiteral("abc") << QStringLiteral("ABC");
    }
    void idsCompareExactly()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        MessageCache cache(*f1);
        cache.store(0, stored, QStringLiteral("[\"other\"]"), 1);
        QVERIFY(!cache.newestCopy(0, asked));
        cache.store(0, asked, QStringLiteral("[\"own\"]"), 1);
        QCOMPARE(cache.newestCopy(0, asked), std::optional<QString>(QStringLiteral("[\"own\"]")));
        QCOMPARE(cache.newestCopy(0, stored), std::optional<QString>(QStringLiteral("[\"other\"]")));
    }

    void lookupUsesTheIndex()
    {
        QStringList plan;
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
        f1->FDConnection1.execScript(QStringLiteral(
            "CREATE TEMP TRIGGER refuse_shift BEFORE UPDATE ON msg_cache BEGIN SELECT RAISE(ABORT, 'no shift'); END;"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, cache.mailboxRemoved(1));
        f1->FDConnection1.execScript(QStringLiteral("DROP TRIGGER refuse_shift;"));
        QCOMPARE(rows(), (QStringList{QStringLiteral("0 A a"), QStringLiteral("1 B b"), QStringLiteral("2 C c")}));
    }
};

QTEST_GUILESS_MAIN(TestMessageCache)
#include "tst_messagecache.moc"
