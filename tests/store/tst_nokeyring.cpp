#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "store/AppError.h"
#include "store/KeyCustody.h"

#include <QDir>
#include <QTest>

// Without a credential store the key has nowhere to go: the program says so and stops,
// and never falls back to keeping the key in a file.
class TestNoKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writingTheKeyFailsLoudly()
    {
        TestProfile profile;
        ScriptedDialogs dialogs;
        try {
            initconfig();
            QFAIL("the store opened without a credential store");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QStringLiteral("Nie udalo sie zainicjalizowac klucza szyfrowania baz danych."));
        }
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.first().text, QStringLiteral("Nie udalo sie zapisac klucza w menedzerze poswiadczen Windows."));
        QCOMPARE(dialogs.asked.first().caption, QStringLiteral("Skrytex - blad"));
        QCOMPARE(dialogs.asked.first().type, mtError);
        // Nothing was written anywhere in the profile.
        QDir root(profile.root());
        QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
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
