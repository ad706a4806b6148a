#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away profile for one test: its own data and configuration folders and its own
// credential name, so that no test touches another's (or a user's) files or keyring entry.
class TestProfile
{
public:
    TestProfile();
    ~TestProfile();

    QString root() const { return m_dir.path(); }
    QString dataFolder() const;   // the profile's data folder (may not exist yet)
    QString credential() const;   // the profile's credential target
    // Resets the store globals (paths, password, mailboxes, data module) as at program start.
    static void resetGlobals();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldData;
    QByteArray m_oldConfig;
};
