/*
 * Checks the attachment functions and the downloader without any window. One group of tests feeds
 * names and JSON answers straight to free functions; the other creates messages through the
 * simulator's admin interface, downloads their attachments and compares the outcome, the bytes on
 * disk, the requests sent and the lines reported. The service and the downloader are made once,
 * after the fixture has started, and are released before it stops. Because they are shared, init
 * resets faults, server settings and the request log before each test, and tests remove the files
 * they write to shared folders.
 */
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "browser/AttachmentDownloader.h"
#include "browser/Attachments.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Uses lstat, so a symbolic link is judged itself and not its target. The mask drops the file type
// and keeps the permission bits; -1 means failure and equals no mode.
int modeOf(const QString& path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A file that cannot be opened reads as empty, so a comparison with real content fails for a
// missing file too.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hashes straight from the device, without holding a file of 15 MB in memory. The digest is
// returned as Base64 because announced hashes are compared in that form; empty means that the file
// could not be read.
QByteArray sha256File(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toBase64();
}

// Hidden and system entries are included, so a partial file under a dotted name, or a broken link,
// counts as something left behind.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Base64 as Java's MIME encoder writes it: lines of 76 characters joined by CR LF.
QByteArray wrapped(const QByteArray& base64)
{
    QByteArray out;
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        // The break goes before each line but the first, so the text does not end in one: 160
        // characters become lines of 76, 76 and 8.
        if (i > 0)
            out += "\r\n";
        out += base64.mid(i, 76);
    }
    return out;
}

// The outer "file" is an object and the inner one the Base64 text. The text is taken as it stands,
// so rows can pass wrapped or invalid Base64.
JsonValue answerWith(const QByteArray& text)
{
    return JsonValue{{"order", 1}, {"file", {{"fileMetadata", JsonValue::object()}, {"file", text.toStdString()}}}};
}

} // namespace

