#pragma once

#include "service/HttpClient.h"
#include "service/JsonLookup.h"

#include <QByteArray>
#include <QString>

class ServiceAccess;
class ServiceJob;

// Reading the answers of the calls that change a mailbox's own set-up (its folders, its filing
// rules): they answer 200 with a body or without one, and refuse with 400 and the service's
// list of errors.

// What such a call brought, without showing anything.
struct ChangeAnswer
{
    enum Kind
    {
        Done,    // 200: json holds the body (null when there was none)
        Refused, // 400 with the service's errors: text holds their descriptions
        Failed,  // no answer, or another one: text holds the gateway's words for it
    };
    Kind kind = Failed;
    JsonValue json;
    QString text;
};
ChangeAnswer readChange(const QString& failure, const HttpResponse& response);
ChangeAnswer readChange(const ServiceJob& job);

// The request of a change for the mailbox at mbox_idx: method, the path under the mailbox's
// address (segments already encoded), a JSON body unless it is null. It is sent once at most:
// a call that makes or removes something must never reach the service twice.
HttpRequest changeRequest(const ServiceAccess& service, int mbox_idx, const QByteArray& method, const QString& path,
                          const JsonValue& body = JsonValue());
// An id as one path segment, percent-encoded.
QString pathSegment(const QString& id);

// An id member of an answer as text: the service's ids are strings, though a number is taken
// as well. A missing member or one of another type raises the JSON reader's error.
QString jsonIdText(const JsonValue& object, const char* name);
