#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/MessageCache.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

TSkrzynka mailbox(int n)
{
    TSkrzynka m;
    m.name = QStringLiteral("Skrzynka %1").arg(n);
    m.address = QStringLiteral("AE:PL-12345-67890-ABCDE-%1").arg(n);
    m.sysname = QStringLiteral("skrytex");
    m.keyprv =
        QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----\r\nMIIF%1\r\n-----END ENCRYPTED PRIVATE KEY-----\r\n")
            .arg(n);
    m.keypub = QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA%1\n-----END PUBLIC KEY-----\n").arg(n);
    m.csr = QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\r\n%1\r\n-----END CERTIFICATE REQUEST-----")
                .arg(QString(200, QLatin1Char('Q')));
    m.def_toemail = QStringLiteral("a%1@example.org, b@example.org").arg(n);
    m.def_ccemail = QStringLiteral("ł%1@example.org").arg(n);
    return m;
}

void compareMailbox(const TSkrzynka& a, const TSkrzynka& b)
{
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.address, b.address);
    QCOMPARE(a.sysname, b.sysname);
    QCOMPARE(a.keyprv, b.keyprv);
    QCOMPARE(a.keypub, b.keypub);
    QCOMPARE(a.csr, b.csr);
    QCOMPARE(a.def_toemail, b.def_toemail);
    QCOMPARE(a.def_ccemail, b.def_ccemail);
}

QString storedValue(const QString& type, int idx, const QString& key)
{
    SqlCipherDatabase db;
    openConfigDatabase(db);
    return db
        .scalar(QStringLiteral(
                    "SELECT config_value FROM config WHERE config_type = :t AND config_idx = :i AND config_key = :k"),
                {{QStringLiteral(":t"), type}, {QStringLiteral(":i"), idx}, {QStringLiteral(":k"), key}})
        .toString();
}

