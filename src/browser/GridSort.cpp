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

std::optional<QDateTime> readDateTime(const QString& text, const QLocale& locale)
{
    for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime value = QDateTime::fromString(text, format);
        if (value.isValid())
            return value;
    }
    QDateTime value = locale.toDateTime(text, QLocale::ShortFormat);
    if (value.isValid())
        return value;
    const QDate date = locale.toDate(text, QLocale::ShortFormat);
    if (date.isValid())
        return date.startOfDay();
    return std::nullopt;
}

// One cell, read every way it takes part in a comparison, once before sorting.
struct SortKey
{
    bool blank;
    std::optional<double> number;
    std::optional<QDateTime> dateTime;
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
