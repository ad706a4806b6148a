/*
 * Turns a service timestamp into Warsaw time by way of a plain count of milliseconds since 1970.
 * The text is parsed and checked into that count, the zone's offset at that instant is added, and
 * the sum is split back into calendar fields and printed. Only the offset comes from Qt's zone
 * data; the calendar arithmetic is done here. Bad text and a missing zone both end in AppError.
 */
#include "service/WarsawTime.h"

#include "store/AppError.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

constexpr qint64 MsPerDay = 86400000;

// Days since 1970-01-01 in the proleptic Gregorian calendar, and back. Plain arithmetic,
// so no calendar or zone code of the platform has a say in the result.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps the month formula free of leap years.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Day of a year that starts on 1 March: for 1 July the month term is (153 * 4 + 2) / 5 = 122,
    // the days of March to June.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01,
    // so the latter gives 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64& y, int& m, int& d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // The corrections take out the leap days before dividing. For the era's last day, 146096, a
    // bare division by 365 would give year 400 instead of 399.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

int daysInMonth(qint64 y, int m)
{
    // The month must be 1 to 12, as it indexes the table; parseInstant tests it before calling.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

[[noreturn]] void invalid(const QString& text)
{
    throw AppError(QStringLiteral("'%1' is not a valid date and time").arg(text));
}

// Milliseconds since the epoch (UTC) of an ISO 8601 date and time.
qint64 parseInstant(const QString& text)
{
    static const QRegularExpression extended(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
                       "([Zz]|[+-][0-9]{2}(?::?[0-9]{2})?)?$"));
    static const QRegularExpression basic(
        QStringLiteral("^([0-9]{4})([0-9]{2})([0-9]{2})[Tt]([0-9]{2})([0-9]{2})(?:([0-9]{2})(?:[.,]([0-9]+))?)?"
                       "([Zz]|[+-][0-9]{2}(?::?[0-9]{2})?)?$"));
    // Both patterns number their groups alike, so the code below reads either match. A group that
    // is absent reads as 0, which is how missing seconds are filled in.
    QRegularExpressionMatch match = extended.match(text);
    if (!match.hasMatch())
        match = basic.match(text);
    if (!match.hasMatch())
        invalid(text);

    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const qint64 year = number(1);
    const int month = number(2), day = number(3), hour = number(4), minute = number(5), second = number(6);
    // Padding on the right makes ".5" 500 milliseconds, not 5; ".1239" gives 123.
    const QString fraction = match.captured(7);
    // Cut, not rounded: rounding could carry into the next second, minute or day.
    const int millis = fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || minute > 59 || second > 59)
        invalid(text);
    // ISO 8601 allows 24:00 for the end of a day; nothing else past 23:59:59.
    const bool endOfDay =
        hour == 24 && minute == 0 && second == 0 && fraction.count(QLatin1Char('0')) == fraction.size();
    // An accepted hour 24 needs no special step: the sum below carries it into 00:00 of the next
    // day.
    if (hour > 23 && !endOfDay)
        invalid(text);

    qint64 zoneMinutes = 0;
    const QString zone = match.captured(8);
    if (!zone.isEmpty() && zone.at(0) != QLatin1Char('Z') && zone.at(0) != QLatin1Char('z')) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int zh = digits.left(2).toInt();
        const int zm = digits.size() > 2 ? digits.mid(2).toInt() : 0;
        if (zh > 23 || zm > 59)
            invalid(text);
        zoneMinutes = (zh * 60 + zm) * (zone.at(0) == QLatin1Char('-') ? -1 : 1);
    }

    // The zone is subtracted to reach UTC: 12:00+02:00 has zoneMinutes 120 and becomes 10:00.
    const qint64 seconds = ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute - zoneMinutes) * 60 + second;
    return seconds * 1000 + millis;
}

const QTimeZone& warsaw()
{
    static const QTimeZone zone(QByteArrayLiteral("Europe/Warsaw"));
    return zone;
}

} // namespace

QString utctowawa(const QString& utcttime)
{
    // Trimming serves this test only; a date with spaces around it is refused by the parser.
    if (utcttime.trimmed().isEmpty())
        return QString();
    const qint64 utc = parseInstant(utcttime);

    if (!warsaw().isValid())
        throw AppError(QStringLiteral("The time zone Europe/Warsaw is not known to this system (tzdata missing)"));
    const int offsetSeconds = warsaw().offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC));
    // The same whole minutes shift the time and are printed, so the result still names the same
    // instant.
    const int m = offsetSeconds / 60;

    const qint64 local = utc + qint64(m) * 60000;
    // Rounds down before 1970 too: local -1 gives day -1 and 86399999 ms, the last millisecond of
    // 1969-12-31.
    const qint64 days = local >= 0 ? local / MsPerDay : -((-local + MsPerDay - 1) / MsPerDay);
    const qint64 msOfDay = local - days * MsPerDay;
    qint64 year;
    int month, day;
    civilFromDays(days, year, month, day);
    // The offset can push a valid input out of four digits: 9999-12-31T23:30Z falls in year 10000
    // in Warsaw.
    if (year < 0 || year > 9999)
        invalid(utcttime);

    const int absMinutes = m < 0 ? -m : m;
    return QString::asprintf("%04lld-%02d-%02dT%02lld:%02lld:%02lld.%03lld%c%02d:%02d", year, month, day,
                             msOfDay / 3600000, msOfDay / 60000 % 60, msOfDay / 1000 % 60, msOfDay % 1000,
                             m >= 0 ? '+' : '-', absMinutes / 60, absMinutes % 60);
}

QDate warsawDateAt(qint64 utcSeconds)
{
    if (!warsaw().isValid())
        throw AppError(QStringLiteral("The time zone Europe/Warsaw is not known to this system (tzdata missing)"));
    // The day can differ from the UTC one: 1719784800 is 22:00 on 30 June 2024 in UTC, but already
    // 1 July in Warsaw.
    return QDateTime::fromSecsSinceEpoch(utcSeconds, warsaw()).date();
}
