/*
 * Drives the SASL mechanisms, the choice among them and the dot-stuffing of message bodies as
 * plain function calls, with no socket or server. The mechanism tests go through run(), which
 * plays the server: it hands over one challenge at a time and collects the answers as raw bytes,
 * before any base64. Data functions fill tables whose rows the test of the same name fetches
 * column by column, so a new case is usually one more row. The choice is checked by the returned
 * name and, where nothing is chosen, by the text of the reason.
 */
#include "forwarding/SaslMechanism.h"
#include "forwarding/SmtpClient.h"

#include <QTest>

namespace {

// What one run() produced. The responses given before a failure stay in the list, and an empty
// error is what the tests take as success.
struct Exchange
{
    QByteArrayList responses;
    QString error;
};

// Runs a mechanism over the given challenges (for a client-first mechanism the first
// message answers nothing, as it goes with the AUTH command).
Exchange run(const QString& name, const SaslCredentials& credentials, const QByteArrayList& challenges)
{
    Exchange result;
    std::unique_ptr<SaslMechanism> mechanism = SaslMechanism::create(name, credentials);
    // An unknown name gives a null pointer; turning it into an error text lets a test fail on its
    // error check instead of crashing here.
    if (!mechanism) {
        result.error = QStringLiteral("unsupported");
        return result;
    }
    // A copy, because a client-first mechanism needs one more step than there are challenges:
    // PLAIN with an empty list still takes one step, on the empty message, and gives one response.
    QByteArrayList inputs = challenges;
    if (mechanism->clientFirst())
        inputs.prepend(QByteArray());
    for (const QByteArray& challenge : std::as_const(inputs)) {
        QByteArray response;
        if (!mechanism->step(challenge, &response, &result.error))
            break;
        result.responses << response;
    }
    return result;
}

} // namespace

class TestSmtpAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishedVectors_data();
    void publishedVectors();
    void tokenErrorChallenge_data();
    void tokenErrorChallenge();
    void supportedMechanisms();
    void choose_data();
    void choose();
    void dotStuffing_data();
    void dotStuffing();
};

void TestSmtpAuth::publishedVectors_data()
{
    QTest::addColumn<QString>("mechanism");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArrayList>("challenges");
    // Expected bytes may hold NULs: PLAIN's answer is 1 + 3 + 1 + 16 = 21 bytes, and its row
    // passes that length because the literal starts with a NUL and would otherwise be read as
    // empty.
    QTest::addColumn<QByteArrayList>("responses");

    // RFC 4616, section 4.
    QTest::newRow("PLAIN (RFC 4616)") << QStringLiteral("PLAIN") << QStringLiteral("tim")
                                      << QStringLiteral("tanstaaftanstaaf") << QString() << 0 << QByteArrayList()
                                      << QByteArrayList{QByteArray("\0tim\0tanstaaftanstaaf", 21)};
    // Two prompts, two answers, so LOGIN is not client-first. The ł checks the encoding: it takes
    // two bytes in UTF-8, which makes the password 6 bytes long.
    QTest::newRow("LOGIN") << QStringLiteral("LOGIN") << QStringLiteral("jan") << QStringLiteral("hasło") << QString()
                           << 0 << QByteArrayList{"Username:", "Password:"}
                           << QByteArrayList{"jan", QStringLiteral("hasło").toUtf8()};
    // RFC 2195, section 2.
    QTest::newRow("CRAM-MD5 (RFC 2195)") << QStringLiteral("CRAM-MD5") << QStringLiteral("tim")
                                         << QStringLiteral("tanstaaftanstaaf") << QString() << 0
                                         << QByteArrayList{"<1896.697170952@postoffice.reston.mci.net>"}
                                         << QByteArrayList{"tim b913a602c7eda7a495b4e6e7334d3890"};
    // The HMAC of RFC 2202's second SHA-1 case, in CRAM's form.
    QTest::newRow("CRAM-SHA1 (RFC 2202 HMAC)")
        << QStringLiteral("CRAM-SHA1") << QStringLiteral("tim") << QStringLiteral("Jefe") << QString() << 0
        << QByteArrayList{"what do ya want for nothing?"}
        << QByteArrayList{"tim effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"};
    // Google's XOAUTH2 protocol page.
    QTest::newRow("XOAUTH2 (Google's example)")
        << QStringLiteral("XOAUTH2") << QStringLiteral("someuser@example.com")
        << QStringLiteral("ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg") << QStringLiteral("smtp.gmail.com") << 587
        << QByteArrayList()
        << QByteArrayList{
               QByteArray::fromBase64("dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRj"
                                      "Mk52YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==")};
    // RFC 7628, section 4.1.
    QTest::newRow("OAUTHBEARER (RFC 7628)")
        << QStringLiteral("OAUTHBEARER") << QStringLiteral("user@example.com")
        << QStringLiteral("vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==") << QStringLiteral("server.example.com") << 143
        << QByteArrayList()
        << QByteArrayList{
               QByteArray::fromBase64("bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MT"
                                      "QzAWF1dGg9QmVhcmVyIHZGOWRmdDRxbVRjMk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0"
                                      "Q2c9PQEB")};
    // A comma ends a field in this header and = starts an escape, so a=b,c must become a=3Db=2Cc.
    // The literal is split before auth because \x01a would be read as one longer hex escape.
    QTest::newRow("OAUTHBEARER escapes the user name")
        << QStringLiteral("OAUTHBEARER") << QStringLiteral("a=b,c") << QStringLiteral("t") << QStringLiteral("h") << 25
        << QByteArrayList()
        << QByteArrayList{"n,a=a=3Db=2Cc,\x01host=h\x01port=25\x01"
                          "auth=Bearer t\x01\x01"};
}

