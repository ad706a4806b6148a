#pragma once

#include <QObject>
#include <functional>

class QTimer;
class QWidget;

// Offers the mailbox list on a start without mailboxes, once the splash has gone. The
// question comes at most once per run.
class WelcomeFlow : public QObject
{
    Q_OBJECT
public:
    // splashShowing tells whether the owner's splash window is still open; the question
    // waits until it is not. refreshFolders rebuilds the folder tree after the list has
    // been closed.
    WelcomeFlow(QWidget* mainWindow, std::function<bool()> splashShowing, std::function<void()> refreshFolders);
    void start();

    // Exists only while the flow waits for the splash to close.
    QTimer* welcome_timer = nullptr;

private:
    void welcome_timerTimer();
    void askForFirstMailbox();

    QWidget* m_mainWindow;
    std::function<bool()> m_splashShowing;
    std::function<void()> m_refreshFolders;
};
