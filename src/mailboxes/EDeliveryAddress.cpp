/*
 * Checks an address by pattern, then by a digit sum computed from its groups.
 */
#include "mailboxes/EDeliveryAddress.h"

#include "store/Routines.h"

#include <QRegularExpression>
#include <cstdlib>

bool veraddr(const QString& FullAddress)
{
    static const QRegularExpression form(
        QStringLiteral("^(AE\\:PL)\\-([0-9]{1}[0-9]{4})\\-([0-9]{1}[0-9]{4})\\-([A-Z]{5})\\-([0-9]{1}[0-9]{1})$"));
    const QRegularExpressionMatch m = form.match(trimControl(FullAddress));
    if (!m.hasMatch())
        return false;

    // Letter codes minus both numbers, sign dropped, digits added: for 00100, 00200 and AAAAA, 325
    // - 300 = 25, so the address must end in 07.
    long long s = 0;
    for (QChar c : m.capturedView(4))
        s += c.unicode();
    s -= m.capturedView(2).toLongLong() + m.capturedView(3).toLongLong();

    int digitSum = 0;
    for (long long rest = std::llabs(s); rest > 0; rest /= 10)
        digitSum += int(rest % 10);
    return m.capturedView(5).toInt() == digitSum;
}
