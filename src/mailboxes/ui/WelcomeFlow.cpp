/*
 * Offers to open the mailbox list when none is configured. start arms a timer that polls until the
 * splash is gone, then raises the main window and leaves the question to the next event loop turn.
 */
#include "mailboxes/ui/WelcomeFlow.h"

#include "mailboxes/ui/Tfm_mblist1.h"
#include "store/Config.h"
#include "store/Dialogs.h"

#include <QTimer>
#include <QWidget>

namespace {
constexpr int kWelcomeInterval = 200;
}

WelcomeFlow::WelcomeFlow(QWidget* mainWindow, std::function<bool()> splashShowing, std::function<void()> refreshFolders)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_splashShowing(std::move(splashShowing)),
      m_refreshFolders(std::move(refreshFolders))
{
}

void WelcomeFlow::start()
{
    // A second call while the timer is still waiting changes nothing.
    if (welcome_timer)
        return;
    welcome_timer = new QTimer(m_mainWindow);
    welcome_timer->setObjectName(QStringLiteral("welcome_timer"));
    welcome_timer->setInterval(kWelcomeInterval);
    connect(welcome_timer, &QTimer::timeout, this, &WelcomeFlow::welcome_timerTimer);
    welcome_timer->start();
}

void WelcomeFlow::welcome_timerTimer()
{
    // Returning leaves the timer running, so the test repeats after 200 ms. Without a callback the
    // first tick goes on.
    if (m_splashShowing && m_splashShowing())
        return;
    // The timer goes for good before anything else happens: the question is asked once.
    welcome_timer->stop();
    // Deleted later, as this slot runs inside the timer's own signal.
    welcome_timer->deleteLater();
    welcome_timer = nullptr;

    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    // The question on the next turn of the event loop, when the window has come up.
    QTimer::singleShot(0, this, &WelcomeFlow::askForFirstMailbox);
}

void WelcomeFlow::askForFirstMailbox()
{
    // Tested only now, so a list filled during the wait suppresses the question.
    if (!mboxes.isEmpty())
        return;

    const int answer = MojDBox(QStringLiteral("Brak skonfigurowanych skrzynek e-doręczeń.\r\n\r\nCzy chcesz teraz "
                                              "otworzyć okno zarządzania skrzynkami,\r\naby dodać pierwszą skrzynkę?"),
                               QStringLiteral("Witaj w Skrytex"), mtInformation, {mbYes, mbNo}, mbYes);
    if (answer != mrYes)
        return;
    {
        Tfm_mblist1 fm_mblist1(m_mainWindow);
        fm_mblist1.exec();
    }
    // Runs however the list was closed.
    loadconfig();
    if (m_refreshFolders)
        m_refreshFolders();
}
