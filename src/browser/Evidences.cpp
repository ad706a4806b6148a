/*
 * Turns an evidence list answer into entries ready for display. readEvidences() walks the array
 * and fills one Evidence per item, and each type code is brought to one normal form before its
 * Polish description is looked up. The table is keyed by that form, so a new code must be entered
 * dotted and in upper case.
 */
#include "browser/Evidences.h"

#include "browser/MessageFields.h"

#include <QHash>
#include <QRegularExpression>

namespace {

const QHash<QString, QString>& descriptions()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("A.1"), QStringLiteral("Dowód wysłania")},
        {QStringLiteral("A.2"), QStringLiteral("Dowód przyjęcia do wysłania")},
        {QStringLiteral("B.1"), QStringLiteral("Dowód doręczenia do skrzynki")},
        {QStringLiteral("B.2"), QStringLiteral("Dowód doręczenia")},
        {QStringLiteral("B.3"), QStringLiteral("Dowód niedoręczenia")},
        {QStringLiteral("D.1"), QStringLiteral("Zawiadomienie o przesyłce")},
        {QStringLiteral("D.2"), QStringLiteral("Powtórne zawiadomienie o przesyłce")},
        {QStringLiteral("D.3"), QStringLiteral("Dowód uznania za doręczoną")},
        {QStringLiteral("E.1"), QStringLiteral("Dowód otrzymania")},
        {QStringLiteral("E.2"), QStringLiteral("Dowód odbioru")},
    };
    return table;
}

} // namespace

QString normalizedEvidenceCode(const QString& code)
{
    // One to three letters, an optional dot, one to three digits: "e1" is captured as "e" and "1"
    // and becomes "E.1", while "ABCD1" has too many letters and stays as it is.
    static const QRegularExpression form(QStringLiteral("^([A-Za-z]{1,3})\\.?([0-9]{1,3})\\z"));
    const QString trimmed = code.trimmed();
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return trimmed;
    return match.captured(1).toUpper() + QLatin1Char('.') + match.captured(2);
}

QString evidenceDescription(const QString& code)
{
    const QString normalized = normalizedEvidenceCode(code);
    if (normalized.isEmpty())
        return QStringLiteral("(brak kodu)");
    // The second argument is the fallback: "z9" is not in the table and is shown as "Z.9".
    return descriptions().value(normalized, normalized);
}

QList<Evidence> readEvidences(const JsonValue& answer)
{
    QList<Evidence> list;
    if (!answer.is_object())
        return list;
    const auto it = answer.find("evidences");
    if (it == answer.end() || !it->is_array())
        return list;
    for (const JsonValue& item : *it) {
        Evidence evidence;
        evidence.evidenceId = jsonStringOr(item, "evidenceId");
        evidence.code = jsonStringOr(item, "type");
        evidence.description = evidenceDescription(evidence.code);
        // An AppError raised here leaves eventDate empty, and the entry is still listed.
        try {
            evidence.eventDate = warsawDateTime(jsonString(item, "eventDate"));
        } catch (const AppError&) {
        }
        evidence.downloaded = jsonBoolOr(item, "downloaded");
        list.append(evidence);
    }
    return list;
}
