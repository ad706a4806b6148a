#pragma once

#include <QObject>

class MailboxChecker;
class QSystemTrayIcon;
class QWidget;

// The tray icon, where the desktop has a tray: the unread total drawn on the program's icon,
// a tooltip listing the mailboxes and the checks' state, and a click that shows or hides the
// window. Closing the window with the checks on asks once whether to keep running there.
class MailboxTray : public QObject
{
    Q_OBJECT
public:
    MailboxTray(QWidget& window, MailboxChecker& checker, bool trayAvailable, QObject* parent = nullptr);

    bool available() const { return m_icon != nullptr; }
    QString toolTip() const { return m_toolTip; }
    // Redraws the icon and tooltip from the checker's latest counts.
    void refresh();
    // Shows the window when hidden or minimised, hides it otherwise.
    void toggleWindow();
    // The window is being closed: true when it is only to be hidden. Asked once (with a tray
    // and the checks on); the answer is kept in the configuration. The tray's "Zakończ" closes
    // for real.
    bool hideOnClose();

private:
    QWidget& m_window;
    MailboxChecker& m_checker;
    QSystemTrayIcon* m_icon = nullptr;
    QString m_toolTip;
    bool m_quitting = false; // "Zakończ" of the tray's menu: the close is a real one
};
