#include "browser/ui/BackgroundChecks.h"

#include "browser/DesktopNotifier.h"
#include "browser/MailboxChecker.h"
#include "browser/ui/FolderTreePanel.h"
#include "browser/ui/MailboxTray.h"
#include "browser/ui/NotificationSettings.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

BackgroundChecks::BackgroundChecks(ServiceAccess& service, FolderTreePanel& tree, QMenu* settingsMenu, QAction* before,
                                   QObject* parent)
    : QObject(parent), m_checker(new MailboxChecker(service, this)), m_notifier(new DesktopNotifier(this)), m_tree(tree)
{
    connect(m_checker, &MailboxChecker::newMessages, m_notifier, &DesktopNotifier::notifyNewMessages);
    connect(m_checker, &MailboxChecker::deadlineNear, m_notifier, &DesktopNotifier::notifyDeadline);
    connect(m_notifier, &DesktopNotifier::activated, this, &BackgroundChecks::showMailbox);
    m_tray = new MailboxTray(*tree.window(), *m_checker, QSystemTrayIcon::isSystemTrayAvailable(), this);
    Powiadomienia1 = new QAction(QStringLiteral("Po&wiadomienia"), this);
    Powiadomienia1->setObjectName(QStringLiteral("Powiadomienia1"));
    settingsMenu->insertAction(before, Powiadomienia1);
    connect(Powiadomienia1, &QAction::triggered, this, &BackgroundChecks::Powiadomienia1Click);
    // A modal window or an open menu means a command or a question is under way (a folder
    // loading, a message box of a service call): the check waits rather than run inside it.
    m_checker->setCheckAllowed([] { return !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); });
    // The start-up tree's counts are what the first check compares with.
    m_tree.countsObserver = [this](int mbox_idx, const JsonValue& counts) {
        m_checker->takeBaseline(mbox_idx, counts);
    };
    connect(m_checker, &MailboxChecker::checked, this, [this](bool ok) {
        if (ok)
            refreshTree();
    });
}

void BackgroundChecks::start()
{
    m_checker->setIntervalMinutes(loadcheckminutes(MailboxChecker::DefaultMinutes));
}

void BackgroundChecks::Powiadomienia1Click()
{
    NotificationSettings window(m_checker->intervalMinutes(), m_tree.window());
    if (window.exec() != QDialog::Accepted)
        return;
    savecheckminutes(window.minutes());
    m_checker->setIntervalMinutes(window.minutes());
}

bool BackgroundChecks::hideOnClose()
{
    return m_tray->hideOnClose();
}

void BackgroundChecks::showMailbox(int mbox_idx)
{
    QWidget* window = m_tree.window();
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    m_tree.openInbox(mbox_idx);
}

void BackgroundChecks::refreshTree()
{
    // A check never shows a dialog: counts the tree cannot read wait for the next rebuild.
    try {
        m_tree.refreshCounts([this](int mbox_idx) { return m_checker->counts(mbox_idx); });
    } catch (const AppError&) {
    }
}
