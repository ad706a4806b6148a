/*
 * Composes the tray icon's texts from unread counts, treating a negative count as unknown.
 */
#include "browser/TrayText.h"

#include <QStringList>

QString trayToolTip(const QList<std::pair<QString, int>>& unreadPerMailbox, const QString& checkStatus)
{
    int total = 0;
    QStringList lines;
    for (const auto& [name, unread] : unreadPerMailbox) {
        // An unknown count adds nothing: 3, -1 and 2 total 5.
        total += qMax(unread, 0);
        lines << name + QStringLiteral(": ") + (unread < 0 ? QStringLiteral("?") : QString::number(unread));
    }
    // The total is known only after the loop, hence prepend.
    lines.prepend(QStringLiteral("Skrytex: %1 nieprzeczytanych").arg(total));
    if (!checkStatus.isEmpty())
        lines << checkStatus;
    return lines.join(QLatin1Char('\n'));
}

QString trayBadge(int unreadTotal)
{
    if (unreadTotal <= 0)
        return QString();
    return unreadTotal > 99 ? QStringLiteral("99+") : QString::number(unreadTotal);
}
