/*
 * Runs the program's token code against a local simulator and judges it by the requests the
 * simulator recorded, the global mboxes entries and the dialogs raised. initTestCase() starts the
 * server and registers two systems; init() then puts settings, server faults, recorded requests,
 * mailboxes and the fixed clock back before each data row. Most tests call get_mboxtoken()
 * directly, while the later ones go through jobs, which fetch a token before their own call.
 * Refusals are expected in a message box, server errors and lost connections as AppError, and in
 * both cases the stored token must stay as it was.
 */
#include "SandboxServer.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "TestProfile.h"
#include "service/ClientAssertion.h"
#include "service/ClockOffset.h"
#include "service/HttpClient.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "service/TransferEngine.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Settings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace {
// The full path as the simulator records it; tokenRequests() compares it whole. Fault rules may
// name just its tail.
const QString TokenPath = QStringLiteral("/auth/realms/EDOR/protocol/openid-connect/token");
const QString Kancelaria = QStringLiteral("AE:PL-51234-98765-KANCL-31");
const QString Gmina = QStringLiteral("AE:PL-20481-33017-GMINA-16");
// A system name that would break an unescaped payload.
const QString OddSysname = QStringLiteral("Sys\"tem\\ x");
} // namespace

// Access tokens from the simulator's identity provider: the assertion, the token request,
// reuse and renewal, and what refusals and failures do.
class TestTokens : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<SandboxServer> m_server;
    TestMailboxKey m_key;
    // Belongs to mailbox 1, as m_key does to mailbox 0. The pairing is made at registration and
    // again in init(), and the two must agree or the provider would check signatures against the
    // wrong key.
    TestMailboxKey m_oddKey;
    qint64 m_now = 0; // the local clock the service sees, when fixed

    // Picks the token calls out of everything the server has recorded since the last
    // clearRequests(), in recorded order, so that calls to the mailbox interface do not disturb
    // the counts.
    QList<QJsonObject> tokenRequests()
    {
        QList<QJsonObject> list;
        const QJsonArray all = m_server->requests();
        for (const QJsonValue& v : all) {
            if (v.toObject().value(QStringLiteral("path")).toString() == TokenPath)
                list << v.toObject();
        }
        return list;
    }

    // Takes the signed assertion back out of the recorded form body. Full decoding undoes the
    // percent escapes of the form, so that the text can be split at its dots.
    static QString assertionOf(const QJsonObject& entry)
    {
        return QUrlQuery(entry.value(QStringLiteral("body")).toString())
            .queryItemValue(QStringLiteral("client_assertion"), QUrl::FullyDecoded);
    }

    // Decodes one dot-separated segment of a JWT: 0 is the header, 1 the payload, 2 the signature.
    // The segments use the URL-safe Base64 alphabet, in which - and _ replace + and /, so the
    // plain alphabet would decode some of them wrongly.
    static QByteArray part(const QString& assertion, int index)
    {
        return QByteArray::fromBase64(assertion.section(QLatin1Char('.'), index, index).toLatin1(),
                                      QByteArray::Base64UrlEncoding);
    }

    static JsonValue payloadOf(const QString& assertion)
    {
        JsonValue payload;
        parseJson(part(assertion, 1), payload);
        return payload;
    }

    // Sends a hand-made assertion the way the program sends its own.
    HttpResponse postAssertion(const QString& assertion, const QString& address)
    {
        TransferEngine engine;
        // The simulator is reached over https, so the transfer is given the same extra CA file
        // that the settings name.
        engine.setExtraCaFile(settings().caFile);
        HttpRequest request;
        request.method = "POST";
        // The address contains a colon, which is sent as %3A; assertion() expects the same form
        // from the program's own request.
        request.url = settings().tokenUrl().toUtf8() + "?login_hint=" + QUrl::toPercentEncoding(address);
        request.contentType = "application/x-www-form-urlencoded";
        request.body = "client_assertion_type=urn%3Aietf%3Aparams%3Aoauth%3Aclient-assertion-type%3Ajwt-bearer"
                       "&grant_type=client_credentials&client_assertion=" +
                       QUrl::toPercentEncoding(assertion);
        // Declared after the engine and so destroyed before it, which keeps the engine alive for
        // as long as the transfer exists.
        const std::unique_ptr<HttpTransfer> transfer(engine.start(request));
        // Waiting this way keeps the event loop running while the transfer is under way. A timeout
        // after 60 s or a transport failure gives a default-made response, so the caller sees it
        // only through its checks on code and body.
        if (!QTest::qWaitFor([&] { return transfer->isFinished(); }, 60000) || !transfer->failure().isEmpty())
            return HttpResponse();
        return transfer->response();
    }

    // The lambda reads m_now at each call instead of copying it, so a test can move the service's
    // clock later by assigning m_now. It captures this, so the service must not outlive the test
    // object; here each one is local to a test.
    void useFixedClock(ServiceAccess& service)
    {
        service.setUtcSource([this] { return m_now; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        m_server = std::make_unique<SandboxServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->lastError()));
        // The keys are made once and kept, since the server knows each system by the request
        // registered here. init() hands the matching private keys to the mailboxes anew for each
        // row.
        m_key = SandboxServer::makeMailboxKey();
        m_oddKey = SandboxServer::makeMailboxKey(QStringLiteral("Gmina"));
        QVERIFY(!m_key.csr.isEmpty() && !m_oddKey.csr.isEmpty());
        QVERIFY2(m_server->registerSystem(Kancelaria, QStringLiteral("Skrytex"), m_key.csr),
                 qPrintable(m_server->lastError()));
        QVERIFY2(m_server->registerSystem(Gmina, OddSysname, m_oddKey.csr), qPrintable(m_server->lastError()));
    }

    void init()
    {
        // Settings are shared by the whole process and a test may change them, as
        // transportFailureRaises() does with idpHost, so they are applied again for each row.
        m_server->applyToSettings();
        // A rule added by one row would otherwise answer the token request of the next. The
        // lifetime and the clock offset are put back for the same reason, and 300 s is the value
        // that assertion() counts on.
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->setConfig({{QStringLiteral("clock_offset"), 0}, {QStringLiteral("expires_in"), 300}}));
        QVERIFY(m_server->clearRequests());
        // Index 0 is the mailbox most tests use; index 1 has the awkward system name. Building
        // both anew undoes the tokens, keys and names that tests overwrite in place.
        mboxes = {SandboxServer::mailbox(Kancelaria, Kancelaria, QStringLiteral("Skrytex"), m_key.keyprv),
                  SandboxServer::mailbox(Gmina, Gmina, OddSysname, m_oddKey.keyprv)};
        // Starts from real time because the provider checks the assertion's times against its own
        // clock; an hour's difference is refused, as refusedByProvider() shows.
        m_now = QDateTime::currentSecsSinceEpoch();
    }

    void cleanupTestCase()
    {
        // mboxes is global and would outlive the test object. After it things go in the reverse
        // order of their creation, the server before the profile.
        mboxes.clear();
        m_server.reset();
        m_profile.reset();
    }

    // The request and the assertion as the identity provider receives them, with the
    // service clock in step and two minutes ahead.
    void assertion_data()
    {
        QTest::addColumn<int>("serverOffset");
        QTest::newRow("offset 0") << 0;
        QTest::newRow("offset +120 s") << 120;
    }

    void assertion()
    {
        QFETCH(int, serverOffset);
        QVERIFY(m_server->setConfig({{QStringLiteral("clock_offset"), serverOffset}}));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        useFixedClock(service);
        // Measures how far the server's clock is ahead. One second of tolerance is allowed because
        // m_now was frozen in init() while the server's clock runs on, and the measured value, not
        // the configured one, is used in the sums below.
        const qint32 offset = gettimeoffset(service);
        QVERIFY2(qAbs(offset - serverOffset) <= 1, qPrintable(QString::number(offset)));
        // Drops what the offset measurement left on record, so that only the traffic of
        // get_mboxtoken() is looked at.
        QVERIFY(m_server->clearRequests());

        get_mboxtoken(service, 0);
        QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        QVERIFY(!mboxes.at(0).token.isEmpty());

        const QList<QJsonObject> sent = tokenRequests();
        QCOMPARE(sent.size(), 1);
        const QJsonObject& entry = sent.at(0);
        QCOMPARE(entry.value(QStringLiteral("status")).toInt(), 200);
        QCOMPARE(entry.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        // Compared in its encoded form: the colon of the address must arrive as %3A.
        QCOMPARE(entry.value(QStringLiteral("query")).toString(),
                 QStringLiteral("login_hint=AE%3APL-51234-98765-KANCL-31"));
        QCOMPARE(SandboxServer::requestHeader(entry, QStringLiteral("Content-Type")),
                 QStringLiteral("application/x-www-form-urlencoded"));
        // The client proves itself by the signed assertion alone, so no Authorization header may
        // go along. An Expect header would ask the server for an interim answer before the body is
        // sent.
        QVERIFY(SandboxServer::requestHeader(entry, QStringLiteral("Authorization")).isEmpty());
        QVERIFY(SandboxServer::requestHeader(entry, QStringLiteral("Expect")).isEmpty());

        const QUrlQuery form(entry.value(QStringLiteral("body")).toString());
        QStringList names;
        // Collected in order of appearance, so the comparison also catches a doubled, an extra or
        // a moved form field.
        for (const auto& item : form.queryItems())
            names << item.first;
        QCOMPARE(names, (QStringList{QStringLiteral("client_assertion_type"), QStringLiteral("grant_type"),
                                     QStringLiteral("client_assertion")}));
        QCOMPARE(form.queryItemValue(QStringLiteral("client_assertion_type"), QUrl::FullyDecoded),
                 QStringLiteral("urn:ietf:params:oauth:client-assertion-type:jwt-bearer"));
        QCOMPARE(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("client_credentials"));

        const QString assertion = assertionOf(entry);
        QCOMPARE(part(assertion, 0), QByteArrayLiteral(R"({"alg":"RS256","typ":"JWT"})"));
        // Service time is the local clock plus the offset, and the assertion is dated one second
        // before it. With m_now 1000 and offset 120, t is 1119, exp is 1719 and the token counts
        // as good until 1119 + 300 - 10 = 1409.
        const qint64 t = m_now + offset - 1;
        const JsonValue payload = payloadOf(assertion);
        // The payload must match byte for byte, including the order of its members. The jti
        // differs from call to call, so it is read from the received payload and fed into the
        // expected text. The system name Skrytex appears there in upper case.
        QCOMPARE(part(assertion, 1),
                 ClientAssertion::payloadText(
                     QStringLiteral("https://%1/auth/realms/EDOR").arg(m_server->hostAndPort()), t,
                     QStringLiteral("AE:PL-51234-98765-KANCL-31.SYSTEM.SKRYTEX"), jsonString(payload, "jti")));
        QCOMPARE(jsonInt64(payload, "iat"), t);
        QCOMPARE(jsonInt64(payload, "nbf"), t);
        QCOMPARE(jsonInt64(payload, "exp"), t + 600);
        QCOMPARE(mboxes.at(0).token_exp, qint32(t + 300 - 10));
    }

    void expiryFromLifetime_data()
    {
        QTest::addColumn<int>("expiresIn");
        QTest::newRow("300 s") << 300;
        QTest::newRow("60 s") << 60;
        QTest::newRow("3600 s") << 3600;
    }

    // The expiry follows the lifetime the provider states, not a fixed span. Of the 11 seconds
    // taken off, one comes from the back-dated assertion time and ten are a margin: with m_now
    // 1000 and a lifetime of 60 the result is 1049.
    void expiryFromLifetime()
    {
        QFETCH(int, expiresIn);
        QVERIFY(m_server->setConfig({{QStringLiteral("expires_in"), expiresIn}}));
        ServiceAccess service;
        useFixedClock(service);
        get_mboxtoken(service, 0);
        // Service time at the request + lifetime - 11.
        QCOMPARE(mboxes.at(0).token_exp, qint32(m_now + expiresIn - 11));
    }

    // A token is used up to and including its last second on the service clock, then
    // renewed with exactly one token request; an empty one is fetched first.
    void reuseAndRenewal_data()
    {
        // The empty-token row leaves the expiry in its last valid second, where a token would be
        // reused, so the missing token alone has to cause the request.
        QTest::addColumn<bool>("emptyToken");
        QTest::addColumn<int>("secondsPastExpiry");
        QTest::addColumn<int>("expectedTokenRequests");
        QTest::newRow("a second before expiry: reused") << false << -1 << 0;
        QTest::newRow("last valid second: reused") << false << 0 << 0;
        QTest::newRow("a second past expiry: renewed") << false << 1 << 1;
        QTest::newRow("empty token: fetched") << true << 0 << 1;
    }

    void reuseAndRenewal()
    {
        QFETCH(bool, emptyToken);
        QFETCH(int, secondsPastExpiry);
        QFETCH(int, expectedTokenRequests);
        // A short lifetime keeps the moved clock within the identity provider's skew.
        QVERIFY(m_server->setConfig({{QStringLiteral("expires_in"), 12}}));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        useFixedClock(service);
        get_mboxtoken(service, 0);
        const QString first = mboxes.at(0).token;
        QVERIFY(!first.isEmpty());
        // 12 - 11 leaves one second: with m_now 1000 the token expires at 1001. The rows then move
        // the clock to 1000, 1001 or 1002, all close to real time.
        QCOMPARE(mboxes.at(0).token_exp, qint32(m_now + 1));
        if (emptyToken)
            mboxes[0].token.clear();
        // Moves the service's clock through the source set by useFixedClock(). This must come
        // after the first fetch, which sets token_exp.
        m_now = mboxes.at(0).token_exp + secondsPastExpiry;
        // Forgets the first fetch, so that the count below covers renewal only.
        QVERIFY(m_server->clearRequests());

        const JsonValue folders =
            getrequest(service, service.uaapibase() + Kancelaria + QStringLiteral("/numberMessages"), 0);
        QVERIFY2(folders.is_array(), folders.dump().c_str());
        QCOMPARE(tokenRequests().size(), expectedTokenRequests);
        // The token changes exactly when a request was expected. A renewal that sent the request
        // but kept the old token would fail here.
        QCOMPARE(mboxes.at(0).token != first, expectedTokenRequests == 1);
        // The mailbox call is the last one on record, after any renewal, and has to carry the
        // token now stored. This catches a call whose header was built before the renewal.
        const QJsonArray sent = m_server->requests();
        QCOMPARE(SandboxServer::requestHeader(sent.last().toObject(), QStringLiteral("Authorization")),
                 QStringLiteral("Bearer ") + mboxes.at(0).token);
        QVERIFY(dialogs.asked.isEmpty());
    }

    void freshJtiEachTime()
    {
        ServiceAccess service;
        // get_mboxtoken() asks for a token each time, even with a valid one in the mailbox; the
        // check for reuse lies on the path of getrequest(). So two calls give two assertions to
        // compare.
        get_mboxtoken(service, 0);
        get_mboxtoken(service, 0);
        const QList<QJsonObject> sent = tokenRequests();
        QCOMPARE(sent.size(), 2);
        // Both must be accepted: the provider refuses a jti it has already seen, as the replayed
        // row of refusedAssertions_data() shows.
        QCOMPARE(sent.at(0).value(QStringLiteral("status")).toInt(), 200);
        QCOMPARE(sent.at(1).value(QStringLiteral("status")).toInt(), 200);
        QVERIFY(jsonString(payloadOf(assertionOf(sent.at(0))), "jti") !=
                jsonString(payloadOf(assertionOf(sent.at(1))), "jti"));
    }

    // Quotes and backslashes in the system name travel as JSON escapes; the identity
    // provider reads back the very name that was registered.
    void escapedSystemName()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        get_mboxtoken(service, 1);
        QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        QVERIFY(!mboxes.at(1).token.isEmpty());
        const QList<QJsonObject> sent = tokenRequests();
        QCOMPARE(sent.size(), 1);
        const JsonValue payload = payloadOf(assertionOf(sent.at(0)));
        QCOMPARE(jsonString(payload, "iss"), Gmina + QStringLiteral(".SYSTEM.SYS\"TEM\\ X"));
        QCOMPARE(jsonString(payload, "sub"), jsonString(payload, "iss"));
    }

    // Each row spoils one of the two values, so either must be enough to stop the request. Spaces
    // count as blank.
    void blankKeyOrAddress_data()
    {
        QTest::addColumn<QString>("keyprv");
        QTest::addColumn<QString>("address");
        QTest::newRow("key of spaces") << "    " << Kancelaria;
        QTest::newRow("no key") << "" << Kancelaria;
        QTest::newRow("address of spaces") << "key"
                                           << "   ";
    }

    void blankKeyOrAddress()
    {
        QFETCH(QString, keyprv);
        QFETCH(QString, address);
        ScriptedDialogs dialogs;
        mboxes[0].keyprv = keyprv;
        mboxes[0].address = address;
        mboxes[0].token = QStringLiteral("old");
        mboxes[0].token_exp = 12345;
        ServiceAccess service;
        get_mboxtoken(service, 0);
        // Unlike a refusal by the provider, a blank key or address wipes the old token and its
        // expiry. It does so without a request and without a message.
        QCOMPARE(mboxes.at(0).token, QString());
        QCOMPARE(mboxes.at(0).token_exp, 0);
        QCOMPARE(tokenRequests().size(), 0);
        QVERIFY(dialogs.asked.isEmpty());
    }

    // Assertions the identity provider must refuse, made by hand with our own builder.
    void refusedAssertions_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("ours, untouched") << "ours" << 200 << "";
        QTest::newRow("tampered payload") << "tampered" << 400 << "Signature on JWT token failed validation";
        QTest::newRow("wrong audience") << "audience" << 400 << "Token audience doesn't match domain";
        QTest::newRow("expired") << "expired" << 400 << "Token is not active";
        QTest::newRow("replayed jti") << "replayed" << 400 << "Token reuse detected";
    }

    void refusedAssertions()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, reason);
        const QString issuer = ClientAssertion::issuerText(Kancelaria, QStringLiteral("Skrytex"));
        QString audience = settings().realmUrl();
        // Real time, not m_now, because the assertion is built here without a ServiceAccess. It is
        // dated one second back, as the program dates its own.
        qint64 t = QDateTime::currentSecsSinceEpoch() - 1;
        // A well-formed realm address on another host than the simulator's, so the audience is all
        // that is wrong.
        if (kind == QLatin1String("audience"))
            audience = QStringLiteral("https://ow.edoreczenia.gov.pl/auth/realms/EDOR");
        // An assertion lasts 600 s, so one dated 3601 s back ran out about 3001 s ago.
        if (kind == QLatin1String("expired"))
            t -= 3600;
        const QString jti = ClientAssertion::newJti();
        QString assertion = ClientAssertion::build(m_key.keyprv, audience, t, issuer, jti);
        if (kind == QLatin1String("tampered")) {
            // One second more of validity, under the old signature.
            const QByteArray longer = ClientAssertion::payloadText(audience, t + 1, issuer, jti);
            const QStringList parts = assertion.split(QLatin1Char('.'));
            // Puts the original header and signature around the new payload. JWT segments carry no
            // padding, hence the omitted equals signs; with them left in, the assertion might be
            // refused for its form and not its signature.
            assertion =
                parts.at(0) + QLatin1Char('.') +
                QString::fromLatin1(longer.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                QLatin1Char('.') + parts.at(2);
        }
        // The first post has to succeed, since it is what makes the jti a used one; the same
        // assertion is then sent again below.
        if (kind == QLatin1String("replayed"))
            QCOMPARE(postAssertion(assertion, Kancelaria).code, 200);

        const HttpResponse response = postAssertion(assertion, Kancelaria);
        QCOMPARE(response.code, status);
        QVERIFY2(response.body.contains(reason.toUtf8()), response.body.constData());
    }

    // Refusals of the program's own token requests: a plain message box with the status
    // text and the body, and the previous token stays.
    void refusedByProvider_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown system") << "unknown"
                                        << "Unauthorized"
                                        << "Invalid client or Invalid client credentials";
        QTest::newRow("assertion from the past") << "past"
                                                 << "Bad Request"
                                                 << "Token is not active";
        QTest::newRow("assertion from the future") << "future"
                                                   << "Bad Request"
                                                   << "Token is not active";
    }

    void refusedByProvider()
    {
        QFETCH(QString, situation);
        QFETCH(QString, statusText);
        QFETCH(QString, reason);
        ScriptedDialogs dialogs;
        ServiceAccess service;
        // The offset is not measured in this test, so a shifted m_now goes straight into the
        // assertion. An hour back means it ended about 3001 s ago; an hour ahead means it starts
        // 3599 s from now.
        useFixedClock(service);
        // The key stays the registered one; only the system name is unknown to the provider.
        if (situation == QLatin1String("unknown"))
            mboxes[0].sysname = QStringLiteral("Niezarejestrowany");
        if (situation == QLatin1String("past"))
            m_now -= 3600;
        if (situation == QLatin1String("future"))
            m_now += 3600;
        // Marker values that no answer would produce. Finding both unchanged shows that the
        // refusal touched neither the token nor its expiry.
        mboxes[0].token = QStringLiteral("old");
        mboxes[0].token_exp = 12345;
        get_mboxtoken(service, 0);
        QCOMPARE(mboxes.at(0).token, QStringLiteral("old"));
        QCOMPARE(mboxes.at(0).token_exp, 12345);
        QCOMPARE(dialogs.asked.size(), 1);
        const DialogRequest& box = dialogs.asked.at(0);
        QCOMPARE(box.style, DialogRequest::Plain);
        QCOMPARE(box.caption, QStringLiteral("Skrytex"));
        // The box text is the status text, a CRLF and then the body, which for the provider's
        // refusals starts with a JSON object.
        QVERIFY2(box.text.startsWith(statusText + QStringLiteral("\r\n{")), qPrintable(box.text));
        QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    }

    // Other answers than 200 with JSON, served by fault rules on the token endpoint.
    void otherAnswers_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("message"); // empty: no message
        QTest::addColumn<bool>("stored");
        // Makes a rule that answers with the given code and body. The path is added in
        // otherAnswers(), which keeps the rows to what differs between them.
        const auto status = [](int code, const QJsonValue& body) {
            return QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                               {QStringLiteral("code"), code},
                               {QStringLiteral("body"), body}};
        };
        // The blank after the colon comes from the simulator's way of writing JSON. The box must
        // show the body as received, not a version parsed and written again.
        QTest::newRow("400 with JSON") << status(400, QJsonObject{{QStringLiteral("error"),
                                                                   QStringLiteral("invalid_client")}})
                                       << "Bad Request\r\n{\"error\": \"invalid_client\"}" << false;
        QTest::newRow("403 with text") << status(403, QStringLiteral("brak dostępu")) << "Forbidden\r\nbrak dostępu"
                                       << false;
        // The body would make a usable token, but only code 200 is taken as success, so it is
        // shown like a refusal.
        QTest::newRow("201 with a token")
            << status(201, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("x")},
                                       {QStringLiteral("expires_in"), 300}})
            << "Created\r\n{\"access_token\": \"x\", \"expires_in\": 300}" << false;
        // A 200 whose body is not JSON is reported too, with OK as the status text.
        QTest::newRow("200 with a page") << QJsonObject{{QStringLiteral("action"), QStringLiteral("nonjson")}}
                                         << "OK\r\n<!DOCTYPE html>" << false;
        QTest::newRow("200 with an array: nothing stored, nothing said")
            << status(200, QJsonArray{QJsonObject{{QStringLiteral("access_token"), QStringLiteral("x")}}}) << ""
            << false;
        QTest::newRow("200 with an object: stored")
            << status(200, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("nowy")},
                                       {QStringLiteral("expires_in"), 100}})
            << "" << true;
    }

    void otherAnswers()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, message);
        QFETCH(bool, stored);
        // QFETCH made a local copy, so adding the path leaves the row itself as it was. The tail
        // of the path is enough for the rule to match.
        rule.insert(QStringLiteral("path"), QStringLiteral("openid-connect/token"));
        QVERIFY2(m_server->addFault(rule), qPrintable(m_server->lastError()));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        useFixedClock(service);
        mboxes[0].token = QStringLiteral("old");
        mboxes[0].token_exp = 12345;
        get_mboxtoken(service, 0);
        if (message.isEmpty()) {
            QVERIFY(dialogs.asked.isEmpty());
        } else {
            QCOMPARE(dialogs.asked.size(), 1);
            QCOMPARE(dialogs.asked.at(0).style, DialogRequest::Plain);
            QVERIFY2(dialogs.asked.at(0).text.startsWith(message), qPrintable(dialogs.asked.at(0).text));
        }
        QCOMPARE(mboxes.at(0).token, stored ? QStringLiteral("nowy") : QStringLiteral("old"));
        // The usual sum with a lifetime of 100: m_now 1000 gives 1000 - 1 + 100 - 10 = 1089. In
        // the other rows the marker has to survive.
        QCOMPARE(mboxes.at(0).token_exp, stored ? qint32(m_now - 1 + 100 - 10) : 12345);
    }

    // A 200 object that lacks a member or carries one of another type is an error of
    // the reader, raised to the caller; nothing is stored.
    void malformedToken_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("error");
        // The first four rows expect the wording of the typed lookups, checked in the JSON lookup
        // tests; the rest expect messages of the token code's own checks on the values.
        QTest::newRow("no access_token") << QJsonObject{{QStringLiteral("expires_in"), 300}}
                                         << "Value 'access_token' not found";
        QTest::newRow("no expires_in") << QJsonObject{{QStringLiteral("access_token"), QStringLiteral("x")}}
                                       << "Value 'expires_in' not found";
        QTest::newRow("lifetime as words") << QJsonObject{{QStringLiteral("access_token"), QStringLiteral("x")},
                                                          {QStringLiteral("expires_in"), QStringLiteral("pięć minut")}}
                                           << "Conversion from TJSONString to Integer is not supported";
        QTest::newRow("token as number") << QJsonObject{{QStringLiteral("access_token"), 7},
                                                        {QStringLiteral("expires_in"), 300}}
                                         << "Conversion from TJSONNumber to string is not supported";
        // A line break in the token would become a header line of its own in every call.
        QTest::newRow("token with a line break")
            << QJsonObject{{QStringLiteral("access_token"), QStringLiteral("abc\r\nX-Injected: 1")},
                           {QStringLiteral("expires_in"), 300}}
            << "Serwer tożsamości zwrócił token dostępu z niedozwolonymi znakami.";
        QTest::newRow("empty token") << QJsonObject{{QStringLiteral("access_token"), QString()},
                                                    {QStringLiteral("expires_in"), 300}}
                                     << "Serwer tożsamości zwrócił token dostępu z niedozwolonymi znakami.";
        // Both ends of the lifetime are checked. 100000000 s is about 1157 days, a value that
        // converts to an integer without trouble and is refused for its size alone.
        QTest::newRow("negative lifetime")
            << QJsonObject{{QStringLiteral("access_token"), QStringLiteral("x")}, {QStringLiteral("expires_in"), -5}}
            << "Serwer tożsamości zwrócił nieprawidłowy czas ważności tokenu: -5";
        QTest::newRow("lifetime of years") << QJsonObject{{QStringLiteral("access_token"), QStringLiteral("x")},
                                                          {QStringLiteral("expires_in"), 100000000}}
                                           << "Serwer tożsamości zwrócił nieprawidłowy czas ważności tokenu: 100000000";
    }

    void malformedToken()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, error);
        QVERIFY(m_server->addFault({{QStringLiteral("path"), QStringLiteral("openid-connect/token")},
                                    {QStringLiteral("action"), QStringLiteral("status")},
                                    {QStringLiteral("code"), 200},
                                    {QStringLiteral("body"), answer}}));
        ServiceAccess service;
        mboxes[0].token = QStringLiteral("old");
        mboxes[0].token_exp = 12345;
        try {
            // No dialogs are scripted here, since the error is meant to reach the caller as an
            // AppError, whichever check raised it.
            get_mboxtoken(service, 0);
            QFAIL("no error raised");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), error);
        }
        // Several rows carry a good token beside a bad lifetime. The old token surviving there
        // shows that both values are checked before either is stored.
        QCOMPARE(mboxes.at(0).token, QStringLiteral("old"));
        QCOMPARE(mboxes.at(0).token_exp, 12345);
    }

    // Server errors and lost connections are raised, not shown; the token stays.
    void failuresRaise_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("error");
        // The expected message is the status text alone; the body of a server error is not part of
        // it. Codes 400 and 403 go to a message box instead.
        QTest::newRow("500") << QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                            {QStringLiteral("code"), 500},
                                            {QStringLiteral("body"), QStringLiteral("awaria")}}
                             << "Internal Server Error";
        QTest::newRow("503") << QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                            {QStringLiteral("code"), 503},
                                            {QStringLiteral("body"), QStringLiteral("")}}
                             << "Service Unavailable";
        // The text ends in a blank on purpose: failuresRaise() takes that as the sign of a prefix,
        // since the rest comes from the transport and may vary.
        QTest::newRow("connection dropped")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("drop")}} << "REST request failed: ";
        QTest::newRow("answer cut short")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("truncate")}} << "REST request failed: ";
    }

    void failuresRaise()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, error);
        rule.insert(QStringLiteral("path"), QStringLiteral("openid-connect/token"));
        QVERIFY(m_server->addFault(rule));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        mboxes[0].token = QStringLiteral("old");
        mboxes[0].token_exp = 12345;
        try {
            get_mboxtoken(service, 0);
            QFAIL("no error raised");
        } catch (const AppError& e) {
            // For a prefix the message must also be longer than it, so a failure without any
            // detail does not pass. The other rows must match in full.
            QVERIFY2(error.endsWith(QLatin1Char(' '))
                         ? e.message().startsWith(error) && e.message().size() > error.size()
                         : e.message() == error,
                     qPrintable(e.message()));
        }
        QVERIFY(dialogs.asked.isEmpty());
        QCOMPARE(mboxes.at(0).token, QStringLiteral("old"));
        QCOMPARE(mboxes.at(0).token_exp, 12345);
    }

    // Calls that need a token at the same time share one renewal per mailbox: three jobs of
    // one mailbox and one of another make two token requests, and each call goes through.
    void jobsShareOneRenewal()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        // Starts the same call in its quiet or its ordinary form. The mailbox is named by its uid,
        // not by its index.
        const auto counts = [&](int mbox_idx, bool quiet) {
            const QString url = service.mailboxUrl(mbox_idx) + QStringLiteral("/numberMessages");
            return quiet ? service.startQuietRequest(url, mailboxUid(mbox_idx), &service)
                         : service.startRequest(url, mailboxUid(mbox_idx), &service);
        };
        // All four are started before the event loop runs again, so they wait for a token
        // together. The first three share mailbox 0 and so one request; the fourth needs its own.
        const QList<ServiceJob*> jobs{counts(0, true), counts(0, false), counts(0, true), counts(1, true)};
        for (ServiceJob* job : jobs) {
            // Runs the event loop until this job is done; the other jobs move on meanwhile, so the
            // order of waiting does not matter.
            QTRY_VERIFY(job->isFinished());
            QVERIFY2(job->failure().isEmpty(), qPrintable(job->failure()));
            QCOMPARE(job->response().code, 200);
        }
        QCOMPARE(tokenRequests().size(), 2);
        QVERIFY(!mboxes.at(0).token.isEmpty());
        QVERIFY(!mboxes.at(1).token.isEmpty());
        QVERIFY(dialogs.asked.isEmpty());
    }

    // A refused renewal shared by several calls is told once; the quiet calls fail with the
    // refusal, the others go on without a token as a call does after a refusal.
    void refusedRenewalIsToldOnce()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        mboxes[0].sysname = QStringLiteral("Niezarejestrowany");
        const QString url = service.mailboxUrl(0) + QStringLiteral("/numberMessages");
        // The quiet job comes first, so the renewal that the other two join was set off by a call
        // that shows no messages. The box must still appear, because ordinary calls are waiting as
        // well.
        ServiceJob* quiet = service.startQuietRequest(url, mailboxUid(0), &service);
        ServiceJob* first = service.startRequest(url, mailboxUid(0), &service);
        ServiceJob* second = service.startRequest(url, mailboxUid(0), &service);
        for (ServiceJob* job : {quiet, first, second})
            QTRY_VERIFY(job->isFinished());
        // Three calls, one request, one box: a refusal must not make each waiting call try again
        // for itself.
        QCOMPARE(tokenRequests().size(), 1);
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY2(dialogs.asked.first().text.startsWith(QStringLiteral("Unauthorized\r\n")),
                 qPrintable(dialogs.asked.first().text));
        QCOMPARE(quiet->failure(), QStringLiteral("Odmowa tokenu dostępu: Unauthorized"));
        // The ordinary calls are sent without a valid token, and the server answers 401. That is a
        // response and not a failure, so failure() stays empty.
        for (ServiceJob* job : {first, second}) {
            QVERIFY2(job->failure().isEmpty(), qPrintable(job->failure()));
            QCOMPARE(job->response().code, 401);
        }
    }

    // Cancel at any step: while the token is being renewed, and with the call itself on its way.
    void cancelledJobsEndAtOnce()
    {
        ServiceAccess service;
        // Holds the token answer back for two seconds, which leaves time to cancel while the
        // renewal is still open.
        QVERIFY(m_server->addFault(QJsonObject{{QStringLiteral("path"), TokenPath},
                                               {QStringLiteral("action"), QStringLiteral("delay")},
                                               {QStringLiteral("seconds"), 2}}));
        const QString url = service.mailboxUrl(0) + QStringLiteral("/numberMessages");
        ServiceJob* waiting = service.startQuietRequest(url, mailboxUid(0), &service);
        // Waits until the server has the token request on record, so the cancel meets a renewal
        // already under way and not one still to be sent.
        QTRY_COMPARE(tokenRequests().size(), 1);
        QSignalSpy finished(waiting, &ServiceJob::finished);
        waiting->cancel();
        // No event loop runs between cancel() and this check, so finished has to be emitted from
        // within cancel(), and only once.
        QCOMPARE(finished.count(), 1);
        QVERIFY(waiting->cancelled());
        QCOMPARE(waiting->failure(), QStringLiteral("Anulowano"));
        // The dollar sign ties the rule to the end of the path. This time the mailbox call itself
        // is held back.
        QVERIFY(m_server->addFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/numberMessages$")},
                                               {QStringLiteral("action"), QStringLiteral("delay")},
                                               {QStringLiteral("seconds"), 2}}));
        ServiceJob* sent = service.startQuietRequest(url, mailboxUid(0), &service);
        // A stored token means the renewal is over, so the one transfer still running is the
        // mailbox call. Checking either half alone could let the cancel fall into the renewal
        // again.
        QTRY_VERIFY(service.runningTransfers() == 1 && !mboxes.at(0).token.isEmpty());
        QSignalSpy sentFinished(sent, &ServiceJob::finished);
        sent->cancel();
        QCOMPARE(sentFinished.count(), 1);
        // Cancelling must end the transfer too, at once, and not merely mark the job as cancelled.
        QCOMPARE(service.runningTransfers(), 0);
        QVERIFY(sent->cancelled());
    }

    void transportFailureRaises()
    {
        // Nothing listens on the port any more once a server has been stopped.
        SandboxServer gone;
        QVERIFY2(gone.start({QStringLiteral("--empty")}), qPrintable(gone.lastError()));
        // Read while the server is still running, because the address is needed after it has
        // stopped.
        const QString host = gone.hostAndPort();
        gone.stop();
        // Sends the token request to the closed port. The failure has to surface as an AppError
        // with the transport prefix, as dropped connections do in failuresRaise().
        settings().idpHost = host;
        ServiceAccess service;
        mboxes[0].token = QStringLiteral("old");
        try {
            get_mboxtoken(service, 0);
            QFAIL("no error raised");
        } catch (const AppError& e) {
            QVERIFY2(e.message().startsWith(QLatin1String("REST request failed: ")), qPrintable(e.message()));
        }
        QCOMPARE(mboxes.at(0).token, QStringLiteral("old"));
    }
};

// Runs on QCoreApplication: the event loop that the waits need is there, and no display is
// required because ScriptedDialogs records the message boxes. The moc include below is needed
// since the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestTokens)
#include "tst_tokens.moc"
