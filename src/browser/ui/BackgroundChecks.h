#pragma once

#include <QObject>

class DesktopNotifier;
class FolderTreePanel;
class MailboxChecker;
class MailboxTray;
class QAction;
class QMenu;
class ServiceAccess;

// The main window's background checks: the checker with the stored interval, the
// "Powiadomienia" item of the settings menu and its window, the tree's counts redrawn in
// place after each good check, and a desktop notification for new letters whose click brings
// the window up on that mailbox's inbox.
class BackgroundChecks : public QObject
{
    Q_OBJECT
public:
    // The menu item goes into settingsMenu before `before`.
    BackgroundChecks(ServiceAccess& service, FolderTreePanel& tree, QMenu* settingsMenu, QAction* before,
                     QObject* parent = nullptr);

    // Starts the checks at the stored interval (the store must be open).
    void start();

    MailboxChecker& checker() { return *m_checker; }
    DesktopNotifier& notifier() { return *m_notifier; }
    MailboxTray& tray() { return *m_tray; }
    // The window is being closed: true when it only hides into the tray (MailboxTray).
    bool hideOnClose();
    QAction* Powiadomienia1 = nullptr;

    // Opens the "Powiadomienia" window; a confirmed interval is stored and takes effect.
    void Powiadomienia1Click();

private:
    void refreshTree();

    void showMailbox(int mbox_idx);

    MailboxChecker* m_checker;
    DesktopNotifier* m_notifier;
    MailboxTray* m_tray = nullptr;
    FolderTreePanel& m_tree;
};
