#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The program's entry answers this command before any window system starts; the file format
// and the store's list of mailboxes stay with MailboxBackup and the store.
namespace ImportCommandLine {

// The administrators' import of a mailbox file, without windows:
//   skrytex --import-mailbox FILE --password-file PATH [--replace] [settings options]
// The password is the first line of PATH.
struct ImportCommand
{
    QString file;
    QString passwordFile;
    bool replace = false;
    QStringList otherArguments; // the program name and every option not named above
};

// Exit codes of the import command.
enum ImportExit : int
{
    ImportDone = 0,
    ImportFailed = 1,       // unreadable or foreign file, wrong password, store or lock failure
    ImportBadArguments = 2, // an option without its value, no password file given
    ImportAddressExists = 3 // a mailbox with the address exists and --replace was not given
};

// Whether the raw command line asks for the import (so no window system is needed); a
// request for help wins.
bool importRequested(int argc, const char* const* argv);

// Takes the import's options out of the arguments (the first being the program). Nothing
// when --import-mailbox is absent; raises AppError for an option without its value.
std::optional<ImportCommand> parseImportCommand(const QStringList& arguments);

// Runs the import on the profile the other arguments choose: takes the profile's
// single-instance lock (a running program would overwrite the list with its own), opens the
// store, adds or replaces the mailbox and saves. Every message, success included, goes to
// stderr; nothing asks a question. Returns an ImportExit code.
int runImportCommand(const QStringList& arguments);

} // namespace ImportCommandLine
