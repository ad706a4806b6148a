#include "app/Application.h"

#include "store/AppError.h"
#include "store/Dialogs.h"

#include <QIcon>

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
