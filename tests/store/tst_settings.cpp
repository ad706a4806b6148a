/*
 * Checks how settings come together from built-in defaults, an ini file and the command line, a
 * later source overriding an earlier one. Most cases hand Settings::fromArguments a complete
 * argument list, program name first, and compare the fields or derived strings of the result.
 * Before each test XDG_CONFIG_HOME is pointed into a temporary directory, so a profile's file is
 * looked up among files the test wrote. That directory lasts as long as the test object, so a file
 * written by one test is still there for the next.
 */
#include "store/AppError.h"
#include "store/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The QFile destructor flushes and closes the file on return, so the content is on disk before
    // the caller uses the path. Parent folders are not created: a name with folders in it needs
    // them made first.
    QString writeIni(const char* name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

private Q_SLOTS:
    void init() { qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8()); }

    void defaultsNameTheProductionService()
    {
        const Settings s;
        QCOMPARE(s.uaapiBaseUrl(), QStringLiteral("https://uaapi-ow.poczta-polska.pl/api/v3/"));
        QCOMPARE(s.realmUrl(), QStringLiteral("https://ow.edoreczenia.gov.pl/auth/realms/EDOR"));
        QCOMPARE(s.tokenUrl(), QStringLiteral("https://ow.edoreczenia.gov.pl/auth/realms/EDOR/protocol/openid-connect/token"));
        QCOMPARE(s.dataFolderName(), QStringLiteral("Skrytex"));
        QCOMPARE(s.credentialTarget(), QStringLiteral("Skrytex/DbKey"));
        QVERIFY(s.docsUrl().endsWith(QStringLiteral("/skrytex/dokumentacja")));
        QVERIFY(s.publisherHost.endsWith(QStringLiteral("example.org")));
    }

    void fileThenCommandLine()
    {
        // uaapi_host is set both here and through --set, and the command line wins; idp_host and
        // time_port occur only in the file and must survive. Keys above the first section and
        // under [skrytex] both count.
        const QString ini = writeIni("a.ini", "uaapi_host=file.example\nidp_host=idp.file.example\n[skrytex]\ntime_port=1123\n");
        const Settings s = Settings::fromArguments({QStringLiteral("skrytex"), QStringLiteral("--settings"), ini,
                                                    QStringLiteral("--set"), QStringLiteral("uaapi_host=cli.example"),
                                                    QStringLiteral("--time-host=127.0.0.1")});
        QCOMPARE(s.uaapiHost, QStringLiteral("cli.example"));
        QCOMPARE(s.idpHost, QStringLiteral("idp.file.example"));
        QCOMPARE(s.timePort, 1123);
        QCOMPARE(s.timeHost, QStringLiteral("127.0.0.1"));
    }

    void profileSeparatesFolderAndCredential()
    {
        const Settings s = Settings::fromArguments({QStringLiteral("skrytex"), QStringLiteral("--profile"), QStringLiteral("sandbox")});
        // The profile is joined on with a hyphen, so "sandbox" gets a folder and a stored key
        // apart from those of plain "Skrytex".
        QCOMPARE(s.dataFolderName(), QStringLiteral("Skrytex-sandbox"));
        QCOMPARE(s.credentialTarget(), QStringLiteral("Skrytex-sandbox/DbKey"));
    }

    void profileFileIsReadByDefault()
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("config/Skrytex-demo")));
        writeIni("config/Skrytex-demo/settings.ini", "uaapi_host=demo.example\n");
        const Settings s = Settings::fromArguments({QStringLiteral("skrytex"), QStringLiteral("--profile=demo")});
        QCOMPARE(s.uaapiHost, QStringLiteral("demo.example"));
        // Without a profile the demo file must not be picked up, although it still exists in the
        // same configuration folder.
        const Settings plain = Settings::fromArguments({QStringLiteral("skrytex")});
        QCOMPARE(plain.uaapiHost, Settings().uaapiHost);
    }

    void badInputIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown key") << QStringList{QStringLiteral("--set"), QStringLiteral("nope=1")};
        QTest::newRow("not a number") << QStringList{QStringLiteral("--time-port"), QStringLiteral("abc")};
        // The profile name becomes part of a folder name, so a path separator in it must be
        // refused.
        QTest::newRow("profile with slash") << QStringList{QStringLiteral("--profile"), QStringLiteral("../x")};
        QTest::newRow("set without value") << QStringList{QStringLiteral("--set"), QStringLiteral("uaapi_host")};
        QTest::newRow("missing value") << QStringList{QStringLiteral("--uaapi-host")};
        QTest::newRow("missing file") << QStringList{QStringLiteral("--settings"), QStringLiteral("/nonexistent.ini")};
    }
    void badInputIsRefused()
    {
        QFETCH(QStringList, arguments);
        // The rows hold only the options; fromArguments expects the program name in front.
        arguments.prepend(QStringLiteral("skrytex"));
        QVERIFY_THROWS_EXCEPTION(AppError, Settings::fromArguments(arguments));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
