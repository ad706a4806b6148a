#include "service/ClockOffset.h"

#include "store/Settings.h"

#include <QDateTime>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace {

constexpr int TimeoutMs = 5000;
constexpr qint64 NtpToUnix = 2208988800LL; // seconds from 1900-01-01 to 1970-01-01
constexpr int PacketSize = 48;

} // namespace

std::optional<qint64> sntpAnswerTime(const QByteArray& d, const QByteArray& sentStamp)
{
    if (d.size() < PacketSize)
        return std::nullopt;
    const int leap = quint8(d[0]) >> 6;
    const int mode = quint8(d[0]) & 7;
    const int stratum = quint8(d[1]);
    // Only a synchronised server's answer to our request counts; stratum 0 is a
    // "kiss of death" (rate limit, refusal), not a time.
    if (mode != 4 || leap == 3 || stratum == 0 || stratum > 15 || d.mid(24, 8) != sentStamp)
        return std::nullopt;
    const qint64 ntpSeconds = qFromBigEndian<quint32>(d.constData() + 40);
    if (ntpSeconds == 0)
        return std::nullopt;
    // Era 1 of NTP begins in 2036: a value that would lie before 1970 belongs to it.
    return ntpSeconds >= NtpToUnix ? ntpSeconds - NtpToUnix : ntpSeconds + (1LL << 32) - NtpToUnix;
}

ClockOffset::ClockOffset(QObject* parent) : QObject(parent)
{
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TimeoutMs);
    connect(Timer1, &QTimer::timeout, this, &ClockOffset::Timer1Timer);
}

ClockOffset::~ClockOffset()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
}

qint64 ClockOffset::nowUtc() const
{
    return m_utcSource ? m_utcSource() : QDateTime::currentSecsSinceEpoch();
}

void ClockOffset::start()
{
    if (m_started)
        return;
    m_started = true;
    m_ntptime = 0;
    Timer1->start();
    m_timeblock = true;

    const QString host = settings().timeHost.trimmed();
    if (host.isEmpty() || settings().timePort <= 0 || settings().timePort > 65535) {
        requestFailed();
        return;
    }
    // The slot by name, not a lambda: Qt 6.4 never frees the functor of a lookup that is
    // aborted or whose receiver is gone, which is how a window closed during the lookup ends.
    m_lookupId = QHostInfo::lookupHost(host, this, SLOT(lookedUp(QHostInfo)));
}

void ClockOffset::lookedUp(const QHostInfo& info)
{
    m_lookupId = -1;
    if (m_settled)
        return;
    QHostAddress server;
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            server = a;
            break;
        }
        if (server.isNull())
            server = a;
    }
    if (info.error() != QHostInfo::NoError || server.isNull()) {
        requestFailed();
        return;
    }

    m_socket = new QUdpSocket(this);
    connect(m_socket, &QUdpSocket::readyRead, this, &ClockOffset::readAnswers);
    const bool v4 = server.protocol() == QAbstractSocket::IPv4Protocol;
    if (!m_socket->bind(v4 ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::AnyIPv6), 0)) {
        requestFailed();
        return;
    }

    // Client request (RFC 4330): version 4, mode 3. Our transmit time doubles as a nonce
    // (random fraction) that the server must echo, so a stray datagram is not taken for
    // the answer.
    QByteArray packet(PacketSize, '\0');
    packet[0] = char((4 << 3) | 3);
    const quint32 seconds = quint32(nowUtc() + NtpToUnix);
    const quint32 fraction = QRandomGenerator::global()->generate();
    qToBigEndian(seconds, packet.data() + 40);
    qToBigEndian(fraction, packet.data() + 44);
    m_sentStamp = packet.mid(40, 8);
    if (m_socket->writeDatagram(packet, server, quint16(settings().timePort)) != PacketSize)
        requestFailed();
}

void ClockOffset::readAnswers()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        if (const auto unix = sntpAnswerTime(m_socket->receiveDatagram().data(), m_sentStamp)) {
            IcsTimeClient1Time(*unix);
            return;
        }
    }
}

void ClockOffset::IcsTimeClient1Time(qint64 unixSeconds)
{
    if (m_settled)
        return;
    m_ntptime = unixSeconds;
    m_timeblock = false;
    settle();
}

void ClockOffset::Timer1Timer()
{
    Timer1->stop();
    m_timeblock = false;
    settle();
}

void ClockOffset::requestFailed()
{
    // The wait still runs to its time-out: the outcome is the same, and start-up timing
    // does not depend on how the request failed.
    Q_EMIT memoLine(QStringLiteral("Time request failed"));
}

void ClockOffset::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    m_timeoffset = m_ntptime > 0 ? qint32(m_ntptime - nowUtc()) : 0;
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_socket) {
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    Q_EMIT finished(m_timeoffset);
}
