#include "SandboxServer.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "TestProfile.h"
#include "TestStore.h"
#include "app/ImportCommand.h"
#include "mailboxes/MailboxBackup.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/InstanceLock.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using MailboxBackup::Error;

namespace {

const QString kPassword = QStringLiteral("Zażółć gęślą jaźń 2024");
const QString kAddress = QStringLiteral("AE:PL-12345-67890-ABCDE-25");
const QString kOtherAddress = QStringLiteral("AE:PL-51278-43816-ZXCVB-35");
const QString kDamaged = QStringLiteral("Nieprawidłowe hasło albo uszkodzony plik kopii skrzynki.");
const QString kForeign = QStringLiteral("Wybrany plik nie jest kopią skrzynki programu Skrytex.");
// The cheapest cost a reader accepts: the refusal tables open many files.
const MailboxBackup::KdfParameters kCheap{14, 8, 1};

// A record with every field set, Polish letters and CR LF line breaks included: what comes
// back must be these bytes exactly.
TSkrzynka sampleMailbox(const QString& name, const QString& address, const TestMailboxKey& key = {})
{
    TSkrzynka m;
    m.name = name;
    m.address = address;
    m.sysname = QStringLiteral("skrytex");
    m.keyprv = key.keyprv.isEmpty() ? QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----\r\nAAAA\r\n") : key.keyprv;
    m.keypub = key.publicKey.isEmpty() ? QStringLiteral("-----BEGIN PUBLIC KEY-----\nBBBB\n") : key.publicKey;
    m.csr = key.csr.isEmpty() ? QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\r\nCCCC") : key.csr;
    m.def_toemail = QStringLiteral("biuro@example.org,sekretariat@example.org");
    m.def_ccemail = QStringLiteral("łucja@example.org");
    return m;
}

QByteArray changedByte(QByteArray file, qsizetype at)
{
    file[at] = char(file.at(at) ^ 0x01);
    return file;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString backupTool()
{
    return SandboxServer::sourceDir() + QStringLiteral("/tools/sandbox/mailbox_backup.py");
}

} // namespace

class TestMailboxBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void roundTripOnCleanProfile();
    void refused_data();
    void refused();
    void composedAndDecomposedPasswords();
    void unreadableFiles();
    void writeIntoMissingFolderRaises();
    void storeAppendsOrReplacesInPlace();
    void independentReaderAndWriter();

    void parseImportCommand_data();
    void parseImportCommand();
    void commandLine_data();
    void commandLine();

private:
    int runProgram(const QStringList& arguments, QString* errors);

    QTemporaryDir m_dir;
    QByteArray m_sealed; // kPassword, cheap cost
    TSkrzynka m_sample;
};

void TestMailboxBackup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sample = sampleMailbox(QStringLiteral("Kancelaria Żółw"), kAddress);
    m_sealed = MailboxBackup::seal(m_sample, kPassword, kCheap);
}

void TestMailboxBackup::cleanup()
{
    mboxes.clear();
}

void TestMailboxBackup::roundTripOnCleanProfile()
{
    SandboxServer server;
    QVERIFY2(server.start({QStringLiteral("--empty")}), qPrintable(server.lastError()));
    const TestMailboxKey key = SandboxServer::makeMailboxKey();
    QVERIFY(!key.keyprv.isEmpty());
    QVERIFY2(server.registerSystem(kAddress, QStringLiteral("skrytex"), key.csr), qPrintable(server.lastError()));
    const TSkrzynka original = sampleMailbox(QStringLiteral("Kancelaria Żółw"), kAddress, key);
    const QString path = m_dir.filePath(QStringLiteral("kancelaria.skrzynka"));
    // A file that was there, readable by all, is replaced by an owner-only one.
    QVERIFY(writeBytes(path, "old"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));

    {
        TestProfile source;
        initconfig();
        mboxes = {sampleMailbox(QStringLiteral("Inna"), kOtherAddress), original};
        mboxes[1].token = QStringLiteral("not exported");
        mboxes[1].token_exp = 42;
        savemboxes();
        MailboxBackup::writeFile(path, mboxes.at(1), kPassword);
    }
    QCOMPARE(QFile::permissions(path),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QByteArray file = MailboxBackup::readFile(path);
    QVERIFY(file.startsWith("SKRYTEX-MAILBOX\n\x01\x01\x10\x08\x01"));
    QVERIFY(!file.contains("Kancelaria"));
    QVERIFY(!file.contains("PRIVATE KEY"));

    TestProfile clean;
    server.applyToSettings();
    initconfig();
    loadconfig();
    QVERIFY(mboxes.isEmpty());
    const TSkrzynka imported = MailboxBackup::open(file, kPassword);
    QCOMPARE(MailboxBackup::indexOfAddress(imported.address), -1);
    QCOMPARE(MailboxBackup::store(imported, -1), 0);
    const QList<TSkrzynka> stored = storedMailboxes();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.constFirst(), original);

    // The imported key is the registered one: the identity provider hands out a token.
    mboxes = stored;
    ScriptedDialogs dialogs;
    ServiceAccess service;
    get_mboxtoken(service, 0);
    QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
    QVERIFY(!mboxes.at(0).token.isEmpty());
    QVERIFY(mboxes.at(0).token_exp > 0);
}

