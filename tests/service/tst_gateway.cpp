/*
 * Sends service calls to a local simulator and checks both ends: what the server logged as
 * received, and what came back as a value, an exception, a memo line or a dialog. The server, its
 * key, its registered mailbox and one inbox message are built once and shared by the whole run.
 * Before each test and data row the settings, fault rules, request log and mailbox list are set
 * afresh, so a row starts without a token. A typical test adds its fault rule first, then creates
 * the dialog recorder, the service object and the signal spy, and makes the call last.
 */
#include "SandboxServer.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "TestProfile.h"
#include "service/HttpClient.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Settings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {
// Holds the mailbox address, not its display name; the same text is registered with the server and
// built into each request URL, so the two cannot drift apart.
const QString Kancelaria = QStringLiteral("AE:PL-51234-98765-KANCL-31");
// Tells API calls from token requests in the server's log; baseUrl() checks that the program's own
// base address ends with the same path.
const QString ApiPrefix = QStringLiteral("/api/v3/");

// Builds a rule that makes the simulator answer with the given code and body. The body may be any
// JSON value, and a plain string arrives as bare text without quotes. The rule has no path yet;
// addFault() puts it in.
QJsonObject statusRule(int code, const QJsonValue& body)
{
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                       {QStringLiteral("code"), code},
                       {QStringLiteral("body"), body}};
}

// Gives one bare error object. Callers choose whether to wrap it in an array, and that matters:
// UAAPI0091 with status 400 becomes a dialog inside an array but a memo line as a lone object.
QJsonObject errorItem(const QString& code)
{
    return QJsonObject{{QStringLiteral("error"), code}, {QStringLiteral("error_description"), QStringLiteral("opis")}};
}
} // namespace

// The request gateway against the simulator: what it sends, and what each kind of answer
// becomes for the caller and the user.
class TestGateway : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProfile> m_profile;
    // Declared after the profile, so it is destroyed before it; cleanupTestCase() keeps the same
    // order.
    std::unique_ptr<SandboxServer> m_server;
    // Made once per run: its request is registered with the server and its private key goes into
    // the mailbox in init(), so both must come from the same pair.
    TestMailboxKey m_key;
    QString m_inboxMessage; // a received message in the inbox

    // Reads the base address at call time, so it is only right after applyToSettings() has run.
    // The base ends with a slash, and the resource must bring its own leading one.
    QString url(const QString& resource) const { return settings().uaapiBaseUrl() + Kancelaria + resource; }

    // The client's API calls, oldest first (token requests left out).
    QList<QJsonObject> apiRequests()
    {
        // The server's log is copied in its own order, which lets tests take at(0) as the first
        // API call.
        QList<QJsonObject> list;
        const QJsonArray all = m_server->requests();
        for (const QJsonValue& v : all) {
            if (v.toObject().value(QStringLiteral("path")).toString().startsWith(ApiPrefix))
                list << v.toObject();
        }
        return list;
    }

    // Returns the names in lower case and sorted, so that a comparison depends neither on the
    // spelling of the headers nor on the order they were sent in.
    static QStringList headerNames(const QJsonObject& entry)
    {
        QStringList names = entry.value(QStringLiteral("headers")).toObject().keys();
        for (QString& n : names)
            n = n.toLower();
        // The keys come sorted by their original spelling, where capitals go before small letters:
        // "Host" stands before "accept". After lower-casing they have to be sorted again.
        names.sort();
        return names;
    }

    // Takes the rule by value, so adding the path leaves the caller's object alone. The default
    // path covers the API calls but not the token request, which therefore succeeds and lets the
    // fault strike the call under test. The result must be checked, or a refused rule would leave
    // the row testing a normal answer.
    bool addFault(QJsonObject rule, const QString& path = QStringLiteral("/api/v3/"))
    {
        rule.insert(QStringLiteral("path"), path);
        return m_server->addFault(rule);
    }

