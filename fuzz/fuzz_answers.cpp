// The request gateway's reading of the service's answers: the status code and text with the
// body, sorted into success, busy (the contract's object and the older array), the same-folder
// refusal and the reading pane's line; and the identity provider's token answer.
//
// Input: byte 0 picks the status code, byte 1 the status text, byte 2 how often the body is
// repeated (large bodies for the shown-body bound); the rest is the body.

#include "FuzzSupport.h"
#include "service/RequestGateway.h"
#include "store/AppError.h"

#include <QRegularExpression>

namespace {

constexpr int Codes[] = {200, 202, 400, 401, 403, 404, 409, 413, 429, 204, 201, 301, 418, 499, 0, -1};

QString statusTextFor(int code, quint8 choice)
{
    switch (choice % 4) {
    case 0:
        return HttpClient::reasonPhrase(code);
    case 1:
        return QStringLiteral("Accepted");
    case 2:
        return QString();
    default:
        return QStringLiteral("Zajęty ✓");
    }
}

void checkAnswer(const HttpResponse& response)
{
    JsonValue parsed;
    const bool isJson = parseJson(response.body, parsed);
    GatewayAnswer answer;
    try {
        answer = RequestGateway::readAnswer(response);
    } catch (const JsonError& e) {
        // Only the two special answers read a member without a guard; anything else that
        // raises would reach the user as an error box instead of the reading pane's line.
        FUZZ_CHECK_DETAIL(isJson && (response.statusText == QLatin1String("Accepted") || response.code == 400),
                          e.message());
        return;
    }
    switch (answer.kind) {
    case GatewayAnswer::Success:
        FUZZ_CHECK(response.code == 200 && isJson);
        FUZZ_CHECK(answer.json == parsed);
        return;
    case GatewayAnswer::Busy: {
        FUZZ_CHECK(response.statusText == QLatin1String("Accepted") && isJson);
        const JsonValue& status = parsed.is_array() ? parsed.front() : parsed;
        FUZZ_CHECK(status.is_object() && answer.text == jsonString(status, "status"));
        return;
    }
    case GatewayAnswer::SameFolder:
        FUZZ_CHECK(response.code == 400 && parsed.is_array() && !parsed.empty());
        FUZZ_CHECK(jsonString(parsed.front(), "error") == QLatin1String("UAAPI0091"));
        return;
    case GatewayAnswer::Other: {
        FUZZ_CHECK(!(response.code == 200 && isJson));
        const QString head =
            response.statusText + QStringLiteral(" (") + QString::number(response.code) + QStringLiteral(")\r\n");
        FUZZ_CHECK(answer.text.startsWith(head));
        // The reading pane gets a bounded excerpt, never the whole of a huge answer.
        FUZZ_CHECK_DETAIL(answer.text.size() <= head.size() + 4000 + 40, QString::number(answer.text.size()));
        FUZZ_CHECK(answer.json.is_null());
        return;
    }
    }
    FUZZ_CHECK(!"unknown answer kind");
}

void checkTokenAnswer(const QByteArray& body)
{
    JsonValue parsed;
    if (!parseJson(body, parsed))
        return;
    try {
        const std::optional<TokenGrant> grant = RequestGateway::readTokenAnswer(parsed);
        FUZZ_CHECK(grant.has_value() == parsed.is_object());
        if (!grant)
            return;
        // The token goes into a header line: nothing but RFC 6750's characters.
        static const QRegularExpression b64token(QStringLiteral("^[A-Za-z0-9\\-._~+/]+=*$"));
        FUZZ_CHECK_DETAIL(b64token.match(grant->token).hasMatch(), grant->token);
        FUZZ_CHECK(!grant->token.contains(QLatin1Char('\r')) && !grant->token.contains(QLatin1Char('\n')));
        FUZZ_CHECK(grant->expiresIn >= 11 && grant->expiresIn <= 86400);
        FUZZ_CHECK(grant->token == jsonString(parsed, "access_token"));
    } catch (const AppError&) {
        FUZZ_CHECK(parsed.is_object());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    HttpResponse response;
    response.code = Codes[data[0] % std::size(Codes)];
    response.statusText = statusTextFor(response.code, data[1]);
    const QByteArray body = fuzz::bytes(data + 3, size - 3);
    response.body = data[2] > 250 && !body.isEmpty() ? body.repeated(qMax<qsizetype>(1, 40000 / body.size())) : body;
    checkAnswer(response);
    checkTokenAnswer(body);
    return 0;
}
