#include "store/CredentialStore.h"

#include <QEventLoop>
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

} // namespace

Credential readcred(const QString& target)
{
    QKeychain::ReadPasswordJob job(target);
    job.setKey(kUserName);
    runToEnd(job);
    if (job.error() != QKeychain::NoError)
        return {};
    return {true, kUserName, job.textData()};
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
