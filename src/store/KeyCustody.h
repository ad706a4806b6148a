#pragma once

#include "store/AppError.h"

#include <QString>

class SqlCipherDatabase;

// Paths of the two database files and their shared password. Set by initconfig and
// initdbkey, read by everything that opens a database.
extern QString configpath; // <data folder>/config.bin: the configuration database
extern QString dbpath;     // <data folder>/skrytex.db: the main database
extern QString dbkey;      // 64 upper-case hex characters, empty until initdbkey has run

// The folder that holds both files (the profile's folder under the XDG data home here,
// under LOCALAPPDATA on Windows), with a trailing separator.
QString datafolder();

// Start-up bootstrap: fixes the paths, obtains the password, creates the configuration
// database with its default rows or probes the existing one. Raises on failure.
void initconfig();

// Reads the password from the credential store, or, only when the store holds none under our
// name, creates, stores and verifies a new one. False when a new key could not be stored (the
// user has been told; dbkey stays empty). A store that cannot be read at all raises
// KeyringUnavailableError and writes nothing.
bool initdbkey();
// The password; runs initdbkey when there is none yet and raises when that fails.
QString getdbkey();

// The credential store exists but could not be read (locked, prompt dismissed, not running).
class KeyringUnavailableError : public AppError
{
public:
    explicit KeyringUnavailableError(const QString& detail);
};

// Whether an opening failure is one that a configuration reset can mend: the engine says the
// key does not fit or the file is damaged.
bool offersConfigReset(const AppError& error);

// Opens a short-lived connection to the configuration database with the current password.
void openConfigDatabase(SqlCipherDatabase& db);

// n bytes from the system's cryptographic generator as 2n upper-case hex characters.
QString randomhex(int n);

// Deletes both files and forgets the password; then creates a fresh password (false when
// that fails). A file that cannot be deleted raises AppError and leaves the password, so
// nothing becomes unreadable. Every connection to the files must be closed first.
[[nodiscard]] bool resetconfig();
// Offers the reset after an opening failure; true when the user chose it and it was done.
[[nodiscard]] bool askresetconfig();

// The configuration database's schema and default rows, also used by tests.
QString configSchemaSql();
QString configDefaultsSql();
QString defaultBodyHeader();
