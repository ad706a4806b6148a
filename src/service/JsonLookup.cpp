/*
 * Turns JSON text into values and reads typed members out of them, raising JsonError when a read
 * cannot succeed. Text comes in through parseJson, which checks the nesting before the parser
 * builds anything. The named scalar reads find the member first and hand it to the matching
 * jsonAs... conversion, so a value already in hand follows the same rules. The ...Or reads wrap
 * the raising ones. Returned references point into the caller's value or at one shared null.
 */
#include "service/JsonLookup.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void notFound(const char* name)
{
    throw JsonError(QStringLiteral("Value '%1' not found").arg(QString::fromUtf8(name)));
}

[[noreturn]] void notConvertible(const JsonValue& value, const char* type)
{
    throw JsonError(QStringLiteral("Conversion from %1 to %2 is not supported")
                        .arg(jsonKindName(value), QString::fromLatin1(type)));
}

// A value that is no object gives the same error as a missing name. The reference points into
// object and must not outlive it.
const JsonValue& member(const JsonValue& object, const char* name)
{
    if (!object.is_object())
        notFound(name);
    const auto it = object.find(name);
    if (it == object.end())
        notFound(name);
    return *it;
}

// Gives nothing when the value is not exactly a 64-bit integer; the callers turn that into a
// conversion error naming the type they were asked for.
std::optional<qint64> integral(const JsonValue& value)
{
    // is_number_integer() is also true for unsigned values, so these are kept out here:
    // 18446744073709551615 read as qint64 would come out as -1 instead of being refused below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    // A float counts when it has no fraction: 5.0 gives 5, 5.5 gives nothing. The range is checked
    // before the cast because converting a double outside it is undefined behaviour.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    if (value.is_string()) {
        // Only a plain decimal text counts: no spaces, no sign other than a leading minus.
        const std::string& text = value.get_ref<const std::string&>();
        const size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
        // The largest qint64 has 19 digits, so longer text is refused, even if the extra digits
        // are leading zeros. A lone minus leaves digits at 0. Nineteen digits can still be too
        // large: 9999999999999999999 passes here and toLongLong refuses it through ok.
        if (digits == 0 || digits > 19 ||
            text.find_first_not_of("0123456789", text.size() - digits) != std::string::npos)
            return std::nullopt;
        bool ok = false;
        const qint64 n = QByteArray::fromStdString(text).toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// Copying, printing and comparing a JSON value recurse once per level of nesting, so a
// hostile answer nested a few hundred thousand levels deep would exhaust the stack. The
// service's answers nest about six levels.
constexpr int MaxNesting = 512;

// Scans the raw text without recursion, so it can run before the parser. With a limit of 512, the
// 513th bracket open at once ends the scan. Whether brackets match is left to the parser.
bool nestingWithin(const QByteArray& text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash covers exactly the next character, so an escaped quote does not end the
            // string and a bracket after it is still not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

bool parseJson(const QByteArray& text, JsonValue& out)
{
    if (!nestingWithin(text, MaxNesting))
        return false;
    // The last argument turns exceptions off: bad text comes back as a discarded value, which is
    // tested before out is assigned.
    JsonValue parsed = JsonValue::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        return false;
    out = std::move(parsed);
    return true;
}

QString jsonKindName(const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::value_t::string:
        return QStringLiteral("TJSONString");
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_float:
        return QStringLiteral("TJSONNumber");
    case JsonValue::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("TJSONTrue") : QStringLiteral("TJSONFalse");
    case JsonValue::value_t::object:
        return QStringLiteral("TJSONObject");
    case JsonValue::value_t::array:
        return QStringLiteral("TJSONArray");
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded:
    case JsonValue::value_t::binary:
        break;
    }
    return QStringLiteral("TJSONNull");
}

QString jsonAsString(const JsonValue& value)
{
    if (!value.is_string())
        notConvertible(value, "string");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

qint64 jsonAsInt64(const JsonValue& value)
{
    const auto n = integral(value);
    if (!n)
        notConvertible(value, "Int64");
    return *n;
}

qint32 jsonAsInt(const JsonValue& value)
{
    const auto n = integral(value);
    // Narrowed only after the 64-bit read: 2147483648 fits Int64 but raises the Integer conversion
    // error here instead of wrapping to a negative number.
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
        notConvertible(value, "Integer");
    return qint32(*n);
}

bool jsonAsBool(const JsonValue& value)
{
    if (!value.is_boolean())
        notConvertible(value, "Boolean");
    return value.get<bool>();
}

QString jsonString(const JsonValue& object, const char* name)
{
    return jsonAsString(member(object, name));
}

qint32 jsonInt(const JsonValue& object, const char* name)
{
    return jsonAsInt(member(object, name));
}

qint64 jsonInt64(const JsonValue& object, const char* name)
{
    return jsonAsInt64(member(object, name));
}

bool jsonBool(const JsonValue& object, const char* name)
{
    return jsonAsBool(member(object, name));
}

const JsonValue& jsonObject(const JsonValue& object, const char* name)
{
    const JsonValue& value = member(object, name);
    if (!value.is_object())
        notConvertible(value, "TJSONObject");
    return value;
}

const JsonValue& jsonArray(const JsonValue& object, const char* name)
{
    const JsonValue& value = member(object, name);
    if (!value.is_array())
        notConvertible(value, "TJSONArray");
    return value;
}

QString jsonStringOr(const JsonValue& object, const char* name, const QString& fallback)
{
    // A missing member, a null and a wrong type all arrive as JsonError and give the fallback;
    // other exceptions pass through.
    try {
        return jsonString(object, name);
    } catch (const JsonError&) {
        return fallback;
    }
}

qint32 jsonIntOr(const JsonValue& object, const char* name, qint32 fallback)
{
    try {
        return jsonInt(object, name);
    } catch (const JsonError&) {
        return fallback;
    }
}

qint64 jsonInt64Or(const JsonValue& object, const char* name, qint64 fallback)
{
    try {
        return jsonInt64(object, name);
    } catch (const JsonError&) {
        return fallback;
    }
}

bool jsonBoolOr(const JsonValue& object, const char* name, bool fallback)
{
    try {
        return jsonBool(object, name);
    } catch (const JsonError&) {
        return fallback;
    }
}

bool jsonHas(const JsonValue& object, const char* name)
{
    return object.is_object() && object.contains(name);
}

const JsonValue& jsonMember(const JsonValue& object, const char* name)
{
    // Being static, this null outlives the call, so the reference stays valid and lookups can be
    // chained: a member of a missing member is null again.
    static const JsonValue none;
    if (!object.is_object())
        return none;
    const auto it = object.find(name);
    return it != object.end() ? *it : none;
}