void TestMailboxBackup::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    const int damaged = Error::WrongPasswordOrDamaged;
    const qsizetype size = m_sealed.size();

    QTest::newRow("wrong password") << m_sealed << QStringLiteral("Zażółć gęślą jaźń 2025") << damaged << kDamaged;
    QTest::newRow("password in another case") << m_sealed << kPassword.toUpper() << damaged << kDamaged;
    const QList<std::pair<const char*, qsizetype>> bytes = {{"key derivation id", 17},
                                                            {"scrypt N", 18},
                                                            {"scrypt r", 19},
                                                            {"scrypt p", 20},
                                                            {"salt", 30},
                                                            {"nonce", 40},
                                                            {"first cipher byte", 49},
                                                            {"middle cipher byte", size / 2},
                                                            {"first tag byte", size - 16},
                                                            {"last byte", size - 1}};
    for (const auto& [what, at] : bytes)
        QTest::addRow("changed %s", what) << changedByte(m_sealed, at) << kPassword << damaged << kDamaged;
    for (const qsizetype length : {qsizetype(17), qsizetype(48), qsizetype(64), size / 2, size - 1})
        QTest::addRow("cut to %lld bytes", qlonglong(length))
            << m_sealed.left(length) << kPassword << damaged << kDamaged;
    QTest::newRow("cipher bytes dropped, tag kept")
        << (m_sealed.left(49) + m_sealed.right(16)) << kPassword << damaged << kDamaged;

    const QString newer = QStringLiteral("Ta kopia skrzynki ma format w wersji %1, którego ten program nie zna.\r\n"
                                         "Zaimportuj ją nowszą wersją programu Skrytex.");
    QByteArray version2 = m_sealed;
    version2[16] = 2;
    QTest::newRow("newer version") << version2 << kPassword << int(Error::UnsupportedVersion) << newer.arg(2);
    QByteArray version0 = m_sealed;
    version0[16] = 0;
    QTest::newRow("version 0") << version0 << kPassword << int(Error::UnsupportedVersion) << newer.arg(0);

    const int foreign = Error::NotABackup;
    QTest::newRow("changed magic") << changedByte(m_sealed, 3) << kPassword << foreign << kForeign;
    QTest::newRow("empty file") << QByteArray() << kPassword << foreign << kForeign;
    QTest::newRow("cut inside the magic") << m_sealed.left(10) << kPassword << foreign << kForeign;
    QTest::newRow("certificate request") << QByteArray("-----BEGIN CERTIFICATE REQUEST-----\r\nMIIC\r\n") << kPassword
                                         << foreign << kForeign;
    QTest::newRow("PNG picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << kPassword << foreign << kForeign;
    QTest::newRow("SQLite database") << QByteArray("SQLite format 3\0", 16) + QByteArray(100, '\0') << kPassword
                                     << foreign << kForeign;
}

void TestMailboxBackup::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, password);
    QFETCH(int, kind);
    QFETCH(QString, message);
    try {
        const TSkrzynka m = MailboxBackup::open(file, password);
        QFAIL(qPrintable(QStringLiteral("opened as ") + m.name));
    } catch (const Error& e) {
        QCOMPARE(int(e.kind()), kind);
        QCOMPARE(e.message(), message);
    }
}

