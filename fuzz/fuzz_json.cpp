// The JSON reader of the service's answers: parsing, and every typed lookup the program reads
// answers with, over any document, including deeply nested and large ones.
//
// Input: a JSON text as it would arrive, or "G" + a 16-bit count + head 0xFF middle 0xFF tail
// [0xFF closer], which stands for head + middle * n + tail + closer * n with n = count * 4 (up
// to 16 KiB): large or deeply nested documents from small inputs.
//
// Both bounds are about speed, not reach. 16 KiB nests sixteen times deeper than the reader
// accepts, and nothing in the reader or the lookups depends on a document's size beyond its
// depth; with 1 MB the runs spent most of their time in the parser's byte-by-byte coverage
// tracing, at under 100 executions a second (64 KiB: under 700). Lookups are checked on the
// first 300 values: later ones run the same code on other data, which a small input reaches
// as well, and under AddressSanitizer every failed lookup's throw costs a system call.

#include "FuzzSupport.h"
#include "service/JsonLookup.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype MaxGrown = 16 * 1024;
constexpr int MaxVisited = 300;

QByteArray document(const QByteArray& input)
{
    if (input.size() < 3 || input.at(0) != 'G')
        return input;
    const int count = (quint8(input.at(1)) << 8 | quint8(input.at(2))) * 4;
    const QList<QByteArray> parts = input.mid(3).split('\xff');
    if (parts.size() < 3)
        return input;
    const QByteArray& middle = parts.at(1);
    const QByteArray closer = parts.value(3);
    const qsizetype unit = middle.size() + closer.size();
    const qsizetype n = unit > 0 ? qMin<qsizetype>(count, MaxGrown / unit) : 0;
    return parts.at(0) + middle.repeated(n) + parts.at(2) + closer.repeated(n);
}

// What the header promises an integer lookup accepts.
std::optional<qint64> expectedInteger(const JsonValue& v)
{
    if (v.is_number_unsigned()) {
        const auto u = v.get<quint64>();
        return u <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(u)) : std::nullopt;
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        // A whole number inside the 64-bit range; -2^63 is one, 2^63 is not.
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -0x1p63 || d >= 0x1p63)
            return std::nullopt;
        return qint64(d);
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        const size_t digits = s.size() - (s.starts_with('-') ? 1 : 0);
        if (digits == 0 || digits > 19 || s.find_first_not_of("0123456789", s.size() - digits) != std::string::npos)
            return std::nullopt;
        qint64 n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

bool isKindName(const QString& kind)
{
    static const QStringList kinds = {QStringLiteral("TJSONString"), QStringLiteral("TJSONNumber"),
                                      QStringLiteral("TJSONTrue"),   QStringLiteral("TJSONFalse"),
                                      QStringLiteral("TJSONNull"),   QStringLiteral("TJSONObject"),
                                      QStringLiteral("TJSONArray")};
    return kinds.contains(kind);
}

// A failed lookup says which member is missing, or which kind could not become which type.
void checkError(const JsonError& e, const JsonValue* found, const char* name, const char* type)
{
    if (!found) {
        FUZZ_CHECK_DETAIL(e.message() == QStringLiteral("Value '%1' not found").arg(QString::fromUtf8(name)),
                          e.message());
        return;
    }
    const QString expected = QStringLiteral("Conversion from %1 to %2 is not supported")
                                 .arg(jsonKindName(*found), QString::fromLatin1(type));
    FUZZ_CHECK_DETAIL(e.message() == expected, e.message() + QStringLiteral(" / ") + expected);
    FUZZ_CHECK(isKindName(jsonKindName(*found)));
}

template <typename T, typename Lookup>
std::optional<T> attempt(Lookup lookup, const JsonValue* found, const char* name, const char* type)
{
    try {
        return lookup();
    } catch (const JsonError& e) {
        checkError(e, found, name, type);
        return std::nullopt;
    }
}

