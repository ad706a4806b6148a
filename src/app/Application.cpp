#include "app/Application.h"

#include "store/AppError.h"
#include "store/Dialogs.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void initArtwork()
{
#ifdef SKRYTEX_HAS_ARTWORK
    Q_INIT_RESOURCE(artwork);
#endif
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    initArtwork();
    setApplicationName(QStringLiteral("Skrytex"));
    setOrganizationName(QStringLiteral("Skrytex"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/skrytex.png")));
    // The desktop entry's name, so a desktop shows the entry's icon and name for the window.
    setDesktopFileName(QStringLiteral("skrytex"));
    loadQtTranslations();
}

bool Application::loadQtTranslations()
{
    // The program speaks Polish: Qt's own dialogs (the file dialogs, the print dialog, the
    // standard buttons) do too, from Qt's translations that the system provides.
    auto* translator = new QTranslator(this);
    if (!translator->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    installTranslator(translator);
    return true;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const AppError& e) {
        reportError(e.message());
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    }
    return false;
}

void Application::reportError(const QString& message)
{
    plainMessageBox(message, QStringLiteral("Skrytex"), mtError);
}
