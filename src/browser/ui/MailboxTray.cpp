/*
 * Mirrors the checker's unread counts in a tray icon and decides whether closing the window hides
 * it instead. Every checked signal leads to refresh, which rebuilds the tooltip and the picture
 * from the checker's current state. Where no tray is available there is no icon, and hideOnClose
 * then lets the window close.
 */
#include "browser/ui/MailboxTray.h"

#include "browser/MailboxChecker.h"
#include "browser/TrayText.h"
#include "store/Config.h"
#include "store/Dialogs.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

MailboxTray::MailboxTray(QWidget& window, MailboxChecker& checker, bool trayAvailable, QObject* parent)
    : QObject(parent), m_window(window), m_checker(checker)
{
    if (trayAvailable) {
        m_icon = new QSystemTrayIcon(window.windowIcon(), this);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                toggleWindow();
        });
        auto* menu = new QMenu(&window);
        QAction* showHide = menu->addAction(QStringLiteral("&Pokaż / ukryj okno"), this, &MailboxTray::toggleWindow);
        showHide->setObjectName(QStringLiteral("TrayShowHide"));
        QAction* quit = menu->addAction(QStringLiteral("&Zakończ"), this, [this] {
            // close() handles the close event before it returns, so hideOnClose sees the flag
            // during that call; clearing it afterwards keeps a refused close from affecting later
            // ones.
            m_quitting = true;
            m_window.close();
            m_quitting = false;
        });
        quit->setObjectName(QStringLiteral("TrayQuit"));
        m_icon->setContextMenu(menu);
        m_icon->show();
    }
    connect(&checker, &MailboxChecker::checked, this, &MailboxTray::refresh);
    refresh();
}

void MailboxTray::refresh()
{
    QList<std::pair<QString, int>> unread;
    for (int i = 0; i < mboxes.size(); ++i)
        unread.append({mboxes.at(i).name, m_checker.inboxUnread(i)});
    // Set before the icon test, so the text stays current without a tray too.
    m_toolTip = trayToolTip(unread, m_checker.statusText());
    if (!m_icon)
        return;
    m_icon->setToolTip(m_toolTip);
    // Starts from the plain window icon each time, so an earlier badge never shows through.
    QPixmap picture = m_window.windowIcon().pixmap(64, 64);
    const QString badge = trayBadge(m_checker.unreadTotal());
    if (!badge.isEmpty()) {
        QPainter painter(&picture);
        QFont font = painter.font();
        font.setBold(true);
        // "99+" has three characters and gets 22 pixels; "7" or "42" gets 30.
        font.setPixelSize(badge.size() > 2 ? 22 : 30);
        painter.setFont(font);
        // 28 + 36 = 64: the spot fills the picture's lower right corner.
        const QRect spot(28, 28, 36, 36);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::red);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(spot);
        painter.setPen(Qt::white);
        painter.drawText(spot, Qt::AlignCenter, badge);
    }
    m_icon->setIcon(QIcon(picture));
}

void MailboxTray::toggleWindow()
{
    // A minimized window counts as hidden, so the click brings it up.
    if (m_window.isHidden() || m_window.isMinimized()) {
        m_window.showNormal();
        m_window.raise();
        m_window.activateWindow();
    } else {
        m_window.hide();
    }
}

bool MailboxTray::hideOnClose()
{
    if (!m_icon || m_quitting || m_checker.intervalMinutes() == 0)
        return false;
    // -1 means no stored answer; either reply is saved as 1 or 0, so later closes don't ask.
    int choice = loadtraychoice(-1);
    if (choice < 0) {
        choice = MojDBox(QStringLiteral("Czy program ma dalej działać w zasobniku systemowym i sprawdzać skrzynki?"),
                         QStringLiteral("Skrytex"), mtConfirmation, {mbYes, mbNo}, mbYes) == mrYes
                     ? 1
                     : 0;
        savetraychoice(choice);
    }
    return choice == 1;
}
