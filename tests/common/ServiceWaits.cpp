/*
 * Turns the service's asynchronous jobs into blocking calls. A function here starts a job and
 * hands it to waitFor(), which runs the event loop until the job ends or the time is up; the
 * outcome is then read from the job, as an answer, a response or an AppError. The clock functions
 * hold no job and poll a settled flag instead.
 */
#include "ServiceWaits.h"

#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Waits for the job's end; one that does not end in time is cancelled.
std::unique_ptr<ServiceJob> waitFor(ServiceJob* started, int timeoutMs)
{
    // Takes ownership: the job lives as long as the caller's local pointer, so the outcome has to
    // be read before the caller returns.
    std::unique_ptr<ServiceJob> job(started);
    if (!QTest::qWaitFor([&] { return job->isFinished(); }, timeoutMs))
        job->cancel();
    return job;
}

} // namespace

JsonValue getrequest(ServiceAccess& service, const QString& url, int mbox_idx, const RequestParams& params,
                     const QString& postget, const QString& body, int timeoutMs)
{
    const auto job =
        waitFor(service.startRequest(url, mailboxUid(mbox_idx), nullptr, params, postget, body), timeoutMs);
    return service.reportAnswer(*job);
}

QuietAnswer quietrequest(ServiceAccess& service, const QString& url, int mbox_idx, const RequestParams& params,
                         int timeoutMs)
{
    const auto job = waitFor(service.startQuietRequest(url, mailboxUid(mbox_idx), nullptr, params), timeoutMs);
    return ServiceAccess::quietAnswer(*job);
}

void get_mboxtoken(ServiceAccess& service, int mbox_idx, int timeoutMs)
{
    const auto job = waitFor(service.startTokenRenewal(mailboxUid(mbox_idx), nullptr), timeoutMs);
    if (!job->failure().isEmpty())
        throw AppError(job->failure());
}

HttpResponse authorizedExchange(ServiceAccess& service, HttpRequest request, int mbox_idx,
                                const HttpClient::BodySink& sink, int timeoutMs)
{
    const auto job = waitFor(service.startTransfer(std::move(request), mailboxUid(mbox_idx), nullptr, sink), timeoutMs);
    if (!job->failure().isEmpty())
        throw AppError(job->failure());
    return job->response();
}

qint32 gettimeoffset(ServiceAccess& service, int timeoutMs)
{
    service.startClockQuery();
    // The wait's own result is not passed on: after a timeout the caller gets the offset the
    // service holds at that moment.
    QTest::qWaitFor([&] { return service.clockSettled(); }, timeoutMs);
    return service.timeoffset();
}

qint32 gettimeoffset(ClockOffset& clock, int timeoutMs)
{
    clock.start();
    QTest::qWaitFor([&] { return clock.settled(); }, timeoutMs);
    return clock.timeoffset();
}

void rebuildTree(FolderTreeModel& tree, ServiceAccess& service, int timeoutMs)
{
    // timeoutMs applies to each mailbox's request on its own, so a rebuild that asks for three
    // mailboxes may wait up to three times as long.
    tree.rebuild([&](int mbox_idx) {
        return getrequest(service, FolderTreeModel::countsUrl(service, mbox_idx), mbox_idx, {}, QStringLiteral("get"),
                          QString(), timeoutMs);
    });
}
