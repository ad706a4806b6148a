#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "store/AppError.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/SqlCipherDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Without a credential store the key can be neither read nor kept: the program says so and
// stops, touches no file, and never falls back to keeping the key in a file.
class TestNoKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartWritesNothing()
    {
        TestProfile profile;
        ScriptedDialogs dialogs;
        QVERIFY_THROWS_EXCEPTION(KeyringUnavailableError, openstore());
        QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
        QCOMPARE(dbkey, QString());
        QDir root(profile.root());
        QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void existingFilesAreLeftAlone()
    {
        TestProfile profile;
        QVERIFY(QDir().mkpath(profile.dataFolder()));
        const QString config = profile.dataFolder() + QStringLiteral("config.bin");
        {
            SqlCipherDatabase db;
            db.open(config, QString(64, QLatin1Char('A')));
            db.execScript(QStringLiteral("CREATE TABLE config (id INTEGER); INSERT INTO config VALUES (1);"));
        }
        QFile file(config);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        ScriptedDialogs dialogs;
        try {
            openstore();
            QFAIL("the store opened without a credential store");
        } catch (const KeyringUnavailableError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("Dane programu nie zostały zmienione.")), qPrintable(e.message()));
        }
        QVERIFY(dialogs.asked.isEmpty()); // no reset is offered for a store that could not be read
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void emptyPasswordIsRefused()
    {
        QTemporaryDir dir;
        SqlCipherDatabase db;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.open(dir.filePath(QStringLiteral("x.db")), QString()));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.db"))));
    }
};

int main(int argc, char** argv)
{
    // A session bus that does not exist: no Secret Service can answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/skrytex-test-bus");
    QCoreApplication app(argc, argv);
    TestNoKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nokeyring.moc"
