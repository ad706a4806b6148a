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
    // Measures the offset and waits for the outcome (events are processed meanwhile).
    qint32 gettimeoffset();
    // Service clock minus local UTC clock; 0 until known.
    qint32 timeoffset() const;

    JsonValue getrequest(const QString& url, int mbox_idx, const RequestParams& params = {},
                         const QString& postget = QStringLiteral("get"), const QString& body = QString());
    void get_mboxtoken(int mbox_idx);
    QString uaapibase() const;
    static QString utctowawa(const QString& utcttime);

    ClockOffset& clock() { return *m_clock; }
    RequestGateway& gateway() { return *m_gateway; }

Q_SIGNALS:
    // A line for the reading pane's body text.
    void memoLine(const QString& text);

private:
    ClockOffset* m_clock;
    RequestGateway* m_gateway;
};
