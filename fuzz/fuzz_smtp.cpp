// What the SMTP client makes of outside input: the message text it sends after DATA
// (dot-stuffing), the AUTH mechanisms a server offers, and the challenges a server sends
// during authentication.
//
// The reading of the server's replies has a target of its own, fuzz_smtpreply.
//
// Input: byte 0 picks the part; the rest is its input.

#include "FuzzSupport.h"
#include "forwarding/SaslMechanism.h"
#include "forwarding/SmtpClient.h"

namespace {

const QString Password = QStringLiteral("tajne-Hasło-123");

void checkDotStuffing(const QByteArray& message)
{
    const QByteArray wire = SmtpClient::dotStuffed(message);
    FUZZ_CHECK(wire.endsWith(".\r\n"));
    FUZZ_CHECK(wire == ".\r\n" || wire.endsWith("\r\n.\r\n"));
    // Only CR LF line ends, and no line that is a lone dot before the final one: the server
    // takes exactly this message, never less.
    for (qsizetype i = 0; i < wire.size(); ++i) {
        if (wire.at(i) == '\r')
            FUZZ_CHECK(i + 1 < wire.size() && wire.at(i + 1) == '\n');
        if (wire.at(i) == '\n')
            FUZZ_CHECK(i > 0 && wire.at(i - 1) == '\r');
    }
    QList<QByteArray> lines = wire.split('\n');
    FUZZ_CHECK(lines.takeLast().isEmpty());
    FUZZ_CHECK(lines.takeLast() == ".\r");
    QByteArray unstuffed;
    for (QByteArray line : std::as_const(lines)) {
        FUZZ_CHECK(line != ".\r");
        if (line.startsWith('.'))
            line.remove(0, 1);
        unstuffed += line + '\n';
    }
    // The receiver's reading gives back the message with CR LF line ends.
    QByteArray expected = message;
    expected.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    if (!expected.isEmpty() && !expected.endsWith("\r\n"))
        expected += "\r\n";
    FUZZ_CHECK(unstuffed == expected);
}

void checkChoice(quint8 selector, const QByteArray& offeredText)
{
    const int authtype = selector % 10;
    const bool encrypted = selector & 0x80;
    const QStringList offered = QString::fromUtf8(offeredText).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString error;
    const QString chosen = SaslMechanism::choose(authtype, offered, encrypted, &error);
    FUZZ_CHECK(chosen.isEmpty() != error.isEmpty());
    if (authtype != 6 || chosen.isEmpty())
        return;
    // Picked automatically: something the server offered, that we speak, and never the
    // password in clear text over a clear connection, nor a token mechanism.
    FUZZ_CHECK(offered.contains(chosen, Qt::CaseInsensitive));
    FUZZ_CHECK(SaslMechanism::supported().contains(chosen));
    FUZZ_CHECK(encrypted || (chosen != QLatin1String("PLAIN") && chosen != QLatin1String("LOGIN")));
    FUZZ_CHECK(chosen != QLatin1String("XOAUTH2") && chosen != QLatin1String("OAUTHBEARER"));
}

void checkChallenges(quint8 selector, const QByteArray& challenges)
{
    const QStringList names = SaslMechanism::supported();
    const QString name = names.at(selector % names.size());
    SaslCredentials credentials{QStringLiteral("jan.kowalski"), Password, QStringLiteral("smtp.example.org"), 587};
    std::unique_ptr<SaslMechanism> mechanism = SaslMechanism::create(name, credentials);
    FUZZ_CHECK(mechanism);
    const bool hashed = name.startsWith(QLatin1String("CRAM")) || name.startsWith(QLatin1String("SCRAM")) ||
                        name == QLatin1String("NTLM");
    for (const QByteArray& challenge : challenges.split('\0')) {
        QByteArray response;
        QString error;
        if (!mechanism->step(challenge, &response, &error)) {
            FUZZ_CHECK(!error.isEmpty());
            return;
        }
        // Whatever the server asks, a mechanism that proves the password never sends it.
        if (hashed)
            FUZZ_CHECK(!response.contains(Password.toUtf8()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray rest = fuzz::bytes(data + 2, size - 2);
    switch (data[0] % 3) {
    case 0:
        checkDotStuffing(rest);
        break;
    case 1:
        checkChoice(data[1], rest);
        break;
    default:
        checkChallenges(data[1], rest);
        break;
    }
    return 0;
}
