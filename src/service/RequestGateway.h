#pragma once

#include "service/HttpClient.h"
#include "service/JsonLookup.h"
#include "service/ServiceJob.h"
#include "service/TransferEngine.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class ClockOffset;
struct TSkrzynka;

// What an API answer is for the caller and the user, before anything is shown.
struct GatewayAnswer
{
    enum Kind
    {
        Success,    // 200 with JSON: json holds the parsed body
        Busy,       // the service is busy: text holds the status it gave
        SameFolder, // UAAPI0091, a move into the folder that holds the message
        Other       // anything else: text holds the reading pane's line
    };
    Kind kind = Other;
    JsonValue json;
    QString text;
};

// The outcome of a quiet request: the parsed answer, or why there is none.
struct QuietAnswer
{
    JsonValue json;
    QString failure; // empty on success
    bool ok() const { return failure.isEmpty(); }
};

// The members of the identity provider's token answer that the program keeps.
struct TokenGrant
{
    QString token;
    qint64 expiresIn = 0; // seconds
};

// One parameter of a "get" request, sent in the URL's query string.
struct RequestParam
{
    QString name;
    QString value;
};
using RequestParams = QList<RequestParam>;

// The single road to the e-Delivery API: every call is a job (start) that keeps the mailbox's
// access token fresh, sends the call with it and finishes with the service's answer; what the
// answer is for the user (parsed JSON, or an empty value after telling the user what went
// wrong) comes from reportAnswer, or from quietAnswer for checks nobody asked for. Nothing
// here waits for the network.
class RequestGateway : public QObject
{
    Q_OBJECT
public:
    explicit RequestGateway(ClockOffset& clock, QObject* parent = nullptr);

    // get_mboxtoken as a job: a new access token for the mailbox (its identity), stored with its
    // expiry in the mailbox's record. A refusal is shown (told once for the calls that wait for
    // the same renewal) and leaves the old token in place; quiet, it is the job's failure. A
    // mailbox without key or address gets no token and the job ends without failure.
    ServiceJob* startTokenRenewal(const QString& mailbox, bool quiet, QObject* parent);

    // "https://" + API host + "/api/v3/".
    QString uaapibase() const;

    // Sets the transfer time-out of API calls (seconds); connecting has its own.
    void setTransferTimeout(int seconds) { m_engine.setTransferTimeout(seconds); }

    // Starts a call for the mailbox (its identity) as a job belonging to parent; it never
    // waits. quiet: a refused token becomes the job's failure instead of a dialog. The sink,
    // when set, takes the body of a 200 answer piece by piece.
    ServiceJob* start(HttpRequest request, const QString& mailbox, bool quiet, QObject* parent,
                      HttpClient::BodySink sink = {});
    // The request of an API call: url complete, without query string; params ("get" only) in
    // list order; postget "get", "post" or "patch"; body JSON text for "post" and "patch".
    // Raises AppError for an unknown method.
    static HttpRequest buildRequest(const QString& url, const RequestParams& params, const QString& postget,
                                    const QString& body);
    // What a finished quiet job brought: the parsed answer, or why there is none.
    static QuietAnswer quietAnswer(const ServiceJob& job);
    // What a finished job brought for the user: the parsed body, or an empty value
    // after telling the user what went wrong; a failure is raised as AppError.
    JsonValue reportAnswer(const ServiceJob& job);
    // Transfers under way (jobs' and renewals').
    int runningTransfers() const { return m_engine.running(); }

    // Sorts an answer of the API into the kinds above. A busy answer without "status", or a
    // 400 whose first element lacks "error", raises the JSON reader's error.
    static GatewayAnswer readAnswer(const HttpResponse& response);
    // The token and its lifetime from a 200 answer of the token endpoint; nothing when the
    // JSON value is no object. Missing or mistyped members raise the JSON reader's error; a
    // token that is no bearer token, or a lifetime no server gives, raise AppError.
    static std::optional<TokenGrant> readTokenAnswer(const JsonValue& answer);

    // What an answer is for the user: the parsed body of a successful answer, or an empty value
    // (neither object nor array) after telling the user what went wrong.
    JsonValue reportAnswer(const HttpResponse& response);

Q_SIGNALS:
    // A line for the reading pane's body text.
    void memoLine(const QString& text);

private:
    friend class ServiceJob;
    // A token renewal on its way, with the jobs that wait for it.
    struct Renewal
    {
        QPointer<HttpTransfer> transfer;
        qint64 issuedAt = 0; // the assertion's time on the service's clock
        QList<QPointer<ServiceJob>> waiters;
    };

    static QuietAnswer quietOutcome(const HttpResponse& response);
    // The token endpoint's request for the mailbox, its assertion issued at t.
    static HttpRequest tokenRequest(const TSkrzynka& mbox, qint64 t);
    // Stores the token of a 200 answer in the mailbox; false when the answer is a refusal.
    static bool storeToken(TSkrzynka& mbox, const HttpResponse& response, qint64 t);
    static QString refusalText(const HttpResponse& response);
    // The job's mailbox position now; -1 when the job is over, or the mailbox is gone (the job
    // then finishes with that reason).
    static int mailboxOf(ServiceJob* job);
    // The steps of a job: after the clock, after the token, the request itself.
    void proceed(ServiceJob* job);
    void joinRenewal(ServiceJob* job, int mbox_idx);
    void renewalEnded(const QString& mailbox);
    void send(ServiceJob* job);

    ClockOffset& m_clock;
    TransferEngine m_engine;
    QHash<QString, Renewal> m_renewals; // by mailbox identity
};
