#pragma once

#include <QString>
#include <memory>

class QLockFile;

// One running copy per profile. Two copies would each rewrite the mailbox rows from their
// own memory and lose the other's changes, so the second one is turned away. The lock is a
// file in the profile's data folder, released when the object goes (or the process dies).
class InstanceLock
{
public:
    explicit InstanceLock(const QString& dataFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the profile; false when another copy does (or the
    // folder cannot be written, which error() then says).
    bool tryLock();
    QString error() const { return m_error; }

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QString m_error;
};