void runOnConfig(const QString& sql)
{
    SqlCipherDatabase db;
    openConfigDatabase(db);
    db.execScript(sql);
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;

private Q_SLOTS:
    void init()
    {
        m_profile = std::make_unique<TestProfile>();
        initconfig();
    }
    void cleanup() { m_profile.reset(); }

    void mailboxesRoundTrip()
    {
        mboxes = {mailbox(1), mailbox(2)};
        mboxes[0].token = QStringLiteral("tok");
        mboxes[0].token_exp = 123;
        savemboxes();
        mboxes.clear();
        loadconfig();
        QCOMPARE(mboxes.size(), 2);
        compareMailbox(mboxes.at(0), mailbox(1));
        compareMailbox(mboxes.at(1), mailbox(2));
        QCOMPARE(mboxes.at(0).token, QString());
        QCOMPARE(mboxes.at(0).token_exp, 0);
        QVERIFY(!mboxes.at(0).enabled);
        // Key material is kept as one line of Base64, the PEM's CR LF only inside the encoding.
        const QString stored = storedValue(QStringLiteral("mailbox"), 0, QStringLiteral("keyprv"));
        QVERIFY(!stored.contains(QLatin1Char('\n')) && !stored.contains(QLatin1Char('\r')));
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(stored.toLatin1())), mailbox(1).keyprv);
        QCOMPARE(storedValue(QStringLiteral("mailbox"), 1, QStringLiteral("deftoemail")), mailbox(2).def_toemail);
    }

    void removingTheMiddleMailboxRenumbers()
    {
        mboxes = {mailbox(1), mailbox(2), mailbox(3)};
        savemboxes();
        removembox(1);
        savemboxes();
        SqlCipherDatabase db;
        openConfigDatabase(db);
        QCOMPARE(db.scalar(QStringLiteral(
                               "SELECT group_concat(DISTINCT config_idx) FROM config WHERE config_type = 'mailbox'"))
                     .toString(),
                 QStringLiteral("0,1"));
        // Nine keys a mailbox: its identity and its eight settings.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM config WHERE config_type = 'mailbox'")).toInt(), 18);
        const QString thirdUid = mboxes.at(1).uid;
        loadconfig();
        QCOMPARE(mboxes.size(), 2);
        compareMailbox(mboxes.at(1), mailbox(3));
        // The identity is stored: the mailbox is the same one after loading.
        QVERIFY(!thirdUid.isEmpty());
        QCOMPARE(mboxes.at(1).uid, thirdUid);
    }

    // Cached messages are filed by the mailbox's position: they move with their mailbox.
    void removingAMailboxMovesItsNeighboursCopies()
    {
        openstore();
        mboxes = {mailbox(1), mailbox(2), mailbox(3)};
        MessageCache cache(*f1);
        cache.store(1, QStringLiteral("B"), QStringLiteral("[1]"), 1);
        cache.store(2, QStringLiteral("C"), QStringLiteral("[2]"), 1);
        removembox(1);
        QVERIFY(!cache.newestCopy(1, QStringLiteral("B")));
        QCOMPARE(cache.newestCopy(1, QStringLiteral("C")), std::optional<QString>(QStringLiteral("[2]")));
        QVERIFY(!cache.newestCopy(2, QStringLiteral("C")));
    }

    void removemboxOutsideTheListChangesNothing_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        QTest::newRow("length") << 2;
    }
    void removemboxOutsideTheListChangesNothing()
    {
        QFETCH(int, index);
        mboxes = {mailbox(1), mailbox(2)};
        removembox(index);
        QCOMPARE(mboxes.size(), 2);
    }

    void strayCharactersInBase64AreSkipped_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("decoded");
        const QString pem = QStringLiteral("zażółć gęślą jaźń\r\n");
        const QString b64 = QString::fromLatin1(pem.toUtf8().toBase64());
        QTest::newRow("clean") << b64 << pem;
        QTest::newRow("backslash") << b64.left(5) + QLatin1Char('\\') + b64.mid(5) << pem;
        QTest::newRow("line breaks") << b64.left(8) + QStringLiteral("\r\n") + b64.mid(8) + QStringLiteral("\n") << pem;
        QTest::newRow("polish letter") << b64.left(3) + QStringLiteral("ą") + b64.mid(3) << pem;
        QTest::newRow("empty") << QString() << QString();
    }
    void strayCharactersInBase64AreSkipped()
    {
        QFETCH(QString, stored);
        QFETCH(QString, decoded);
        QCOMPARE(decodeStoredText(stored), decoded);
        // ...and the same through the table.
        mboxes = {mailbox(1)};
        savemboxes();
        SqlCipherDatabase db;
        openConfigDatabase(db);
        db.exec(QStringLiteral("UPDATE config SET config_value = :v WHERE config_key = 'csr'"),
                {{QStringLiteral(":v"), stored}});
        loadconfig();
        QCOMPARE(mboxes.at(0).csr, decoded);
    }

    void rowsInAnyOrderAndForeignKeys()
    {
        runOnConfig(QStringLiteral("INSERT INTO config (config_type, config_idx, config_key, config_value) VALUES "
                                   "('MAILBOX', 1, 'name', 'second');"
                                   "INSERT INTO config (config_type, config_idx, config_key, config_value) VALUES "
                                   "('mailbox', 0, 'unknown', 'x');"
                                   "INSERT INTO config (config_type, config_idx, config_key, config_value) VALUES "
                                   "('mailbox', 0, 'name', 'first');"
                                   "INSERT INTO config (config_type, config_idx, config_key, config_value) VALUES "
                                   "('mailbox', 0, 'name', 'first again');"));
        loadconfig();
        QCOMPARE(mboxes.size(), 2);
        QCOMPARE(mboxes.at(0).name, QStringLiteral("first again"));
        QCOMPARE(mboxes.at(1).name, QStringLiteral("second"));
        QCOMPARE(mboxes.at(1).address, QString());
    }

    void withoutMailboxesSmtpIsStillRead()
    {
        // The SMTP window would otherwise show empty templates and save them over the stored ones.
        smtpcfg = Tsmtpcfg();
        loadconfig();
        QVERIFY(mboxes.isEmpty());
        QCOMPARE(smtpcfg.authtype, 6);
        QCOMPARE(smtpcfg.subject, QStringLiteral("Skrytex - <temat>"));
        QCOMPARE(smtpcfg.bodyheader, defaultBodyHeader());
    }

    void smtpRoundTrip()
    {
        mboxes = {mailbox(1)};
        savemboxes();
        loadconfig();
        QCOMPARE(smtpcfg.authtype, 6);
        QCOMPARE(smtpcfg.subject, QStringLiteral("Skrytex - <temat>"));
        QCOMPARE(smtpcfg.bodyheader, defaultBodyHeader());

        smtpcfg.host = QStringLiteral("smtp.example.org");
        smtpcfg.port = 587;
        smtpcfg.authtype = 2;
        smtpcfg.ssltype = 1;
        smtpcfg.username = QStringLiteral("user");
        smtpcfg.pass = QStringLiteral("p'; DROP TABLE config; --");
        smtpcfg.from = QStringLiteral("from@example.org");
        smtpcfg.fromdsc = QStringLiteral("Biuro Łódź");
        smtpcfg.subject = QStringLiteral("Fwd: <temat>");
        smtpcfg.bodyheader = QStringLiteral("Nagłówek\r\nDruga linia\r\n");
        const Tsmtpcfg saved = smtpcfg;
        savesmtpcfg();
        smtpcfg = Tsmtpcfg();
        loadconfig();
        QCOMPARE(smtpcfg.host, saved.host);
        QCOMPARE(smtpcfg.port, saved.port);
        QCOMPARE(smtpcfg.authtype, saved.authtype);
        QCOMPARE(smtpcfg.ssltype, saved.ssltype);
        QCOMPARE(smtpcfg.username, saved.username);
        QCOMPARE(smtpcfg.pass, saved.pass);
        QCOMPARE(smtpcfg.from, saved.from);
        QCOMPARE(smtpcfg.fromdsc, saved.fromdsc);
        QCOMPARE(smtpcfg.subject, saved.subject);
        QCOMPARE(smtpcfg.bodyheader, saved.bodyheader);
        QVERIFY(!storedValue(QStringLiteral("smtpcfg"), 0, QStringLiteral("bodyheader")).contains(QLatin1Char('\n')));
    }

    void savesmtpcfgDoesNotRecreateMissingRows()
    {
        runOnConfig(QStringLiteral("DELETE FROM config WHERE config_key = 'port'"));
        smtpcfg.host = QStringLiteral("h");
        smtpcfg.port = 25;
        savesmtpcfg();
        SqlCipherDatabase db;
        openConfigDatabase(db);
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM config WHERE config_type = 'smtpcfg'")).toInt(), 9);
        QCOMPARE(storedValue(QStringLiteral("smtpcfg"), 0, QStringLiteral("host")), QStringLiteral("h"));
    }

    void badIntegerRaises()
    {
        mboxes = {mailbox(1)};
        savemboxes();
        runOnConfig(QStringLiteral("UPDATE config SET config_value = 'abc' WHERE config_key = 'port'"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, loadconfig());
    }

    void windowStateRoundTrip()
    {
        savewinstate(1200, 700, 2, 300, 260);
        winstate = TWinState();
        loadwinstate();
        QCOMPARE(winstate.wnd_width, 1200);
        QCOMPARE(winstate.wnd_height, 700);
        QCOMPARE(winstate.wnd_state, 2);
        QCOMPARE(winstate.spl1_pos, 300);
        QCOMPARE(winstate.spl2_pos, 260);
        SqlCipherDatabase db;
        openConfigDatabase(db);
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM config WHERE config_type = 'winstate'")).toInt(), 5);
    }

    void missingConfigurationFileIsReported()
    {
        QFile::remove(configpath);
        ScriptedDialogs dialogs;
        mboxes = {mailbox(1)};
        loadconfig();
        QCOMPARE(mboxes.size(), 1);
        savemboxes();
        savesmtpcfg();
        savewinstate(1, 2, 3, 4, 5);
        loadwinstate();
        const QString notice = QStringLiteral("Config not found: ") + configpath;
        QCOMPARE(dialogs.texts(), QStringList({notice, notice, notice, notice}));
        QVERIFY(!QFile::exists(configpath));
    }

    void versionComesFromTheBuild()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(getappversion()).hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