// Attachments without a peer (dangerous names, display names, the names files are written
// under, the content of an answer) and their downloads against the simulator: the Base64
// answer, the binary download for large files, refusals, broken transfers and cancelling.
class TestAttachments : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    // The downloader is built on this service, so the service must be made first and released
    // last.
    std::unique_ptr<ServiceAccess> m_service;
    std::unique_ptr<AttachmentDownloader> m_downloader;
    // Shared by several tests, which is why they remove the file they wrote.
    QTemporaryDir m_folder;

    // A received message of Kancelaria with the given attachments ({"filename", "contentType",
    // "content_b64"} or {"filename", "contentType", "size"}); its entries as the list holds them.
    QList<TMsgFileList> messageWith(const QJsonArray& attachments)
    {
        QJsonObject body{{QStringLiteral("address"), BrowserFixture::Kancelaria},
                         {QStringLiteral("subject"), QStringLiteral("Załączniki")},
                         {QStringLiteral("received"), true},
                         {QStringLiteral("attachments"), attachments}};
        QJsonDocument answer;
        // An empty list means that the message could not be created; callers check the size before
        // they use at(0).
        if (!m_fixture.server().admin("POST", QStringLiteral("messages"), body, &answer))
            return {};
        QList<TMsgFileList> entries;
        const QString id = answer.object().value(QStringLiteral("messageId")).toString();
        // The ids are taken from the server's answer, since it assigns them; without them there is
        // nothing to download.
        for (const QJsonValue& a : answer.object().value(QStringLiteral("attachments")).toArray()) {
            TMsgFileList entry;
            entry.attachmentId = a[QStringLiteral("attachmentId")].toString();
            entry.filename = a[QStringLiteral("filename")].toString();
            // JSON numbers arrive as doubles, which hold whole numbers of this size exactly.
            entry.size = qint64(a[QStringLiteral("size")].toDouble());
            entry.mbox_idx = 0;
            entry.messageid = id;
            entries << entry;
        }
        return entries;
    }

    static QJsonObject stored(const QString& name, const QByteArray& content)
    {
        return {{QStringLiteral("filename"), name},
                {QStringLiteral("contentType"), QStringLiteral("application/octet-stream")},
                {QStringLiteral("content_b64"), QString::fromLatin1(content.toBase64())}};
    }

    // Gives a size and no content, so the test does not know the bytes beforehand and has to
    // compare with the announced hash.
    static QJsonObject generated(const QString& name, qint64 size)
    {
        return {{QStringLiteral("filename"), name},
                {QStringLiteral("contentType"), QStringLiteral("application/pdf")},
                {QStringLiteral("size"), double(size)}};
    }

    // The announced hash of an attachment, from the message's full fetch.
    QByteArray announcedHash(const TMsgFileList& att)
    {
        // The entries from messageWith carry no hash, so the message is fetched once more in its
        // full form; the answer is a list with the message first.
        const JsonValue message = getrequest(*m_service,
                                             m_service->uaapibase() + BrowserFixture::Kancelaria +
                                                 QStringLiteral("/messages/") + att.messageid,
                                             0, {{QStringLiteral("format"), QStringLiteral("full")}});
        for (const JsonValue& a : message.at(0).at("attachments")) {
            if (QString::fromStdString(a.at("attachmentId").get<std::string>()) == att.attachmentId)
                return QByteArray::fromStdString(a.at("file").at("fileMetadata").at("hash").get<std::string>());
        }
        // Reached when no attachment has this id. A file that cannot be read also hashes to empty,
        // so callers first check that the announced hash is not.
        return QByteArray();
    }

    // Returns the methods in the order of the requests, so one comparison with {"GET"} proves both
    // the method and that there was exactly one request. Paths are matched by their end.
    QStringList requestsTo(const QString& pathEnd)
    {
        QStringList methods;
        for (const QJsonObject& r : m_fixture.apiRequests()) {
            if (r.value(QStringLiteral("path")).toString().endsWith(pathEnd))
                methods << r.value(QStringLiteral("method")).toString();
        }
        return methods;
    }

    // Adds a rule for a path, with "times" filled in as 0 unless the action brings its own. The
    // path is a pattern: callers end it with $ so that it matches only at the end.
    bool fault(const QString& path, const QJsonObject& action)
    {
        QJsonObject rule = action;
        rule.insert(QStringLiteral("path"), path);
        if (!rule.contains(QStringLiteral("times")))
            rule.insert(QStringLiteral("times"), 0);
        return m_fixture.server().addFault(rule);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
        // Comes after the fixture has started and its mailboxes are in use.
        m_service = std::make_unique<ServiceAccess>();
        m_downloader = std::make_unique<AttachmentDownloader>(*m_service);
        QVERIFY(m_folder.isValid());
    }
    void cleanupTestCase()
    {
        // The reverse of the order in initTestCase: the downloader refers to the service, and both
        // go before the server stops.
        m_downloader.reset();
        m_service.reset();
        m_fixture.stop();
    }
    void init()
    {
        QVERIFY(m_fixture.server().clearFaults());
        // Tests change both settings, so they are put back here, before each row, rather than at
        // the end of a test that may stop early. The limit is 15,728,640 bytes.
        QVERIFY(m_fixture.server().setConfig(
            {{QStringLiteral("base64_wrap"), false}, {QStringLiteral("inline_limit"), 15 * 1024 * 1024}}));
        QVERIFY(m_fixture.clearRequests());
    }

    void isdanger_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("danger");
        QTest::newRow("REPORT.EXE") << QStringLiteral("REPORT.EXE") << true;
        QTest::newRow("archive.7z") << QStringLiteral("archive.7z") << true;
        QTest::newRow("notes.txt") << QStringLiteral("notes.txt") << false;
        // Only the last extension counts: .gz is not on the list, whatever stands before it.
        QTest::newRow("data.tar.gz") << QStringLiteral("data.tar.gz") << false;
        QTest::newRow("no dot") << QStringLiteral("Makefile") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot only") << QStringLiteral(".") << false;
        // The extension belongs to the last part of the path, here "readme", so the .exe of the
        // folder must not count.
        QTest::newRow("dot in a folder's name") << QStringLiteral("setup.exe/readme") << false;
        QTest::newRow("dot in a Windows folder's name") << QStringLiteral("C:\\setup.exe\\readme") << false;
        QTest::newRow("drive then name") << QStringLiteral("C:zadanie.bat") << true;
        QTest::newRow("path parts") << QStringLiteral("..\\..\\Windows\\zadanie.bat") << true;
        QTest::newRow("hidden file") << QStringLiteral(".bashrc") << false;
        QTest::newRow("pdf") << QStringLiteral("Wezwanie.PDF") << false;
        QTest::newRow("docx") << QStringLiteral("umowa.docx") << false;
        // Mixed case, like REPORT.EXE above: the comparison must not depend on case.
        QTest::newRow("macro document") << QStringLiteral("umowa.DocM") << true;
        // Makes a row of its own for each extension, such as plik.exe, so a missing one is named
        // in the result.
        for (const char* ext :
             {".exe", ".com",  ".bat", ".cmd", ".scr", ".msi",  ".msp",  ".wsf",  ".vbs", ".js",    ".jse",
              ".ps1", ".psm1", ".sh",  ".py",  ".rb",  ".docm", ".xlsm", ".pptm", ".jar", ".dll",   ".sys",
              ".drv", ".iso",  ".img", ".zip", ".rar", ".7z",   ".hta",  ".cpl",  ".pif", ".gadget"})
            QTest::addRow("Windows %s", ext) << QStringLiteral("plik") + QString::fromLatin1(ext) << true;
        for (const char* ext :
             {".desktop", ".AppImage", ".bash", ".zsh", ".ksh", ".csh", ".pl", ".pyz", ".jnlp", ".deb", ".rpm", ".snap",
              ".flatpak", ".flatpakref", ".flatpakrepo", ".ymp", ".run", ".bin"})
            QTest::addRow("Linux %s", ext) << QStringLiteral("plik") + QString::fromLatin1(ext) << true;
    }
    void isdanger()
    {
        QFETCH(QString, name);
        QFETCH(bool, danger);
        // The leading colons are needed: inside the class the plain name means this test slot, not
        // the function under test.
        QCOMPARE(::isdanger(name), danger);
    }

    void ShortenFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("shown");
        // 26 letters and ".pdf" make exactly 30 characters, the longest name that stays whole.
        const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz.pdf");
        QTest::newRow("30 of 30: whole") << thirty << 30 << thirty;
        // One character over the limit: 27 are kept and three dots added, so the result is again
        // 30 long.
        QTest::newRow("31 of 30: 27 and dots") << QStringLiteral("abcdefghijklmnopqrstuvwxyz1.pdf") << 30
                                               << QStringLiteral("abcdefghijklmnopqrstuvwxyz1...");
        QTest::newRow("short") << QStringLiteral("a.pdf") << 30 << QStringLiteral("a.pdf");
        QTest::newRow("empty") << QString() << 30 << QString();
        // 32 characters, but more bytes in UTF-8. The cut after 27 falls within "wezwanie", which
        // shows that characters are counted and not bytes.
        QTest::newRow("Polish letters count once") << QStringLiteral("Zażółć gęślą jaźń – wezwanie.pdf") << 30
                                                   << QStringLiteral("Zażółć gęślą jaźń – wezwani...");
        // U+1F4C4 (a page) is two UTF-16 units: it is kept whole or not at all.
        const QString page = QString::fromUcs4(U"\U0001F4C4");
        // 31 pages are 62 UTF-16 units. The result is 27 pages and three dots: 30 characters, but
        // 57 units.
        QTest::newRow("outside the BMP") << page.repeated(31) << 30 << page.repeated(27) + QStringLiteral("...");
    }
    void ShortenFileName()
    {
        QFETCH(QString, name);
        QFETCH(int, maxLength);
        QFETCH(QString, shown);
        const QString result = ::ShortenFileName(name, maxLength);
        QCOMPARE(result, shown);
        // Counts code points, as the limit does; size() would give 57 for the row outside the BMP
        // and fail a correct result.
        QVERIFY(result.toUcs4().size() <= maxLength);
    }

    // Whatever a sender calls a file, it is written inside the folder under a usable name.
    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << QStringLiteral("../dane.xml");
        QTest::newRow("Windows parents") << QStringLiteral("..\\..\\Windows\\zadanie.bat");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("absolute Windows") << QStringLiteral("C:\\Windows\\win.ini");
        QTest::newRow("sub folders") << QStringLiteral("a/b/c.txt");
        // Nothing usable is left of an empty name, so the function has to supply one of its own.
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("three dots") << QStringLiteral("...");
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01.txt");
        QTest::newRow("refused characters") << QStringLiteral("raport|2024*<wersja>.txt");
        QTest::newRow("colon and question") << QStringLiteral("a:b?.pdf");
        // 304 bytes with the extension, above the 255 checked below.
        QTest::newRow("300 letters") << QString(300, QLatin1Char('x')) + QStringLiteral(".pdf");
        // Only 204 characters, but each ż takes two bytes in UTF-8, so the name has 404 bytes: a
        // limit counted in characters would let it through.
        QTest::newRow("200 Polish letters") << QString(200, QChar(u'ż')) + QStringLiteral(".pdf");
        QTest::newRow("trailing dots") << QStringLiteral("list..");
    }
    void hostileNames()
    {
        QFETCH(QString, name);
        // Made absolute because it is compared with QFileInfo::absolutePath, which is absolute
        // too.
        const QString folder = QDir(m_folder.path()).absolutePath();
        const QString path = localFilePath(folder, name);
        const QFileInfo info(path);
        // A separator left in the name would put the file in a sub folder or outside, and this
        // path would differ.
        QCOMPARE(info.absolutePath(), folder);
        QVERIFY(!info.fileName().isEmpty());
        QVERIFY(info.fileName() != QLatin1String(".") && info.fileName() != QLatin1String(".."));
        // Linux file systems commonly limit a name to 255 bytes, not characters, hence the
        // conversion to UTF-8.
        QVERIFY(info.fileName().toUtf8().size() <= 255);
        QFile file(path);
        // The real proof that the name is usable: the file system accepts it.
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        file.close();
        // The folder must list exactly this name, so the file was not created elsewhere or under
        // another one.
        QVERIFY(entriesOf(folder).contains(info.fileName()));
        QVERIFY(QFile::remove(path));
    }

    void attachmentContent_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("content");
        // 520 bytes, which encode to 696 characters: wrapped, nine lines of 76 and one of 12. The
        // zero bytes at the end show that the content is not cut at the first zero.
        const QByteArray bytes = QByteArray("%PDF-1.7 zażółć ") + QByteArray(300, '\x7f') + QByteArray(200, '\0');
        const auto dump = [](const JsonValue& v) { return QByteArray::fromStdString(v.dump()); };
        QTest::newRow("one line") << dump(answerWith(bytes.toBase64())) << bytes;
        QTest::newRow("CR LF every 76") << dump(answerWith(wrapped(bytes.toBase64()))) << bytes;
        // The run of zero bytes encodes to a run of A, so the replacement puts line feeds inside
        // the Base64 text without changing what it stands for.
        QTest::newRow("LF only") << dump(answerWith(bytes.toBase64().replace("AAAA", "AA\nAA"))) << bytes;
        QTest::newRow("not Base64") << dump(answerWith("to nie jest base64!")) << QByteArray();
        QTest::newRow("empty text") << dump(answerWith(QByteArray())) << QByteArray();
        // The element inside is a complete answer, yet the result is empty: the answer itself must
        // be an object.
        QTest::newRow("array") << dump(JsonValue::array({answerWith(bytes.toBase64())})) << QByteArray();
        QTest::newRow("string") << dump(JsonValue(bytes.toBase64().toStdString())) << QByteArray();
        QTest::newRow("null") << QByteArray("null") << QByteArray();
        QTest::newRow("no file") << QByteArray("{\"order\":1}") << QByteArray();
        QTest::newRow("no content") << QByteArray("{\"file\":{\"fileMetadata\":{}}}") << QByteArray();
        // The key is there with a number as its value; the type has to be checked before the text
        // is read.
        QTest::newRow("content not a string") << QByteArray("{\"file\":{\"file\":123}}") << QByteArray();
    }
    void attachmentContent()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, content);
        JsonValue json;
        // All the rows are valid JSON, so an empty result comes from the function under test and
        // not from a failed parse.
        QVERIFY(parseJson(answer, json));
        QCOMPARE(::attachmentContent(json), content);
    }

    void readAttachments()
    {
        JsonValue list;
        // One complete entry, one with an id and a size of the wrong type, an empty object and a
        // bare number.
        QVERIFY(parseJson(R"([{"attachmentId":"A1","file":{"fileMetadata":{"filename":"a.pdf",
                          "contentType":"application/pdf","size":123}}},
                          {"attachmentId":7,"file":{"fileMetadata":{"filename":"b.xml","size":"x"}}},
                          {}, 5])",
                          list));
        const QList<TMsgFileList> entries = ::readAttachments(list, 2, QStringLiteral("M1"));
        // Malformed elements are not skipped: four go in and four come out, so positions in the
        // list match those in the answer.
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.at(0), (TMsgFileList{QStringLiteral("A1"), 2, QStringLiteral("M1"), QStringLiteral("a.pdf"),
                                              QStringLiteral("application/pdf"), 123, QString()}));
        // The number 7 is not taken as an id and "x" not as a size, giving an empty id and 0,
        // while the file name beside them is still read.
        QCOMPARE(entries.at(1),
                 (TMsgFileList{QString(), 2, QStringLiteral("M1"), QStringLiteral("b.xml"), QString(), 0, QString()}));
        QCOMPARE(entries.at(2), (TMsgFileList{QString(), 2, QStringLiteral("M1"), QString(), QString(), 0, QString()}));
        QCOMPARE(entries.at(3).messageid, QStringLiteral("M1"));
        // Something other than an array gives no entries and no error.
        QVERIFY(::readAttachments(JsonValue::object(), 0, QString()).isEmpty());
    }

    // The folder is the user's alone: made 0700, tightened when found open, refused when
    // something else stands in its place.
    void privateTempFolder()
    {
        const QString folder = ::privateTempFolder();
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                  QLatin1Char('/')));
        QCOMPARE(modeOf(folder), 0700);
        // Opens the folder to others as 0705; the next call must bring it back to 0700 and still
        // return the same path.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
        QCOMPARE(::privateTempFolder(), folder);
        QCOMPARE(modeOf(folder), 0700);

        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        QTemporaryDir cache;
        // Points the cache location to a temporary folder, so the refusal can be provoked without
        // touching the folder the other tests use.
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        QTemporaryDir elsewhere;
        // Only the parent is created, under the name it has in the real path; the last part,
        // "tmp", is then put there as a link.
        QVERIFY(QDir().mkpath(cache.path() + QLatin1Char('/') + QFileInfo(folder).dir().dirName()));
        // The target is an existing, writable folder, so a check that follows links would accept
        // it. The refusal must come from looking at the link itself.
        QVERIFY(QFile::link(elsewhere.path(), cache.path() + QLatin1Char('/') + QFileInfo(folder).dir().dirName() +
                                                  QStringLiteral("/tmp")));
        QVERIFY_THROWS_EXCEPTION(AppError, ::privateTempFolder());
        // Later tests ask for the private folder again, so the variable must not go on naming the
        // temporary cache.
        qputenv("XDG_CACHE_HOME", oldCache);
    }

    // A small attachment comes as Base64, wrapped or not, and lands whole in an owner-only file.
    void inlineDownload_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::newRow("one line") << false;
        QTest::newRow("wrapped in lines") << true;
    }
    void inlineDownload()
    {
        QFETCH(bool, wrap);
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("base64_wrap"), wrap}}));
        QByteArray content;
        // 7 has no factor in common with 256, so each run of 256 steps goes through all byte
        // values once: 0, 7, 14 and so on, with step 37 giving 259 - 256 = 3. The 5,000 bytes
        // encode to 6,668 characters, enough for many wrapped lines.
        for (int i = 0; i < 5000; ++i)
            content += char(i * 7 % 256);
        const QList<TMsgFileList> atts = messageWith({stored(QStringLiteral("../../dane.bin"), content)});
        QCOMPARE(atts.size(), 1);
        // Forgets what was sent so far, so the checks below see only this download.
        QVERIFY(m_fixture.clearRequests());
        const QString folder = ::privateTempFolder();
        const AttachmentFile file = downloadAndWait(*m_downloader, atts.at(0), folder);
        QCOMPARE(file.outcome, AttachmentFile::Written);
        QCOMPARE(QFileInfo(file.path).absolutePath(), folder);
        QCOMPARE(QFileInfo(file.path).fileName(), localFileName(QStringLiteral("../../dane.bin")));
        QCOMPARE(readAll(file.path), content);
        // Read and write for the owner alone; the private folder is not the only protection.
        QCOMPARE(modeOf(file.path), 0600);
        QCOMPARE(requestsTo(QStringLiteral("/attachments/") + atts.at(0).attachmentId),
                 QStringList{QStringLiteral("GET")});
        // The announced size is far below the limit, so the binary route must not be tried.
        QVERIFY(requestsTo(QStringLiteral("/attachments/download")).isEmpty());
        QVERIFY(QFile::remove(file.path));
    }

    // Over 15,000,000 bytes announced, the binary download is used at once and the file
    // streams in whole.
    void largeAttachmentThroughBinaryDownload()
    {
        // 15,001,000 bytes are over the downloader's limit but under the server's inline_limit of
        // 15,728,640, so the binary route is the downloader's own choice and not the result of a
        // refusal.
        const qint64 size = 15'000'000 + 1'000;
        const QList<TMsgFileList> atts = messageWith({generated(QStringLiteral("akta sprawy.pdf"), size)});
        QCOMPARE(atts.size(), 1);
        const QByteArray hash = announcedHash(atts.at(0));
        // Without this check a missing hash would equal the empty result for a file that cannot be
        // read.
        QVERIFY(!hash.isEmpty());
        QVERIFY(m_fixture.clearRequests());
        QSignalSpy progress(m_downloader.get(), &AttachmentDownloader::progress);
        const AttachmentFile file = downloadAndWait(*m_downloader, atts.at(0), m_folder.path());
        QCOMPARE(file.outcome, AttachmentFile::Written);
        QCOMPARE(QFileInfo(file.path).size(), size);
        QCOMPARE(sha256File(file.path), hash);
        QCOMPARE(requestsTo(QStringLiteral("/attachments/download")), QStringList{QStringLiteral("POST")});
        // No GET for the attachment: the Base64 form was not tried first.
        QVERIFY(requestsTo(QStringLiteral("/attachments/") + atts.at(0).attachmentId).isEmpty());
        QVERIFY(progress.size() > 10);
        // The last report must have received and total both at the full size, so a progress
        // display ends complete.
        QCOMPARE(progress.constLast().at(0).toLongLong(), size);
        QCOMPARE(progress.constLast().at(1).toLongLong(), size);
        QVERIFY(QFile::remove(file.path));
    }

    // A service whose limit lies below the announced size refuses the Base64 form with
    // UAAPI0174; the binary download takes over and the user is told nothing.
    void refusedAsTooLargeFallsBack()
    {
        // 300,000 bytes lie over this limit but far under 15,000,000, so the downloader asks for
        // Base64 first and the server refuses.
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("inline_limit"), 100'000}}));
        const QList<TMsgFileList> atts = messageWith({generated(QStringLiteral("skan.pdf"), 300'000)});
        QCOMPARE(atts.size(), 1);
        const QByteArray hash = announcedHash(atts.at(0));
        QVERIFY(m_fixture.clearRequests());
        // Set up before the download, so that even a passing report of the refusal would be
        // counted.
        QSignalSpy memo(m_service.get(), &ServiceAccess::memoLine);
        const AttachmentFile file = downloadAndWait(*m_downloader, atts.at(0), m_folder.path());
        QCOMPARE(file.outcome, AttachmentFile::Written);
        QCOMPARE(sha256File(file.path), hash);
        QCOMPARE(memo.size(), 0);
        // Together with the next check: one try in Base64, then one binary download, and no
        // repeats.
        QCOMPARE(requestsTo(QStringLiteral("/attachments/") + atts.at(0).attachmentId),
                 QStringList{QStringLiteral("GET")});
        QCOMPARE(requestsTo(QStringLiteral("/attachments/download")), QStringList{QStringLiteral("POST")});
        QVERIFY(QFile::remove(file.path));
    }

    // Answers that carry no content give no file, and never the content of an earlier one;
    // refusals are reported by the gateway as any other.
    void noContent_data()
    {
        QTest::addColumn<QJsonObject>("action");
        QTest::addColumn<int>("memoLines");
        // Builds a rule that answers with the given code and body in place of the attachment.
        const auto status = [](int code, const QJsonValue& body) {
            return QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                               {QStringLiteral("code"), code},
                               {QStringLiteral("body"), body}};
        };
        // Code 200 with an unexpected shape is not a refusal, so no line is reported; the last two
        // rows are errors of the service and give one line each.
        QTest::newRow("array") << status(200, QJsonArray{1, 2}) << 0;
        QTest::newRow("object without file") << status(200, QJsonObject{{QStringLiteral("order"), 1}}) << 0;
        QTest::newRow("not Base64") << status(
                                           200,
                                           QJsonObject{{QStringLiteral("file"),
                                                        QJsonObject{{QStringLiteral("file"), QStringLiteral("@@@")}}}})
                                    << 0;
        QTest::newRow("not JSON") << QJsonObject{{QStringLiteral("action"), QStringLiteral("nonjson")}} << 1;
        QTest::newRow("unknown attachment")
            << status(404, QJsonArray{QJsonObject{{QStringLiteral("error"), QStringLiteral("UAAPI9004")}}}) << 1;
    }
    void noContent()
    {
        QFETCH(QJsonObject, action);
        QFETCH(int, memoLines);
        // The first download succeeds, so the downloader has handled real content that must not
        // turn up again after the second one.
        const QByteArray earlier("Treść poprzedniego pobrania");
        const QList<TMsgFileList> atts = messageWith({stored(QStringLiteral("pismo.txt"), earlier)});
        QCOMPARE(atts.size(), 1);
        QTemporaryDir folder;
        QVERIFY(downloadAndWait(*m_downloader, atts.at(0), folder.path()).written());
        // Removed so that the folder is empty before the second try; anything found in it
        // afterwards was written by that try.
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("pismo.txt"))));

        // Set only now, because the first download of the same attachment had to pass.
        QVERIFY(fault(QStringLiteral("/attachments/") + atts.at(0).attachmentId + QLatin1Char('$'), action));
        QSignalSpy memo(m_service.get(), &ServiceAccess::memoLine);
        const AttachmentFile file = downloadAndWait(*m_downloader, atts.at(0), folder.path());
        // An answer without content has an outcome of its own, distinct from Failed, which stands
        // for a broken transfer.
        QCOMPARE(file.outcome, AttachmentFile::NoContent);
        QVERIFY(file.path.isEmpty());
        QVERIFY(entriesOf(folder.path()).isEmpty());
        QCOMPARE(memo.size(), memoLines);
    }

    // A transfer that breaks off, or that the user stops, leaves nothing behind, not even a
    // half-written file of another name.
    void brokenOrCancelledLeavesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cut off") << QStringLiteral("truncate");
        QTest::newRow("connection dropped") << QStringLiteral("drop");
        QTest::newRow("cancelled") << QStringLiteral("cancel");
    }
    void brokenOrCancelledLeavesNothing()
    {
        QFETCH(QString, how);
        // 20,000,000 bytes are over the downloader's limit, so the transfer goes through the
        // binary download, the path the fault below is set on.
        const QList<TMsgFileList> atts = messageWith({generated(QStringLiteral("duży.pdf"), 20'000'000)});
        QCOMPARE(atts.size(), 1);
        QTemporaryDir folder;
        // Stays empty in the two fault rows; disconnecting an empty connection does nothing.
        QMetaObject::Connection stop;
        if (how == QLatin1String("cancel")) {
            stop = connect(m_downloader.get(), &AttachmentDownloader::progress, m_downloader.get(),
                           [this](qint64 received) {
                               // Waits for more than 1,000,000 of the 20,000,000 bytes, so the
                               // transfer is well under way when it is cancelled. The call comes
                               // from inside the downloader's own signal, which cancel has to
                               // allow.
                               if (received > 1'000'000)
                                   m_downloader->cancel();
                           });
        } else {
            // Here the row's text is also the name of the server's action, "truncate" or "drop".
            QVERIFY(fault(QStringLiteral("/attachments/download$"), {{QStringLiteral("action"), how}}));
        }
        const AttachmentFile file = downloadAndWait(*m_downloader, atts.at(0), folder.path());
        // The downloader is shared, so a connection left in place would cancel later large
        // downloads as well.
        disconnect(stop);
        QCOMPARE(file.outcome, how == QLatin1String("cancel") ? AttachmentFile::Cancelled : AttachmentFile::Failed);
        QVERIFY(file.path.isEmpty());
        // A broken transfer must give a reason; cancelling is the user's wish and carries no error
        // text.
        QCOMPARE(file.error.isEmpty(), how == QLatin1String("cancel"));
        QVERIFY2(entriesOf(folder.path()).isEmpty(), qPrintable(entriesOf(folder.path()).join(QLatin1Char(' '))));
        // The downloader must be free again after a failure, or the next download could not start.
        QVERIFY(!m_downloader->isRunning());
    }
};

// No widgets are used, so a QCoreApplication is enough; it still provides the event loop that the
// downloads need.
QTEST_GUILESS_MAIN(TestAttachments)
#include "tst_attachments.moc"
