#pragma once

#include <QString>

// The platform's credential store (Secret Service here, Credential Manager on Windows),
// through QtKeychain. There is no plaintext fallback: without a store every call fails.

// How a read ended. Only Missing means that no key was ever stored: a locked collection, a
// dismissed unlock prompt or a store that is not running yet must never be taken for it,
// or a new key would be written over the one that opens the user's files.
enum class CredentialStatus
{
    Found,
    Missing,
    Unavailable,
};

struct Credential
{
    bool ok = false; // Found
    CredentialStatus status = CredentialStatus::Unavailable;
    QString userName;
    QString password;
    QString error; // the store's own text when it could not be read
};

// Reads the generic credential stored under the target name.
Credential readcred(const QString& target);
// Writes (or replaces) the credential; true on success.
[[nodiscard]] bool writecred(const QString& target, const QString& userName, const QString& password);
// Deletes the credential; true on success.
[[nodiscard]] bool deletedbkey(const QString& target);
