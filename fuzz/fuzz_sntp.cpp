// The SNTP answer: any datagram, matched against the request's transmit timestamp.
//
// Input: 8 bytes of the request's transmit timestamp, then the datagram. When byte 0 is odd,
// the datagram's originate field is set to the request's stamp first, so that the checks
// behind the stamp comparison get exercised too.

#include "FuzzSupport.h"
#include "service/ClockOffset.h"

#include <QtEndian>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const QByteArray stamp = fuzz::bytes(data + 1, 8);
    QByteArray datagram = fuzz::bytes(data + 9, size - 9);
    if ((data[0] & 1) && datagram.size() >= 32)
        datagram.replace(24, 8, stamp);

    const std::optional<qint64> time = sntpAnswerTime(datagram, stamp);
    if (!time)
        return 0;
    // Only a synchronised server's reply to this very request gives a time.
    FUZZ_CHECK(datagram.size() >= 48);
    const quint8 first = quint8(datagram.at(0));
    FUZZ_CHECK((first & 7) == 4);
    FUZZ_CHECK(first >> 6 != 3);
    FUZZ_CHECK(quint8(datagram.at(1)) >= 1 && quint8(datagram.at(1)) <= 15);
    FUZZ_CHECK(datagram.mid(24, 8) == stamp);
    // A moment between 1970 and the end of NTP era 1 (2104), taken from the transmit field.
    FUZZ_CHECK(*time >= 0 && *time < (qint64(1) << 32));
    const quint32 ntp = qFromBigEndian<quint32>(datagram.constData() + 40);
    FUZZ_CHECK(ntp != 0);
    FUZZ_CHECK(quint32(*time + 2208988800LL) == ntp);
    return 0;
}
