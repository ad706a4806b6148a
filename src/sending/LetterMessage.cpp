/*
 * Translates between a Letter and the service's message calls: body() and uploadParts() build what
 * is sent, and the other public functions read what comes back. body() either carries the files
 * inline or names the uploaded ones by id. read() turns an HTTP reply into JSON or a Polish
 * failure text, and the task functions pick their facts out of answer JSON. body() writes the
 * reference under ReferenceKey and sentWithReference() searches for it there, so the two have to
 * stay in step.
 */
#include "sending/LetterMessage.h"

#include "sending/LetterLimits.h"
#include "store/AppError.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

namespace LetterMessage {

namespace {

// Converts without trimming; body() trims where outer blanks must not be sent and leaves the
// subject and text as written.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Qt's database judges by name and content and answers application/octet-stream when it recognises
// neither, so the type is not empty for an unknown file.
QString contentTypeOf(const QString& path)
{
    return QMimeDatabase().mimeTypeForFile(path).name();
}

// fileId is a fresh random UUID on each call, so building the same letter twice gives different
// ids. The size comes from the caller, which passes the number of bytes it really read.
JsonValue fileMetadata(const QString& path, qint64 size)
{
    return JsonValue{{"fileId", utf8(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())},
                     {"filename", utf8(sentFileName(path))},
                     {"contentType", utf8(contentTypeOf(path))},
                     {"size", size}};
}

// Holds the whole file in memory, and base64 makes it a third longer: 15000000 bytes become
// 20000000 characters. This suits small letters only.
JsonValue inlineAttachment(const LetterFile& file, int order)
{
    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Nie można odczytać pliku „%1”: %2").arg(file.path, in.errorString()));
    const QByteArray content = in.readAll();
    // readAll() returns what it got even when reading breaks off, so without this check a
    // truncated file would be sent as if complete.
    if (in.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Nie można odczytać pliku „%1”: %2").arg(file.path, in.errorString()));
    return JsonValue{
        {"order", order},
        {"file",
         {{"fileMetadata", fileMetadata(file.path, content.size())}, {"file", content.toBase64().toStdString()}}}};
}

// Gives one line per error and skips entries with neither code nor text. If nothing is left, the
// empty result tells read() to report the HTTP status instead.
QString refusalOf(const JsonValue& errors)
{
    QStringList lines;
    if (errors.is_array()) {
        for (const JsonValue& e : errors) {
            const QString code = jsonStringOr(e, "error");
            const QString text = jsonStringOr(e, "error_description");
            if (!code.isEmpty() || !text.isEmpty())
                lines << (text.isEmpty() ? code : code + QStringLiteral(": ") + text);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// With withFiles the contents are read from disk, so the letter's files need a path; one that only
// the service holds makes inlineAttachment() raise AppError. Without it, files that have no
// attachmentId yet are left out.
JsonValue body(const Letter& letter, const QString& from, const QString& reference, bool withFiles)
{
    JsonValue to = JsonValue::array();
    for (const LetterRecipient& r : letter.to)
        to.push_back({{"eDeliveryAddress", utf8(r.address.trimmed())}});
    JsonValue metadata{{"shippingService", "electronic"},
                       {"from", {{"eDeliveryAddress", utf8(from)}}},
                       {"to", to},
                       {"subject", utf8(letter.subject)},
                       {"additionalData", {{ReferenceKey, utf8(reference)}}}};
    // The thread, the answered letter and the case reference are optional, and an empty one is
    // omitted rather than sent as an empty text.
    if (!letter.threadId.isEmpty())
        metadata["threadId"] = utf8(letter.threadId);
    if (!letter.refToMessageId.isEmpty())
        metadata["refToMessageId"] = utf8(letter.refToMessageId);
    if (!letter.caseId.trimmed().isEmpty())
        metadata["caseId"] = utf8(letter.caseId.trimmed());

    JsonValue attachments = JsonValue::array();
    // order is the file's place in the letter, counted from 1, and does not shift when others are
    // left out: if only the first and third of three files are uploaded, they go as 1 and 3.
    for (int i = 0; i < letter.files.size(); ++i) {
        const LetterFile& file = letter.files.at(i);
        if (withFiles)
            attachments.push_back(inlineAttachment(file, i + 1));
        else if (!file.attachmentId.isEmpty())
            attachments.push_back({{"order", i + 1}, {"attachmentId", utf8(file.attachmentId)}});
    }
    return JsonValue{{"messageMetadata", metadata}, {"textBody", utf8(letter.text)}, {"attachments", attachments}};
}

// Describes the upload of one file, which is given by its path rather than loaded here. Name and
// type are worked out once, so the text parts and the file part agree.
QList<HttpFormPart> uploadParts(const QString& path)
{
    const QByteArray name = sentFileName(path).toUtf8();
    const QByteArray type = contentTypeOf(path).toUtf8();
    return {HttpFormPart{"filename", name, {}, {}, {}}, HttpFormPart{"contentType", type, {}, {}, {}},
            HttpFormPart{"size", QByteArray::number(QFileInfo(path).size()), {}, {}, {}},
            HttpFormPart{"file", {}, path, name, type}};
}

// The last value of the Answer is false only when the exchange itself failed; a reply with an HTTP
// code sets it to true, even a refusal.
Answer read(const QString& failure, const HttpResponse& response)
{
    if (!failure.isEmpty())
        return Answer{JsonValue(), failure, false};
    JsonValue json;
    const bool isJson = parseJson(response.body, json);
    // An empty body is accepted with these codes. A body with content that is not JSON, such as an
    // HTML page, falls through to the failure at the end.
    if ((response.code == 200 || response.code == 202) && (isJson || response.body.trimmed().isEmpty()))
        return Answer{std::move(json), QString(), true};
    if (response.code == 400 && isJson) {
        const QString reasons = refusalOf(json);
        if (!reasons.isEmpty())
            return Answer{JsonValue(), QStringLiteral("Usługa odmówiła:\n") + reasons, true};
    }
    return Answer{JsonValue(),
                  QStringLiteral("Usługa odpowiedziała: %1 (%2)").arg(response.statusText).arg(response.code), true};
}

QString taskIdOf(const JsonValue& answer)
{
    return jsonStringOr(answer, "messageTaskId");
}

// Another status, or none, counts as not finished.
bool taskFinished(const JsonValue& answer)
{
    return jsonStringOr(answer, "messageTaskStatus") == QLatin1String("FINISHED");
}

// An answer that is not an array gives an empty list, which means that no outcome is known, not
// that the letter was accepted.
QList<RecipientOutcome> taskOutcomes(const JsonValue& answer)
{
    QList<RecipientOutcome> outcomes;
    if (!answer.is_array())
        return outcomes;
    for (const JsonValue& element : answer) {
        if (!element.is_object())
            continue;
        RecipientOutcome outcome;
        outcome.address = jsonStringOr(jsonMember(element, "addressee"), "eDeliveryAddress");
        outcome.messageId = jsonStringOr(element, "messageId");
        outcome.error = jsonStringOr(element, "error");
        outcome.description = jsonStringOr(element, "error_description");
        if (outcome.messageId.isEmpty() && outcome.error.isEmpty())
            outcome.error = QStringLiteral("?"); // neither accepted nor refused: not counted as sent
        outcomes.append(outcome);
    }
    return outcomes;
}

// Recognises letters by the reference body() put into them. A match gives one outcome per
// recipient, which share the message id and carry no error.
QList<RecipientOutcome> sentWithReference(const JsonValue& listAnswer, const QString& reference)
{
    QList<RecipientOutcome> found;
    for (const JsonValue& message : jsonMember(listAnswer, "messages")) {
        const JsonValue& metadata = jsonMember(message, "messageMetadata");
        // Without the test for an empty reference, messages that carry no reference would match it
        // and be taken for the letter sought.
        if (reference.isEmpty() || jsonStringOr(jsonMember(metadata, "additionalData"), ReferenceKey) != reference)
            continue;
        const QString id = jsonStringOr(metadata, "messageId");
        const JsonValue& to = jsonMember(metadata, "to");
        for (const JsonValue& r : to.is_array() ? to : JsonValue::array())
            found.append(RecipientOutcome{jsonStringOr(r, "eDeliveryAddress"), id, {}, {}});
    }
    return found;
}

} // namespace LetterMessage
