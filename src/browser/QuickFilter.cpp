/*
 * Folds the typed text once, then tests rows by substring search, whatever the order of the words.
 */
#include "browser/QuickFilter.h"

QuickFilter::QuickFilter(const QString& typed)
    : m_typed(typed), m_words(foldForFilter(typed).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts))
{
}

bool QuickFilter::matches(const QString& folded) const
{
    for (const QString& word : m_words) {
        if (!folded.contains(word))
            return false;
    }
    return true;
}
