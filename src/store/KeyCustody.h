#pragma once

#include <QString>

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

// Reads the password from the credential store or creates, stores and verifies a new one.
bool initdbkey();
QString getdbkey();

// n bytes from the system's cryptographic generator as 2n upper-case hex characters.
QString randomhex(int n);

// Forgets the password and deletes both files; then creates a fresh password.
bool resetconfig();
// Offers the reset after an opening failure; true when the user chose it.
bool askresetconfig();

// The configuration database's schema and default rows, also used by tests.
QString configSchemaSql();
QString configDefaultsSql();
QString defaultBodyHeader();
