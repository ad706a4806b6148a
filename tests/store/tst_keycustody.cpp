/*
 * Drives the store through start, stop, key loss, damage and reset, then compares what is left on
 * disk, in the credential store and in the databases. startStore plays one program start and
 * endProcess drops the in-memory state, so a second startStore shows what survives a restart. The
 * tests share globals such as dbkey, configpath, dbpath and f1, so a value needed after endProcess
 * is copied beforehand or rebuilt from the profile. File hashes taken around a failing step show
 * that the failure changed no bytes.
 */
#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "TestStore.h"
#include "store/AppError.h"
#include "store/CredentialStore.h"
#include "store/DataModule.h"
#include "store/InstanceLock.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// One start of the store as the program does it: bootstrap, then the main database.
void startStore()
{
    // Must come first: it settles the paths and the key. If the configuration cannot be opened it
    // throws, and the main database is not reached.
    initconfig();
    if (!f1)
        f1 = std::make_unique<Tf1>();
    // An f1 that already exists is connected again rather than replaced, so call endProcess first
    // where a test means a new process.
    f1->connectmaindb();
}

// Forgets everything in memory, as a new process would.
void endProcess()
{
    TestProfile::resetGlobals();
}

// Reads the configuration back over a connection of its own. openConfigDatabase is given neither
// path nor key, so initconfig must have run before. Rows come in id order, which makes comparisons
// sensitive to the order of insertion as well as to the values.
QStringList configRows()
{
    SqlCipherDatabase db;
    openConfigDatabase(db);
    SqlStatement s(db,
                   QStringLiteral("SELECT config_type, config_idx, config_key, config_value FROM config ORDER BY id"));
    QStringList rows;
    // Key and value go in through one two-argument arg() call, so a value that contains something
    // like %4 is not taken for a placeholder. A row reads, for example, smtpcfg|0|port|0.
    while (s.next())
        rows << QStringLiteral("%1|%2|%3|%4").arg(s.text(0)).arg(s.integer(1)).arg(s.text(2), s.text(3));
    return rows;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. A test that touches the store builds its TestProfile before the first store call.
class TestKeyCustody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartCreatesEverything()
    {
        TestProfile profile;
        // Neither credential nor folder may exist yet; otherwise the checks below could pass on
        // leftovers instead of on what startStore made.
        QVERIFY(!readcred(profile.credential()).ok);
        QVERIFY(!QDir(profile.dataFolder()).exists());

        startStore();

        const Credential cred = readcred(profile.credential());
        QVERIFY(cred.ok);
        QCOMPARE(cred.userName, QStringLiteral("sqlite"));
        QCOMPARE(cred.password, dbkey);
        // 64 upper-case hex digits are 32 bytes of key, two digits to a byte.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(dbkey).hasMatch());
        QCOMPARE(configpath, profile.dataFolder() + QStringLiteral("config.bin"));
        QCOMPARE(dbpath, profile.dataFolder() + QStringLiteral("skrytex.db"));
        QVERIFY(QFile::exists(configpath));
        QVERIFY(QFile::exists(dbpath));
        // Masks out the read bits for group and others and expects nothing to remain. The owner's
        // bits are not part of the comparison.
        QCOMPARE(QFile::permissions(profile.dataFolder()) & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        const QStringList rows = configRows();
        const QString body = QString::fromLatin1(defaultBodyHeader().toUtf8().toBase64());
        // The whole default configuration in its stored order: ten smtpcfg rows and five winstate
        // rows. The resets and recreations tested further down count on the same 15, so a new
        // default row means changing those numbers too.
        QCOMPARE(rows, QStringList({
                           QStringLiteral("smtpcfg|0|host|"),
                           QStringLiteral("smtpcfg|0|port|0"),
                           QStringLiteral("smtpcfg|0|authtype|6"),
                           QStringLiteral("smtpcfg|0|ssltype|0"),
                           QStringLiteral("smtpcfg|0|username|"),
                           QStringLiteral("smtpcfg|0|pass|"),
                           QStringLiteral("smtpcfg|0|from|"),
                           QStringLiteral("smtpcfg|0|fromdsc|"),
                           QStringLiteral("smtpcfg|0|subject|Skrytex - <temat>"),
                           QStringLiteral("smtpcfg|0|bodyheader|") + body,
                           QStringLiteral("winstate|0|wnd_width|0"),
                           QStringLiteral("winstate|0|wnd_height|0"),
                           QStringLiteral("winstate|0|wnd_state|0"),
                           QStringLiteral("winstate|0|spl1_pos|0"),
                           QStringLiteral("winstate|0|spl2_pos|0"),
                       }));
        // The row comparison above has shown that the stored value equals body, so this also
        // proves that the value in the database is a single line.
        QVERIFY(!body.contains(QLatin1Char('\n')));

        // The inner SELECT sorts the names before group_concat joins them, which gives one string
        // to compare. Names starting with sqlite_ are reserved for SQLite's internal tables and
        // are left out.
        const QVariant tables = f1->FDConnection1.scalar(
            QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                           "AND name NOT LIKE 'sqlite_%' ORDER BY name)"));
        // msg_text is the text index; the engine keeps its entries in the msg_text_* tables.
        QCOMPARE(tables.toString(),
                 QStringLiteral("contacts,evidence_cache,forward_log,letter_drafts,msg_cache,msg_text,"
                                "msg_text_content,msg_text_docsize,msg_text_segdir,msg_text_segments,msg_text_stat,"
                                "recent_recipients,sent_status,sgrid_tmp"));
        for (const char* table : {"contacts", "evidence_cache", "forward_log", "letter_drafts", "msg_cache",
                                  "msg_text", "recent_recipients", "sent_status", "sgrid_tmp"})
            QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInt(),
                     0);
    }

    // A restart has to find the same key, leave the configuration file identical byte for byte,
    // and still read a contact saved before. The contact shows that the main database was reopened
    // and not created anew.
    void secondStartChangesNothing()
    {
        TestProfile profile;
        startStore();
        f1->FDConnection1.exec(
            QStringLiteral("INSERT INTO contacts (name, email) VALUES (:n, :e)"),
            {{QStringLiteral(":n"), QStringLiteral("Jan")}, {QStringLiteral(":e"), QStringLiteral("jan@example.org")}});
        // Copied now because endProcess resets the global.
        const QString key = dbkey;
        const QStringList rows = configRows();
        endProcess();
        // configpath went with the other globals, so the path is spelled out from the profile.
        const QByteArray configBefore = fileHash(profile.dataFolder() + QStringLiteral("config.bin"));

        startStore();
        QCOMPARE(dbkey, key);
        QCOMPARE(configRows(), rows);
        // Hashed after configRows has opened the file, so reading must leave the bytes alone too.
        QCOMPARE(fileHash(configpath), configBefore);
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT email FROM contacts")).toString(),
                 QStringLiteral("jan@example.org"));
    }

    // An entry that exists but holds no password must not be used as a key. initdbkey makes a new
    // one and stores it, so the global and the credential store agree afterwards.
    void emptyCredentialCountsAsMissing()
    {
        TestProfile profile;
        QVERIFY(writecred(profile.credential(), QStringLiteral("sqlite"), QString()));
        QVERIFY(initdbkey());
        QCOMPARE(dbkey.size(), 64);
        QCOMPARE(readcred(profile.credential()).password, dbkey);
    }

    void passwordsAreFreshHex()
    {
        QSet<QString> seen;
        // randomhex takes a count of bytes, so 32 gives 64 digits. A repeated key would leave the
        // set smaller than 20; among 256-bit random values a chance repeat is out of the question.
        for (int i = 0; i < 20; ++i) {
            const QString k = randomhex(32);
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(k).hasMatch());
            seen.insert(k);
        }
        QCOMPARE(seen.size(), 20);
        QCOMPARE(randomhex(0), QString());
    }

    void lostCredentialMakesTheProbeFail()
    {
        TestProfile profile;
        startStore();
        // Both hashes are taken while configpath and dbpath are still filled in.
        const QByteArray configBefore = fileHash(configpath);
        const QByteArray mainBefore = fileHash(dbpath);
        endProcess();
        QVERIFY(deletedbkey(profile.credential()));

        // A new password is stored, which cannot open the old files: the engine's error comes out.
        try {
            initconfig();
            QFAIL("the old configuration opened under a new key");
        } catch (const DatabaseError& e) {
            // "not a database" is SQLite's wording for a file it cannot read as one, and SQLCipher
            // reports a wrong key the same way.
            QVERIFY2(e.message().contains(QStringLiteral("not a database")), qPrintable(e.message()));
        }
        // The new password stays stored even though the start failed. The next start therefore
        // finds a credential, but one that does not fit the files, and that is the state the reset
        // tests begin from.
        QVERIFY(readcred(profile.credential()).ok);
        QCOMPARE(fileHash(configpath), configBefore);
        QCOMPARE(fileHash(dbpath), mainBefore);
    }

    void resetAnsweredNoTouchesNothing()
    {
        TestProfile profile;
        startStore();
        endProcess();
        (void)deletedbkey(profile.credential());
        // The failed start is part of the setup: it fills in the paths again and stores the
        // unsuitable key before the question is asked.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, initconfig());
        const QByteArray configBefore = fileHash(configpath);

        ScriptedDialogs dialogs;
        // The answer has to be queued before askresetconfig asks.
        dialogs.answer(mrNo);
        QVERIFY(!askresetconfig());
        QCOMPARE(dialogs.asked.size(), 1);
        const DialogRequest& q = dialogs.asked.first();
        QCOMPARE(q.style, DialogRequest::Plain);
        QCOMPARE(q.caption, QStringLiteral("Skrytex - blad deszyfrowania"));
        QVERIFY(q.text.startsWith(QStringLiteral("Nie mozna odszyfrować plików konfiguracyjnych.\r\n")));
        QVERIFY(
            q.text.endsWith(QStringLiteral("Zresetować konfigurację? Uwaga: cala konfiguracja zostanie utracona.")));
        QCOMPARE(q.type, mtWarning);
        QCOMPARE(q.buttons, TMsgDlgButtons({mbYes, mbNo}));
        // The preselected button is the one that loses no data.
        QCOMPARE(q.defaultButton, mbNo);
        QCOMPARE(fileHash(configpath), configBefore);
        QVERIFY(QFile::exists(dbpath));
    }

    void resetAnsweredYesStartsClean()
    {
        TestProfile profile;
        startStore();
        f1->FDConnection1.exec(QStringLiteral("INSERT INTO contacts (name, email) VALUES ('a', 'b')"));
        endProcess();
        (void)deletedbkey(profile.credential());
        // Same starting point as in the refusal test, with one contact in the main database that
        // must be gone at the end.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, initconfig());

        ScriptedDialogs dialogs;
        dialogs.answer(mrYes);
        QVERIFY(askresetconfig());
        QVERIFY(!QFile::exists(configpath));
        QVERIFY(!QFile::exists(dbpath));
        // The reset itself stores the replacement key. The start that follows must take this key
        // over and not make another.
        const QString fresh = dbkey;
        QCOMPARE(readcred(profile.credential()).password, fresh);

        startStore();
        QCOMPARE(dbkey, fresh);
        QCOMPARE(configRows().size(), 15);
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT COUNT(*) FROM contacts")).toInt(), 0);
    }

    // A file the reset cannot delete stops it before the key is forgotten: the files that are
    // left stay readable with the key they were written with.
    void resetThatCannotDeleteKeepsTheKey()
    {
        TestProfile profile;
        startStore();
        endProcess();
        initconfig(); // the paths and the key, with no connection open
        const QString key = readcred(profile.credential()).password;
        QVERIFY(!key.isEmpty());
        QVERIFY(QFile::exists(configpath));
        // Passes if the file was removed or was not there; either way the path is free for the
        // folder made next.
        QVERIFY(QFile::remove(dbpath) || !QFile::exists(dbpath));
        QVERIFY(QDir().mkpath(dbpath + QStringLiteral("/nieusuwalny"))); // a folder in the file's place
        // The folder has a subfolder in it, so neither deleting a file nor removing an empty
        // folder gets rid of it, and resetconfig has to give up.
        QVERIFY_THROWS_EXCEPTION(AppError, (void)resetconfig());
        QCOMPARE(readcred(profile.credential()).password, key);
        QVERIFY(QDir(dbpath).removeRecursively());
    }

    // Two files times two kinds of damage: bytes that are no database at all, and a proper
    // database written under another key.
    void damagedOrForeignFilesRaiseTheEngineError_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("damage");
        QTest::newRow("config garbage") << QStringLiteral("config") << QStringLiteral("garbage");
        QTest::newRow("config other key") << QStringLiteral("config") << QStringLiteral("otherkey");
        QTest::newRow("main garbage") << QStringLiteral("main") << QStringLiteral("garbage");
        QTest::newRow("main other key") << QStringLiteral("main") << QStringLiteral("otherkey");
    }
    void damagedOrForeignFilesRaiseTheEngineError()
    {
        QFETCH(QString, which);
        QFETCH(QString, damage);
        TestProfile profile;
        startStore();
        // Picked before endProcess clears both paths.
        const QString target = which == QLatin1String("config") ? configpath : dbpath;
        endProcess();
        QFile::remove(target);
        if (damage == QLatin1String("garbage")) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        } else {
            // Creating tables matters: SQLite writes nothing to a new file until there is content,
            // and an empty file would not test a foreign key.
            SqlCipherDatabase other;
            other.open(target, randomhex(32));
            other.execScript(QStringLiteral("CREATE TABLE config (a); CREATE TABLE contacts (b);"));
        }
        const QByteArray before = fileHash(target);
        // With a damaged config the error comes from initconfig. With a damaged main file
        // initconfig succeeds and connectmaindb throws.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, startStore());
        QCOMPARE(fileHash(target), before);
    }

    void missingMainDatabaseIsRecreated()
    {
        TestProfile profile;
        startStore();
        const QStringList rows = configRows();
        endProcess();
        QFile::remove(profile.dataFolder() + QStringLiteral("skrytex.db"));
        startStore();
        QCOMPARE(configRows(), rows);
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT COUNT(*) FROM msg_cache")).toInt(), 0);
    }

    // The credential is still there, so config.bin is rebuilt with its 15 defaults under the old
    // key. Reading M1 back proves that the main database kept both its key and its rows.
    void missingConfigurationIsRecreatedAndMainKept()
    {
        TestProfile profile;
        startStore();
        f1->FDConnection1.exec(QStringLiteral("INSERT INTO forward_log (msg_id) VALUES ('M1')"));
        endProcess();
        QFile::remove(profile.dataFolder() + QStringLiteral("config.bin"));
        startStore();
        QCOMPARE(configRows().size(), 15);
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("SELECT msg_id FROM forward_log")).toString(),
                 QStringLiteral("M1"));
    }

    void folderThatCannotBeCreatedRaises()
    {
        TestProfile profile;
        // A file where the data folder's parent should be.
        const QString base = profile.root() + QStringLiteral("/blocked");
        QFile f(base);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // On Linux Qt derives the user's data location from XDG_DATA_HOME. A path below a regular
        // file cannot be created, so making the folder fails.
        qputenv("XDG_DATA_HOME", base.toUtf8());
        try {
            initconfig();
            QFAIL("no error");
        } catch (const AppError& e) {
            // datafolder() is evaluated while the variable still points at the blocked path, so it
            // names the folder that failed.
            QCOMPARE(e.message(), QStringLiteral("Nie mozna utworzyc katalogu konfiguracyjnego: %1").arg(datafolder()));
        }
    }

    void cachePurgeKeepsExactlyNinetyDays()
    {
        TestProfile profile;
        startStore();
        const qint64 now = 1'700'000'000;
        // 90 days are 90 * 86400 = 7776000 seconds. An entry of exactly that age stays, one a
        // second older goes, and one of ten seconds stays. The age doubles as msg_id, so the
        // result names the survivors.
        for (qint64 age : {7776000, 7776001, 10})
            f1->FDConnection1.exec(
                QStringLiteral("INSERT INTO msg_cache (dt_epoch, mbox_idx, msg_id) VALUES (:t, 0, :id)"),
                {{QStringLiteral(":t"), now - age}, {QStringLiteral(":id"), QString::number(age)}});
        f1->purgeMessageCache(now);
        const QVariant left = f1->FDConnection1.scalar(
            QStringLiteral("SELECT group_concat(msg_id, ',') FROM (SELECT msg_id FROM msg_cache ORDER BY msg_id)"));
        QCOMPARE(left.toString(), QStringLiteral("10,7776000"));
    }

    // Two copies on one profile would overwrite each other's mailboxes: the second is refused
    // until the first has gone.
    void oneCopyPerProfile()
    {
        TestProfile profile;
        // Held by pointer so that the test can end the first copy's life in the middle.
        auto first = std::make_unique<InstanceLock>(profile.dataFolder());
        QVERIFY(first->tryLock());
        // No store was started here, so tryLock itself has made the folder, closed to group and
        // others.
        QCOMPARE(QFile::permissions(profile.dataFolder()) & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        InstanceLock second(profile.dataFolder());
        QVERIFY(!second.tryLock());
        // A lock held by another copy is a refusal, not a failure, so the error text stays empty.
        QCOMPARE(second.error(), QString());
        first.reset();
        QVERIFY(second.tryLock());
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestKeyCustody)
#include "tst_keycustody.moc"
