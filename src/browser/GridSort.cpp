#include "browser/GridSort.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

std::optional<double> readNumber(const QString& text, const QLocale& locale)
{
    bool ok = false;
    double value = locale.toDouble(text, &ok);
    if (ok)
        return value;
    value = QLocale::c().toDouble(text, &ok);
    if (ok)
        return value;
    return std::nullopt;
}

std::optional<double> readAmount(const QString& text, const QLocale& locale)
{
    if (const auto number = readNumber(text, locale))
        return number;
    const QString symbol = locale.currencySymbol();
    if (symbol.isEmpty() || !text.contains(symbol))
        return std::nullopt;
    return readNumber(QString(text).remove(symbol).trimmed(), locale);
}

// Digits at [from, from + count), or -1.
int digitsAt(const QString& text, qsizetype from, int count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The grid's own layouts, "yyyy-MM-dd" and "yyyy-MM-dd HH:mm:ss", read directly: the
// general parser costs tens of microseconds a cell, most of a 10,000-row sort.
std::optional<QDateTime> readIsoDateTime(const QString& text)
{
    if (text.size() != 10 && text.size() != 19)
        return std::nullopt;
    if (text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return std::nullopt;
    const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    if (!date.isValid())
        return std::nullopt;
    if (text.size() == 10)
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    if (text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2));
    if (!time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// As a wall-clock instant taken as UTC: the order of the texts, without any time zone's
// conversions in the comparisons.
std::optional<qint64> readDateTime(const QString& text, const QLocale& locale)
{
    std::optional<QDateTime> value = readIsoDateTime(text);
    if (!value) {
        const QDateTime local = locale.toDateTime(text, QLocale::ShortFormat);
        if (local.isValid()) {
            value = QDateTime(local.date(), local.time(), Qt::UTC);
        } else {
            const QDate date = locale.toDate(text, QLocale::ShortFormat);
            if (date.isValid())
                value = QDateTime(date, QTime(0, 0), Qt::UTC);
        }
    }
    if (!value)
        return std::nullopt;
    return value->toMSecsSinceEpoch();
}

// One cell, read every way it takes part in a comparison, once before sorting.
struct SortKey
{
    bool blank;
    std::optional<double> number;
    std::optional<qint64> dateTime;
    QCollatorSortKey text;
};

// Whether the text may be a number, an amount or a date at all: parsing every subject each
// way would cost more than the sort.
bool mayBeNumeric(const QString& trimmed, const QLocale& locale)
{
    if (trimmed.isEmpty())
        return false;
    const QChar first = trimmed.front();
    return first.isDigit() || QStringLiteral("+-.,").contains(first) ||
           (!locale.currencySymbol().isEmpty() && trimmed.startsWith(locale.currencySymbol()));
}

SortKey makeKey(const QString& cell, const QLocale& locale, const QCollator& collator)
{
    const QString trimmed = cell.trimmed();
    SortKey key{trimmed.isEmpty(), std::nullopt, std::nullopt, collator.sortKey(cell)};
    if (mayBeNumeric(trimmed, locale)) {
        key.number = readAmount(trimmed, locale);
        if (trimmed.front().isDigit())
            key.dateTime = readDateTime(trimmed, locale);
    }
    return key;
}

template <typename T> int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareKeys(const SortKey& a, const SortKey& b)
{
    if (a.number && b.number)
        return threeWay(*a.number, *b.number);
    if (a.dateTime && b.dateTime)
        return threeWay(*a.dateTime, *b.dateTime);
    return a.text.compare(b.text);
}

} // namespace

QList<int> gridSortOrder(const QStringList& cells, bool ascend)
{
    const QLocale locale;
    // The C locale compares code points, letter case included; a system without a locale of
    // its own gets the collation of the program's language.
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::Polish, QLocale::Poland) : locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<SortKey> keys;
    keys.reserve(size_t(cells.size()));
    for (const QString& cell : cells)
        keys.push_back(makeKey(cell, locale, collator));

    QList<int> order(cells.size());
    std::iota(order.begin(), order.end(), 0);
    const auto blanksFrom =
        std::stable_partition(order.begin(), order.end(), [&](int i) { return !keys[size_t(i)].blank; });
    // Mixed columns can make the comparison intransitive; a merge sort stays within bounds then.
    std::stable_sort(order.begin(), blanksFrom,
                     [&](int a, int b) { return compareKeys(keys[size_t(a)], keys[size_t(b)]) < 0; });
    if (!ascend)
        std::reverse(order.begin(), order.end());
    return order;
}
