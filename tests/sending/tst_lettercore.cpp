/*
 * Checks the code that validates, builds, answers, searches for and stores letters, feeding it
 * letters made in memory and JSON answers written out in the source. In the table-driven tests a
 * slot ending in _data fills the rows, and the slot of the same name runs once for each row. Tests
 * start from a letter that breaks no limit and change one thing, so a failure points at one rule.
 * They share a temporary folder, where a file written again under the same name replaces the
 * earlier one, and a letter store opened once before the first test. The expected texts are the
 * Polish ones users read, so rewording a message means changing its row.
 */
#include "TestProfile.h"
#include "sending/AddressSearch.h"
#include "sending/Letter.h"
#include "sending/LetterLimits.h"
#include "sending/LetterMessage.h"
#include "store/DataModule.h"
#include "store/LetterStore.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace LetterMessage;

namespace {

// The check digits of both addresses match their groups, as address() below would compute them; a
// changed group needs new digits or validation fails.
const QString A1 = QStringLiteral("AE:PL-51234-98765-KANCL-31");
const QString A2 = QStringLiteral("AE:PL-20481-33017-GMINA-16");

// Makes a file of the asked size and returns its path, or an empty path when it cannot be opened.
// WriteOnly truncates, so a second call with the same name starts afresh. A folder within the name
// must exist already, because open() does not create it.
QString writeFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Sizes 1 to 4095 are written as real bytes. Size 0 and sizes from 4096 up only set the
    // length, so 0 leaves an empty file and 300000000 is reached without writing the data.
    if (size > 0 && size < 4096)
        file.write(QByteArray(size, 'x'));
    else
        file.resize(size); // sparse: large sizes cost nothing
    return path;
}

// The starting letter for the tests: one recipient, a subject, a text and one file of 100 bytes.
// The letter holds only the file's path, so the folder must outlive it; another call rewrites
// pismo.pdf.
Letter validLetter(const QTemporaryDir& dir)
{
    Letter letter;
    letter.mailbox = QStringLiteral("mb-1");
    letter.to = {LetterRecipient{A1, QStringLiteral("Kancelaria")}};
    letter.subject = QStringLiteral("Wniosek");
    letter.text = QStringLiteral("Treść");
    letter.files = {LetterFile{writeFile(dir, QStringLiteral("pismo.pdf"), 100), {}}};
    return letter;
}

// A valid e-Delivery address with these groups: the check digits are the digit sum of the
// letters' codes less the two numbers.
QString address(int first, int second, const QString& letters)
{
    // For 51234, 98765 and KANCL the codes 75+65+78+67+76 give 361, s is 361-149999 = -149638, and
    // its digits 1+4+9+6+3+8 give 31, the ending of A1.
    long long s = -first - second;
    for (QChar c : letters)
        s += c.unicode();
    int digits = 0;
    // The sum is negative for five-digit groups, and % would then yield negative digits, hence the
    // absolute value.
    for (long long rest = std::llabs(s); rest > 0; rest /= 10)
        digits += int(rest % 10);
    // The check digits take two places, so a digit sum of 7 is written 07.
    return QStringLiteral("AE:PL-%1-%2-%3-%4").arg(first).arg(second).arg(letters).arg(digits, 2, 10, QLatin1Char('0'));
}

// A member as text, for comparisons: strings as they are, anything else as JSON.
QString str(const JsonValue& value)
{
    // dump() would keep the quotation marks around a string, so strings are taken out directly;
    // the number 2 becomes "2" and false becomes "false".
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// Builds the response a service would give, so the readers of answers can be tested without a
// connection. The status text follows from the code, which the "not found" row below relies on.
HttpResponse answer(int code, const QByteArray& body)
{
    HttpResponse r;
    r.code = code;
    r.statusText = HttpClient::reasonPhrase(code);
    r.body = body;
    return r;
}

} // namespace

// Lets a table column hold a function, which limits_data() stores and limits() fetches. The macro
// has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(std::function<void(Letter&)>)

class TestLetterCore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by pointer so that the profile begins in initTestCase() and ends in cleanupTestCase(),
    // not with the construction and destruction of the test object.
    std::unique_ptr<TestProfile> m_profile;

