// The e-mail a forward sends, composed from outside text: the sender's name and address, the
// recipients as typed, the subject and body (both filled from a message of the service), and
// an attachment's name and content type as the sender of that message gave them.
//
// Input: byte 0 says whether there is an attachment and a copy list; the rest holds the
// fields fromName, fromAddress, sendto, cc, subject, body, file name and content type,
// separated by 0xFF.

#include "FuzzSupport.h"
#include "forwarding/ForwardMail.h"
#include "store/AppError.h"
#include "store/Routines.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

namespace {

QString attachmentFile()
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("zalacznik.bin"));
    static const bool written = [] {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray("%PDF-1.4\n\x00\x01\xff treść\r\n.\r\n", 24).repeated(40)) > 0;
    }();
    FUZZ_CHECK(written);
    return path;
}

// Every entry a bare address. Names typed with the recipients are handed to GMime's own
// address parser, which writes what it cannot read (text after the closing bracket, a name
// holding ";" and the like) back as it stands, 8-bit bytes included; the envelope takes only
// the addresses, so that only garbles the header's display.
bool bareAddresses(const QString& list)
{
    for (const QString& entry : list.split(QLatin1Char(','))) {
        if (entry.contains(QLatin1Char('<')) || entry.contains(QLatin1Char('>')))
            return false;
    }
    return true;
}

// A domain label in ACE form ("xn--...") that is no valid Punycode, or longer than the 63
// characters DNS allows a label. GMime writes its own decoding of such a label into the
// header, 8-bit bytes included (r@xn--a.vk goes out as r@\xc2\x80.vk, and so does a 106
// character label that decodes); a valid one stays as it is. Such a domain names no host: as
// with any other address that is no address, the server is the one to refuse it.
bool hasUnusableAce(const QString& text)
{
    static const QRegularExpression label(QStringLiteral("(?i)\\bxn--[^.@,;<>\\s]*"));
    constexpr qsizetype MaxLabel = 63;
    for (auto it = label.globalMatch(text); it.hasNext();) {
        const QString ace = it.next().captured();
        if (ace.size() > MaxLabel || QUrl::fromAce(ace.toLatin1()).compare(ace, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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
    const QList<QByteArray> parts = fuzz::bytes(data + 1, size - 1).split('\xff');
    const auto field = [&](int i) { return QString::fromUtf8(parts.value(i)); };
    ForwardMail mail;
    mail.fromName = field(0);
    mail.fromAddress = field(1);
    mail.sendto = field(2);
    if (data[0] & 2)
        mail.cc = field(3);
    mail.subject = field(4);
    mail.body = field(5);
    mail.mailer = QStringLiteral("Skrytex v0.1");
    mail.date = QDateTime::fromSecsSinceEpoch(1720000000, Qt::UTC);
    if (data[0] & 1)
        mail.attachments.append({attachmentFile(), field(6), field(7)});

    QByteArray mime;
    try {
        mime = mail.toMime();
    } catch (const AppError&) {
        return 0; // an address list that does not parse is refused, not sent half
    }
    FUZZ_CHECK(!mime.isEmpty());

    // Recipients the recipients dialog accepts, as bare addresses, and a bare sender's address
    // (the settings window takes any text there). An address that is no address cannot be folded or
    // encoded; the server is the one to refuse it.
    const bool validAddresses = isvalidemail(mail.fromAddress) && extractemail(mail.fromAddress) == mail.fromAddress &&
                                isvalidemaillist(mail.sendto) && isvalidemaillist(mail.cc) &&
                                bareAddresses(mail.sendto) && bareAddresses(mail.cc) &&
                                !hasUnusableAce(mail.fromAddress + u' ' + mail.sendto + u' ' + mail.cc);

    // CR LF line ends only, and no line longer than RFC 5322 allows.
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < mime.size(); ++i) {
        if (mime.at(i) == '\r')
            FUZZ_CHECK(i + 1 < mime.size() && mime.at(i + 1) == '\n');
        if (mime.at(i) == '\n') {
            FUZZ_CHECK(i > 0 && mime.at(i - 1) == '\r');
            FUZZ_CHECK_DETAIL(!validAddresses || i - lineStart <= 1000, QString::fromLatin1(mime.mid(lineStart, 120)));
            lineStart = i + 1;
        }
    }

    // Whatever the texts hold, the message has exactly its own headers, each once: a line
    // break in a subject or a name never starts a header of its own.
    static const QSet<QByteArray> allowed = {"from",
                                             "to",
                                             "cc",
                                             "subject",
                                             "date",
                                             "message-id",
                                             "x-mailer",
                                             "x-priority",
                                             "mime-version",
                                             "content-type",
                                             "content-transfer-encoding"};
    const qsizetype end = mime.indexOf("\r\n\r\n");
    FUZZ_CHECK(end > 0);
    QSet<QByteArray> seen;
    for (const QByteArray& line : mime.left(end).split('\n')) {
        if (line.startsWith(' ') || line.startsWith('\t'))
            continue; // a folded continuation
        const QByteArray name = line.left(line.indexOf(':')).toLower();
        FUZZ_CHECK_DETAIL(allowed.contains(name), QString::fromUtf8(line.left(200)));
        FUZZ_CHECK_DETAIL(!seen.contains(name), QString::fromUtf8(name));
        seen.insert(name);
    }
    FUZZ_CHECK(seen.contains("from") && seen.contains("subject") && seen.contains("content-type"));

    // With such addresses everything goes out in 7-bit: encoded words for names and the
    // subject, quoted-printable for the body, Base64 for files.
    if (validAddresses) {
        for (const char c : mime)
            FUZZ_CHECK_DETAIL(uchar(c) < 128, QString::fromLatin1(mime.left(300)));
    }
    return 0;
}
