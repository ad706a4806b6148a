#pragma once

#include <QString>

// The platform's credential store (Secret Service here, Credential Manager on Windows),
// through QtKeychain. There is no plaintext fallback: without a store every call fails.

struct Credential
{
    bool ok = false;
    QString userName;
    QString password;
};

// Reads the generic credential stored under the target name.
Credential readcred(const QString& target);
// Writes (or replaces) the credential; true on success.
bool writecred(const QString& target, const QString& userName, const QString& password);
// Deletes the credential; true on success.
bool deletedbkey(const QString& target);
