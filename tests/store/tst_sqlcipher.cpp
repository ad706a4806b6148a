/*
 * Runs the encrypted database layer against real files in a temporary directory. Each test opens
 * its own file, creates its table and then goes through one of the ways to run SQL: direct calls
 * on the database, a prepared SqlStatement, or the reusable SqlQuery. Further cases cover
 * rollback, refusal of a wrong key and the absence of readable text in the file. Where a test
 * returns to a file, an inner block ends the first connection's life before the file is used
 * again.
 */
#include "store/AppError.h"
#include "store/SqlCipherDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSqlCipher : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // 64 hexadecimal digits, the form the wrong-key rows call a raw key; other strings serve there
    // as passphrases.
    const QString m_key = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");

    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void namedParametersRoundTrip()
    {
        SqlCipherDatabase db;
        db.open(file("params.db"), m_key);
        db.execScript(QStringLiteral("CREATE TABLE t (a INTEGER, b TEXT, c BLOB);"));
        // The second parameter is given as "b" without its colon, so both spellings must bind. The
        // explicit length of 2 keeps the blob whole, since its first byte is zero and would
        // otherwise end the string.
        db.exec(QStringLiteral("INSERT INTO t VALUES (:a, :b, :c)"),
                {{QStringLiteral(":a"), 42}, {QStringLiteral("b"), QStringLiteral("zażółć")},
                 {QStringLiteral(":c"), QByteArray("\x00\x01", 2)}});
        // An empty QVariant must be stored as NULL, which the second row read back below confirms
        // for column a.
        db.exec(QStringLiteral("INSERT INTO t VALUES (:a, :b, NULL)"), {{QStringLiteral(":a"), QVariant()},
                                                                        {QStringLiteral(":b"), QString()}});
        SqlStatement s(db, QStringLiteral("SELECT a, b, c FROM t ORDER BY rowid"));
        QVERIFY(s.next());
        QCOMPARE(s.integer(0), 42);
        QCOMPARE(s.text(1), QStringLiteral("zażółć"));
        QCOMPARE(s.value(QStringLiteral("c")).toByteArray(), QByteArray("\x00\x01", 2));
        QVERIFY(s.next());
        QVERIFY(s.value(0).isNull());
        QVERIFY(!s.next());
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE b = :b"), {{QStringLiteral(":b"), QStringLiteral("zażółć")}}).toInt(), 1);
        // WHERE 0 matches no row, and scalar then returns an invalid QVariant. A caller can thus
        // tell "no row" from a stored 0.
        QVERIFY(!db.scalar(QStringLiteral("SELECT a FROM t WHERE 0")).isValid());
    }

    void quoteInValueIsData()
    {
        SqlCipherDatabase db;
        db.open(file("quote.db"), m_key);
        db.execScript(QStringLiteral("CREATE TABLE t (b TEXT);"));
        // If this text were pasted into the statement, its quote would close the literal and the
        // DROP TABLE would run. Bound as a parameter, it has to come back unchanged.
        const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
        db.exec(QStringLiteral("INSERT INTO t VALUES (:b)"), {{QStringLiteral(":b"), hostile}});
        QCOMPARE(db.scalar(QStringLiteral("SELECT b FROM t")).toString(), hostile);
    }

    void unknownParameterRaises()
    {
        SqlCipherDatabase db;
        db.open(file("unknown.db"), m_key);
        SqlStatement s(db, QStringLiteral("SELECT :a"));
        // The statement knows only :a. A misspelt name has to raise an error instead of silently
        // leaving a parameter unbound.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, s.bind(QStringLiteral(":b"), 1));
    }

    void engineErrorCarriesEngineMessage()
    {
        SqlCipherDatabase db;
        db.open(file("err.db"), m_key);
        // Caught by hand because the message matters as well as the type: the engine's own wording
        // must reach the caller.
        try {
            db.execScript(QStringLiteral("SELECT * FROM missing_table"));
            QFAIL("no error");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("no such table")), qPrintable(e.message()));
        }
    }

    void transactionRollsBackUnlessCommitted()
    {
        SqlCipherDatabase db;
        db.open(file("tx.db"), m_key);
        db.execScript(QStringLiteral("CREATE TABLE t (a INTEGER);"));
        {
            // The block ends the transaction's life before the count is taken. With no commit, its
            // destructor undoes the insert, so the table is empty again.
            SqlTransaction tx(db);
            db.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        }
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 0);
        {
            SqlTransaction tx(db);
            db.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
            tx.commit();
        }
        // One row, not two: only the committed insert is left.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 1);
    }

    void wrongKeyFailsOnFirstStatement_data()
    {
        QTest::addColumn<QString>("writeKey");
        QTest::addColumn<QString>("readKey");
        // The first digit changes from 0 to F, so the wrong key has the same length and is still
        // hexadecimal. The copy is needed because replace() works in place and m_key is const.
        QTest::newRow("raw keys") << m_key << QString(m_key).replace(0, 1, QLatin1Char('F'));
        QTest::newRow("passphrases") << QStringLiteral("alpha") << QStringLiteral("beta");
        // The added x makes 65 characters, one of them not hexadecimal, so this string no longer
        // has the raw form.
        QTest::newRow("raw vs passphrase") << m_key << m_key.toLower() + QLatin1Char('x');
    }
    void wrongKeyFailsOnFirstStatement()
    {
        QFETCH(QString, writeKey);
        QFETCH(QString, readKey);
        // The row's name serves as the file name, which gives every key pair a database of its
        // own.
        const QString path = file(QTest::currentDataTag());
        {
            SqlCipherDatabase db;
            db.open(path, writeKey);
            db.execScript(QStringLiteral("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('secret');"));
        }
        SqlCipherDatabase db;
        try {
            // The connection's first statement (its own set-up) already meets the wrong key.
            db.open(path, readKey);
            // Reached only if open() let the key through; either call may raise the expected
            // error.
            db.scalar(QStringLiteral("SELECT a FROM t"));
            QFAIL("a wrong key was accepted");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("not a database")), qPrintable(e.message()));
        }
        // The refused attempt must leave the file intact, so the right key still reads the stored
        // row.
        SqlCipherDatabase good;
        good.open(path, writeKey);
        QCOMPARE(good.scalar(QStringLiteral("SELECT a FROM t")).toString(), QStringLiteral("secret"));
    }

    void fileHoldsNoPlaintext()
    {
        const QString path = file("plain.db");
        {
            // The connection has to be gone before the raw bytes are read, so that the file holds
            // everything written.
            SqlCipherDatabase db;
            db.open(path, m_key);
            db.execScript(QStringLiteral("CREATE TABLE visible_table_name (a TEXT);"));
            db.exec(QStringLiteral("INSERT INTO visible_table_name VALUES (:a)"),
                    {{QStringLiteral(":a"), QStringLiteral("PLAINTEXT-MARKER-12345")}});
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        // An unencrypted SQLite file begins with this text. The table name is looked for too,
        // because SQLite stores the schema in the same file as the rows.
        QVERIFY(!raw.startsWith("SQLite format 3"));
        QVERIFY(!raw.contains("PLAINTEXT-MARKER-12345"));
        QVERIFY(!raw.contains("visible_table_name"));
    }

    void sharedQueryReusesAndRebinds()
    {
        SqlCipherDatabase db;
        db.open(file("query.db"), m_key);
        db.execScript(QStringLiteral("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);"));
        SqlQuery q(db);
        q.setSql(QStringLiteral("SELECT a FROM t WHERE a >= :m ORDER BY a"));
        q.setParam(QStringLiteral(":m"), 1);
        q.open();
        QList<int> seen;
        // open() already stands on the first row, so the loop reads before it moves on, and an
        // empty result would skip the body.
        for (; !q.eof(); q.nextRow())
            seen << q.value(QStringLiteral("a")).toInt();
        QCOMPARE(seen, QList<int>({1, 2}));
        // The SQL text stays as it was; the new value takes effect with the next open(), whose
        // first row is then 2.
        q.setParam(QStringLiteral(":m"), 2);
        q.open();
        QCOMPARE(q.value(0).toInt(), 2);
        q.close();
        // The same object takes a different statement after close(). execSql() runs it without a
        // result set, and of the rows 1 and 2 only 2 remains.
        q.setSql(QStringLiteral("DELETE FROM t WHERE a = :a"));
        q.setParam(QStringLiteral(":a"), 1);
        q.execSql();
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSqlCipher)
#include "tst_sqlcipher.moc"
