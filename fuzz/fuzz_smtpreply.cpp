// The SMTP client's reading of what a server sends: replies of any shape (multi-line, LF or
// CR LF, without line ends, oversized, interleaved with junk) and the EHLO keywords.
//
// Input: byte 0 decides how the rest is cut into pieces as the socket would deliver them;
// the rest is the server's bytes.

#include "FuzzSupport.h"
#include "forwarding/SmtpReply.h"

#include <QList>

namespace {

struct Reading
{
    QList<SmtpReply> replies;
    QString error;
};

Reading read(const QByteArray& bytes, quint8 cut)
{
    Reading result;
    SmtpReplyReader reader;
    qsizetype at = 0;
    int piece = 0;
    while (at < bytes.size()) {
        // Pieces of 1 to 16 bytes in a pattern set by the cut byte, or all at once for 0.
        const qsizetype length = cut == 0 ? bytes.size() : 1 + ((cut >> (piece++ % 5)) & 0x0f);
        reader.append(bytes.mid(at, length));
        at += length;
        for (;;) {
            SmtpReply reply;
            QString error;
            const SmtpReplyReader::Status status = reader.next(&reply, &error);
            if (status == SmtpReplyReader::Status::NeedMore)
                break;
            if (status == SmtpReplyReader::Status::Error) {
                FUZZ_CHECK(!error.isEmpty());
                // A failed reader stays failed with the same verdict.
                QString again;
                FUZZ_CHECK(reader.next(&reply, &again) == SmtpReplyReader::Status::Error && again == error);
                result.error = error;
                return result;
            }
            result.replies << reply;
        }
    }
    return result;
}

void checkReply(const SmtpReply& reply)
{
    FUZZ_CHECK(reply.code >= 0 && reply.code <= 999);
    FUZZ_CHECK(!reply.lines.isEmpty());
    qsizetype bytes = 0;
    for (const QString& line : reply.lines) {
        FUZZ_CHECK(!line.contains(QLatin1Char('\n')));
        bytes += line.size();
    }
    FUZZ_CHECK(bytes <= SmtpReplyReader::MaxReplyBytes);

    const SmtpCapabilities announced = parseEhloReply(reply);
    for (const QString& keyword : announced.keywords) {
        FUZZ_CHECK(!keyword.isEmpty() && !keyword.contains(QLatin1Char(' ')));
        FUZZ_CHECK(keyword == keyword.toUpper());
    }
    for (const QString& mechanism : announced.authMechanisms) {
        FUZZ_CHECK(!mechanism.isEmpty() && !mechanism.contains(QLatin1Char(' ')));
        FUZZ_CHECK(announced.authMechanisms.count(mechanism) == 1);
    }
    FUZZ_CHECK(announced.authMechanisms.isEmpty() || announced.keywords.contains(QLatin1String("AUTH")));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    const Reading whole = read(bytes, 0);
    for (const SmtpReply& reply : whole.replies)
        checkReply(reply);
    // However the socket cuts the bytes, the client reads the same replies and the same fault.
    const Reading pieces = read(bytes, data[0]);
    FUZZ_CHECK(pieces.error == whole.error);
    FUZZ_CHECK(pieces.replies.size() == whole.replies.size());
    for (qsizetype i = 0; i < whole.replies.size(); ++i) {
        FUZZ_CHECK(pieces.replies.at(i).code == whole.replies.at(i).code);
        FUZZ_CHECK(pieces.replies.at(i).lines == whole.replies.at(i).lines);
    }
    return 0;
}
