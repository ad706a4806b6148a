#pragma once

#include "service/HttpClient.h"
#include "service/JsonLookup.h"

#include <QList>
#include <QObject>
#include <QString>

class ClockOffset;

// One parameter of a "get" request, sent in the URL's query string.
struct RequestParam
{
    QString name;
    QString value;
};
using RequestParams = QList<RequestParam>;

// The single road to the e-Delivery API: every call goes through getrequest, which keeps
// the mailbox's access token fresh, sends the call with it and turns the service's answers
// into either parsed JSON or an empty value after telling the user what went wrong.
// Callers never see HTTP status codes.
class RequestGateway : public QObject
{
    Q_OBJECT
public:
    explicit RequestGateway(ClockOffset& clock, QObject* parent = nullptr);

    // url: complete, without query string. params: "get" only, in list order. postget:
    // "get", "post" or "patch". body: JSON text for "post" and "patch".
    // Returns the parsed body of a successful answer, or an empty value (neither object
    // nor array). Raises AppError for transport failures and answers of 500 or more.
    JsonValue getrequest(const QString& url, int mbox_idx, const RequestParams& params = {},
                         const QString& postget = QStringLiteral("get"), const QString& body = QString());

    // Fetches a new access token for the mailbox and stores it with its expiry in the
    // mailbox's record; a refusal is shown and leaves the old token in place.
    void get_mboxtoken(int mbox_idx);

    // "https://" + API host + "/api/v3/".
    QString uaapibase() const;

    // Sets the transfer time-out of API calls (seconds); connecting has its own.
    void setTransferTimeout(int seconds) { m_http.setTransferTimeout(seconds); }

    // Sends a request for the mailbox with its bearer token (renewed first when needed) and
    // returns the raw answer. The base of getrequest; downloads of raw content take it
    // with a sink and their own transfer time-out.
    HttpResponse authorizedExchange(HttpRequest request, int mbox_idx, const HttpClient::BodySink& sink = {});
    // The second half of getrequest, for an answer obtained by authorizedExchange: the parsed
    // body of a successful answer, or an empty value after telling the user what went wrong.
    JsonValue reportAnswer(const HttpResponse& response);

Q_SIGNALS:
    // A line for the reading pane's body text.
    void memoLine(const QString& text);

private:
    void checkIndex(int mbox_idx) const;
    void renewTokenIfNeeded(int mbox_idx);
    void prepareClient();

    ClockOffset& m_clock;
    HttpClient m_http;
};
