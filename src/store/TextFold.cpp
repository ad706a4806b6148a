#include "store/TextFold.h"

namespace {

// Letters with a stroke or ligatures: Unicode gives them no decomposition.
QChar plainLetter(QChar c)
{
    switch (c.unicode()) {
    case 0x0142: // ł
        return QLatin1Char('l');
    case 0x00F8: // ø
        return QLatin1Char('o');
    case 0x0111: // đ
        return QLatin1Char('d');
    case 0x0127: // ħ
        return QLatin1Char('h');
    default:
        return c;
    }
}

bool isPlain(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return false;
    }
    return true;
}

} // namespace

QString foldForFilter(const QString& text)
{
    // Most texts (dates, many subjects) are plain lower-case ASCII already; normalising them
    // would cost most of a 10,000-row fill.
    if (isPlain(text))
        return text;
    // Lower case after the decomposition as well: a compatibility form may decompose into a
    // capital (ϒ into Υ), which folding the result again would otherwise still change.
    const QString decomposed =
        text.normalized(QString::NormalizationForm_KD).toLower().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        if (c.unicode() == 0x00DF) { // ß
            folded += QStringLiteral("ss");
            continue;
        }
        folded += plainLetter(c);
    }
    return folded;
}
