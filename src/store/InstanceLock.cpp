#include "store/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

InstanceLock::InstanceLock(const QString& dataFolder) : m_folder(dataFolder) {}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::tryLock()
{
    if (!QDir(m_folder).exists()) {
        if (!QDir().mkpath(m_folder)) {
            m_error = QStringLiteral("Nie mozna utworzyc katalogu konfiguracyjnego: %1").arg(m_folder);
            return false;
        }
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("skrytex.lock")));
    // Held for the whole run, so it never expires by age; one left by a copy that died is
    // taken over, since its process is gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() != QLockFile::LockFailedError)
        m_error = QStringLiteral("Nie mozna utworzyc pliku blokady w katalogu %1").arg(m_folder);
    m_lock.reset();
    return false;
}
