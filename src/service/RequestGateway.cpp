#include "service/RequestGateway.h"

#include "service/ClientAssertion.h"
#include "service/ClockOffset.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "store/Settings.h"

#include <QRegularExpression>
#include <QUrl>
#include <utility>

namespace {

QByteArray encoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QByteArray queryString(const RequestParams& params)
{
    QByteArray query;
    for (const RequestParam& p : params) {
        if (!query.isEmpty())
            query += '&';
        query += encoded(p.name) + '=' + encoded(p.value);
    }
    return query;
}

// The first element of a JSON array answer, when it is an object.
const JsonValue* firstObject(const JsonValue& answer)
{
    if (!answer.is_array() || answer.empty() || !answer.front().is_object())
        return nullptr;
    return &answer.front();
}

// The busy answer's status object: the contract's single object, or the first element of
// an array of such objects (the form older servers used).
const JsonValue* busyStatus(const JsonValue& answer)
{
    if (answer.is_object())
        return &answer;
    return firstObject(answer);
}

// An answer's body as far as it is worth showing: a memo or a message box is no place for
// megabytes (or for what a broken server sends instead of JSON).
QString shownBody(const QByteArray& body)
{
    constexpr qsizetype Shown = 4000;
    QString text = QString::fromUtf8(body.left(Shown * 4));
    if (text.size() > Shown || body.size() > Shown * 4) {
        text.truncate(Shown);
        text += QStringLiteral("\r\n[…] (%1 B)").arg(body.size());
    }
    return text;
}

// RFC 6750's b64token: anything else could carry line breaks into the request's headers
// (hence \z: "$" also matches before a final line break).
bool isBearerToken(const QString& token)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9\\-._~+/]+=*\\z"));
    return pattern.match(token).hasMatch();
}

// Tokens live minutes; a lifetime outside this range is a broken answer, not a policy.
constexpr qint64 MinTokenLifetime = 11; // the renewal keeps a 10-second margin
constexpr qint64 MaxTokenLifetime = 86400;

} // namespace