void TestMailboxBackup::composedAndDecomposedPasswords()
{
    const QString composed = QStringLiteral("Źródło-wód-ó-2024");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    QVERIFY(composed != decomposed);
    const QByteArray file = MailboxBackup::seal(m_sample, decomposed, kCheap);
    QCOMPARE(MailboxBackup::open(file, composed), m_sample);
}

void TestMailboxBackup::unreadableFiles()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.skrzynka"));
    try {
        MailboxBackup::readFile(missing);
        QFAIL("read a missing file");
    } catch (const Error&) {
        QFAIL("a missing file is no foreign file");
    } catch (const AppError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Nie można odczytać pliku ") + missing),
                 qPrintable(e.message()));
    }

    const QString large = m_dir.filePath(QStringLiteral("film.mp4"));
    QVERIFY(writeBytes(large, m_sealed + QByteArray(2 * 1024 * 1024, 'x')));
    try {
        MailboxBackup::readFile(large);
        QFAIL("read a large file");
    } catch (const Error& e) {
        QCOMPARE(e.kind(), Error::NotABackup);
    }
}

void TestMailboxBackup::writeIntoMissingFolderRaises()
{
    const QString path = m_dir.filePath(QStringLiteral("no such folder/kopia.skrzynka"));
    try {
        MailboxBackup::writeFile(path, m_sample, kPassword);
        QFAIL("wrote into a missing folder");
    } catch (const AppError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Nie można zapisać pliku ") + path), qPrintable(e.message()));
    }
    QVERIFY(!QFileInfo::exists(path));
}

void TestMailboxBackup::storeAppendsOrReplacesInPlace()
{
    TestProfile profile;
    initconfig();
    const TSkrzynka first = sampleMailbox(QStringLiteral("Pierwsza"), kOtherAddress);
    const TSkrzynka second = sampleMailbox(QStringLiteral("Druga"), kAddress);
    mboxes = {first, second};
    savemboxes();
    mboxes[0].token = QStringLiteral("cached");

    TSkrzynka replacement = second;
    replacement.name = QStringLiteral("Druga z kopii");
    replacement.keyprv = QStringLiteral("other key");
    QCOMPARE(MailboxBackup::indexOfAddress(QStringLiteral("  ") + kAddress + QStringLiteral(" ")), 1);
    QCOMPARE(MailboxBackup::store(replacement, 1), 1);
    QCOMPARE(storedMailboxes(), (QList<TSkrzynka>{first, replacement}));
    QCOMPARE(mboxes.at(0).token, QStringLiteral("cached")); // the other mailboxes are not reloaded

    const TSkrzynka third = sampleMailbox(QStringLiteral("Trzecia"), QStringLiteral("AE:PL-00000-00318-AAAAA-07"));
    QCOMPARE(MailboxBackup::indexOfAddress(third.address), -1);
    QCOMPARE(MailboxBackup::store(third, -1), 2);
    QCOMPARE(storedMailboxes(), (QList<TSkrzynka>{first, replacement, third}));
}

