/*
 * Gives the rest of the program one object to call the service through. Nearly every method passes
 * its arguments to the clock offset or the request gateway, which this object creates and owns.
 * Work of its own is small: it joins addresses from the gateway's base and the global mailbox
 * list, and holds an action back until the clock has settled. Text lines from both helpers leave
 * through one signal, so a receiver connects once.
 */
#include "service/ServiceAccess.h"

#include "service/ClockOffset.h"
#include "service/WarsawTime.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Settings.h"

#include <QUrl>

// The clock must exist before the gateway, which is built on a reference to it; the members are
// declared in that order. Both are children of this object, so QObject deletes them.
ServiceAccess::ServiceAccess(QObject* parent)
    : QObject(parent), m_clock(new ClockOffset(this)), m_gateway(new RequestGateway(*m_clock, this))
{
    connect(m_clock, &ClockOffset::memoLine, this, &ServiceAccess::memoLine);
    connect(m_gateway, &RequestGateway::memoLine, this, &ServiceAccess::memoLine);
}

ServiceAccess::~ServiceAccess() = default;

void ServiceAccess::startClockQuery()
{
    m_clock->start();
}

qint32 ServiceAccess::timeoffset() const
{
    return m_clock->timeoffset();
}

ServiceJob* ServiceAccess::startTokenRenewal(const QString& mailbox, QObject* parent, bool quiet)
{
    return m_gateway->startTokenRenewal(mailbox, quiet, parent);
}

QString ServiceAccess::uaapibase() const
{
    return m_gateway->uaapibase();
}

QString ServiceAccess::mailboxUrl(int mbox_idx) const
{
    // With three mailboxes, 0 to 2 pass, while -1 and 3 throw. The check comes first because
    // QList::at() must not be given a position outside the list.
    if (mbox_idx < 0 || mbox_idx >= mboxes.size())
        throw AppError(QStringLiteral("List index out of bounds (%1)").arg(mbox_idx));
    return uaapibase() + mboxes.at(mbox_idx).address;
}

QString ServiceAccess::messageUrl(int mbox_idx, const QString& messageid) const
{
    // An id is the service's text: a slash or a question mark in it must not change the path.
    return mailboxUrl(mbox_idx) + QStringLiteral("/messages/") +
           QString::fromLatin1(QUrl::toPercentEncoding(messageid));
}

QString ServiceAccess::utctowawa(const QString& utcttime)
{
    // The leading :: picks the free function. Without it the name would find this static method,
    // which would call itself without end.
    return ::utctowawa(utcttime);
}

void ServiceAccess::whenClockSettled(QObject* context, std::function<void()> action)
{
    // When the clock has settled, the action runs before this method returns and context is not
    // used. A caller must therefore have everything the action needs ready before the call.
    if (clockSettled()) {
        action();
        return;
    }
    // The connection goes after its first signal, so the action runs at most once, and it goes
    // with context, so an action never runs for a destroyed receiver.
    connect(
        m_clock, &ClockOffset::finished, context, [action = std::move(action)] { action(); }, Qt::SingleShotConnection);
}

bool ServiceAccess::clockSettled() const
{
    return m_clock->settled();
}

void ServiceAccess::setUtcSource(std::function<qint64()> source)
{
    m_clock->setUtcSource(std::move(source));
}

JsonValue ServiceAccess::reportAnswer(const HttpResponse& response)
{
    return m_gateway->reportAnswer(response);
}

void ServiceAccess::setTransferTimeout(int seconds)
{
    m_gateway->setTransferTimeout(seconds);
}

ServiceJob* ServiceAccess::startRequest(const QString& url, const QString& mailbox, QObject* parent,
                                        const RequestParams& params, const QString& postget, const QString& body)
{
    return m_gateway->start(RequestGateway::buildRequest(url, params, postget, body), mailbox, false, parent);
}

ServiceJob* ServiceAccess::startQuietRequest(const QString& url, const QString& mailbox, QObject* parent,
                                             const RequestParams& params)
{
    // Fixed to "get" with an empty body; the true passed after the mailbox is the quiet flag.
    return m_gateway->start(RequestGateway::buildRequest(url, params, QStringLiteral("get"), QString()), mailbox, true,
                            parent);
}

ServiceJob* ServiceAccess::startTransfer(HttpRequest request, const QString& mailbox, QObject* parent,
                                         HttpClient::BodySink sink)
{
    return m_gateway->start(std::move(request), mailbox, false, parent, std::move(sink));
}

ServiceJob* ServiceAccess::startQuietExchange(HttpRequest request, const QString& mailbox, QObject* parent)
{
    return m_gateway->start(std::move(request), mailbox, true, parent);
}

QString ServiceAccess::searchbase() const
{
    return settings().searchBaseUrl();
}

JsonValue ServiceAccess::reportAnswer(const ServiceJob& job)
{
    return m_gateway->reportAnswer(job);
}

int ServiceAccess::runningTransfers() const
{
    return m_gateway->runningTransfers();
}
