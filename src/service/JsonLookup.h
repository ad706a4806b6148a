#pragma once

#include "store/AppError.h"

#include <QString>
#include <nlohmann/json.hpp>

// Reading the service's JSON answers.
//
// Every member is read by name, one level at a time, through a typed lookup. A lookup that
// fails raises JsonError with one of the two reader messages the program shows:
//   "Value '<name>' not found"                     the member is missing, or the value
//                                                  looked into is no object at all
//   "Conversion from <kind> to <type> is not supported"
//                                                  the member has another JSON type
// <kind> names the JSON value found: TJSONString, TJSONNumber, TJSONTrue, TJSONFalse,
// TJSONNull, TJSONObject, TJSONArray. <type> names what was asked for: string, Integer
// (32-bit), Int64, Boolean, TJSONObject, TJSONArray.
//
// Integer lookups also take a string that holds a plain decimal integer: some counters
// of the service arrive as text ("daysToReceive"). A number with a fraction, or one
// outside the target's range, is not an integer.
//
// The ...Or variants are the guarded reads of list and detail views: any failure gives
// the fallback, so a missing member leaves only its own field blank.

using JsonValue = nlohmann::json;

class JsonError : public AppError
{
public:
    using AppError::AppError;
};

// The empty result of a failed service call: neither an object nor an array.
inline JsonValue emptyJsonValue()
{
    return JsonValue();
}

// Parses UTF-8 text; returns false (and leaves out untouched) when it is not JSON, or nests
// deeper than any answer of the service could (512 levels).
bool parseJson(const QByteArray& text, JsonValue& out);

// The reader's name of a JSON value's kind, as used in conversion errors.
QString jsonKindName(const JsonValue& value);

QString jsonString(const JsonValue& object, const char* name);
qint32 jsonInt(const JsonValue& object, const char* name);
qint64 jsonInt64(const JsonValue& object, const char* name);
bool jsonBool(const JsonValue& object, const char* name);
// References into the value looked into: valid as long as that value lives.
const JsonValue& jsonObject(const JsonValue& object, const char* name);
const JsonValue& jsonArray(const JsonValue& object, const char* name);

// The same conversions for a value already in hand (an array element, say).
QString jsonAsString(const JsonValue& value);
qint32 jsonAsInt(const JsonValue& value);
qint64 jsonAsInt64(const JsonValue& value);
bool jsonAsBool(const JsonValue& value);

// Guarded reads: the fallback on any failure.
QString jsonStringOr(const JsonValue& object, const char* name, const QString& fallback = QString());
qint32 jsonIntOr(const JsonValue& object, const char* name, qint32 fallback = 0);
qint64 jsonInt64Or(const JsonValue& object, const char* name, qint64 fallback = 0);
bool jsonBoolOr(const JsonValue& object, const char* name, bool fallback = false);
// The member as it is, or a null value when it is missing or the value is no object: for
// walking answers whose parts may be absent (a null iterates as empty).
const JsonValue& jsonMember(const JsonValue& object, const char* name);
// Whether the member exists (on an object; false for anything else).
bool jsonHas(const JsonValue& object, const char* name);
