#pragma once

#include "store/TextFold.h"

#include <QString>
#include <QStringList>

// The grid's quick filter: what the user types is matched against each row's texts ignoring
// letter case and Polish diacritics, so "lodz" finds "Łódź" and "zus" finds "ZUS".

// The filter as typed, folded and split into words; a row matches when its folded text
// contains every word. No words: every row matches.
class QuickFilter
{
public:
    QuickFilter() = default;
    explicit QuickFilter(const QString& typed);

    bool isEmpty() const { return m_words.isEmpty(); }
    QString typed() const { return m_typed; }
    // folded is foldForFilter() of the row's texts.
    bool matches(const QString& folded) const;

private:
    QString m_typed;
    QStringList m_words;
};
