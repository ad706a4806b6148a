/*
 * Carries API calls from request to answer as ServiceJobs. start() creates the job, and proceed()
 * later either sends it at once or lets it join a token renewal; renewalEnded() stores the new
 * token and releases the waiting jobs to send(), whose transfer ends in ServiceJob::finish(). The
 * steps are separated by the event loop, so a mailbox can disappear or a job can end in between,
 * and a step checks both again before it acts. reportAnswer() and quietAnswer() belong after a job
 * has finished, and both sort the response with readAnswer().
 */
#include "service/RequestGateway.h"

#include "service/ClientAssertion.h"
#include "service/ClockOffset.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "store/Settings.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <utility>

namespace {

QByteArray encoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

// Names and values are encoded one by one, so that a "&" or "=" inside them cannot be taken for a
// separator: q = "a b&c" and n = "1" give q=a%20b%26c&n=1.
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
    // A UTF-8 character takes at most four bytes, so the first 16000 bytes hold enough text for
    // the 4000 kept, and a character split at the cut falls beyond them. A body of 5000 ASCII
    // letters shows 4000 of them and then its full size, 5000 B.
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

// The method names are matched exactly, so "GET" raises. params are used for "get" alone and body
// for the other two; the one that does not apply is dropped without an error.
HttpRequest RequestGateway::buildRequest(const QString& url, const RequestParams& params, const QString& postget,
                                         const QString& body)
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
    return request;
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

// The special cases are checked first, and result starts out as Other, so whatever matches nothing
// ends in the text line at the bottom. That includes a 200 whose body is not JSON and a 400 with
// another error code.
GatewayAnswer RequestGateway::readAnswer(const HttpResponse& response)
{
    GatewayAnswer result;
    JsonValue answer;
    const bool isJson = parseJson(response.body, answer);

    // The busy case is recognised by the reason phrase, not by the code. JSON without a status
    // object, such as an empty array, goes on to the checks below.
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

// The flag is set after start() returns, which is in time because start() never runs the first
// step itself. The empty request is never sent: send() finishes such a job before it gets that
// far.
ServiceJob* RequestGateway::startTokenRenewal(const QString& mailbox, bool quiet, QObject* parent)
{
    ServiceJob* job = start(HttpRequest(), mailbox, quiet, parent);
    job->m_tokenOnly = true;
    return job;
}

HttpRequest RequestGateway::tokenRequest(const TSkrzynka& mbox, qint64 t)
{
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
    return request;
}

// False means a refusal: a code other than 200, or no JSON. JSON that is no object returns true
// and leaves the old token in place, so the waiting jobs go on without a message.
bool RequestGateway::storeToken(TSkrzynka& mbox, const HttpResponse& response, qint64 t)
{
    JsonValue answer;
    if (response.code != 200 || !parseJson(response.body, answer))
        return false;
    if (const std::optional<TokenGrant> grant = readTokenAnswer(answer)) {
        mbox.token = grant->token;
        // Ten seconds are taken off so that the token is renewed before it runs out: t = 1000 and
        // a lifetime of 300 give 1290. The least lifetime allowed, 11, gives t + 1, so the expiry
        // stays later than the issue time.
        mbox.token_exp = qint32(t + grant->expiresIn - 10);
    }
    return true;
}

QString RequestGateway::refusalText(const HttpResponse& response)
{
    return response.statusText + QStringLiteral("\r\n") + shownBody(response.body);
}

QuietAnswer RequestGateway::quietOutcome(const HttpResponse& response)
{
    QuietAnswer result;
    try {
        // An empty failure means success to QuietAnswer::ok(), and SameFolder carries no text, so
        // a general message has to stand in for it.
        GatewayAnswer answer = readAnswer(response);
        if (answer.kind == GatewayAnswer::Success)
            result.json = std::move(answer.json);
        else
            result.failure = answer.text.isEmpty() ? QStringLiteral("Usługa odmówiła odpowiedzi") : answer.text;
    } catch (const AppError& e) {
        result.failure = e.message();
    } catch (const std::exception& e) {
        result.failure = QString::fromUtf8(e.what());
    }
    return result;
}

QuietAnswer RequestGateway::quietAnswer(const ServiceJob& job)
{
    if (!job.failure().isEmpty())
        return QuietAnswer{JsonValue(), job.failure()};
    return quietOutcome(job.response());
}

JsonValue RequestGateway::reportAnswer(const ServiceJob& job)
{
    if (!job.failure().isEmpty())
        throw AppError(job.failure());
    return reportAnswer(job.response());
}

ServiceJob* RequestGateway::start(HttpRequest request, const QString& mailbox, bool quiet, QObject* parent,
                                  HttpClient::BodySink sink)
{
    auto* job = new ServiceJob(std::move(request), mailbox, quiet, std::move(sink), parent);
    // The job is the context of both connections, so deleting it also drops the pending step. The
    // gateway is captured as a plain pointer and has to outlive that step.
    QPointer<ServiceJob> guard(job);
    // Nothing is reported before the caller has connected: the first step runs on the next
    // turn of the event loop, or when the clock offset a query is measuring is known.
    if (m_clock.timeblock()) {
        connect(
            &m_clock, &ClockOffset::finished, job, [this, guard] { proceed(guard); }, Qt::SingleShotConnection);
    } else {
        QTimer::singleShot(0, job, [this, guard] { proceed(guard); });
    }
    return job;
}

// Jobs keep the mailbox's identity because its position in mboxes may change while they wait.
// After -1 the caller has to return at once: the job is null or finished, and a listener may
// already have deleted it.
int RequestGateway::mailboxOf(ServiceJob* job)
{
    if (!job || job->isFinished())
        return -1;
    const int mbox_idx = indexOfMailbox(job->mailbox());
    if (mbox_idx < 0)
        job->finish(QStringLiteral("Skrzynka nie istnieje (została usunięta)."));
    return mbox_idx;
}

void RequestGateway::proceed(ServiceJob* job)
{
    const int mbox_idx = mailboxOf(job);
    if (mbox_idx < 0)
        return;
    TSkrzynka& mbox = mboxes[mbox_idx];
    // A token renewal asks anew whatever token there is.
    if (!job->m_tokenOnly && !mbox.token.isEmpty() && mbox.token_exp >= m_clock.serviceNow()) {
        send(job);
        return;
    }
    if (mbox.keyprv.trimmed().isEmpty() || mbox.address.trimmed().isEmpty()) {
        // No key, no token; the service refuses the call itself.
        mbox.token.clear();
        mbox.token_exp = 0;
        send(job);
        return;
    }
    joinRenewal(job, mbox_idx);
}

void RequestGateway::joinRenewal(ServiceJob* job, int mbox_idx)
{
    const QString mailbox = job->mailbox();
    Renewal& renewal = m_renewals[mailbox];
    renewal.waiters.append(job);
    if (renewal.transfer)
        return; // one renewal per mailbox: this job waits for the one under way
    renewal.issuedAt = m_clock.serviceNow() - 1;
    try {
        const HttpRequest request = tokenRequest(mboxes.at(mbox_idx), renewal.issuedAt);
        m_engine.setExtraCaFile(settings().caFile);
        // Started with the gateway and not the job, since other jobs may come to wait for this
        // transfer and the first may end early.
        renewal.transfer = m_engine.start(request, {}, this);
    } catch (const AppError& e) {
        m_renewals.remove(mailbox);
        job->finish(e.message());
        return;
    }
    connect(renewal.transfer, &HttpTransfer::finished, this, [this, mailbox] { renewalEnded(mailbox); });
}

void RequestGateway::renewalEnded(const QString& mailbox)
{
    // The entry leaves the map before any job is told, so a job that needs a token from here on
    // starts a new renewal and is not added to a list already being worked through.
    const Renewal renewal = m_renewals.take(mailbox);
    if (!renewal.transfer)
        return;
    // The object is deleted only when control is back in the event loop, so its failure and
    // response can still be read below.
    renewal.transfer->deleteLater();
    QString failure = renewal.transfer->failure();
    bool refused = false;
    const int mbox_idx = indexOfMailbox(mailbox);
    if (failure.isEmpty() && mbox_idx < 0)
        failure = QStringLiteral("Skrzynka nie istnieje (została usunięta).");
    if (failure.isEmpty()) {
        try {
            refused = !storeToken(mboxes[mbox_idx], renewal.transfer->response(), renewal.issuedAt);
        } catch (const AppError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    bool told = false;
    // Finishing one job runs its listeners, which may delete or cancel others in the list; hence
    // the guarded pointers and the check at each turn.
    for (const QPointer<ServiceJob>& job : renewal.waiters) {
        if (!job || job->isFinished())
            continue;
        if (!failure.isEmpty()) {
            job->finish(failure);
        } else if (refused && job->quiet()) {
            job->finish(QStringLiteral("Odmowa tokenu dostępu: ") + renewal.transfer->response().statusText);
        } else {
            if (refused && !told) {
                // Told once for all the calls that waited; they go on with the token there was,
                // as a call does after the refusal.
                told = true;
                plainMessageBox(refusalText(renewal.transfer->response()), QStringLiteral("Skrytex"));
            }
            // The job may have gone while the message was shown. One that was cancelled meanwhile
            // is stopped by mailboxOf() in send().
            if (job)
                send(job);
        }
    }
}

void RequestGateway::send(ServiceJob* job)
{
    const int mbox_idx = mailboxOf(job);
    if (mbox_idx < 0)
        return;
    if (job->m_tokenOnly) {
        job->finish(QString()); // the token was all it asked for
        return;
    }
    // The header goes into a copy, so the job's own request stays as given. The token is read from
    // the mailbox only now, which picks up the one a renewal has just stored.
    HttpRequest request = job->m_request;
    request.headers.append("Authorization: Bearer " + mboxes.at(mbox_idx).token.toUtf8());
    m_engine.setExtraCaFile(settings().caFile);
    HttpTransfer* transfer = m_engine.start(request, job->m_sink, job);
    job->m_transfer = transfer;
    connect(transfer, &HttpTransfer::progress, job, &ServiceJob::progress);
    connect(transfer, &HttpTransfer::uploadProgress, job, &ServiceJob::uploadProgress);
    connect(transfer, &HttpTransfer::finished, job, [job, transfer] {
        if (job->isFinished())
            return;
        // Stored before finish(), because that emits finished() and listeners may read the
        // response there.
        job->m_response = transfer->response();
        job->finish(transfer->failure());
    });
}

ServiceJob::ServiceJob(HttpRequest request, QString mailbox, bool quiet, HttpClient::BodySink sink, QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_mailbox(std::move(mailbox)), m_quiet(quiet),
      m_sink(std::move(sink))
{
}

ServiceJob::~ServiceJob() = default;

// The transfer is disconnected first, so that its own finished signal cannot end the job with
// another reason than the cancellation. A job still waiting for a token has no transfer;
// renewalEnded() then skips it, and the renewal goes on for the others.
void ServiceJob::cancel()
{
    if (m_finished)
        return;
    m_cancelled = true;
    if (m_transfer) {
        disconnect(m_transfer, nullptr, this, nullptr);
        m_transfer->cancel();
    }
    finish(QStringLiteral("Anulowano"));
}

// The first call decides the outcome; later ones do nothing. Both fields are set before the signal
// so that listeners can read them, and nothing follows it because a listener may delete the job.
void ServiceJob::finish(const QString& failure)
{
    if (m_finished)
        return;
    m_finished = true;
    m_failure = failure;
    Q_EMIT finished();
}
