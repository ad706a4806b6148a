/*
 * Starts the store against a real keyring daemon, changes what the keyring will answer, and starts
 * the store again. main brings up PrivateKeyring first, which points DBUS_SESSION_BUS_ADDRESS at
 * its own bus, and the store and the helper functions then talk to that bus. lockKeyring and
 * unlockKeyring switch the collection's state between the two starts. The test then compares file
 * bytes, stored key, error text and dialogs asked with what the outcome allows.
 */
#include "ScriptedDialogs.h"
#include "TestProfile.h"
#include "store/AppError.h"
#include "store/CredentialStore.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// What the credential store answers decides whether a key may be created. This test runs on
// a Secret Service of its own (a private bus and keyring daemon), because it locks the
// keyring, which would disturb every other test sharing the suite's keyring.

namespace {

const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
// Used twice: written to the daemon when it starts and sent again by unlockKeyring. The two must
// match, or the unlocking is refused.
const QString kKeyringPassword = QStringLiteral("outcomes-test-unlock");

// The Secret Service's Secret struct (session, parameters, value, content type).
struct Secret
{
    // The order of the fields is the order on the wire, so it must not change.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed before it
// and opened again after.
Q_DECLARE_METATYPE(Secret)

namespace {

// beginStructure and endStructure make the four fields one struct argument. Without them they
// would travel as four separate arguments and the service would not recognise the call.
QDBusArgument& operator<<(QDBusArgument& a, const Secret& s)
{
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}

// The test only sends a Secret, but qDBusRegisterMetaType needs both operators.
const QDBusArgument& operator>>(const QDBusArgument& a, Secret& s)
{
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

// Blocks until the service answers. A failure comes back as a message of another type and not as
// an exception, so callers must look at type().
QDBusMessage callSecrets(const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                      QStringLiteral("/org/freedesktop/secrets"), interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

bool lockKeyring()
{
    const QDBusMessage reply =
        callSecrets(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                    {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kCollection)})});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// gnome-keyring unlocks without a prompt when handed its password over this interface.
bool unlockKeyring()
{
    // The method takes an algorithm name and a variant, hence the QDBusVariant wrapper around the
    // empty input. "plain" means the secret travels unencrypted, so its parameters can stay empty.
    const QDBusMessage opened =
        callSecrets(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                    {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return false;
    Secret secret;
    // The reply holds the algorithm's output first and the session path second, which is why two
    // arguments are required above.
    secret.session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1));
    secret.value = kKeyringPassword.toUtf8();
    secret.contentType = QStringLiteral("text/plain");
    const QDBusMessage reply = callSecrets(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                           QStringLiteral("UnlockWithMasterPassword"),
                                           {QVariant::fromValue(QDBusObjectPath(kCollection)),
                                            QVariant::fromValue(secret)});
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning("unlock: %s", qPrintable(reply.errorMessage()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// An unreadable file gives the same empty result as an empty one, so callers must rule out empty
// contents before comparing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestKeyringOutcomes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Secret must be registered before unlockKeyring puts one into a message.
    void initTestCase()
    {
        qDBusRegisterMetaType<Secret>();
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    // Files made under a key that the store held; then the store answers as the row says.
    // Only a missing entry may lead to a new key; nothing else may write anything.
    void startAfterKeyringOutcome_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("entry missing") << QStringLiteral("missing");
        QTest::newRow("collection locked") << QStringLiteral("locked");
    }
    // Both rows share the first start and the comparison of file bytes, and then part: a missing
    // entry ends in a new key and a question, a locked keyring in an error and no question.
    void startAfterKeyringOutcome()
    {
        QFETCH(QString, outcome);
        TestProfile profile;
        openstore();
        // Key and paths are copied before resetGlobals wipes them.
        const QString storedKey = dbkey;
        const QString config = configpath;
        const QString main = dbpath;
        TestProfile::resetGlobals();
        const QByteArray configBefore = fileBytes(config);
        const QByteArray mainBefore = fileBytes(main);
        // Guards the comparisons below: two failed reads would also be equal.
        QVERIFY(!configBefore.isEmpty() && !mainBefore.isEmpty());

        if (outcome == QLatin1String("missing"))
            QVERIFY(deletedbkey(profile.credential()));
        else
            QVERIFY(lockKeyring());

        ScriptedDialogs dialogs;
        dialogs.answer(mrNo); // the reset question, where it comes
        QString error;
        try {
            openstore();
        } catch (const AppError& e) {
            error = e.message();
        }
        // The entry is read here only for the missing case; the locked one is checked further
        // down, once the keyring is open again.
        const Credential after = outcome == QLatin1String("locked") ? Credential() : readcred(profile.credential());
        // Done before the checks, because a failing check leaves the function at once and would
        // leave the keyring locked.
        if (outcome == QLatin1String("locked"))
            QVERIFY(unlockKeyring());

        QVERIFY2(!error.isEmpty(), "the files opened under a key that cannot be theirs");
        QCOMPARE(fileBytes(config), configBefore);
        QCOMPARE(fileBytes(main), mainBefore);
        if (outcome == QLatin1String("missing")) {
            // A new key was made for a first start, which cannot open the old files: the
            // reset is offered and refused.
            QVERIFY(after.ok);
            QVERIFY(after.password != storedKey);
            QCOMPARE(dialogs.asked.size(), 1);
            QCOMPARE(dialogs.asked.first().caption, QStringLiteral("Skrytex - blad deszyfrowania"));
        } else {
            QVERIFY2(error.contains(QStringLiteral("(keyring) jest zablokowany lub niedostępny")), qPrintable(error));
            QVERIFY(error.contains(QStringLiteral("Dane programu nie zostały zmienione.")));
            QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
            // No key may remain in memory when none could be read.
            QCOMPARE(dbkey, QString());
            // The old entry is still in place, so the locked start has not overwritten it.
            QCOMPARE(readcred(profile.credential()).password, storedKey);
            // Unlocked, the same start simply works.
            TestProfile::resetGlobals();
            openstore();
            QCOMPARE(dbkey, storedKey);
        }
    }
};

// A private session bus with its own keyring daemon, for this process only.
class PrivateKeyring
{
public:
    bool start()
    {
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        // --nofork keeps the bus a direct child that the destructor can stop, and
        // --print-address=1 writes its address to standard output, where the code below reads it.
        m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1"),
                            QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
        m_bus.start();
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(10000))
            return false;
        const QByteArray address = m_bus.readLine().trimmed();
        // Must be set before the first use of sessionBus(), because Qt connects once and keeps
        // that connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QProcess keyring;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        // Home, data and runtime folders lie in the temporary folder, so the user's own keyring
        // files are not involved.
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        // The daemon reads the password from standard input up to its end, so the channel has to
        // be closed or it would go on waiting.
        keyring.write(kKeyringPassword.toUtf8());
        keyring.closeWriteChannel();
        // The started process exits once the service runs in the background, so an exit with code
        // 0 is the sign of success.
        return keyring.waitForFinished(20000) && keyring.exitCode() == 0;
    }
    ~PrivateKeyring()
    {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

private:
    // Declared before m_bus and so destroyed after it: the folder with the socket outlives the bus
    // process.
    QTemporaryDir m_dir;
    QProcess m_bus;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Lives until main returns, so the bus is there for the whole run. It has to be started before
    // the test object makes its first call.
    PrivateKeyring keyring;
    if (!keyring.start()) {
        qCritical("could not start a private bus with gnome-keyring");
        return 1;
    }
    TestKeyringOutcomes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyringoutcomes.moc"
