/*
 * Points the XDG folders, the settings and the store globals at fresh values and puts the folders
 * back at the end. All of these are shared by the whole process, so two profiles must not overlap.
 */
#include "TestProfile.h"

#include "store/Config.h"
#include "store/CredentialStore.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/Routines.h"
#include "store/Settings.h"

#include <QtGlobal>

TestProfile::TestProfile() : m_oldData(qgetenv("XDG_DATA_HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    settings() = Settings();
    settings().profile = QStringLiteral("test-") + randomletters(10);
    resetGlobals();
}

TestProfile::~TestProfile()
{
    resetGlobals();
    (void)deletedbkey(settings().credentialTarget());
    // The credential's name comes from the settings, so its key has to be deleted before they are
    // replaced.
    settings() = Settings();
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

QString TestProfile::dataFolder() const
{
    return datafolder();
}

QString TestProfile::credential() const
{
    return settings().credentialTarget();
}

void TestProfile::resetGlobals()
{
    f1.reset();
    configpath.clear();
    dbpath.clear();
    dbkey.clear();
    clearConfigGlobals();
    winstate = TWinState();
}
