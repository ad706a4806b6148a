/*
 * Decides from the command line what the program does, runs it and returns the exit code. Help,
 * version and the mailbox import are handled first and return before the Application object or the
 * instance lock exists. The normal path goes through settings, the dialog presenter and the lock
 * before the main window is built. The globals are released only after that window is destroyed.
 */
#include "app/Application.h"
#include "app/ImportCommand.h"
#include "app/MessageDialogs.h"
#include "app/Tfm_msglist.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/Dialogs.h"
#include "store/InstanceLock.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"

#include "skrytex_version.h"

#include <cstdio>
#include <cstring>

namespace {

void printHelp()
{
    std::printf("Skrytex - obsługa skrzynek e-Doręczeń\n\n"
                "Opcje:\n"
                "  --profile NAZWA      osobny profil (własny katalog danych i klucz)\n"
                "  --settings PLIK      plik ustawień INI\n"
                "  --set KLUCZ=WARTOŚĆ  zmiana jednego ustawienia (można powtarzać)\n"
                "  --KLUCZ WARTOŚĆ      to samo, krócej\n"
                "  --version            wersja programu\n"
                "  --help               ten opis\n\n"
                "Import skrzynki bez okien (np. przy instalacji na kolejnych komputerach):\n"
                "  --import-mailbox PLIK --password-file PLIK_HASŁA [--replace]\n"
                "      dodaje skrzynkę z pliku kopii (hasło w pierwszym wierszu PLIKU_HASŁA);\n"
                "      skrzynkę o tym samym adresie zastępuje tylko z --replace; program dla\n"
                "      tego profilu nie może być uruchomiony. Kod wyjścia: 0 gotowe, 1 błąd,\n"
                "      2 błędne opcje, 3 adres już istnieje.\n\n"
                "Klucze ustawień:\n");
    for (const QString& key : Settings::keys())
        std::printf("  %s\n", qUtf8Printable(key));
}

void printVersion()
{
    std::printf("skrytex %d.%d.%d.%d\n", SKRYTEX_VERSION_MAJOR, SKRYTEX_VERSION_MINOR, SKRYTEX_VERSION_PATCH,
                SKRYTEX_VERSION_BUILD);
}

bool hasOption(int argc, char* argv[], const char* name, const char* shortName = nullptr)
{
    // Reads raw argv, since no Qt application object exists yet; index 0, the program name, is
    // skipped.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0 || (shortName && std::strcmp(argv[i], shortName) == 0))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // Help and version need no window system and touch no profile.
    if (hasOption(argc, argv, "--help", "-h")) {
        printHelp();
        return 0;
    }
    if (hasOption(argc, argv, "--version")) {
        printVersion();
        return 0;
    }
    // An administrator's import needs no window system: it also runs over a remote shell.
    if (ImportCommandLine::importRequested(argc, argv)) {
        QCoreApplication core(argc, argv);
        return ImportCommandLine::runImportCommand(QCoreApplication::arguments());
    }
    Application app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    try {
        // The settings are in place before datafolder() is asked for the lock's directory. An
        // AppError from the options ends the program with code 2.
        settings() = Settings::fromArguments(arguments);
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
        return 2;
    }

    MessageDialogs dialogs;
    // The presenter is given the address of a local object, so both returns below reset it before
    // dialogs is destroyed.
    setDialogPresenter(&dialogs);

    InstanceLock instance(datafolder());
    if (!instance.tryLock()) {
        // An empty error() is reported as the program already running for this profile; any other
        // text is shown as it stands.
        plainMessageBox(instance.error().isEmpty() ? QStringLiteral("Skrytex jest już uruchomiony dla tego profilu.\r\n"
                                                                    "Przejdź do otwartego okna programu.")
                                                   : instance.error(),
                        QStringLiteral("Skrytex"), mtInformation);
        setDialogPresenter(nullptr);
        return 1;
    }

    // Stays 1 when the window reports a failed start, since the event loop is then not entered.
    int result = 1;
    {
        // The inner block ends the window's life before f1 and the configuration globals are
        // released; the lock object, declared outside it, lives until main returns.
        Tfm_msglist fm_msglist;
        if (!fm_msglist.startupFailed()) {
            fm_msglist.show();
            result = app.exec();
        }
    }
    f1.reset();
    clearConfigGlobals();
    setDialogPresenter(nullptr);
    return result;
}
