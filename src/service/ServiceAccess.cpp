#include "service/ServiceAccess.h"

#include "service/ClockOffset.h"
#include "service/WarsawTime.h"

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

qint32 ServiceAccess::gettimeoffset()
{
    return m_clock->gettimeoffset();
}

qint32 ServiceAccess::timeoffset() const
{
    return m_clock->timeoffset();
}

JsonValue ServiceAccess::getrequest(const QString& url, int mbox_idx, const RequestParams& params,
                                    const QString& postget, const QString& body)
{
    return m_gateway->getrequest(url, mbox_idx, params, postget, body);
}

void ServiceAccess::get_mboxtoken(int mbox_idx)
{
    m_gateway->get_mboxtoken(mbox_idx);
}

QString ServiceAccess::uaapibase() const
{
    return m_gateway->uaapibase();
}

QString ServiceAccess::utctowawa(const QString& utcttime)
{
    return ::utctowawa(utcttime);
}