RequestGateway::RequestGateway(ClockOffset& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

QString RequestGateway::uaapibase() const
{
    return settings().uaapiBaseUrl();
}

void RequestGateway::checkIndex(int mbox_idx) const
{
    if (mbox_idx < 0 || mbox_idx >= mboxes.size())
        throw AppError(QStringLiteral("List index out of bounds (%1)").arg(mbox_idx));
}

void RequestGateway::prepareClient()
{
    m_http.setExtraCaFile(settings().caFile);
}

void RequestGateway::renewTokenIfNeeded(int mbox_idx)
{
    // Times are compared on the service's clock, so the offset must be known first.
    m_clock.waitForOffset();
    checkIndex(mbox_idx);
    const TSkrzynka& mbox = mboxes.at(mbox_idx);
    if (mbox.token.isEmpty() || mbox.token_exp < m_clock.serviceNow())
        get_mboxtoken(mbox_idx);
}

HttpResponse RequestGateway::authorizedExchange(HttpRequest request, int mbox_idx, const HttpClient::BodySink& sink)
{
    renewTokenIfNeeded(mbox_idx);
    request.headers.append("Authorization: Bearer " + mboxes.at(mbox_idx).token.toUtf8());
    prepareClient();
    return m_http.execute(request, sink);
}

JsonValue RequestGateway::getrequest(const QString& url, int mbox_idx, const RequestParams& params,
                                     const QString& postget, const QString& body)
{
    HttpRequest request;
    request.url = url.toUtf8();
    if (postget == QLatin1String("get")) {
        request.method = "GET";
        const QByteArray query = queryString(params);
        if (!query.isEmpty())
            request.url += '?' + query;
    } else if (postget == QLatin1String("post") || postget == QLatin1String("patch")) {
        request.method = postget == QLatin1String("post") ? "POST" : "PATCH";
        request.contentType = "application/json";
        request.body = body.toUtf8();
    } else {
        throw AppError(QStringLiteral("Unknown request method: %1").arg(postget));
    }

    return reportAnswer(authorizedExchange(request, mbox_idx));
}

JsonValue RequestGateway::reportAnswer(const HttpResponse& response)
{
    GatewayAnswer answer = readAnswer(response);
    switch (answer.kind) {
    case GatewayAnswer::Success:
        return std::move(answer.json);
    case GatewayAnswer::Busy:
        MojDBox(QStringLiteral("Serwer e-doręczeń jest w tej chwili zajęty.\r\nSystem zwrócił komunikat: ") +
                    answer.text + QStringLiteral("\r\n") +
                    QStringLiteral("Z tych względów odczyt wiadomości będzie możliwy za chwilę."),
                QStringLiteral("Serwer zajęty"), mtInformation, {mbOK}, mbOK);
        break;
    case GatewayAnswer::SameFolder:
        MojDBox(QStringLiteral("Nie można przenieść wiadomości do tego samego folderu."), QStringLiteral("Błąd"),
                mtInformation, {mbOK}, mbOK);
        break;
    case GatewayAnswer::Other:
        Q_EMIT memoLine(answer.text);
        break;
    }
    return emptyJsonValue();
}

GatewayAnswer RequestGateway::readAnswer(const HttpResponse& response)
{
    GatewayAnswer result;
    JsonValue answer;
    const bool isJson = parseJson(response.body, answer);

    if (response.statusText == QLatin1String("Accepted") && isJson) {
        if (const JsonValue* busy = busyStatus(answer)) {
            result.kind = GatewayAnswer::Busy;
            result.text = jsonString(*busy, "status");
            return result;
        }
    }
    if (response.code == 400 && isJson) {
        if (const JsonValue* error = firstObject(answer)) {
            if (jsonString(*error, "error") == QLatin1String("UAAPI0091")) {
                result.kind = GatewayAnswer::SameFolder;
                return result;
            }
        }
    }
    if (response.code == 200 && isJson) {
        result.kind = GatewayAnswer::Success;
        result.json = std::move(answer);
        return result;
    }
    result.text = response.statusText + QStringLiteral(" (") + QString::number(response.code) +
                  QStringLiteral(")\r\n") + shownBody(response.body);
    return result;
}

std::optional<TokenGrant> RequestGateway::readTokenAnswer(const JsonValue& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    // Both members are read before either is stored: a malformed answer changes nothing.
    TokenGrant grant;
    grant.token = jsonString(answer, "access_token");
    grant.expiresIn = jsonInt(answer, "expires_in");
    if (!isBearerToken(grant.token))
        throw AppError(QStringLiteral("Serwer tożsamości zwrócił token dostępu z niedozwolonymi znakami."));
    if (grant.expiresIn < MinTokenLifetime || grant.expiresIn > MaxTokenLifetime)
        throw AppError(
            QStringLiteral("Serwer tożsamości zwrócił nieprawidłowy czas ważności tokenu: %1").arg(grant.expiresIn));
    return grant;
}

void RequestGateway::get_mboxtoken(int mbox_idx)
{
    m_clock.waitForOffset();
    checkIndex(mbox_idx);
    TSkrzynka& mbox = mboxes[mbox_idx];
    if (mbox.keyprv.trimmed().isEmpty() || mbox.address.trimmed().isEmpty()) {
        mbox.token.clear();
        mbox.token_exp = 0;
        return;
    }

    const qint64 t = m_clock.serviceNow() - 1;
    const QString issuer = ClientAssertion::issuerText(mbox.address, mbox.sysname);
    const QString assertion =
        ClientAssertion::build(mbox.keyprv, settings().realmUrl(), t, issuer, ClientAssertion::newJti());

    HttpRequest request;
    request.method = "POST";
    request.url = settings().tokenUrl().toUtf8() + "?login_hint=" + encoded(mbox.address);
    request.contentType = "application/x-www-form-urlencoded";
    request.body =
        "client_assertion_type=" + encoded(QStringLiteral("urn:ietf:params:oauth:client-assertion-type:jwt-bearer")) +
        "&grant_type=client_credentials" + "&client_assertion=" + encoded(assertion);
    prepareClient();
    const HttpResponse response = m_http.execute(request);

    JsonValue answer;
    if (response.code == 200 && parseJson(response.body, answer)) {
        if (const std::optional<TokenGrant> grant = readTokenAnswer(answer)) {
            mbox.token = grant->token;
            mbox.token_exp = qint32(t + grant->expiresIn - 10);
        }
        return;
    }
    if (m_quiet)
        throw AppError(QStringLiteral("Odmowa tokenu dostępu: ") + response.statusText);
    plainMessageBox(response.statusText + QStringLiteral("\r\n") + shownBody(response.body), QStringLiteral("Skrytex"));
}

QuietAnswer RequestGateway::quietrequest(const QString& url, int mbox_idx, const RequestParams& params)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url.toUtf8();
    const QByteArray query = queryString(params);
    if (!query.isEmpty())
        request.url += '?' + query;
    const bool wasQuiet = std::exchange(m_quiet, true);
    QuietAnswer result;
    try {
        GatewayAnswer answer = readAnswer(authorizedExchange(request, mbox_idx));
        if (answer.kind == GatewayAnswer::Success)
            result.json = std::move(answer.json);
        else
            result.failure = answer.text.isEmpty() ? QStringLiteral("Usługa odmówiła odpowiedzi") : answer.text;
    } catch (const AppError& e) {
        result.failure = e.message();
    } catch (const std::exception& e) {
        result.failure = QString::fromUtf8(e.what());
    }
    m_quiet = wasQuiet;
    return result;
}