private Q_SLOTS:
    // Runs once before the other tests; if a check fails here QtTest runs none of them. The store
    // is opened after the profile exists, and storedLetters() works on it through f1.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_profile = std::make_unique<TestProfile>();
        openstore();
    }
    void cleanupTestCase() { m_profile.reset(); }

    // Each limit breached alone gives one reason that names it; a letter within every limit gives none.
    void limits_data()
    {
        QTest::addColumn<std::function<void(Letter&)>>("change");
        QTest::addColumn<QString>("expected"); // a part of the one reason; empty: none

        const QString dir = m_dir.path();
        // The row functions outlive this slot, so they capture this helper by copy. It runs only
        // when limits() applies the change, so a row's files appear just before they are checked.
        auto file = [this](const QString& name, qint64 size) { return LetterFile{writeFile(m_dir, name, size), {}}; };
        QTest::newRow("valid") << std::function<void(Letter&)>([](Letter&) {}) << QString();
        QTest::newRow("no recipient") << std::function<void(Letter&)>([](Letter& l) { l.to.clear(); })
                                      << QStringLiteral("co najmniej jednego adresata");
        // Differs from A1 only in the check digits, 32 where the groups give 31, so the format
        // alone is not enough to pass.
        QTest::newRow("bad address") << std::function<void(Letter&)>([](Letter& l) {
            l.to = {LetterRecipient{QStringLiteral("AE:PL-51234-98765-KANCL-32"), {}}};
        }) << QStringLiteral("nie jest poprawnym adresem");
        // The second copy has a blank in front: addresses are compared without surrounding blanks,
        // and the blank does not add a second reason for a bad address.
        QTest::newRow("twice") << std::function<void(Letter&)>([](Letter& l) {
            l.to = {LetterRecipient{A1, {}}, LetterRecipient{QLatin1Char(' ') + A1, {}}};
        }) << QStringLiteral("więcej niż raz");
        // The first group runs from 10000 to 10015 and the check digits are computed for each, so
        // the addresses are valid and distinct and only their number is wrong.
        QTest::newRow("16 recipients") << std::function<void(Letter&)>([](Letter& l) {
            l.to.clear();
            for (int i = 0; i < 16; ++i)
                l.to.append(LetterRecipient{address(10000 + i, 20000, QStringLiteral("FIRMA")), {}});
        }) << QStringLiteral("Za dużo adresatów: 16 (można najwyżej 15)");
        // A subject of blanks alone counts as missing.
        QTest::newRow("no subject") << std::function<void(Letter&)>([](Letter& l) { l.subject = QStringLiteral("  "); })
                                    << QStringLiteral("Podaj temat");
        // The letter ą takes two bytes in UTF-8, so 255 of them are 510 bytes; the row passes only
        // if the limit counts characters. The text rows below do the same with ż.
        QTest::newRow("subject 255") << std::function<void(Letter&)>([](Letter& l) { l.subject = QString(255, u'ą'); })
                                     << QString();
        QTest::newRow("subject 256") << std::function<void(Letter&)>([](Letter& l) { l.subject = QString(256, u'ą'); })
                                     << QStringLiteral("Temat jest za długi: 256 znaków (można najwyżej 255)");
        QTest::newRow("text 5000") << std::function<void(Letter&)>([](Letter& l) { l.text = QString(5000, u'ż'); })
                                   << QString();
        QTest::newRow("text 5001") << std::function<void(Letter&)>([](Letter& l) { l.text = QString(5001, u'ż'); })
                                   << QStringLiteral("Treść jest za długa: 5001 znaków (można najwyżej 5000)");
        QTest::newRow("missing file") << std::function<void(Letter&)>([dir](Letter& l) {
            l.files = {LetterFile{dir + QStringLiteral("/nie-ma.pdf"), {}}};
        }) << QStringLiteral("Nie można odczytać pliku");
        QTest::newRow("empty file") << std::function<void(Letter&)>([=, this](Letter& l) {
            l.files = {file(QStringLiteral("pusty.pdf"), 0)};
        }) << QStringLiteral("jest pusty");
        // The limit itself is accepted and one byte more, in the next row, is refused. This size
        // must also fit the limit for all files together, since the row expects no reason at all.
        QTest::newRow("file at limit") << std::function<void(Letter&)>([=, this](Letter& l) {
            l.files = {file(QStringLiteral("duzy.pdf"), LetterLimits::MaxFileSize)};
        }) << QString();
        QTest::newRow("file over limit") << std::function<void(Letter&)>([=, this](Letter& l) {
            l.files = {file(QStringLiteral("za-duzy.pdf"), LetterLimits::MaxFileSize + 1)};
        }) << QStringLiteral("jest za duży");
        // Each file must pass alone for the total of 600000000 bytes to be the one reason
        // reported.
        QTest::newRow("files together over limit") << std::function<void(Letter&)>([=, this](Letter& l) {
            l.files = {file(QStringLiteral("a.pdf"), 300000000), file(QStringLiteral("b.pdf"), 300000000)};
        }) << QStringLiteral("Załączniki razem są za duże");
        // Names are compared without regard to case or folder: x.pdf and inny/X.pdf clash because
        // the recipient would get both under one name.
        QTest::newRow("same name") << std::function<void(Letter&)>([=, this](Letter& l) {
            // writeFile() makes no folders; without this one the second path would be empty and
            // the row would meet another reason.
            QDir(m_dir.path()).mkpath(QStringLiteral("inny"));
            l.files = {file(QStringLiteral("x.pdf"), 10), file(QStringLiteral("inny/X.pdf"), 10)};
        }) << QStringLiteral("tę samą nazwę");
        // The names f0.txt to f100.txt differ and the files hold one byte each, so neither the
        // name rule nor a size limit adds a reason.
        QTest::newRow("101 files") << std::function<void(Letter&)>([=, this](Letter& l) {
            l.files.clear();
            for (int i = 0; i < 101; ++i)
                l.files.append(file(QStringLiteral("f%1.txt").arg(i), 1));
        }) << QStringLiteral("Za dużo załączników: 101 (można najwyżej 100)");
    }
    // Applies the row's change to a fresh valid letter, so that changes do not pile up from row to
    // row.
    void limits()
    {
        QFETCH(std::function<void(Letter&)>, change);
        QFETCH(QString, expected);
        Letter letter = validLetter(m_dir);
        change(letter);
        const QStringList problems = letterProblems(letter);
        if (expected.isEmpty()) {
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('|'))));
        } else {
            // Exactly one reason: a second would mean that one breach is also reported as another.
            QCOMPARE(problems.size(), 1);
            QVERIFY2(problems.first().contains(expected), qPrintable(problems.first()));
        }
    }

    void sentNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("/a/pismo.pdf") << QStringLiteral("pismo.pdf");
        // Each refused character becomes its own underscore, so the blank and the # side by side
        // give two; the parentheses stay.
        QTest::newRow("blanks and refused")
            << QStringLiteral("/a/Skan pisma #1 (a&b).pdf") << QStringLiteral("Skan_pisma__1_(a_b).pdf");
        QTest::newRow("polish kept") << QStringLiteral("/a/Żółć.odt") << QStringLiteral("Żółć.odt");
        // The name is cut before the extension, which stays whole: 123 letters and the 5
        // characters of .docx make 128.
        QTest::newRow("long") << (QStringLiteral("/a/") + QString(200, u'n') + QStringLiteral(".docx"))
                              << (QString(123, u'n') + QStringLiteral(".docx"));
    }
    void sentNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(sentFileName(path), expected);
        QVERIFY(sentFileName(path).size() <= LetterLimits::MaxFileName);
    }

    // Rows for text that came from outside and is shown on one line: a run of line breaks, tabs or
    // blanks becomes one blank, and the ends are trimmed.
    void cleanedLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Decyzja nr 5") << QStringLiteral("Decyzja nr 5");
        QTest::newRow("lines and tabs") << QStringLiteral(" a\r\nb\tc  ") << QStringLiteral("a b c");
        // U+202E makes what follows display from right to left, so this name would look as if it
        // ended in exe.pdf. The mark is dropped with no blank in its place.
        QTest::newRow("reordering") << QStringLiteral("faktura\u202Efdp.exe") << QStringLiteral("fakturafdp.exe");
        QTest::newRow("isolates") << QStringLiteral("\u2066x\u2069 y") << QStringLiteral("x y");
        // Control characters turn into blanks, unlike the direction marks above. QStringLiteral
        // takes its length from the literal, so the text goes on past U+0000.
        QTest::newRow("controls") << QStringLiteral("a\u0000b\u001bc\u0085d") << QStringLiteral("a b c d");
    }
    void cleanedLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(cleanedLine(text), expected);
    }

    // The reply's fields from the message answered.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QString>("caseId");

        // The two parts of the company name are joined with a blank, and the subject gets the
        // prefix "Odp: ".
        QTest::newRow("firm") << QByteArray(R"({"messageMetadata": {"messageId": "M1", "threadId": "T1",
            "caseId": "GN.6840.1.2025", "subject": "Decyzja",
            "from": {"eDeliveryAddress": "AE:PL-20481-33017-GMINA-16",
                     "contributor": {"companyName": "Urząd Gminy", "companyNameContinued": "Lipno"}}}})")
                              << A2 << QStringLiteral("Urząd Gminy Lipno") << QStringLiteral("Odp: Decyzja")
                              << QStringLiteral("T1") << QStringLiteral("GN.6840.1.2025");
        // The prefix is recognised in lower case too and not added twice. Members missing from the
        // message leave the name, thread and case empty.
        QTest::newRow("already a reply") << QByteArray(R"({"messageMetadata": {"messageId": "M2",
            "subject": "odp: Decyzja", "from": {"eDeliveryAddress": "AE:PL-20481-33017-GMINA-16"}}})")
                                         << A2 << QString() << QStringLiteral("odp: Decyzja") << QString() << QString();
        // The raw string holds JSON escapes, so the line break and U+202E exist only after
        // parsing. They must not reach the reply's subject or the recipient's name.
        QTest::newRow("hostile subject") << QByteArray(R"({"messageMetadata": {"messageId": "M3",
            "subject": "Pilne\r\nBcc: x\u202Egpj.exe", "from": {"eDeliveryAddress": "AE:PL-20481-33017-GMINA-16",
            "contributor": {"firstName": "Jan\u202E", "lastName": "Kowalski\n"}}}})")
                                         << A2 << QStringLiteral("Jan Kowalski")
                                         << QStringLiteral("Odp: Pilne Bcc: xgpj.exe") << QString() << QString();
        // The prefix counts towards the limit: 5 characters and 250 of the 300 letters make 255,
        // the longest subject limits() accepts.
        const QByteArray longSubject = "{\"messageMetadata\": {\"messageId\": \"M4\", \"subject\": \"" +
                                       QByteArray(300, 'a') +
                                       "\", \"from\": {\"eDeliveryAddress\": \"AE:PL-20481-33017-GMINA-16\"}}}";
        QTest::newRow("long subject") << longSubject << A2 << QString()
                                      << (QStringLiteral("Odp: ") + QString(250, u'a')) << QString() << QString();
    }
    // QTEST compares a value with the row's column of that name. The reply refers to the answered
    // message by its id and starts with no text and no files.
    void replies()
    {
        QFETCH(QByteArray, message);
        JsonValue json;
        QVERIFY(parseJson(message, json));
        const Letter reply = replyTo(json, QStringLiteral("mb-1"));
        QCOMPARE(reply.mailbox, QStringLiteral("mb-1"));
        QCOMPARE(reply.to.size(), 1);
        QTEST(reply.to.first().address, "to");
        QTEST(reply.to.first().name, "name");
        QTEST(reply.subject, "subject");
        QTEST(reply.threadId, "thread");
        QTEST(reply.caseId, "caseId");
        QCOMPARE(reply.refToMessageId, QString::fromStdString(json["messageMetadata"]["messageId"].get<std::string>()));
        QVERIFY(reply.text.isEmpty() && reply.files.isEmpty());
    }
    void replyNeedsASender()
    {
        // The first message has no sender, the second has no messageId, and the third is an array
        // where an object is needed. All three are valid JSON, so the exception comes from
        // replyTo() and not from parsing.
        for (const char* text : {R"({"messageMetadata": {"messageId": "M1", "subject": "x"}})",
                                 R"({"messageMetadata": {"subject": "x", "from": {"eDeliveryAddress": "A"}}})", "[]"}) {
            JsonValue json;
            QVERIFY(parseJson(text, json));
            QVERIFY_THROWS_EXCEPTION(AppError, replyTo(json, QStringLiteral("mb")));
        }
    }

    // The body that sends a letter: the service's members, files inline decoding to their bytes,
    // or only by the ids the draft holds.
    void messageBodies()
    {
        Letter letter = validLetter(m_dir);
        letter.to.append(LetterRecipient{A2, {}});
        letter.threadId = QStringLiteral("T9");
        letter.caseId = QStringLiteral(" ZS.1 ");
        QFile::remove(m_dir.filePath(QStringLiteral("bajty.bin")));
        const QString bytes = writeFile(m_dir, QStringLiteral("bajty.bin"), 0);
        QFile f(bytes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A zero byte, 0xFF and a line break would not survive being handled as text. The length 7
        // is given because the leading zero would otherwise end the string.
        f.write(QByteArray("\x00\xff\r\n ok", 7));
        // Closing flushes the bytes to disk before body() reads the file by its path.
        f.close();
        letter.files.append(LetterFile{bytes, QStringLiteral("ATT-2")});

        // The arguments are the letter, the sender's address, the client's reference and whether
        // files go inline. A2 is both the sender and the second recipient here, which body() does
        // not object to.
        const JsonValue full = body(letter, A2, QStringLiteral("REF-1"), true);
        const JsonValue& metadata = full["messageMetadata"];
        QCOMPARE(str(metadata["shippingService"]), QStringLiteral("electronic"));
        QCOMPARE(str(metadata["from"]["eDeliveryAddress"]), A2);
        QCOMPARE(metadata["to"].size(), 2u);
        QCOMPARE(str(metadata["to"][1]["eDeliveryAddress"]), A2);
        QCOMPARE(str(metadata["subject"]), QStringLiteral("Wniosek"));
        QCOMPARE(str(metadata["threadId"]), QStringLiteral("T9"));
        QCOMPARE(str(metadata["caseId"]), QStringLiteral("ZS.1"));
        // The letter answers no message, so the member is left out and not sent empty.
        QVERIFY(!metadata.contains("refToMessageId"));
        QCOMPARE(str(metadata["additionalData"][ReferenceKey]), QStringLiteral("REF-1"));
        QCOMPARE(str(full["textBody"]), QStringLiteral("Treść"));
        const JsonValue& second = full["attachments"][1];
        // Order counts from 1, so the file at index 1 has order 2.
        QCOMPARE(str(second["order"]), QString::number(2));
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(second["file"]["file"].get<std::string>())),
                 QByteArray("\x00\xff\r\n ok", 7));
        QCOMPARE(str(second["file"]["fileMetadata"]["filename"]), QStringLiteral("bajty.bin"));
        QCOMPARE(str(second["file"]["fileMetadata"]["size"]), QString::number(7));
        const QString fileId = QString::fromStdString(second["file"]["fileMetadata"]["fileId"].get<std::string>());
        QCOMPARE(fileId, fileId.toUpper());
        QVERIFY(!QUuid::fromString(fileId).isNull());

        // By reference only the files the draft holds go, in their places.
        const JsonValue refs = body(letter, A2, QStringLiteral("REF-1"), false);
        // The first file has no attachment id and is left out, yet the second keeps order 2: the
        // number is its place in the letter, not in this list.
        QCOMPARE(refs["attachments"].size(), 1u);
        QCOMPARE(str(refs["attachments"][0]["attachmentId"]), QStringLiteral("ATT-2"));
        QCOMPARE(str(refs["attachments"][0]["order"]), QString::number(2));

        // A file gone between the check and the send is an error, not an empty attachment.
        letter.files.first().path = m_dir.filePath(QStringLiteral("zniknal.pdf"));
        QVERIFY_THROWS_EXCEPTION(AppError, body(letter, A2, QStringLiteral("REF-1"), true));
    }

    // Rows keep apart two things: whether the service answered at all, and whether it agreed. A
    // refusal is answered but not ok, so it differs from a request whose fate is not known.
    void answers_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("text");

        QTest::newRow("accepted") << QString() << 202 << QByteArray(R"({"messageTaskId": "T-1"})") << true << true
                                  << QString();
        QTest::newRow("empty 200") << QString() << 200 << QByteArray() << true << true << QString();
        // Each error gives one line, the code and its description, or the code alone when there is
        // no description.
        QTest::newRow("refused") << QString() << 400
                                 << QByteArray(R"([{"error": "UAAPI9101", "error_description": "Za długi temat"},
                                                  {"error": "UAAPI9102"}])")
                                 << false << true
                                 << QStringLiteral("Usługa odmówiła:\nUAAPI9101: Za długi temat\nUAAPI9102");
        // The body is not JSON, so the message falls back on the status text and code.
        QTest::newRow("not found") << QString() << 404 << QByteArray("nic") << false << true
                                   << QStringLiteral("Usługa odpowiedziała: Not Found (404)");
        // Nothing came back, so the code is 0 and the transport's own message is passed on
        // unchanged.
        QTest::newRow("no answer") << QStringLiteral("REST request failed: timeout") << 0 << QByteArray() << false
                                   << false << QStringLiteral("REST request failed: timeout");
    }
    void answers()
    {
        QFETCH(QString, failure);
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        const Answer a = read(failure, answer(code, body));
        QTEST(a.ok(), "ok");
        QTEST(a.answered, "answered");
        QTEST(a.failure, "text");
    }

    void taskAnswers()
    {
        JsonValue status;
        QVERIFY(parseJson(R"({"messageTaskStatus": "PENDING"})", status));
        QVERIFY(!taskFinished(status));
        QVERIFY(parseJson(R"({"messageTaskStatus": "FINISHED"})", status));
        QVERIFY(taskFinished(status));

        JsonValue result;
        QVERIFY(parseJson(R"([{"messageId": "S1", "addressee": {"eDeliveryAddress": "A1"}},
                              {"addressee": {"eDeliveryAddress": "A2"}, "error": "E1", "error_description": "Adres nieaktywny"},
                              {"addressee": {"eDeliveryAddress": "A3"}}, 7])",
                          result));
        // The list has four entries, but the last is the number 7 and is skipped, leaving three
        // outcomes.
        const QList<RecipientOutcome> outcomes = taskOutcomes(result);
        QCOMPARE(outcomes.size(), 3);
        QVERIFY(outcomes.at(0).accepted());
        QCOMPARE(outcomes.at(0).messageId, QStringLiteral("S1"));
        QVERIFY(!outcomes.at(1).accepted());
        QCOMPARE(outcomes.at(1).description, QStringLiteral("Adres nieaktywny"));
        QVERIFY(!outcomes.at(2).accepted()); // neither accepted nor refused is never counted as sent

        JsonValue list;
        QVERIFY(parseJson(R"({"messages": [
            {"messageMetadata": {"messageId": "X", "additionalData": {"clientReference": "OTHER"}, "to": [{"eDeliveryAddress": "A1"}]}},
            {"messageMetadata": {"messageId": "Y", "additionalData": {"clientReference": "R"}, "to": [{"eDeliveryAddress": "A2"}]}},
            {"messageMetadata": {"messageId": "Z", "to": [{"eDeliveryAddress": "A3"}]}}]})",
                          list));
        // Only Y carries the reference R; X has another one and Z has none.
        const QList<RecipientOutcome> found = sentWithReference(list, QStringLiteral("R"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().address, QStringLiteral("A2"));
        QVERIFY(found.first().accepted());
        // An empty reference must match nothing, or Z, which has no reference, could be taken for
        // the letter looked for.
        QVERIFY(sentWithReference(list, QString()).isEmpty());
    }

    // What may be asked of the address search, and the body it asks with.
    void addressQueries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<bool>("valid");
        QTest::newRow("name") << int(AddressQuery::EntityName) << QStringLiteral("Gmina") << QString() << true;
        // One letter remains once the blanks are trimmed, and that is too little to search by.
        QTest::newRow("name too short") << int(AddressQuery::EntityName) << QStringLiteral(" G ") << QString() << false;
        QTest::newRow("person") << int(AddressQuery::Person) << QStringLiteral("Jan") << QStringLiteral("Nowak")
                                << true;
        QTest::newRow("person without surname")
            << int(AddressQuery::Person) << QStringLiteral("Jan") << QString() << false;
        // The hyphens are allowed. With the NIP weights 6, 5, 7, 2, 3, 4, 5, 6, 7 the first nine
        // digits give 127, and 127 mod 11 is 6, the last digit; the next row ends in 7 and fails.
        QTest::newRow("nip") << int(AddressQuery::Nip) << QStringLiteral("526-000-12-46") << QString() << true;
        QTest::newRow("nip bad check digit")
            << int(AddressQuery::Nip) << QStringLiteral("5260001247") << QString() << false;
        QTest::newRow("nip letters") << int(AddressQuery::Nip) << QStringLiteral("52600012a6") << QString() << false;
        // In the three REGON rows the length decides: 9 and 14 digits pass, 10 do not.
        QTest::newRow("regon 9") << int(AddressQuery::Regon) << QStringLiteral("012345678") << QString() << true;
        QTest::newRow("regon 14") << int(AddressQuery::Regon) << QStringLiteral("01234567800012") << QString() << true;
        QTest::newRow("regon 10") << int(AddressQuery::Regon) << QStringLiteral("0123456789") << QString() << false;
        QTest::newRow("krs") << int(AddressQuery::Krs) << QStringLiteral("0000012345") << QString() << true;
        // Ten digits, one short of a PESEL number.
        QTest::newRow("pesel") << int(AddressQuery::Pesel) << QStringLiteral("8001011234") << QString() << false;
    }
    void addressQueries()
    {
        QFETCH(int, kind);
        AddressQuery query;
        query.kind = AddressQuery::Kind(kind);
        QFETCH(QString, text);
        QFETCH(QString, surname);
        query.text = text;
        query.surname = surname;
        QTEST(query.problem().isEmpty(), "valid");
        // A refused query is never turned into a body, so the row ends here.
        if (!query.problem().isEmpty())
            return;
        const JsonValue body = query.body(A1);
        QCOMPARE(str(body["senderEda"]), A1);
        QCOMPARE(str(body["recipientEdasOnly"]), QStringLiteral("false"));
        const bool person = query.kind == AddressQuery::Person || query.kind == AddressQuery::Pesel;
        QCOMPARE(str(body["searchCategory"][0]),
                 person ? QStringLiteral("INDIVIDUAL") : QStringLiteral("PUBLIC_INSTITUTION"));
        // The number goes out without the hyphens it was typed with: 526-000-12-46 becomes
        // 5260001246.
        if (query.kind == AddressQuery::Nip) {
            QCOMPARE(str(body["officialIds"][0]["id"]), QStringLiteral("5260001246"));
            QCOMPARE(str(body["officialIds"][0]["referenceRegistry"]), QStringLiteral("nip"));
        }
    }

    // The search's answers: addresses with their holders (names cleaned, a person's number never
    // shown), the blocking warning, "nothing found" as an empty list, and the service's errors.
    void addressAnswers()
    {
        const QByteArray found = R"({"totalResults": 2, "baeSearchResponses": [
            {"recipientEda": {"recipientEda": "AE:PL-20481-33017-GMINA-16", "edaStatus": "ACTIVE"},
             "baeSearchData": [{"index": 2, "entityName": "Stara nazwa"},
                               {"index": 1, "entityName": "Urząd\u202E Gminy\nLipno", "officialIds": [{"id": "5260001246", "referenceRegistry": "nip"}],
                                "address": [{"postalCode": "87-600", "city": "Lipno"}]}]},
            {"recipientEda": {"recipientEda": "AE:PL-51234-98765-KANCL-31", "edaStatus": "CLOSED_RECOVERABLE",
                              "warning": {"code": "SEAPI_INFO-00004", "type": "BLOCK_WARNING", "description": "Adres nieaktywny"}},
             "baeSearchData": [{"index": 1, "name": "Jan", "surname": "Nowak", "officialIds": [{"id": "80010112345", "referenceRegistry": "pesel"}]}]}]})";
        AddressAnswer a = readAddressAnswer(QString(), answer(200, found));
        QVERIFY(a.failure.isEmpty());
        QCOMPARE(a.total, 2);
        QCOMPARE(a.hits.size(), 2);
        // The holder's entry with index 1 is used although index 2 stands first in the answer, so
        // the old name does not appear.
        QCOMPARE(a.hits.at(0).name, QStringLiteral("Urząd Gminy Lipno"));
        QCOMPARE(a.hits.at(0).details, QStringLiteral("NIP 5260001246, 87-600 Lipno"));
        QVERIFY(a.hits.at(0).canReceive());
        QCOMPARE(a.hits.at(1).name, QStringLiteral("Jan Nowak"));
        QVERIFY(!a.hits.at(1).details.contains(QStringLiteral("80010112345")));
        // A warning of type BLOCK_WARNING marks the address as blocked, and a blocked address
        // cannot be picked as a recipient.
        QVERIFY(a.hits.at(1).blocked && !a.hits.at(1).canReceive());
        QCOMPARE(a.hits.at(1).warning, QStringLiteral("Adres nieaktywny"));

        // The search reports no results as a 404 with this error code; it must read as an empty
        // list, since showing it as a failure would suggest that the search broke.
        a = readAddressAnswer(
            QString(),
            answer(404,
                   R"({"httpCode": 404, "errorCodes": [{"errorCode": "SEAPI-00010", "message": "Brak wyników"}]})"));
        QVERIFY(a.failure.isEmpty() && a.hits.isEmpty());
        a = readAddressAnswer(
            QString(), answer(400, R"({"errorCodes": [{"errorCode": "SEAPI-00009", "errorDescription": "Zły NIP"}]})"));
        QCOMPARE(a.failure, QStringLiteral("Wyszukiwarka adresów odmówiła:\nSEAPI-00009: Zły NIP"));
        a = readAddressAnswer(QStringLiteral("REST request failed: x"), HttpResponse());
        QCOMPARE(a.failure, QStringLiteral("REST request failed: x"));
    }

    // The local draft keeps every member through the encrypted file; the rows to follow up are
    // those not being edited; recent recipients come newest first and keep a name once known.
    void storedLetters()
    {
        // The counts below are exact, so both tables must start empty.
        f1->FDConnection1.execScript(QStringLiteral("DELETE FROM letter_drafts; DELETE FROM recent_recipients;"));
        LetterStore store(*f1);
        Letter letter = validLetter(m_dir);
        letter.refToMessageId = QStringLiteral("M1");
        StoredLetter row;
        row.letter = letter.toJson();
        // The new row's id comes from add() and is kept in the struct, because find(), save() and
        // remove() go by it.
        row.id = store.add(row);
        QVERIFY(row.id > 0);

        StoredLetter second;
        second.letter = letter.toJson();
        second.state = StoredLetter::State::Following;
        second.taskId = QStringLiteral("T-1");
        second.clientRef = QStringLiteral("R-1");
        second.id = store.add(second);

        StoredLetter read;
        QVERIFY(store.find(row.id, read));
        QCOMPARE(Letter::fromJson(read.letter), letter);
        QCOMPARE(read.state, StoredLetter::State::Editing);
        QCOMPARE(store.letters(QStringLiteral("mb-1")).size(), 2);
        QVERIFY(store.letters(QStringLiteral("mb-2")).isEmpty());
        // Both rows belong to mb-1, but the first has the default state, Editing, so only the one
        // in state Following is returned.
        const QList<StoredLetter> open = store.unfinished();
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().taskId, QStringLiteral("T-1"));
        QCOMPARE(open.first().clientRef, QStringLiteral("R-1"));

        // Unknown stands for a letter whose outcome is not settled; it still needs following up,
        // so the count rises from 1 to 2.
        read.state = StoredLetter::State::Unknown;
        read.outcome = QStringLiteral("?");
        QVERIFY(store.save(read));
        QCOMPARE(store.unfinished().size(), 2);
        store.remove(read.id);
        QVERIFY(!store.find(read.id, read));
        // Saving a removed row reports failure and does not bring the letter back.
        QVERIFY(!store.save(read));
        // A state name this program does not recognise reads as Unknown, which unfinished()
        // returns, so such a letter is not lost from sight.
        QCOMPARE(StoredLetter::stateOf(QStringLiteral("later-state")), StoredLetter::State::Unknown);

        // The last argument is the time of use. A1 is noted again at 200 with no name: it moves
        // ahead of A2, stays a single row and keeps the name given at 100.
        store.noteRecipients({{A1, QStringLiteral("Kancelaria")}, {A2, QString()}}, 100);
        store.noteRecipients({{A1, QString()}}, 200);
        const QList<RecentRecipient> recent = store.recentRecipients();
        QCOMPARE(recent.size(), 2);
        QCOMPARE(recent.at(0).address, A1);
        QCOMPARE(recent.at(0).name, QStringLiteral("Kancelaria"));
        QCOMPARE(recent.at(0).used, 200);
        QCOMPARE(recent.at(1).address, A2);
        QCOMPARE(f1->FDConnection1.scalar(QStringLiteral("PRAGMA user_version")).toInt(), mainSchemaVersion());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included after it
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestLetterCore)
#include "tst_lettercore.moc"
