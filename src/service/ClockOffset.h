#pragma once

#include <QHostInfo>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTimer;
class QUdpSocket;

// The time in an SNTP server's answer (RFC 4330) as Unix seconds, or nothing when the datagram
// is no usable answer to the request whose transmit timestamp was sentStamp (8 bytes): too
// short, not a server's reply, an unsynchronised or refusing server, or another request's.
std::optional<qint64> sntpAnswerTime(const QByteArray& datagram, const QByteArray& sentStamp);

// The difference between the service's clock and ours, measured once per run over SNTP.
//
// The query runs in the background: start() returns at once and the window stays usable.
// Whoever needs a service time goes on after finished() (service jobs wait for it), which the
// answer or the time-out (Timer1, 5 s) brings. A time server that cannot be reached or stays
// silent leaves the offset at 0.
class ClockOffset : public QObject
{
    Q_OBJECT
public:
    explicit ClockOffset(QObject* parent = nullptr);
    ~ClockOffset() override;

    // Starts the query unless it ran already (the offset is measured once).
    void start();

    // Service clock minus local UTC clock in seconds; 0 while unknown.
    qint32 timeoffset() const { return m_timeoffset; }
    bool timeblock() const { return m_timeblock; }
    // The offset is known or given up on; finished() has been emitted.
    bool settled() const { return m_settled; }
    // The time server's answer as Unix seconds; 0 while none has arrived.
    qint64 ntptime() const { return m_ntptime; }

    // Now (UTC) in whole Unix seconds, and the same on the service's clock.
    qint64 nowUtc() const;
    qint64 serviceNow() const { return nowUtc() + m_timeoffset; }
    // Replaces the local clock (tests).
    void setUtcSource(std::function<qint64()> source) { m_utcSource = std::move(source); }

    QTimer* Timer1 = nullptr;

Q_SIGNALS:
    // The offset is known (or given up on); emitted once.
    void finished(qint32 offset);
    void memoLine(const QString& text);

private Q_SLOTS:
    void lookedUp(const QHostInfo& info);

private:
    void readAnswers();
    void IcsTimeClient1Time(qint64 unixSeconds);
    void Timer1Timer();
    void requestFailed();
    void settle();

    QUdpSocket* m_socket = nullptr;
    int m_lookupId = -1;
    QByteArray m_sentStamp; // our transmit timestamp, echoed by the server as originate
    std::function<qint64()> m_utcSource;
    qint32 m_timeoffset = 0;
    qint64 m_ntptime = 0; // 64-bit: the NTP era rolls over in 2036, Unix 32-bit time in 2038
    bool m_timeblock = false;
    bool m_started = false;
    bool m_settled = false;
};
