/*
 * Keeps the main window, also its Qt parent, and a refresh callback.
 */
#include "mailboxes/WelcomeFlow.h"

#include <QWidget>

WelcomeFlow::WelcomeFlow(QWidget* mainWindow, std::function<void()> refreshFolders)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_refreshFolders(std::move(refreshFolders))
{
}

void WelcomeFlow::start()
{
}