void TestSmtpAuth::publishedVectors()
{
    QFETCH(QString, mechanism);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QByteArrayList, challenges);
    QFETCH(QByteArrayList, responses);
    const Exchange e = run(mechanism, {username, password, host, quint16(port)}, challenges);
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    QCOMPARE(e.responses, responses);
}

void TestSmtpAuth::tokenErrorChallenge_data()
{
    QTest::addColumn<QString>("mechanism");
    QTest::addColumn<QByteArray>("answer");
    // The server's error arrives as a challenge; XOAUTH2 answers it with an empty line,
    // OAUTHBEARER with a single ^A (RFC 7628, section 3.2.3).
    QTest::newRow("XOAUTH2") << QStringLiteral("XOAUTH2") << QByteArray();
    QTest::newRow("OAUTHBEARER") << QStringLiteral("OAUTHBEARER") << QByteArray("\x01");
}

void TestSmtpAuth::tokenErrorChallenge()
{
    QFETCH(QString, mechanism);
    QFETCH(QByteArray, answer);
    // One challenge makes two steps here, as both mechanisms are client-first: the token goes out
    // first, then the answer to the error.
    const Exchange e = run(mechanism, {QStringLiteral("jan"), QStringLiteral("token"), QStringLiteral("h"), 25},
                           {R"({"status":"401","schemes":"bearer"})"});
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    QCOMPARE(e.responses.size(), 2);
    // A null and an empty QByteArray compare equal, so the XOAUTH2 row does not care which of them
    // step() leaves.
    QCOMPARE(e.responses.at(1), answer);
}

void TestSmtpAuth::supportedMechanisms()
{
    const QStringList supported = SaslMechanism::supported();
    for (const char* name :
         {"PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1", "NTLM", "SCRAM-SHA-1", "SCRAM-SHA-256", "XOAUTH2", "OAUTHBEARER"})
        QVERIFY2(supported.contains(QLatin1String(name)), name);
    QVERIFY(!SaslMechanism::create(QStringLiteral("KERBEROS_V4"), {}));
}