void TestMailboxBackup::independentReaderAndWriter()
{
    const QString passwordFile = m_dir.filePath(QStringLiteral("password.txt"));
    QVERIFY(writeBytes(passwordFile, kPassword.toUtf8() + "\n"));

    // Ours, read by the second reader.
    const QString ours = m_dir.filePath(QStringLiteral("ours.skrzynka"));
    MailboxBackup::writeFile(ours, m_sample, kPassword);
    QProcess read;
    read.start(QStringLiteral("/usr/bin/python3"),
               {backupTool(), QStringLiteral("read"), ours, QStringLiteral("--password-file"), passwordFile});
    QVERIFY(read.waitForFinished(60000));
    QVERIFY2(read.exitCode() == 0, read.readAllStandardError().constData());
    const QJsonObject record = QJsonDocument::fromJson(read.readAllStandardOutput()).object();
    QCOMPARE(record.value(QStringLiteral("name")).toString(), m_sample.name);
    QCOMPARE(record.value(QStringLiteral("keyprv")).toString(), m_sample.keyprv);
    QCOMPARE(record.value(QStringLiteral("csr")).toString(), m_sample.csr);
    QCOMPARE(record.value(QStringLiteral("def_ccemail")).toString(), m_sample.def_ccemail);

    // The second writer's, read by ours.
    QTemporaryDir pem;
    const QList<std::pair<QString, QString>> parts = {{QStringLiteral("key.pem"), m_sample.keyprv},
                                                      {QStringLiteral("pub.pem"), m_sample.keypub},
                                                      {QStringLiteral("req.csr"), m_sample.csr}};
    for (const auto& [name, text] : parts)
        QVERIFY(writeBytes(pem.filePath(name), text.toUtf8()));
    const QString theirs = m_dir.filePath(QStringLiteral("theirs.skrzynka"));
    QProcess write;
    write.start(QStringLiteral("/usr/bin/python3"), {backupTool(),
                                                     QStringLiteral("write"),
                                                     QStringLiteral("--out"),
                                                     theirs,
                                                     QStringLiteral("--password-file"),
                                                     passwordFile,
                                                     QStringLiteral("--name"),
                                                     m_sample.name,
                                                     QStringLiteral("--address"),
                                                     m_sample.address,
                                                     QStringLiteral("--keyprv"),
                                                     pem.filePath(QStringLiteral("key.pem")),
                                                     QStringLiteral("--keypub"),
                                                     pem.filePath(QStringLiteral("pub.pem")),
                                                     QStringLiteral("--csr"),
                                                     pem.filePath(QStringLiteral("req.csr")),
                                                     QStringLiteral("--to"),
                                                     m_sample.def_toemail,
                                                     QStringLiteral("--cc"),
                                                     m_sample.def_ccemail});
    QVERIFY(write.waitForFinished(60000));
    QVERIFY2(write.exitCode() == 0, write.readAllStandardError().constData());
    QCOMPARE(MailboxBackup::open(MailboxBackup::readFile(theirs), kPassword), m_sample);
}

void TestMailboxBackup::parseImportCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("passwordFile");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("others");
    const QString p = QStringLiteral("skrytex");
    QTest::newRow("no import") << QStringList{p, QStringLiteral("--profile"), QStringLiteral("x")} << false << QString()
                               << QString() << false
                               << QStringList{p, QStringLiteral("--profile"), QStringLiteral("x")};
    QTest::newRow("full") << QStringList{p,
                                         QStringLiteral("--profile"),
                                         QStringLiteral("biuro"),
                                         QStringLiteral("--import-mailbox"),
                                         QStringLiteral("a.skrzynka"),
                                         QStringLiteral("--replace"),
                                         QStringLiteral("--password-file"),
                                         QStringLiteral("/run/pw")}
                          << true << QStringLiteral("a.skrzynka") << QStringLiteral("/run/pw") << true
                          << QStringList{p, QStringLiteral("--profile"), QStringLiteral("biuro")};
    QTest::newRow("with =") << QStringList{p, QStringLiteral("--import-mailbox=a b.skrzynka"),
                                           QStringLiteral("--password-file=pw")}
                            << true << QStringLiteral("a b.skrzynka") << QStringLiteral("pw") << false
                            << QStringList{p};
    QTest::newRow("no password file") << QStringList{p, QStringLiteral("--import-mailbox"), QStringLiteral("a")} << true
                                      << QStringLiteral("a") << QString() << false << QStringList{p};
}

void TestMailboxBackup::parseImportCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, requested);
    const std::optional<ImportCommandLine::ImportCommand> command = ImportCommandLine::parseImportCommand(arguments);
    QCOMPARE(command.has_value(), requested);
    if (!command)
        return;
    QTEST(command->file, "file");
    QTEST(command->passwordFile, "passwordFile");
    QTEST(command->replace, "replace");
    QTEST(command->otherArguments, "others");
}

int TestMailboxBackup::runProgram(const QStringList& arguments, QString* errors)
{
    // The program's path comes from the test's environment (CTest sets it).
    const QString path = qEnvironmentVariable("SKRYTEX_PROGRAM");
    if (path.isEmpty()) {
        *errors = QStringLiteral("SKRYTEX_PROGRAM is not set");
        return -1;
    }
    QProcess program;
    program.start(path, arguments);
    if (!program.waitForFinished(120000))
        return -1;
    *errors = QString::fromUtf8(program.readAllStandardError());
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
}

