#pragma once

#include "service/JsonLookup.h"
#include "service/RequestGateway.h"

#include <QObject>
#include <functional>

class ClockOffset;

// The program's access to the e-Delivery service, owned by the main window: the clock
// offset (ClockOffset), the request gateway with the mailboxes' tokens (RequestGateway)
// and the conversion of service timestamps. Later parts of the window call the service
// only through this object.
class ServiceAccess : public QObject
{
    Q_OBJECT
public:
    explicit ServiceAccess(QObject* parent = nullptr);
    ~ServiceAccess() override;

    // Starts measuring the clock offset without blocking; service calls wait for it.
    void startClockQuery();
    // Service clock minus local UTC clock; 0 until known.
    qint32 timeoffset() const;

    // get_mboxtoken: RequestGateway::startTokenRenewal.
    ServiceJob* startTokenRenewal(const QString& mailbox, QObject* parent, bool quiet = false);
    QString uaapibase() const;
    // The one place that makes a mailbox's API addresses. mailboxUrl: uaapibase() + the
    // mailbox's address; raises AppError for a position that names no mailbox. messageUrl:
    // mailboxUrl + "/messages/" + the message id, percent-encoded as one path segment.
    QString mailboxUrl(int mbox_idx) const;
    QString messageUrl(int mbox_idx, const QString& messageid) const;
    static QString utctowawa(const QString& utcttime);

    // Runs after the clock offset is known (or given up on): at once when it already is.
    void whenClockSettled(QObject* context, std::function<void()> action);
    bool clockSettled() const;
    // The clock, to watch; only this object drives it.
    const ClockOffset& clock() const { return *m_clock; }
    // Replaces the local UTC clock (tests).
    void setUtcSource(std::function<qint64()> source);

    // What an answer is for the user (a raw one, as startTransfer brings it): the parsed body of
    // a successful answer, or an empty value after telling the user what went wrong.
    JsonValue reportAnswer(const HttpResponse& response);
    // The transfer time-out of API calls (seconds); connecting has its own.
    void setTransferTimeout(int seconds);

    // A call of the API as a job belonging to parent, for the mailbox with this identity;
    // RequestGateway::start. url: complete, without query string. params: "get" only, in list
    // order. postget: "get", "post" or "patch". body: JSON text for "post" and "patch".
    ServiceJob* startRequest(const QString& url, const QString& mailbox, QObject* parent,
                             const RequestParams& params = {}, const QString& postget = QStringLiteral("get"),
                             const QString& body = QString());
    // The same, quiet: failures come back in the job, never shown.
    ServiceJob* startQuietRequest(const QString& url, const QString& mailbox, QObject* parent,
                                  const RequestParams& params = {});
    // A raw request of the API as a job (downloads): the body of a 200 answer goes to the sink
    // piece by piece, any other answer stays in the job's response.
    ServiceJob* startTransfer(HttpRequest request, const QString& mailbox, QObject* parent, HttpClient::BodySink sink);
    // A raw request of the API as a quiet job (sending): the answer, whatever it is, stays in
    // the job's response; a refused token is the job's failure.
    ServiceJob* startQuietExchange(HttpRequest request, const QString& mailbox, QObject* parent);
    // The address search's base: "https://" + identity host + "/api/se/v4/".
    QString searchbase() const;
    // What a finished job brought: quietly (failures returned, never shown), and for the user
    // (showing what went wrong; a failure raised as AppError).
    static QuietAnswer quietAnswer(const ServiceJob& job) { return RequestGateway::quietAnswer(job); }
    JsonValue reportAnswer(const ServiceJob& job);
    // Transfers under way.
    int runningTransfers() const;

Q_SIGNALS:
    // A line for the reading pane's body text.
    void memoLine(const QString& text);

private:
    ClockOffset* m_clock;
    RequestGateway* m_gateway;
};