void TestSmtpAuth::choose_data()
{
    QTest::addColumn<int>("authtype");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("error"); // a part of the reason when nothing is chosen

    const QStringList common = {QStringLiteral("PLAIN"), QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")};
    const QStringList clearOnly = {QStringLiteral("LOGIN"), QStringLiteral("PLAIN")};
    // The mechanism name is plain ASCII, but the reason is Polish text and must be read as UTF-8.
    // Rows that expect a mechanism leave error empty, as the test does not look at it then.
    auto row = [](const char* name, int authtype, const QStringList& offered, bool encrypted, const char* chosen,
                  const char* error = "") {
        QTest::newRow(name) << authtype << offered << encrypted << QString::fromLatin1(chosen)
                            << QString::fromUtf8(error);
    };
    // An explicit choice is the user's, whatever the server lists; its refusal says so.
    row("Plain", SmtpClient::AuthPlain, {}, false, "PLAIN");
    row("Login", SmtpClient::AuthLogin, common, false, "LOGIN");
    row("CramMD5", SmtpClient::AuthCramMD5, common, true, "CRAM-MD5");
    row("CramSHA1", SmtpClient::AuthCramSHA1, common, true, "CRAM-SHA1");
    row("NTLM", SmtpClient::AuthNTLM, common, true, "NTLM");
    row("XOAuth2", SmtpClient::AuthXOAuth2, common, true, "XOAUTH2");
    row("OAuthBearer", SmtpClient::AuthOAuthBearer, common, true, "OAUTHBEARER");
    // Numbers outside the known types give no mechanism, and the reason must quote the number,
    // negative ones included.
    row("unknown type", 9, common, true, "", "Nieznany sposób uwierzytelniania (9)");
    row("no selection", -1, common, true, "", "Nieznany sposób uwierzytelniania (-1)");

    const int autoSelect = SmtpClient::AuthAutoSelect;
    // The strongest mechanism comes last in the offer, so a choice that just followed the server's
    // order would fail.
    row("auto: SCRAM-SHA-256 first", autoSelect,
        {QStringLiteral("PLAIN"), QStringLiteral("SCRAM-SHA-1"), QStringLiteral("SCRAM-SHA-256")}, true,
        "SCRAM-SHA-256");
    row("auto: SCRAM-SHA-1 before CRAM", autoSelect,
        {QStringLiteral("CRAM-MD5"), QStringLiteral("SCRAM-SHA-1"), QStringLiteral("CRAM-SHA1")}, false, "SCRAM-SHA-1");
    row("auto: CRAM-SHA1 before CRAM-MD5", autoSelect, {QStringLiteral("CRAM-MD5"), QStringLiteral("CRAM-SHA1")}, false,
        "CRAM-SHA1");
    row("auto: CRAM-MD5 before NTLM and clear text", autoSelect,
        {QStringLiteral("NTLM"), QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")}, false, "CRAM-MD5");
    // clearOnly lists LOGIN first, so PLAIN has to win by rank. The same offer without encryption,
    // two rows below, must choose nothing.
    row("auto: PLAIN before LOGIN when encrypted", autoSelect, clearOnly, true, "PLAIN");
    // The offer is matched without regard to case, and the returned name is the upper-case one.
    row("auto: lower-case names", autoSelect, {QStringLiteral("login")}, true, "LOGIN");
    row("auto: never clear text unencrypted", autoSelect, clearOnly, false, "", "tylko logowanie jawnym hasłem");
    // Both are supported, as supportedMechanisms() checks, but they need a token in place of a
    // password, so they take an explicit choice.
    row("auto: never a token", autoSelect, {QStringLiteral("XOAUTH2"), QStringLiteral("OAUTHBEARER")}, true, "",
        "żadnej obsługiwanej metody");
    row("auto: nothing known", autoSelect, {QStringLiteral("GSSAPI")}, true, "", "uwierzytelniania (GSSAPI)");
    row("auto: no AUTH at all", autoSelect, {}, true, "", "nie oferuje uwierzytelniania");
}

void TestSmtpAuth::choose()
{
    QFETCH(int, authtype);
    QFETCH(QStringList, offered);
    QFETCH(bool, encrypted);
    QFETCH(QString, chosen);
    QFETCH(QString, error);
    QString reason;
    QCOMPARE(SaslMechanism::choose(authtype, offered, encrypted, &reason), chosen);
    if (chosen.isEmpty())
        QVERIFY2(reason.contains(error), qPrintable(reason));
}

void TestSmtpAuth::dotStuffing_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("LF line ends") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n.\r\n");
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n.\r\n");
    // A CR without LF counts as a line end of its own. As in the next row, the missing final line
    // end is added before the closing dot.
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb\r\n.\r\n");
    QTest::newRow("no final line end") << QByteArray("a") << QByteArray("a\r\n.\r\n");
    // A dot is doubled at the start of a line and nowhere else: ..b becomes ...b, c.d stays. The
    // last line, a lone dot without a line end, becomes .. and gets its CR LF.
    QTest::newRow("leading dots doubled")
        << QByteArray(".a\n..b\nc.d\n.") << QByteArray("..a\r\n...b\r\nc.d\r\n..\r\n.\r\n");
    // Left single, this dot would end the message early and y would be read as a command.
    QTest::newRow("a line of one dot") << QByteArray("x\r\n.\r\ny") << QByteArray("x\r\n..\r\ny\r\n.\r\n");
    QTest::newRow("empty lines kept") << QByteArray("a\n\n\nb") << QByteArray("a\r\n\r\n\r\nb\r\n.\r\n");
    // No line precedes the closing dot, so no CR LF is added in front of it.
    QTest::newRow("empty message") << QByteArray() << QByteArray(".\r\n");
    QTest::newRow("8-bit bytes untouched")
        << QStringLiteral("żółw\n").toUtf8() << QStringLiteral("żółw\r\n.\r\n").toUtf8();
}

void TestSmtpAuth::dotStuffing()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, wire);
    QCOMPARE(SmtpClient::dotStuffed(message), wire);
}

QTEST_GUILESS_MAIN(TestSmtpAuth)
#include "tst_smtpauth.moc"
