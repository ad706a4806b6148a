/*
 * Turns a command line into one mailbox import without any window: a cheap scan of the raw
 * arguments decides whether the import was asked for, then the full parse splits its own options
 * from the settings options. The run goes in a fixed order: settings, mailbox file and password,
 * instance lock, store, duplicate check, save. A failure at any step prints one message and
 * becomes an exit code instead of leaving as an AppError.
 */
#include "app/ImportCommand.h"

#include "mailboxes/MailboxBackup.h"
#include "store/AppError.h"
#include "store/DataModule.h"
#include "store/InstanceLock.h"
#include "store/KeyCustody.h"
#include "store/Routines.h"
#include "store/Settings.h"

#include <QFile>

#include <cstdio>
#include <openssl/crypto.h>

namespace ImportCommandLine {

namespace {

void printError(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

// The first line of the file, without its line break.
QString readPasswordFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Nie można odczytać pliku z hasłem %1: %2").arg(path, file.errorString()));
    QByteArray raw = file.read(4096);
    // For a file holding "abc\r\nxyz" the line feed is at index 4, the cut leaves "abc\r", and the
    // chop below gives "abc". A file without a line feed is used whole.
    const qsizetype end = raw.indexOf('\n');
    if (end >= 0)
        raw.truncate(end);
    if (raw.endsWith('\r'))
        raw.chop(1);
    const QString password = QString::fromUtf8(raw);
    // The raw bytes are wiped as soon as the text is converted, ahead of the empty check, so the
    // throw below does not skip it.
    OPENSSL_cleanse(raw.data(), size_t(raw.size()));
    if (password.isEmpty())
        throw AppError(QStringLiteral("Plik z hasłem %1 jest pusty.").arg(path));
    return password;
}

} // namespace

bool importRequested(int argc, const char* const* argv)
{
    bool requested = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // Returns at once, so help wins even when it follows --import-mailbox.
        if (arg == "--help" || arg == "-h")
            return false;
        if (arg == "--import-mailbox" || arg.startsWith("--import-mailbox="))
            requested = true;
    }
    return requested;
}

std::optional<ImportCommand> parseImportCommand(const QStringList& arguments)
{
    ImportCommand command;
    bool requested = false;
    // Index 0 is the program name; the i > 0 tests keep it from being read as an option, and it
    // goes to otherArguments.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        QString* target = nullptr;
        QString name = arg;
        if (i > 0 && arg == QLatin1String("--replace")) {
            command.replace = true;
            continue;
        }
        // Only the first equals sign splits: "--password-file=a=b" gives the name
        // "--password-file" and the value "a=b".
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq > 0)
            name = arg.left(eq);
        if (i > 0 && name == QLatin1String("--import-mailbox")) {
            target = &command.file;
            requested = true;
        } else if (i > 0 && name == QLatin1String("--password-file")) {
            target = &command.passwordFile;
        }
        if (!target) {
            command.otherArguments << arg;
            continue;
        }
        QString value;
        if (eq > 0)
            value = arg.mid(eq + 1);
        else if (i + 1 < arguments.size())
            value = arguments.at(++i);
        // Catches both "--import-mailbox=" and an option that ends the command line. When an
        // option is repeated, the last value stays.
        if (value.isEmpty())
            throw AppError(QStringLiteral("Brak wartości opcji %1").arg(name));
        *target = value;
    }
    if (!requested)
        return std::nullopt;
    return command;
}

int runImportCommand(const QStringList& arguments)
{
    ImportCommand command;
    // Errors in this first block exit with ImportBadArguments; those in the second block exit with
    // ImportFailed.
    try {
        const std::optional<ImportCommand> parsed = parseImportCommand(arguments);
        if (!parsed)
            throw AppError(QStringLiteral("Brak opcji --import-mailbox PLIK"));
        command = *parsed;
        if (command.passwordFile.isEmpty())
            throw AppError(QStringLiteral("Import skrzynki wymaga opcji --password-file PLIK (hasło w pierwszym "
                                          "wierszu pliku)."));
        settings() = Settings::fromArguments(command.otherArguments);
    } catch (const AppError& e) {
        printError(e.message());
        return ImportBadArguments;
    }

    try {
        // The file and the password are checked before the profile is touched at all.
        const TSkrzynka mailbox =
            MailboxBackup::open(MailboxBackup::readFile(command.file), readPasswordFile(command.passwordFile));
        InstanceLock instance(datafolder());
        // An empty error text means another instance holds the lock; otherwise the lock itself
        // failed and its own text is shown.
        if (!instance.tryLock()) {
            printError(instance.error().isEmpty()
                           ? QStringLiteral("Skrytex jest uruchomiony dla tego profilu; zamknij program i powtórz "
                                            "import.")
                           : instance.error());
            return ImportFailed;
        }
        openstore();
        loadconfig();
        // Negative when no mailbox has this address; otherwise an index into mboxes, so loadconfig
        // has to run first.
        const int existing = MailboxBackup::indexOfAddress(mailbox.address);
        if (existing >= 0 && !command.replace) {
            printError(QStringLiteral("Skrzynka o adresie %1 już istnieje (\"%2\"). Aby ją zastąpić, dodaj opcję "
                                      "--replace.")
                           .arg(mailbox.address, mboxes.at(existing).name));
            f1.reset();
            return ImportAddressExists;
        }
        MailboxBackup::store(mailbox, existing);
        // The store is let go while instance is still in scope, so the lock outlasts it.
        f1.reset();
        printError((existing >= 0 ? QStringLiteral("Zastąpiono skrzynkę \"%1\" (%2).")
                                  : QStringLiteral("Zaimportowano skrzynkę \"%1\" (%2)."))
                       .arg(mailbox.name, mailbox.address));
        return ImportDone;
    } catch (const AppError& e) {
        f1.reset();
        printError(e.message());
        return ImportFailed;
    } catch (const std::exception& e) {
        f1.reset();
        printError(QString::fromUtf8(e.what()));
        return ImportFailed;
    }
}

} // namespace ImportCommandLine
