/*
 * Builds requests that change a mailbox's set-up and sorts their answers into done, refused or
 * failed. readChange tests the cases in order: a transport failure first, then success, then a
 * readable refusal, and whatever is left gets its text from the gateway.
 */
#include "browser/ServiceChanges.h"

#include "service/RequestGateway.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"

#include <QStringList>
#include <QUrl>

namespace {

// The descriptions of a 400 answer's errors, one a line (the code where a description is
// missing); empty when the body is no such list.
QString refusalText(const JsonValue& errors)
{
    QStringList lines;
    if (!errors.is_array())
        return QString();
    for (const JsonValue& e : errors) {
        const QString code = jsonStringOr(e, "error");
        const QString description = jsonStringOr(e, "error_description");
        if (!description.isEmpty())
            lines << description;
        else if (!code.isEmpty())
            lines << code;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ChangeAnswer readChange(const QString& failure, const HttpResponse& response)
{
    ChangeAnswer answer;
    if (!failure.isEmpty()) {
        answer.text = failure;
        return answer;
    }
    JsonValue json;
    const bool isJson = parseJson(response.body, json);
    // An empty body is a success as well, but a 200 with unreadable text falls through and stays
    // Failed.
    if (response.code == 200 && (isJson || response.body.trimmed().isEmpty())) {
        answer.kind = ChangeAnswer::Done;
        answer.json = std::move(json);
        return answer;
    }
    if (response.code == 400 && isJson) {
        answer.text = refusalText(json);
        // A 400 whose list yields no text is not Refused; the gateway words it below.
        if (!answer.text.isEmpty()) {
            answer.kind = ChangeAnswer::Refused;
            return answer;
        }
    }
    try {
        answer.text = RequestGateway::readAnswer(response).text;
    } catch (const AppError& e) {
        answer.text = e.message();
    }
    // A failure must not reach the user without words.
    if (answer.text.isEmpty())
        answer.text = QStringLiteral("Usługa odmówiła odpowiedzi");
    return answer;
}

ChangeAnswer readChange(const ServiceJob& job)
{
    return readChange(job.failure(), job.response());
}

HttpRequest changeRequest(const ServiceAccess& service, int mbox_idx, const QByteArray& method, const QString& path,
                          const JsonValue& body)
{
    HttpRequest request;
    request.method = method;
    request.url = (service.mailboxUrl(mbox_idx) + QLatin1Char('/') + path).toUtf8();
    // With a null body neither the content type nor the body is set.
    if (!body.is_null()) {
        request.contentType = "application/json";
        request.body = QByteArray::fromStdString(body.dump());
    }
    // Only a GET may be repeated.
    request.once = method != "GET";
    return request;
}

QString pathSegment(const QString& id)
{
    // A slash is encoded too, so "a/b" becomes "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString jsonIdText(const JsonValue& object, const char* name)
{
    const JsonValue& member = jsonMember(object, name);
    // The number 17 becomes "17"; anything but an integer is left to jsonString, which raises on a
    // wrong type.
    if (member.is_number_integer())
        return QString::number(member.get<qint64>());
    return jsonString(object, name);
}