void TestMailboxBackup::commandLine_data()
{
    QTest::addColumn<QString>("backup");   // "same", "other", "foreign", "missing"
    QTest::addColumn<QString>("password"); // the password file's content; "-" for no option
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("names"); // stored afterwards
    QTest::addColumn<QString>("error");     // part of the output
    const QString right = kPassword + QStringLiteral("\r\n");
    const QStringList kept = {QStringLiteral("Stara")};
    const QStringList none;

    QTest::newRow("new address") << "other" << right << none << false << 0
                                 << QStringList{QStringLiteral("Stara"), QStringLiteral("Druga")}
                                 << QStringLiteral("Zaimportowano skrzynkę \"Druga\" (%1).").arg(kOtherAddress);
    QTest::newRow("same address") << "same" << right << none << false << 3 << kept
                                  << QStringLiteral("Skrzynka o adresie %1 już istnieje (\"Stara\"). Aby ją zastąpić, "
                                                    "dodaj opcję --replace.")
                                         .arg(kAddress);
    QTest::newRow("same address, --replace")
        << "same" << right << QStringList{QStringLiteral("--replace")} << false << 0
        << QStringList{QStringLiteral("Nowa")} << QStringLiteral("Zastąpiono skrzynkę \"Nowa\"");
    QTest::newRow("wrong password") << "same" << QStringLiteral("inne hasło\n") << none << false << 1 << kept
                                    << kDamaged;
    QTest::newRow("empty password file") << "other" << QStringLiteral("\n") << none << false << 1 << kept
                                         << QStringLiteral("jest pusty");
    QTest::newRow("foreign file") << "foreign" << right << none << false << 1 << kept << kForeign;
    QTest::newRow("missing file") << "missing" << right << none << false << 1 << kept
                                  << QStringLiteral("Nie można odczytać pliku");
    QTest::newRow("no password file") << "other"
                                      << "-" << none << false << 2 << kept << QStringLiteral("--password-file");
    QTest::newRow("unknown option") << "other" << right << QStringList{QStringLiteral("--colour"), QStringLiteral("x")}
                                    << false << 2 << kept << QStringLiteral("colour");
    QTest::newRow("option without value") << "other" << right << QStringList{QStringLiteral("--password-file")} << false
                                          << 2 << kept << QStringLiteral("Brak wartości opcji --password-file");
    QTest::newRow("program running") << "other" << right << QStringList{QStringLiteral("--replace")} << true << 1
                                     << kept << QStringLiteral("Skrytex jest uruchomiony dla tego profilu");
}

void TestMailboxBackup::commandLine()
{
    QFETCH(QString, backup);
    QFETCH(QString, password);
    QFETCH(QStringList, extra);
    QFETCH(bool, locked);
    QFETCH(int, exitCode);
    QFETCH(QStringList, names);
    QFETCH(QString, error);

    TestProfile profile;
    initconfig();
    mboxes = {sampleMailbox(QStringLiteral("Stara"), kAddress)};
    savemboxes();
    const QByteArray before = fileHash(configpath);

    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("kopia.skrzynka"));
    if (backup == QLatin1String("same"))
        QVERIFY(
            writeBytes(file, MailboxBackup::seal(sampleMailbox(QStringLiteral("Nowa"), kAddress), kPassword, kCheap)));
    else if (backup == QLatin1String("other"))
        QVERIFY(writeBytes(
            file, MailboxBackup::seal(sampleMailbox(QStringLiteral("Druga"), kOtherAddress), kPassword, kCheap)));
    else if (backup == QLatin1String("foreign"))
        QVERIFY(writeBytes(file, "-----BEGIN CERTIFICATE REQUEST-----\r\n"));
    QStringList arguments = {QStringLiteral("--profile"), settings().profile, QStringLiteral("--import-mailbox"), file};
    if (password != QLatin1String("-")) {
        const QString passwordFile = dir.filePath(QStringLiteral("haslo.txt"));
        QVERIFY(writeBytes(passwordFile, password.toUtf8()));
        arguments << QStringLiteral("--password-file") << passwordFile;
    }
    arguments << extra;

    InstanceLock running(datafolder());
    if (locked)
        QVERIFY(running.tryLock());
    QString errors;
    QCOMPARE(runProgram(arguments, &errors), exitCode);
    QVERIFY2(errors.contains(error), qPrintable(errors));
    QVERIFY2(!errors.contains(kPassword), "the password was shown");

    QStringList stored;
    for (const TSkrzynka& m : storedMailboxes())
        stored << m.name;
    QCOMPARE(stored, names);
    if (exitCode != 0)
        QCOMPARE(fileHash(configpath), before);
}

QTEST_GUILESS_MAIN(TestMailboxBackup)
#include "tst_mailboxbackup.moc"
