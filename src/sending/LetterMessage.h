#pragma once

#include "sending/Letter.h"
#include "service/HttpClient.h"
#include "service/JsonLookup.h"

#include <QList>
#include <QString>

// The letter in the service's terms: the Message bodies that send it or fill a draft, and
// the service's answers to them read into plain values.
namespace LetterMessage {

// The member of additionalData that carries the program's own reference of a letter, by
// which a letter whose sending got no answer is found again in "Wysłane".
inline constexpr const char* ReferenceKey = "clientReference";

// The Message for the letter sent from the address `from`: electronic delivery, every
// recipient by address, the thread, the letter answered and the case reference when set.
// withFiles: the files inline (read from disk now, Base64), else as the service's
// attachment ids (files the draft already holds). Raises AppError for a file that cannot be read.
JsonValue body(const Letter& letter, const QString& from, const QString& reference, bool withFiles);
// The multipart parts that upload a file into a draft; the file is read as it is sent.
QList<HttpFormPart> uploadParts(const QString& path);

// A recipient's outcome in the service's send task.
struct RecipientOutcome
{
    QString address;
    QString messageId;   // accepted: the letter's id
    QString error;       // refused: the service's code
    QString description; // refused: its reason
    bool accepted() const { return error.isEmpty() && !messageId.isEmpty(); }
};

// What an answer says, read without showing anything.
struct Answer
{
    JsonValue json;  // a 200 or 202 answer's body
    QString failure; // else why not, for the user: the service's own reasons where it gave them
    // Whether the service answered at all (below 500): without an answer a call that changes
    // something may or may not have taken effect.
    bool answered = false;
    bool ok() const { return failure.isEmpty(); }
};
// A finished exchange's outcome: transport failures (failure), 200/202 with JSON, 400 with the
// service's error list, anything else with its status.
Answer read(const QString& failure, const HttpResponse& response);

// The task id of an accepted send ("messageTaskId"); empty when the answer has none.
QString taskIdOf(const JsonValue& answer);
// Whether the task's status answer says it is done.
bool taskFinished(const JsonValue& answer);
// The per-recipient outcomes of a finished task; elements that are no objects are skipped.
QList<RecipientOutcome> taskOutcomes(const JsonValue& answer);
// The letters of a list answer (format metadata) that carry this reference: the recipients they
// went to, as accepted outcomes.
QList<RecipientOutcome> sentWithReference(const JsonValue& listAnswer, const QString& reference);

} // namespace LetterMessage
