/*
 * Checks the typed lookups against one fixed JSON document that sample() parses anew for the tests
 * that need it. The strict readers are held to their values and, through the table in
 * failures_data(), to the exact text of the JsonError they throw; the guarded readers are held to
 * their fallbacks. parseJson() is tested for what it accepts and for leaving its output alone when
 * it refuses. The tests share no state, so their order does not matter.
 */
#include "service/JsonLookup.h"

#include <QTest>

// The typed lookups every reader of a service answer goes through.
class TestJsonLookup : public QObject
{
    Q_OBJECT

    static JsonValue sample()
    {
        JsonValue v;
        // The numbers cover the edges: big is 2^32, one more than 32 unsigned bits hold, and whole
        // is written as a fraction without having a fractional part. The ns members are numbers,
        // or near misses, given as text. The ł shows whether UTF-8 survives the parse.
        parseJson(R"({"s":"tekst ł","n":42,"neg":-7,"big":4294967296,"f":2.5,"whole":300.0,"t":true,"fl":false,
                      "z":null,"o":{"inner":"x"},"a":[1,2],"ns":"15","nsSpace":" 15","nsPlus":"+15",
                      "nsHuge":"99999999999999999999","nsEmpty":"","nsMinus":"-"})",
                  v);
        return v;
    }

