/*
 * Reads a message's sender out of nested JSON and cuts service timestamps down to display text.
 * The sender lookup treats a missing or mistyped object as absent and falls back step by step,
 * while both date functions shorten what utctowawa returns.
 */
#include "browser/MessageFields.h"

#include "service/WarsawTime.h"

namespace {

QString joined(const QString& first, const QString& second)
{
    // The outer trim removes the joining space when either part is blank, so two blank parts give
    // an empty string.
    return (first.trimmed() + QLatin1Char(' ') + second.trimmed()).trimmed();
}

const JsonValue* memberObject(const JsonValue& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

} // namespace

QString sendertext(const JsonValue& message)
{
    const JsonValue* metadata = memberObject(message, "messageMetadata");
    const JsonValue* from = metadata ? memberObject(*metadata, "from") : nullptr;
    if (!from)
        return {};
    if (const JsonValue* contributor = memberObject(*from, "contributor")) {
        const QString company = jsonStringOr(*contributor, "companyName");
        if (!company.trimmed().isEmpty())
            return joined(company, jsonStringOr(*contributor, "companyNameContinued"));
        const QString person = joined(jsonStringOr(*contributor, "firstName"), jsonStringOr(*contributor, "lastName"));
        // A contributor with blank names falls through to the address below.
        if (!person.isEmpty())
            return person;
    }
    return jsonStringOr(*from, "eDeliveryAddress").trimmed();
}

QString warsawDate(const QString& utc)
{
    return utctowawa(utc).left(10);
}

QString warsawDateTime(const QString& utc)
{
    // "2024-05-01T12:30:45" is 19 characters long; anything after the seconds is dropped.
    return utctowawa(utc).left(19).replace(QLatin1Char('T'), QLatin1Char(' '));
}
