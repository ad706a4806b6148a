#pragma once

#include <QList>
#include <QString>

#include <utility>

// The tray icon's tooltip: the unread total, each mailbox with its unread count ("?" while
// unknown, a negative count) and the background checks' state line.
QString trayToolTip(const QList<std::pair<QString, int>>& unreadPerMailbox, const QString& checkStatus);
// The number drawn on the icon: "" for none, "99+" above 99.
QString trayBadge(int unreadTotal);