private Q_SLOTS:
    void parses()
    {
        JsonValue v;
        QVERIFY(parseJson(QByteArrayLiteral("[1, {\"a\": \"ż\"}]"), v));
        QVERIFY(v.is_array());
        QCOMPARE(jsonString(v.at(1), "a"), QStringLiteral("ż"));

        // An array serves as the marker. The three refused inputs (no JSON, no bytes at all, and
        // text left over after a complete object) must return false and leave it an array; a
        // parser that reset its output first would fail the last check.
        JsonValue untouched = JsonValue::array();
        QVERIFY(!parseJson(QByteArrayLiteral("<html>"), untouched));
        QVERIFY(!parseJson(QByteArray(), untouched));
        QVERIFY(!parseJson(QByteArrayLiteral("{\"a\":1} trailing"), untouched));
        QVERIFY(untouched.is_array());
    }

    void emptyValueIsNeitherObjectNorArray()
    {
        // The empty value is no container, so jsonHas() answers false on it, while a strict read
        // throws the same JsonError type as any other failed lookup.
        const JsonValue empty = emptyJsonValue();
        QVERIFY(!empty.is_object());
        QVERIFY(!empty.is_array());
        QVERIFY(!jsonHas(empty, "anything"));
        QVERIFY_THROWS_EXCEPTION(JsonError, jsonString(empty, "anything"));
    }

    void reads()
    {
        const JsonValue v = sample();
        QCOMPARE(jsonString(v, "s"), QStringLiteral("tekst ł"));
        QCOMPARE(jsonInt(v, "n"), 42);
        QCOMPARE(jsonInt(v, "neg"), -7);
        // 4294967296 needs 33 bits, so the 64-bit reader has to take it; failures() asks jsonInt()
        // for the same member and expects an error.
        QCOMPARE(jsonInt64(v, "big"), Q_INT64_C(4294967296));
        // What counts is the value, not its spelling: 300.0 reads as 300, while 2.5 is refused in
        // failures(). Digits given as text, as in ns, read as a number too.
        QCOMPARE(jsonInt(v, "whole"), 300);
        QCOMPARE(jsonInt(v, "ns"), 15);
        QCOMPARE(jsonBool(v, "t"), true);
        QCOMPARE(jsonBool(v, "fl"), false);
        QCOMPARE(jsonString(jsonObject(v, "o"), "inner"), QStringLiteral("x"));
        QCOMPARE(jsonArray(v, "a").size(), size_t(2));
        QCOMPARE(jsonAsInt(jsonArray(v, "a").at(1)), 2);
        // A member holding null counts as present, although reading it as a string throws.
        QVERIFY(jsonHas(v, "z"));
        QVERIFY(!jsonHas(v, "missing"));
    }

    void failures_data()
    {
        // The type column picks the reader in failures(). It also appears at the end of the
        // conversion messages, but not in those for a missing member, which name the member
        // instead.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");

        QTest::newRow("missing") << "missing"
                                 << "string"
                                 << "Value 'missing' not found";
        QTest::newRow("missing integer") << "nic"
                                         << "Integer"
                                         << "Value 'nic' not found";
        QTest::newRow("number as string") << "n"
                                          << "string"
                                          << "Conversion from TJSONNumber to string is not supported";
        QTest::newRow("string as integer") << "s"
                                           << "Integer"
                                           << "Conversion from TJSONString to Integer is not supported";
        QTest::newRow("fraction as integer") << "f"
                                             << "Integer"
                                             << "Conversion from TJSONNumber to Integer is not supported";
        QTest::newRow("beyond 32 bits") << "big"
                                        << "Integer"
                                        << "Conversion from TJSONNumber to Integer is not supported";
        // Text is converted strictly: "15" reads as 15, but a leading space or a plus sign is
        // refused, where a lenient number parser would let both through as 15.
        QTest::newRow("padded number text") << "nsSpace"
                                            << "Integer"
                                            << "Conversion from TJSONString to Integer is not supported";
        QTest::newRow("signed number text") << "nsPlus"
                                            << "Integer"
                                            << "Conversion from TJSONString to Integer is not supported";
        // Far beyond 9223372036854775807, the largest signed 64-bit value, so the read has to fail
        // and not wrap or clamp.
        QTest::newRow("huge number text") << "nsHuge"
                                          << "Int64"
                                          << "Conversion from TJSONString to Int64 is not supported";
        QTest::newRow("empty text") << "nsEmpty"
                                    << "Integer"
                                    << "Conversion from TJSONString to Integer is not supported";
        QTest::newRow("lone minus") << "nsMinus"
                                    << "Integer"
                                    << "Conversion from TJSONString to Integer is not supported";
        QTest::newRow("true as string") << "t"
                                        << "string"
                                        << "Conversion from TJSONTrue to string is not supported";
        QTest::newRow("false as integer") << "fl"
                                          << "Integer"
                                          << "Conversion from TJSONFalse to Integer is not supported";
        QTest::newRow("null as string") << "z"
                                        << "string"
                                        << "Conversion from TJSONNull to string is not supported";
        QTest::newRow("string as boolean") << "s"
                                           << "Boolean"
                                           << "Conversion from TJSONString to Boolean is not supported";
        QTest::newRow("array as object") << "a"
                                         << "TJSONObject"
                                         << "Conversion from TJSONArray to TJSONObject is not supported";
        QTest::newRow("object as array") << "o"
                                         << "TJSONArray"
                                         << "Conversion from TJSONObject to TJSONArray is not supported";
        QTest::newRow("object as string") << "o"
                                          << "string"
                                          << "Conversion from TJSONObject to string is not supported";
    }

    void failures()
    {
        QFETCH(QString, member);
        QFETCH(QString, type);
        QFETCH(QString, message);
        const JsonValue v = sample();
        // Keeps the UTF-8 bytes alive for the whole test, because the lambda hands out a bare
        // pointer into them.
        const QByteArray name = member.toUtf8();
        // A type not listed falls through to jsonArray(). That is how the TJSONArray row gets
        // there, and a misspelt type in a new row would land there as well.
        const auto read = [&]() {
            if (type == QLatin1String("string"))
                jsonString(v, name.constData());
            else if (type == QLatin1String("Integer"))
                jsonInt(v, name.constData());
            else if (type == QLatin1String("Int64"))
                jsonInt64(v, name.constData());
            else if (type == QLatin1String("Boolean"))
                jsonBool(v, name.constData());
            else if (type == QLatin1String("TJSONObject"))
                jsonObject(v, name.constData());
            else
                jsonArray(v, name.constData());
        };
        try {
            read();
            QFAIL("no error raised");
        } catch (const JsonError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // A lookup into something that is no object names the member it looked for.
    void lookupIntoNonObject()
    {
        const JsonValue v = sample();
        try {
            jsonString(jsonArray(v, "a"), "status");
            QFAIL("no error raised");
        } catch (const JsonError& e) {
            QCOMPARE(e.message(), QStringLiteral("Value 'status' not found"));
        }
    }

    void guardedReads()
    {
        const JsonValue v = sample();
        QCOMPARE(jsonStringOr(v, "s"), QStringLiteral("tekst ł"));
        QCOMPARE(jsonStringOr(v, "missing"), QString());
        // The fallback covers a wrong type as well as a missing member: n is a number, so the
        // string reader gives "?", and s holds no digits, so the integer reader gives -1.
        QCOMPARE(jsonStringOr(v, "n", QStringLiteral("?")), QStringLiteral("?"));
        QCOMPARE(jsonIntOr(v, "s", -1), -1);
        QCOMPARE(jsonIntOr(v, "ns"), 15);
        QCOMPARE(jsonInt64Or(v, "missing", 5), Q_INT64_C(5));
        // Null is no boolean, so the fallback true comes back; on the empty value the default
        // false applies without a throw.
        QCOMPARE(jsonBoolOr(v, "z", true), true);
        QCOMPARE(jsonBoolOr(emptyJsonValue(), "t"), false);
    }
};

QTEST_GUILESS_MAIN(TestJsonLookup)
#include "tst_jsonlookup.moc"