void checkLookups(const JsonValue& object, const char* name)
{
    const JsonValue* found = nullptr;
    if (object.is_object()) {
        const auto it = object.find(name);
        if (it != object.end())
            found = &*it;
    }
    FUZZ_CHECK(jsonHas(object, name) == (found != nullptr));

    const auto s = attempt<QString>([&] { return jsonString(object, name); }, found, name, "string");
    FUZZ_CHECK(s.has_value() == (found && found->is_string()));
    if (s)
        FUZZ_CHECK(*s == QString::fromStdString(found->get_ref<const std::string&>()));
    FUZZ_CHECK(jsonStringOr(object, name, QStringLiteral("\x01")) == s.value_or(QStringLiteral("\x01")));

    const auto b = attempt<bool>([&] { return jsonBool(object, name); }, found, name, "Boolean");
    FUZZ_CHECK(b.has_value() == (found && found->is_boolean()));
    FUZZ_CHECK(jsonBoolOr(object, name, true) == b.value_or(true));
    FUZZ_CHECK(jsonBoolOr(object, name, false) == b.value_or(false));

    const auto n64 = attempt<qint64>([&] { return jsonInt64(object, name); }, found, name, "Int64");
    const std::optional<qint64> expected = found ? expectedInteger(*found) : std::nullopt;
    FUZZ_CHECK_DETAIL(n64 == expected, QString::fromStdString(found ? found->dump() : std::string()));
    FUZZ_CHECK(jsonInt64Or(object, name, -7) == n64.value_or(-7));

    const auto n32 = attempt<qint32>([&] { return jsonInt(object, name); }, found, name, "Integer");
    const bool fits =
        expected && *expected >= std::numeric_limits<qint32>::min() && *expected <= std::numeric_limits<qint32>::max();
    FUZZ_CHECK(n32.has_value() == fits);
    if (n32)
        FUZZ_CHECK(*n32 == *expected);
    FUZZ_CHECK(jsonIntOr(object, name, -7) == n32.value_or(-7));

    const auto o = attempt<const JsonValue*>([&] { return &jsonObject(object, name); }, found, name, "TJSONObject");
    FUZZ_CHECK(o.has_value() == (found && found->is_object()));
    if (o)
        FUZZ_CHECK(*o == found);
    const auto a = attempt<const JsonValue*>([&] { return &jsonArray(object, name); }, found, name, "TJSONArray");
    FUZZ_CHECK(a.has_value() == (found && found->is_array()));
    if (a)
        FUZZ_CHECK(*a == found);
}

// The value's nesting depth (a scalar is 0), without recursion.
int depthOf(const JsonValue& root)
{
    int deepest = 0;
    std::vector<std::pair<const JsonValue*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [v, depth] = stack.back();
        stack.pop_back();
        if (!v->is_structured())
            continue;
        deepest = qMax(deepest, depth + 1);
        for (const JsonValue& child : *v)
            stack.emplace_back(&child, depth + 1);
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = document(fuzz::bytes(data, size));
    JsonValue value = JsonValue("untouched");
    if (!parseJson(text, value)) {
        FUZZ_CHECK(value == JsonValue("untouched")); // a failed parse leaves the target alone
        return 0;
    }

    // What the program does with an answer besides reading it: copy it, keep it as text.
    const JsonValue copy = value;
    FUZZ_CHECK(copy == value);
    JsonValue again;
    FUZZ_CHECK(parseJson(QByteArray::fromStdString(value.dump()), again));
    FUZZ_CHECK(again == value);
    // Anything that nests deeper than copying and printing can take is refused up front.
    FUZZ_CHECK(depthOf(value) <= 512);

    // Every lookup by every member name, and by one that is never there, on every value.
    std::vector<const JsonValue*> pending{&value};
    for (int visited = 0; !pending.empty() && visited < MaxVisited; ++visited) {
        const JsonValue* v = pending.back();
        pending.pop_back();
        checkLookups(*v, "\x7fnot-there");
        if (v->is_object()) {
            for (auto it = v->begin(); it != v->end(); ++it) {
                if (it.key().find('\0') == std::string::npos)
                    checkLookups(*v, it.key().c_str());
            }
        }
        if (v->is_structured()) {
            for (const JsonValue& child : *v)
                pending.push_back(&child);
        } else {
            // The same conversions on a value in hand.
            FUZZ_CHECK(attempt<QString>([&] { return jsonAsString(*v); }, v, "", "string").has_value() ==
                       v->is_string());
            FUZZ_CHECK(attempt<qint64>([&] { return jsonAsInt64(*v); }, v, "", "Int64") == expectedInteger(*v));
        }
    }
    return 0;
}
