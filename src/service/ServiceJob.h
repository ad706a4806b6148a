#pragma once

#include "service/HttpClient.h"

#include <QObject>
#include <QPointer>
#include <QString>

class HttpTransfer;
class RequestGateway;

// One call of the e-Delivery API as a job, started by RequestGateway::start: it waits for the
// clock offset, has the mailbox's token renewed when needed (one renewal per mailbox, shared
// by the calls that wait for it), sends the request with the token and finishes once with the
// service's answer or the failure. The mailbox is held by its identity and looked up at each
// step. Cancel stops it at any step; the job then finishes as cancelled.
class ServiceJob : public QObject
{
    Q_OBJECT
public:
    ~ServiceJob() override;

    void cancel();
    // Cancels the job the pointer holds, if any, and lets it go; the pointer is null after.
    static void drop(QPointer<ServiceJob>& job)
    {
        if (ServiceJob* held = job) {
            job = nullptr;
            held->cancel();
            held->deleteLater();
        }
    }
    // The finished job the pointer holds, taken: false for another job (left alone); for the held
    // one the pointer is null after, the job goes later, and the answer is whether it ended
    // otherwise than by a cancel.
    static bool takeFinished(QPointer<ServiceJob>& held, ServiceJob* job)
    {
        if (!job || held != job)
            return false;
        held = nullptr;
        job->deleteLater();
        return !job->cancelled();
    }
    bool isFinished() const { return m_finished; }
    bool cancelled() const { return m_cancelled; }
    // The mailbox's identity.
    const QString& mailbox() const { return m_mailbox; }
    // After finished(): the answer when failure() is empty.
    const HttpResponse& response() const { return m_response; }
    // Why no answer came: a transport failure, an answer of 500 or more, a token that could not
    // be had (quiet calls), a mailbox that is gone, "Anulowano" after cancel().
    const QString& failure() const { return m_failure; }
    bool quiet() const { return m_quiet; }

Q_SIGNALS:
    // Body bytes of the answer so far, and its announced length (-1 while unknown).
    void progress(qint64 received, qint64 expected);
    // Request body bytes sent so far, and their total.
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    friend class RequestGateway;
    ServiceJob(HttpRequest request, QString mailbox, bool quiet, HttpClient::BodySink sink, QObject* parent);
    void finish(const QString& failure);

    HttpRequest m_request;
    QString m_mailbox;
    bool m_quiet;
    bool m_tokenOnly = false; // a token renewal, no call
    HttpClient::BodySink m_sink;
    QPointer<HttpTransfer> m_transfer;
    HttpResponse m_response;
    QString m_failure;
    bool m_finished = false;
    bool m_cancelled = false;
};
