/*
 * Checks what the forward log and the address book write to the database and read back. The
 * profile and the store are set up once for the whole class, while both tables are emptied before
 * each test and each data row, so no test may count on rows left by another. Each test builds its
 * own ForwardLog or AddressBook over the shared f1, writes through it and compares the result. One
 * test reads the table with a plain SELECT instead, to see the stored text itself.
 */
#include "TestProfile.h"
#include "store/AddressBook.h"
#include "store/DataModule.h"
#include "store/ForwardLog.h"

#include <QTest>

// The forward log (rows, history of one message, forwarded marks) and the address book in
// the main database.
class TestForwardStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;

    static QString ok() { return QStringLiteral("ok"); }

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        openstore();
    }
    void cleanupTestCase() { m_profile.reset(); }
    // Qt Test calls this before each data row too, which forwardedMarks() needs: its rows all log
    // under the id "M", and a success left from one row would mark the next.
    void init() { f1->FDConnection1.execScript(QStringLiteral("DELETE FROM forward_log; DELETE FROM contacts;")); }

    void rowAsWritten()
    {
        ForwardLog log(*f1);
        // The single digits and the 999 ms are deliberate: the stored text must be zero-padded and
        // the fraction cut off, not rounded, so 7:05:03.999 becomes "07:05:03" and not "07:05:04".
        const QDateTime when(QDate(2025, 3, 9), QTime(7, 5, 3, 999), Qt::LocalTime);
        log.instersmtplog(QStringLiteral("M-1"), QStringLiteral("Kancelaria <k@example.org>"),
                          QStringLiteral("a@example.org, B <b@example.org>"), QStringLiteral("Błąd: 554 nie"), when);
        // Read directly from the table because history() leaves the message id out.
        SqlStatement s(f1->FDConnection1,
                       QStringLiteral("SELECT log_dt, msg_id, from_e, to_e, send_res FROM forward_log"));
        QVERIFY(s.next());
        QCOMPARE(s.text(0), QStringLiteral("2025-03-09 07:05:03"));
        QCOMPARE(s.text(1), QStringLiteral("M-1"));
        QCOMPARE(s.text(2), QStringLiteral("Kancelaria <k@example.org>"));
        QCOMPARE(s.text(3), QStringLiteral("a@example.org, B <b@example.org>"));
        QCOMPARE(s.text(4), QStringLiteral("Błąd: 554 nie"));
        QVERIFY(!s.next());

        // Without a moment given, the local clock of now.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        log.instersmtplog(QStringLiteral("M-2"), QString(), QString(), ok());
        const QDateTime stamp = QDateTime::fromString(log.history(QStringLiteral("M-2")).value(0).log_dt,
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The stored stamp has whole seconds, so the lower bound loses its milliseconds as well.
        // With a call at 12:00:06.300, before is 12:00:05.300 and the bound 12:00:05.000, while
        // the stamp reads 12:00:06.
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()));
        QVERIFY(stamp <= QDateTime::currentDateTime());
    }

    // A message forwarded twice, once failing: two lines numbered from 1, oldest first, the
    // message id left out; other messages' rows never show, whatever their ids look like.
    void historyOfOneMessage()
    {
        ForwardLog log(*f1);
        const QDateTime t(QDate(2025, 1, 2), QTime(10, 0), Qt::LocalTime);
        log.instersmtplog(QStringLiteral("A_1"), QStringLiteral("F1"), QStringLiteral("T1"),
                          QStringLiteral("Błąd: 451 później"), t);
        // In a LIKE pattern "_" stands for any one character and letter case may be ignored, so
        // "AX1" and "a_1" would both match "A_1". These rows catch a lookup that is not an exact
        // comparison.
        log.instersmtplog(QStringLiteral("AX1"), QStringLiteral("F"), QStringLiteral("T"), ok(), t);
        log.instersmtplog(QStringLiteral("a_1"), QStringLiteral("F"), QStringLiteral("T"), ok(), t);
        log.instersmtplog(QStringLiteral("A_1"), QStringLiteral("F2"), QStringLiteral("T2"), ok(), t.addSecs(61));
        log.instersmtplog(QStringLiteral("A%"), QStringLiteral("F"), QStringLiteral("T"), ok(), t);

        const QList<Tfwd_rec> history = log.history(QStringLiteral("A_1"));
        // The number is the place within this message's history, not the place in the table: the
        // second entry was the fourth row inserted. Its time is 10:00:00 plus 61 seconds.
        const QList<Tfwd_rec> expected = {
            {1, QStringLiteral("2025-01-02 10:00:00"), QString(), QStringLiteral("F1"), QStringLiteral("T1"),
             QStringLiteral("Błąd: 451 później")},
            {2, QStringLiteral("2025-01-02 10:01:01"), QString(), QStringLiteral("F2"), QStringLiteral("T2"), ok()},
        };
        QCOMPARE(history, expected);
        QVERIFY(log.hasHistory(QStringLiteral("A_1")));
        // As a pattern "A%" would also find A_1 and AX1; only the row with that literal id may
        // count.
        QCOMPARE(log.history(QStringLiteral("A%")).size(), 1);
        QVERIFY(!log.hasHistory(QStringLiteral("A")));
        QVERIFY(log.history(QStringLiteral("A")).isEmpty());
    }

    // One success is enough whatever failed before it, letter case does not matter, and an empty
    // result is not a success.
    void forwardedMarks_data()
    {
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<bool>("marked");
        QTest::newRow("ok") << QStringList{ok()} << true;
        QTest::newRow("OK in capitals") << QStringList{QStringLiteral("OK")} << true;
        QTest::newRow("failed, then ok") << QStringList{QStringLiteral("Błąd: 554"), ok()} << true;
        QTest::newRow("only failures") << QStringList{QStringLiteral("Błąd: 554"), QStringLiteral("Błąd: 421")}
                                       << false;
        QTest::newRow("empty result") << QStringList{QString()} << false;
        QTest::newRow("never forwarded") << QStringList{} << false;
    }
    void forwardedMarks()
    {
        QFETCH(QStringList, results);
        QFETCH(bool, marked);
        ForwardLog log(*f1);
        for (const QString& result : results)
            log.instersmtplog(QStringLiteral("M"), QString(), QString(), result);
        // A success of a message that was not asked about. It must not leak into the answer for
        // "M" or "N".
        log.instersmtplog(QStringLiteral("other"), QString(), QString(), ok());
        const QSet<QString> forwarded = log.forwardedAmong({QStringLiteral("M"), QStringLiteral("N")});
        QCOMPARE(forwarded.contains(QStringLiteral("M")), marked);
        QVERIFY(!forwarded.contains(QStringLiteral("N")));
    }

    void addressBook()
    {
        AddressBook book(*f1);
        QVERIFY(book.contacts().isEmpty());
        const qint64 first = book.add(QStringLiteral("Jan Kowalski"), QStringLiteral("jan@example.org"));
        const qint64 second = book.add(QStringLiteral("\"Żaneta Nowak\""), QStringLiteral("z@example.org"));
        const qint64 third = book.add(QStringLiteral("Biuro"), QStringLiteral("biuro@example.org"));
        // Ids grow in the order of adding; update() and remove() address a contact by the id add()
        // returned.
        QVERIFY(first < second && second < third);
        book.update(second, QStringLiteral("\"Żaneta Nowak-Kępa\""), QStringLiteral("zn@example.org"));
        book.remove(first);
        const QList<TContact> expected = {
            {second, QStringLiteral("\"Żaneta Nowak-Kępa\""), QStringLiteral("zn@example.org")},
            {third, QStringLiteral("Biuro"), QStringLiteral("biuro@example.org")},
        };
        QCOMPARE(book.contacts(), expected);
        // A contact that is gone: nothing changes.
        book.update(first, QStringLiteral("X"), QStringLiteral("x@example.org"));
        // The second removal of the same id, after an update of it, must neither fail nor touch
        // the two contacts left.
        book.remove(first);
        QCOMPARE(book.contacts(), expected);
    }
};

// Nothing here shows a window, so a core application without GUI support is enough.
QTEST_GUILESS_MAIN(TestForwardStore)
#include "tst_forwardstore.moc"
