/*
 * Turns the service's day count into a calendar date for the grid; deemedDeliveryOf() dates only a
 * pending notice whose count parses.
 */
#include "browser/DeemedDelivery.h"

#include "service/WarsawTime.h"

QString DeemedDelivery::text() const
{
    if (!isValid())
        return QString();
    const QString days = daysLeft == 1 ? QStringLiteral("1 dzień") : QStringLiteral("%1 dni").arg(daysLeft);
    return QStringLiteral("%1 (%2)").arg(date.toString(Qt::ISODate), days);
}

std::optional<int> daysToReceiveOf(const QString& daysToReceive)
{
    bool ok = false;
    const int days = daysToReceive.trimmed().toInt(&ok);
    if (!ok || days < 0)
        return std::nullopt;
    return days;
}

DeemedDelivery deemedDeliveryOf(const QString& daysToReceive, bool pending, qint64 nowUtc)
{
    const std::optional<int> days = daysToReceiveOf(daysToReceive);
    if (!pending || !days)
        return {};
    // On the Warsaw day 2026-12-15 a count of "14" gives 2026-12-29, with daysLeft 14.
    return {warsawDateAt(nowUtc).addDays(*days), *days};
}
