#include "store/CredentialStore.h"

#include <QEventLoop>
#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#endif
#include <qt6keychain/keychain.h>

namespace {

// Every credential of ours carries this user name; QtKeychain keys entries by it.
const QString kUserName = QStringLiteral("sqlite");

// QtKeychain jobs finish asynchronously; the callers here need the answer before they go on.
void runToEnd(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The Secret Service answers a search in a locked collection as if nothing were stored there
// (libsecret cannot unlock without a prompt), and QtKeychain reports that as EntryNotFound.
// "Not found" is only believed while the default collection is unlocked.
bool defaultCollectionLocked()
{
#if defined(Q_OS_LINUX)
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false; // no default collection yet: the first write creates it
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
#else
    return false;
#endif
}

} // namespace

Credential readcred(const QString& target)
{
    QKeychain::ReadPasswordJob job(target);
    job.setKey(kUserName);
    runToEnd(job);
    switch (job.error()) {
    case QKeychain::NoError:
        return {true, CredentialStatus::Found, kUserName, job.textData(), QString()};
    case QKeychain::EntryNotFound:
        if (defaultCollectionLocked())
            return {false, CredentialStatus::Unavailable, QString(), QString(),
                    QStringLiteral("the keyring's collection is locked")};
        return {false, CredentialStatus::Missing, QString(), QString(), QString()};
    default:
        return {false, CredentialStatus::Unavailable, QString(), QString(), job.errorString()};
    }
}

bool writecred(const QString& target, const QString& userName, const QString& password)
{
    QKeychain::WritePasswordJob job(target);
    job.setKey(userName);
    job.setTextData(password);
    runToEnd(job);
    return job.error() == QKeychain::NoError;
}

bool deletedbkey(const QString& target)
{
    QKeychain::DeletePasswordJob job(target);
    job.setKey(kUserName);
    runToEnd(job);
    return job.error() == QKeychain::NoError;
}