private Q_SLOTS:
    // Runs once, and the steps build on each other: the server needs the profile, registration
    // needs the key, and the message needs a registered address. If a check fails here, Qt Test
    // skips the test functions.
    void initTestCase()
    {
        m_profile = std::make_unique<TestProfile>();
        m_server = std::make_unique<SandboxServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->lastError()));
        m_key = SandboxServer::makeMailboxKey();
        QVERIFY2(m_server->registerSystem(Kancelaria, QStringLiteral("Skrytex"), m_key.csr),
                 qPrintable(m_server->lastError()));
        QJsonDocument added;
        QVERIFY2(m_server->admin("POST", QStringLiteral("messages"),
                                 QJsonObject{{QStringLiteral("address"), Kancelaria},
                                             {QStringLiteral("subject"), QStringLiteral("Wezwanie do zapłaty")},
                                             {QStringLiteral("received"), true}},
                                 &added),
                 qPrintable(m_server->lastError()));
        // The server picks the identifier, so it is read from the answer; an empty one would turn
        // later message URLs into the list URL.
        m_inboxMessage = added.object().value(QStringLiteral("messageId")).toString();
        QVERIFY(!m_inboxMessage.isEmpty());
    }

    // Runs before every test function and again before every data row.
    void init()
    {
        m_server->applyToSettings();
        // A rule that was not used up, for instance after a failed check, would otherwise strike
        // the next row.
        QVERIFY(m_server->clearFaults());
        // Several tests compare the exact number of logged requests, so nothing from earlier rows
        // may remain.
        QVERIFY(m_server->clearRequests());
        // A new mailbox entry holds no token yet. That is why the first call of each test is
        // preceded by one token request, which keepsOneConnection() and rawDownload() include in
        // their counts.
        mboxes = {
            SandboxServer::mailbox(QStringLiteral("Kancelaria"), Kancelaria, QStringLiteral("Skrytex"), m_key.keyprv)};
    }

    void cleanupTestCase()
    {
        // The mailbox list is global and outlives this object, so it is emptied by hand.
        mboxes.clear();
        m_server.reset();
        m_profile.reset();
    }

    void baseUrl()
    {
        ServiceAccess service;
        // The trailing slash is part of the contract, since the mailbox address is appended
        // directly to this text.
        QCOMPARE(service.uaapibase(), QStringLiteral("https://%1/api/v3/").arg(m_server->hostAndPort()));
    }

    // A plain "get": the token, the parameters in list order, and nothing else set by us.
    void getRequest()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        // The spy has to exist before the call, because it only records signals emitted after it
        // was connected.
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        // A body is passed on purpose although the method is "get"; the body_length of 0 checked
        // below shows that it was not sent.
        const JsonValue list = getrequest(service, url(QStringLiteral("/messages")), 0,
                                          {{QStringLiteral("format"), QStringLiteral("metadata")},
                                           {QStringLiteral("label"), QStringLiteral("INBOX")}},
                                          QStringLiteral("get"), QStringLiteral("{\"ignored\": true}"));
        QVERIFY(list.is_object());
        QVERIFY(jsonArray(list, "messages").size() > 0);
        QCOMPARE(memo.count(), 0);
        QVERIFY(dialogs.asked.isEmpty());

        const QList<QJsonObject> sent = apiRequests();
        QCOMPARE(sent.size(), 1);
        const QJsonObject& entry = sent.at(0);
        QCOMPARE(entry.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
        QCOMPARE(entry.value(QStringLiteral("path")).toString(), ApiPrefix + Kancelaria + QStringLiteral("/messages"));
        QCOMPARE(entry.value(QStringLiteral("query")).toString(), QStringLiteral("format=metadata&label=INBOX"));
        QCOMPARE(entry.value(QStringLiteral("body_length")).toInt(), 0);
        // The call itself fetched the token and left it in the mailbox entry, so the header can be
        // compared with it afterwards.
        QCOMPARE(SandboxServer::requestHeader(entry, QStringLiteral("Authorization")),
                 QStringLiteral("Bearer ") + mboxes.at(0).token);
        // Host and Accept are libcurl's own; the program adds only the authorisation.
        QCOMPARE(headerNames(entry),
                 (QStringList{QStringLiteral("accept"), QStringLiteral("authorization"), QStringLiteral("host")}));
    }

    void queryString_data()
    {
        // A flat list in which names and values alternate: even positions hold names, odd
        // positions values.
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("query");
        QTest::newRow("none") << QStringList() << "";
        using namespace Qt::StringLiterals;
        QTest::newRow("order kept") << QStringList{u"label"_s,    u"INBOX"_s,  u"format"_s,
                                                   u"metadata"_s, u"offset"_s, u"20"_s}
                                    << "label=INBOX&format=metadata&offset=20";
        // Escaping works on UTF-8 bytes: "Ó" is the two bytes C3 93 and becomes %C3%93. A space
        // becomes %20, not a plus, and a real plus becomes %2B so that it cannot be read as a
        // space. "&" and "=" inside a value must be escaped too, or they would start a new
        // parameter.
        QTest::newRow("encoded") << QStringList{u"label"_s, u"MÓJ FOLDER&x=1"_s, u"q"_s, u"a+b/c?"_s}
                                 << "label=M%C3%93J%20FOLDER%26x%3D1&q=a%2Bb%2Fc%3F";
        // A null value still sends the name and its equals sign; the parameter is not dropped.
        QTest::newRow("empty value") << QStringList{u"label"_s, QString()} << "label=";
    }

    void queryString()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, query);
        RequestParams params;
        // Takes two entries per step, so the six entries of "order kept" give three parameters at
        // i = 0, 2 and 4. The bound i + 1 keeps the second access inside the list.
        for (int i = 0; i + 1 < pairs.size(); i += 2)
            params.append({pairs.at(i), pairs.at(i + 1)});
        ServiceAccess service;
        // The answer is ignored, since only the logged query string counts here.
        getrequest(service, url(QStringLiteral("/messages")), 0, params);
        const QList<QJsonObject> sent = apiRequests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).value(QStringLiteral("query")).toString(), query);
    }

    // "post" and "patch" carry the JSON body as UTF-8 with its content type; parameters
    // belong to "get" only.
    void bodies_data()
    {
        QTest::addColumn<QString>("postget");
        QTest::addColumn<QString>("method");
        QTest::newRow("post") << "post"
                              << "POST";
        QTest::newRow("patch") << "patch"
                               << "PATCH";
    }

    void bodies()
    {
        QFETCH(QString, postget);
        QFETCH(QString, method);
        // A canned 200 answer is used because the body below is no meaningful download request;
        // only its way to the server is tested.
        QVERIFY(addFault(statusRule(200, QJsonArray{QJsonObject{{QStringLiteral("labels"), QJsonArray{}}}})));
        const QString body = QStringLiteral("{\"messageId\":\"zażółć gęślą jaźń\",\"n\":1}");
        ServiceAccess service;
        const JsonValue answer = getrequest(service, url(QStringLiteral("/attachments/download")), 0,
                                            {{QStringLiteral("format"), QStringLiteral("full")}}, postget, body);
        QVERIFY(answer.is_array());
        const QList<QJsonObject> sent = apiRequests();
        QCOMPARE(sent.size(), 1);
        const QJsonObject& entry = sent.at(0);
        QCOMPARE(entry.value(QStringLiteral("method")).toString(), method);
        QCOMPARE(entry.value(QStringLiteral("query")).toString(), QString());
        QCOMPARE(entry.value(QStringLiteral("body")).toString(), body);
        // The length is counted in bytes, not characters. This body has 39 characters, nine of
        // them Polish letters that take two bytes each in UTF-8, so 48 bytes must arrive.
        QCOMPARE(entry.value(QStringLiteral("body_length")).toInt(), body.toUtf8().size());
        QCOMPARE(SandboxServer::requestHeader(entry, QStringLiteral("Content-Type")),
                 QStringLiteral("application/json"));
        // libcurl can add "Expect: 100-continue" to requests with a body and then hold the body
        // back until the server agrees; no such header may show up here.
        QVERIFY(SandboxServer::requestHeader(entry, QStringLiteral("Expect")).isEmpty());
        QCOMPARE(SandboxServer::requestHeader(entry, QStringLiteral("Authorization")),
                 QStringLiteral("Bearer ") + mboxes.at(0).token);
    }

    // A real move through the simulator, then the same move again: the message is already
    // there, so the service refuses it with UAAPI0091.
    void moveAndSameFolder()
    {
        ScriptedDialogs dialogs;
        ServiceAccess service;
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        const QString resource =
            QStringLiteral("/messages/") + m_inboxMessage + QStringLiteral("/message_control_data");
        const QString move = QStringLiteral(R"([{"op":"add","path":"labels","value":["FAKTURY"]}])");
        // This really changes the shared message on the server, and init() does not undo it, hence
        // the move back at the end.
        const JsonValue moved = getrequest(service, url(resource), 0, {}, QStringLiteral("patch"), move);
        QVERIFY2(moved.is_array(), moved.dump().c_str());
        QVERIFY(dialogs.asked.isEmpty());

        const JsonValue again = getrequest(service, url(resource), 0, {}, QStringLiteral("patch"), move);
        // The refusal is not raised as an exception: the caller gets a value that is neither array
        // nor object, and the user gets the dialog.
        QVERIFY(!again.is_array() && !again.is_object());
        QCOMPARE(dialogs.asked.size(), 1);
        const DialogRequest& box = dialogs.asked.at(0);
        QCOMPARE(box.style, DialogRequest::Styled);
        QCOMPARE(box.text, QStringLiteral("Nie można przenieść wiadomości do tego samego folderu."));
        QCOMPARE(box.caption, QStringLiteral("Błąd"));
        QCOMPARE(box.type, mtInformation);
        QCOMPARE(box.buttons, TMsgDlgButtons({mbOK}));
        QCOMPARE(box.defaultButton, mbOK);
        QCOMPARE(memo.count(), 0);

        // Back to the inbox for the other cases.
        getrequest(service, url(resource), 0, {}, QStringLiteral("patch"),
                   QStringLiteral(R"([{"op":"add","path":"labels","value":["INBOX"]}])"));
    }

    // Answers that become a dialog: the busy service (202 with an object, or an array of
    // objects from older servers) and
    // UAAPI0091 on any request.
    void dialogs_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        // The placeholder takes the status text from the server's answer, so each row fills in the
        // text it expects.
        const QString busy =
            QStringLiteral("Serwer e-doręczeń jest w tej chwili zajęty.\r\nSystem zwrócił komunikat: %1"
                           "\r\nZ tych względów odczyt wiadomości będzie możliwy za chwilę.");
        QTest::newRow("busy") << QJsonObject{{QStringLiteral("action"), QStringLiteral("busy")}}
                              << busy.arg(QStringLiteral("PENDING")) << "Serwer zajęty";
        QTest::newRow("busy, own status text")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("busy")},
                           {QStringLiteral("status_text"), QStringLiteral("Trwa przekazywanie treści")}}
            << busy.arg(QStringLiteral("Trwa przekazywanie treści")) << "Serwer zajęty";
        QTest::newRow("busy as an array") << QJsonObject{{QStringLiteral("action"), QStringLiteral("busy")},
                                                         {QStringLiteral("form"), QStringLiteral("array")}}
                                          << busy.arg(QStringLiteral("PENDING")) << "Serwer zajęty";
        // With several objects only the first one's status reaches the user, so "A" is expected
        // and "B" is not shown.
        QTest::newRow("busy, several objects")
            << statusRule(202, QJsonArray{QJsonObject{{QStringLiteral("status"), QStringLiteral("A")}},
                                          QJsonObject{{QStringLiteral("status"), QStringLiteral("B")}}})
            << busy.arg(QStringLiteral("A")) << "Serwer zajęty";
        // The dialog depends on the status and error code alone, not on whether a move was asked
        // for.
        QTest::newRow("same folder on a plain get")
            << statusRule(400, QJsonArray{errorItem(QStringLiteral("UAAPI0091"))})
            << "Nie można przenieść wiadomości do tego samego folderu."
            << "Błąd";
    }

    void dialogs()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QVERIFY(addFault(rule));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        const JsonValue result = getrequest(service, url(QStringLiteral("/messages/") + m_inboxMessage), 0,
                                            {{QStringLiteral("format"), QStringLiteral("full")}});
        // The caller has to be able to tell this from real data, so neither an object nor an array
        // may come back.
        QVERIFY(!result.is_object() && !result.is_array());
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.at(0).text, text);
        QCOMPARE(dialogs.asked.at(0).caption, caption);
        QCOMPARE(dialogs.asked.at(0).style, DialogRequest::Styled);
        QCOMPARE(dialogs.asked.at(0).type, mtInformation);
        QCOMPARE(dialogs.asked.at(0).buttons, TMsgDlgButtons({mbOK}));
        QCOMPARE(memo.count(), 0);
    }

    // Everything else below 500 becomes one line in the reading pane: status text, code,
    // then the body; the caller gets the empty value.
    void memoAnswers_data()
    {
        QTest::addColumn<QJsonObject>("rule"); // empty: the simulator's own answer
        QTest::addColumn<QString>("resource");
        // Only the beginning is compared, because the rest of the body may be long or cut off.
        QTest::addColumn<QString>("start");
        const QString message = QStringLiteral("/messages/%1");
        // The next two rows mark the limit of the busy case: 202 opens a dialog only when there is
        // an object to read the status from. An empty array or an array of texts falls through to
        // the memo.
        QTest::newRow("202 with an empty array") << statusRule(202, QJsonArray{}) << message << "Accepted (202)\r\n[]";
        QTest::newRow("202 with an array of texts")
            << statusRule(202, QJsonArray{QStringLiteral("PENDING")}) << message << "Accepted (202)\r\n[\"PENDING\"]";
        QTest::newRow("400 with another code") << statusRule(400, QJsonArray{errorItem(QStringLiteral("UAAPI0174"))})
                                               << message << "Bad Request (400)\r\n[{\"error\": \"UAAPI0174\"";
        // The same code that opens a dialog inside an array is just a memo line when the object
        // stands alone.
        QTest::newRow("400 with an object") << statusRule(400, errorItem(QStringLiteral("UAAPI0091"))) << message
                                            << "Bad Request (400)\r\n{\"error\": \"UAAPI0091\"";
        QTest::newRow("400 with an empty array")
            << statusRule(400, QJsonArray{}) << message << "Bad Request (400)\r\n[]";
        QTest::newRow("400 with a text") << statusRule(400, QStringLiteral("zła prośba")) << message
                                         << "Bad Request (400)\r\nzła prośba";
        // With an empty body the line still ends with the line break that follows the code.
        QTest::newRow("403") << statusRule(403, QStringLiteral("")) << message << "Forbidden (403)\r\n";
        // The empty rule leaves the simulator to answer by itself, here for a message that does
        // not exist.
        QTest::newRow("unknown message") << QJsonObject() << QStringLiteral("/messages/NIEMA")
                                         << "Not Found (404)\r\n[{\"error\": \"UAAPI9004\"";
        QTest::newRow("bad parameter") << QJsonObject() << QStringLiteral("/messages?limit=abc")
                                       << "Bad Request (400)\r\n[{\"error\": \"UAAPI9001\"";
        // Status 200 alone is not enough; a body that does not parse as JSON goes to the memo as
        // well.
        QTest::newRow("200 that is not JSON") << QJsonObject{{QStringLiteral("action"), QStringLiteral("nonjson")}}
                                              << message << "OK (200)\r\n<!DOCTYPE html>";
        // Valid JSON is not handed to the caller under 201, so being in the 2xx range does not
        // make an answer a result.
        QTest::newRow("201 with JSON") << statusRule(201, QJsonObject()) << message << "Created (201)\r\n{}";
        // The body has 100000 characters, yet the length check in memoAnswers() allows fewer than
        // 4100 for the whole line.
        QTest::newRow("huge error text is cut")
            << statusRule(403, QString(100000, QLatin1Char('x'))) << message << "Forbidden (403)\r\nxxxx";
    }

    void memoAnswers()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, resource);
        QFETCH(QString, start);
        if (!rule.isEmpty())
            QVERIFY(addFault(rule));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        // Only rows with the placeholder get the message identifier; the others already name a
        // complete resource.
        QString target = resource.contains(QLatin1String("%1")) ? resource.arg(m_inboxMessage) : resource;
        RequestParams params;
        // Splits a query off into a parameter, since getrequest() takes them separately.
        // "/messages?limit=abc" gives the name "limit" and the value "abc", and the target becomes
        // "/messages". The target must be shortened last, because both reads need the full text.
        // This handles a single parameter only.
        if (target.contains(QLatin1Char('?'))) {
            params.append({target.section(QLatin1Char('?'), 1).section(QLatin1Char('='), 0, 0),
                           target.section(QLatin1Char('='), 1)});
            target = target.section(QLatin1Char('?'), 0, 0);
        }
        const JsonValue result = getrequest(service, url(target), 0, params);
        QVERIFY(!result.is_object() && !result.is_array());
        QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        QCOMPARE(memo.count(), 1);
        const QString line = memo.at(0).at(0).toString();
        QVERIFY2(line.startsWith(start), qPrintable(line.left(200)));
        QVERIFY(line.size() < 4100); // a memo is no place for megabytes
    }

    // A token the service no longer honours: the call ends in the reading pane.
    void revokedToken()
    {
        ServiceAccess service;
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        // Fetches a token and shows that it works, so the later refusal can only come from
        // revoking it.
        QVERIFY(getrequest(service, url(QStringLiteral("/numberMessages")), 0).is_array());
        QVERIFY(m_server->revokeTokens());
        // The client still holds the old token and sends it again. The 401 is reported as it is:
        // no new token is fetched and the call is not repeated.
        const JsonValue result = getrequest(service, url(QStringLiteral("/numberMessages")), 0);
        QVERIFY(result.is_null());
        // Counts both calls, so the successful first one must have written nothing.
        QCOMPARE(memo.count(), 1);
        QVERIFY2(memo.at(0).at(0).toString().startsWith(QLatin1String("Unauthorized (401)\r\n{")),
                 qPrintable(memo.at(0).at(0).toString()));
    }

    // A busy or same-folder answer whose first object lacks its member is a reader error.
    void specialAnswerWithoutMember_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("busy without status") << 202 << "Value 'status' not found";
        QTest::newRow("400 without error") << 400 << "Value 'error' not found";
    }

    void specialAnswerWithoutMember()
    {
        QFETCH(int, code);
        QFETCH(QString, error);
        // The array does hold an object, so the answer is taken for a special one, but it has only
        // "stan". Reading the expected member then raises JsonError, which must pass through
        // getrequest() to the caller.
        QVERIFY(addFault(statusRule(code, QJsonArray{QJsonObject{{QStringLiteral("stan"), QStringLiteral("x")}}})));
        ServiceAccess service;
        try {
            getrequest(service, url(QStringLiteral("/numberMessages")), 0);
            QFAIL("no error raised");
        } catch (const JsonError& e) {
            QCOMPARE(e.message(), error);
        }
    }

    // Failures that are raised to the caller, never shown by the gateway itself.
    void raised_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("error");  // exact, or a prefix when it ends with a space
        QTest::addColumn<QString>("detail"); // in the message as well
        // From 500 up the exception carries just the status text; the body "awaria" must not
        // appear in the message, as the comparison is exact.
        QTest::newRow("500") << statusRule(500, QStringLiteral("awaria")) << "Internal Server Error"
                             << "";
        QTest::newRow("502") << statusRule(502, QJsonArray{}) << "Bad Gateway"
                             << "";
        QTest::newRow("503") << statusRule(503, QStringLiteral("")) << "Service Unavailable"
                             << "";
        // libcurl sends a request again once when a kept-alive connection dies before any
        // answer (the server may have closed it while idle), so the fault has to strike twice.
        QTest::newRow("connection dropped")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("drop")}, {QStringLiteral("times"), 2}}
            << "REST request failed: "
            << "";
        QTest::newRow("answer cut short")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("truncate")}} << "REST request failed: "
            << "";
        // The answer is held back for 6 seconds while raised() allows 2, so the transfer must end
        // with a time-out.
        QTest::newRow("slower than the time-out")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("delay")}, {QStringLiteral("seconds"), 6}}
            << "REST request failed: "
            << "timed out";
    }

    void raised()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, error);
        QFETCH(QString, detail);
        // The rule must be used up by the failing call, because the last step expects a normal
        // answer without clearing any faults. Rules without a count strike once; the dropped
        // connection needs both its strikes for libcurl's first attempt and its repeat.
        QVERIFY(addFault(rule));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        service.setTransferTimeout(2);
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        try {
            getrequest(service, url(QStringLiteral("/numberMessages")), 0);
            QFAIL("no error raised");
        } catch (const AppError& e) {
            // A trailing space marks a prefix: "REST request failed: " must be followed by some
            // reason, which the size check makes sure of. Without the space the whole message must
            // match.
            if (error.endsWith(QLatin1Char(' ')))
                QVERIFY2(e.message().startsWith(error) && e.message().size() > error.size(), qPrintable(e.message()));
            else
                QCOMPARE(e.message(), error);
            // An empty detail is contained in every text, so rows without one pass this check.
            QVERIFY2(e.message().contains(detail), qPrintable(e.message()));
        }
        QCOMPARE(memo.count(), 0);
        QVERIFY(dialogs.asked.isEmpty());
        // The next call is served normally (on a new connection where the old one broke).
        QVERIFY(getrequest(service, url(QStringLiteral("/numberMessages")), 0).is_array());
    }

    // The server's certificate is checked against the system's roots plus the configured
    // extra CA; without that CA the sandbox is not trusted.
    void trust()
    {
        // One service object is used throughout, so each change of the CA setting has to take
        // effect on a handle that has already connected successfully.
        ServiceAccess service;
        QVERIFY(getrequest(service, url(QStringLiteral("/numberMessages")), 0).is_array());
        const QString ca = settings().caFile;
        // Without a stored token the next call has to start with a token request.
        mboxes[0].token.clear();

        settings().caFile.clear();
        try {
            getrequest(service, url(QStringLiteral("/numberMessages")), 0);
            QFAIL("an untrusted server was accepted");
        } catch (const AppError& e) {
            QVERIFY2(e.message().startsWith(QLatin1String("REST request failed: ")) &&
                         e.message().contains(QLatin1String("certificate")),
                     qPrintable(e.message()));
        }

        // Names a file that is not there. A configured CA file that cannot be read must make the
        // call fail, not fall back silently to the system's roots.
        settings().caFile = m_server->stateDir() + QStringLiteral("/nie-ma.pem");
        try {
            getrequest(service, url(QStringLiteral("/numberMessages")), 0);
            QFAIL("a missing CA file was ignored");
        } catch (const AppError& e) {
            QVERIFY2(e.message().startsWith(QLatin1String("REST request failed: ")), qPrintable(e.message()));
        }

        // With the right file back, the same object must work again, so the two failures have left
        // nothing behind that blocks it.
        settings().caFile = ca;
        QVERIFY(getrequest(service, url(QStringLiteral("/numberMessages")), 0).is_array());
    }

    // One handle, one kept-alive connection for the token and all calls.
    void keepsOneConnection()
    {
        ServiceAccess service;
        for (int i = 0; i < 3; ++i)
            QVERIFY(getrequest(service, url(QStringLiteral("/numberMessages")), 0).is_array());
        // Uses the full log instead of apiRequests(), because the token request has to share the
        // connection too.
        const QJsonArray sent = m_server->requests();
        QCOMPARE(sent.size(), 4); // token + 3 calls
        const int connection = sent.at(0).toObject().value(QStringLiteral("connection")).toInt();
        for (const QJsonValue& v : sent)
            QCOMPARE(v.toObject().value(QStringLiteral("connection")).toInt(), connection);
    }

    // The raw route for large attachments: the same handle and token, the content handed
    // to a sink piece by piece; an answer that is no success stays in the response.
    void rawDownload()
    {
        // 300 KiB, that is 307200 bytes, to be large enough to come in pieces. It may start
        // uninitialized because the loop writes every byte.
        QByteArray content(300 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 7919) % 251);
        QJsonDocument added;
        QVERIFY2(m_server->admin(
                     "POST", QStringLiteral("messages"),
                     QJsonObject{{QStringLiteral("address"), Kancelaria},
                                 {QStringLiteral("received"), true},
                                 {QStringLiteral("attachments"),
                                  QJsonArray{QJsonObject{
                                      {QStringLiteral("filename"), QStringLiteral("umowa.pdf")},
                                      {QStringLiteral("contentType"), QStringLiteral("application/pdf")},
                                      {QStringLiteral("content_b64"), QString::fromLatin1(content.toBase64())}}}}},
                     &added),
                 qPrintable(m_server->lastError()));
        const QString messageId = added.object().value(QStringLiteral("messageId")).toString();
        const QString attachmentId = added.object()
                                         .value(QStringLiteral("attachments"))
                                         .toArray()
                                         .at(0)
                                         .toObject()
                                         .value(QStringLiteral("attachmentId"))
                                         .toString();

        ServiceAccess service;
        // Sends one download request and collects its content in the caller's buffer. The sink
        // appends because it may be called many times for one answer.
        const auto download = [&](const QString& id, QByteArray& sunk) {
            HttpRequest request;
            request.method = "POST";
            request.url = url(QStringLiteral("/attachments/download")).toUtf8();
            request.contentType = "application/json";
            request.body = QJsonDocument(QJsonObject{{QStringLiteral("messageId"), messageId},
                                                     {QStringLiteral("attachmentId"), id}})
                               .toJson(QJsonDocument::Compact);
            // Set on the request itself, so a long download gets its own limit.
            request.transferTimeout = 600;
            return authorizedExchange(service, request, 0, [&sunk](const char* data, qsizetype size) {
                sunk.append(data, size);
                return true;
            });
        };

        QByteArray sunk;
        const HttpResponse ok = download(attachmentId, sunk);
        QCOMPARE(ok.code, 200);
        // On success the content goes to the sink alone; a filled body would mean that the
        // attachment is held in memory as well.
        QVERIFY(ok.body.isEmpty());
        QCOMPARE(sunk.size(), content.size());
        QVERIFY(sunk == content);

        sunk.clear();
        const HttpResponse missing = download(QStringLiteral("NIEMA"), sunk);
        // Unlike getrequest(), this route hands the status back and leaves the decision to the
        // caller: no exception, no memo line.
        QCOMPARE(missing.code, 404);
        QCOMPARE(missing.statusText, QStringLiteral("Not Found"));
        // The error text must stay out of the sink, or a caller writing to disk would save it as
        // the attachment.
        QVERIFY(sunk.isEmpty());
        QVERIFY(missing.body.contains("UAAPI9004"));

        const QJsonArray sent = m_server->requests();
        QCOMPARE(sent.size(), 3); // token + 2 downloads, one connection
        for (const QJsonValue& v : sent)
            QCOMPARE(v.toObject().value(QStringLiteral("connection")).toInt(),
                     sent.at(0).toObject().value(QStringLiteral("connection")).toInt());
    }

    // Covers a method other than "get", "post" and "patch", and mailbox indexes on both sides of
    // the range: with one mailbox only 0 is valid, so 1 and -1 are refused.
    void refusedArguments()
    {
        ServiceAccess service;
        QVERIFY_THROWS_EXCEPTION(
            AppError, getrequest(service, url(QStringLiteral("/numberMessages")), 0, {}, QStringLiteral("delete")));
        QVERIFY_THROWS_EXCEPTION(AppError, getrequest(service, url(QStringLiteral("/numberMessages")), 1));
        QVERIFY_THROWS_EXCEPTION(AppError, get_mboxtoken(service, -1));
        // The arguments are checked before anything is sent; not even a token request may reach
        // the server.
        QCOMPARE(m_server->requests().size(), 0);
    }

    // HTTP/2 answers carry no reason phrase; the standard one stands in.
    void reasonPhrases_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("200") << 200 << "OK";
        QTest::newRow("202") << 202 << "Accepted";
        QTest::newRow("400") << 400 << "Bad Request";
        QTest::newRow("401") << 401 << "Unauthorized";
        QTest::newRow("404") << 404 << "Not Found";
        QTest::newRow("503") << 503 << "Service Unavailable";
    }

    void reasonPhrases()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // A static function, so no service object or request is needed.
        QCOMPARE(HttpClient::reasonPhrase(code), text);
    }
};

// Runs with a QCoreApplication and needs no display. The generated moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGateway)
#include "tst_gateway.moc"
