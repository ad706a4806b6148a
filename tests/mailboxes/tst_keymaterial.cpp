#include "mailboxes/CsrFile.h"
#include "mailboxes/EDeliveryAddress.h"
#include "mailboxes/KeyMaterial.h"
#include "store/AppError.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// OpenSSL's command-line tool is the independent judge of what our code wrote. Its
// standard input is closed at once: a tool that wanted to prompt would fail, not wait.
ToolResult openssl(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), arguments);
    ToolResult r;
    if (!p.waitForStarted())
        return r;
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The subject entries of a request as asn1parse shows them: "field|TYPE|value", in the
// order they are encoded.
QStringList subjectAsParsed(const QByteArray& asn1parse)
{
    static const QRegularExpression object(QStringLiteral("prim:\\s+OBJECT\\s+:(\\S+)"));
    static const QRegularExpression value(QStringLiteral("prim:\\s+(\\w+STRING)\\s+:(.*)$"));
    QStringList entries;
    const QStringList lines = QString::fromUtf8(asn1parse).split(QLatin1Char('\n'));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch o = object.match(lines.at(i));
        if (!o.hasMatch())
            continue;
        const QRegularExpressionMatch v = value.match(lines.at(i + 1));
        if (v.hasMatch())
            entries << o.captured(1) + QLatin1Char('|') + v.captured(1) + QLatin1Char('|') + v.captured(2);
    }
    return entries;
}

CsrSubject typicalSubject()
{
    CsrSubject s;
    s.country = QStringLiteral("PL");
    s.province = QStringLiteral("mazowieckie");
    s.locality = QStringLiteral("Warszawa");
    s.organisation = QStringLiteral("Firma");
    s.domain = QStringLiteral("*.example.org");
    return s;
}

} // namespace

Q_DECLARE_METATYPE(CsrSubject)

class TestKeyMaterial : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void rpol_data();
    void rpol();
    void veraddr_data();
    void veraddr();
    void subjectEntries_data();
    void subjectEntries();

    void keyPairCheckedByOpenssl();
    void requestSubjectCheckedByOpenssl_data();
    void requestSubjectCheckedByOpenssl();
    void everyGenerationIsNew();
    void openSslRefusalBecomesAppError_data();
    void openSslRefusalBecomesAppError();
    void subjectFault_data();
    void subjectFault();

    void memoLines_data();
    void memoLines();
    void csrFileHasCrLfLines_data();
    void csrFileHasCrLfLines();
    void csrFileReplacesExistingFile();
    void csrFileWriteFailureRaises();

private:
    QTemporaryDir m_dir;
    std::optional<KeyMaterial> m_key;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

void TestKeyMaterial::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const ToolResult version = openssl({QStringLiteral("version")});
    QVERIFY2(version.exitCode == 0, "the openssl command-line tool is needed as the independent checker");
}

void TestKeyMaterial::rpol_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("small letters") << QStringLiteral("ąćęłńóśźż") << QStringLiteral("acelnoszz");
    QTest::newRow("capital letters") << QStringLiteral("ĄĆĘŁŃÓŚŹŻ") << QStringLiteral("ACELNOSZZ");
    QTest::newRow("sentence") << QStringLiteral("Zażółć gęślą jaźń, Łódź!")
                              << QStringLiteral("Zazolc gesla jazn, Lodz!");
    QTest::newRow("other accents stay") << QStringLiteral("Müller Straße é") << QStringLiteral("Müller Straße é");
    QTest::newRow("ascii stays") << QStringLiteral(" *.example.org ") << QStringLiteral(" *.example.org ");
    QTest::newRow("empty") << QString() << QString();
}

void TestKeyMaterial::rpol()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(::rpol(input), expected);
}

void TestKeyMaterial::veraddr_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    // ABCDE sums to 335, 12345 + 67890 = 80235, S = -79900, digit sum 25.
    QTest::newRow("example") << QStringLiteral("AE:PL-12345-67890-ABCDE-25") << true;
    QTest::newRow("example, wrong pair") << QStringLiteral("AE:PL-12345-67890-ABCDE-24") << false;
    QTest::newRow("swapped pair") << QStringLiteral("AE:PL-12345-67890-ABCDE-52") << false;
    // ZXCVB sums to 397, S = 397 - 95094 = -94697, digit sum 35.
    QTest::newRow("other letters") << QStringLiteral("AE:PL-51278-43816-ZXCVB-35") << true;
    // S positive: 325 - 318 = 7, written with a leading zero.
    QTest::newRow("leading zero") << QStringLiteral("AE:PL-00000-00318-AAAAA-07") << true;
    QTest::newRow("one-digit pair") << QStringLiteral("AE:PL-00000-00318-AAAAA-7") << false;
    QTest::newRow("check value zero") << QStringLiteral("AE:PL-00025-00300-AAAAA-00") << true;
    QTest::newRow("surrounding blanks") << QStringLiteral("  AE:PL-12345-67890-ABCDE-25 \t\r\n") << true;
    QTest::newRow("lower-case letters") << QStringLiteral("AE:PL-12345-67890-abcde-25") << false;
    QTest::newRow("lower-case prefix") << QStringLiteral("ae:pl-12345-67890-ABCDE-25") << false;
    QTest::newRow("extra hyphen inside") << QStringLiteral("AE:PL--12345-67890-ABCDE-25") << false;
    QTest::newRow("extra hyphen at end") << QStringLiteral("AE:PL-12345-67890-ABCDE-25-") << false;
    QTest::newRow("four-digit group") << QStringLiteral("AE:PL-1234-67890-ABCDE-25") << false;
    QTest::newRow("six-digit group") << QStringLiteral("AE:PL-123456-67890-ABCDE-25") << false;
    QTest::newRow("four letters") << QStringLiteral("AE:PL-12345-67890-ABCD-25") << false;
    QTest::newRow("blank inside") << QStringLiteral("AE:PL-12345-67890 -ABCDE-25") << false;
    QTest::newRow("Polish letter") << QStringLiteral("AE:PL-12345-67890-ABCDĄ-25") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestKeyMaterial::veraddr()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(::veraddr(address), valid);
}

void TestKeyMaterial::subjectEntries_data()
{
    QTest::addColumn<CsrSubject>("subject");
    QTest::addColumn<QStringList>("expected");

    CsrSubject full = typicalSubject();
    full.department = QStringLiteral("IT");
    full.email = QStringLiteral("admin@example.org");
    QTest::newRow("all fields, fixed order") << full
                                             << QStringList{QStringLiteral("CN=*.example.org"),
                                                            QStringLiteral("OU=IT"),
                                                            QStringLiteral("ST=mazowieckie"),
                                                            QStringLiteral("O=Firma"),
                                                            QStringLiteral("C=PL"),
                                                            QStringLiteral("L=Warszawa"),
                                                            QStringLiteral("emailAddress=admin@example.org")};

    QTest::newRow("no department, no e-mail")
        << typicalSubject()
        << QStringList{QStringLiteral("CN=*.example.org"), QStringLiteral("ST=mazowieckie"), QStringLiteral("O=Firma"),
                       QStringLiteral("C=PL"), QStringLiteral("L=Warszawa")};

    CsrSubject polish = typicalSubject();
    polish.organisation = QStringLiteral("  Spółdzielnia Łąka  ");
    polish.locality = QStringLiteral("Łódź");
    polish.department = QStringLiteral("   ");
    QTest::newRow("trimmed, Polish letters replaced, blank left out")
        << polish
        << QStringList{QStringLiteral("CN=*.example.org"), QStringLiteral("ST=mazowieckie"),
                       QStringLiteral("O=Spoldzielnia Laka"), QStringLiteral("C=PL"), QStringLiteral("L=Lodz")};
}

void TestKeyMaterial::subjectEntries()
{
    QFETCH(CsrSubject, subject);
    QFETCH(QStringList, expected);
    QStringList entries;
    for (const auto& [field, value] : csrSubjectEntries(subject))
        entries << field + QLatin1Char('=') + value;
    QCOMPARE(entries, expected);
}

void TestKeyMaterial::keyPairCheckedByOpenssl()
{
    const KeyMaterial key = KeyMaterial::generate();
    const QString privatePem = key.privateKeyPem();
    const QString publicPem = key.publicKeyPem();
    const QString requestPem = key.certificateRequestPem(typicalSubject());
    QVERIFY(privatePem.startsWith(QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----\n")));
    QVERIFY(publicPem.startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----\n")));
    QVERIFY(requestPem.startsWith(QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\n")));
    writeFile(path(QStringLiteral("key.pem")), privatePem);
    writeFile(path(QStringLiteral("req.csr")), requestPem);

    // The private key opens with the empty password and its public half is the public key text.
    ToolResult pub = openssl({QStringLiteral("pkey"), QStringLiteral("-passin"), QStringLiteral("pass:"),
                              QStringLiteral("-in"), path(QStringLiteral("key.pem")), QStringLiteral("-pubout")});
    QVERIFY2(pub.exitCode == 0, pub.err.constData());
    QCOMPARE(QString::fromLatin1(pub.out), publicPem);

    // It really is encrypted: another password does not open it.
    const ToolResult wrong =
        openssl({QStringLiteral("pkey"), QStringLiteral("-passin"), QStringLiteral("pass:x"), QStringLiteral("-in"),
                 path(QStringLiteral("key.pem")), QStringLiteral("-noout")});
    QVERIFY(wrong.exitCode != 0);

    // PKCS #8 with PBES2 and AES-256-CBC, a 2048-bit RSA key.
    const ToolResult keyAsn1 =
        openssl({QStringLiteral("asn1parse"), QStringLiteral("-in"), path(QStringLiteral("key.pem"))});
    QVERIFY2(keyAsn1.exitCode == 0, keyAsn1.err.constData());
    QVERIFY(keyAsn1.out.contains(":PBES2"));
    QVERIFY(keyAsn1.out.contains(":aes-256-cbc"));
    const ToolResult text =
        openssl({QStringLiteral("pkey"), QStringLiteral("-passin"), QStringLiteral("pass:"), QStringLiteral("-in"),
                 path(QStringLiteral("key.pem")), QStringLiteral("-noout"), QStringLiteral("-text")});
    QVERIFY(text.out.contains("Private-Key: (2048 bit, 2 primes)"));

    // The request carries its signature, version 1, SHA-256 and the same public key.
    const ToolResult verify = openssl({QStringLiteral("req"), QStringLiteral("-verify"), QStringLiteral("-noout"),
                                       QStringLiteral("-in"), path(QStringLiteral("req.csr"))});
    QVERIFY2(verify.exitCode == 0, verify.err.constData());
    const ToolResult reqText = openssl({QStringLiteral("req"), QStringLiteral("-noout"), QStringLiteral("-text"),
                                        QStringLiteral("-in"), path(QStringLiteral("req.csr"))});
    QVERIFY2(reqText.exitCode == 0, reqText.err.constData());
    QVERIFY(reqText.out.contains("Version: 1 (0x0)"));
    QVERIFY(reqText.out.contains("Signature Algorithm: sha256WithRSAEncryption"));
    QVERIFY(reqText.out.contains("Public-Key: (2048 bit)"));
    QVERIFY(reqText.out.contains("Subject: CN = *.example.org, ST = mazowieckie, O = Firma, C = PL, L = Warszawa\n"));
    // No extensions asked for, alternative names included.
    QVERIFY(reqText.out.contains("Attributes:\n            (none)\n"));
    QVERIFY(!reqText.out.contains("X509v3"));
    const ToolResult reqKey = openssl({QStringLiteral("req"), QStringLiteral("-noout"), QStringLiteral("-pubkey"),
                                       QStringLiteral("-in"), path(QStringLiteral("req.csr"))});
    QCOMPARE(QString::fromLatin1(reqKey.out), publicPem);
}

void TestKeyMaterial::requestSubjectCheckedByOpenssl_data()
{
    QTest::addColumn<CsrSubject>("subject");
    QTest::addColumn<QStringList>("expected");

    CsrSubject full = typicalSubject();
    full.department = QStringLiteral("IT");
    full.email = QStringLiteral("admin@example.org");
    QTest::newRow("all fields") << full
                                << QStringList{QStringLiteral("commonName|UTF8STRING|*.example.org"),
                                               QStringLiteral("organizationalUnitName|PRINTABLESTRING|IT"),
                                               QStringLiteral("stateOrProvinceName|PRINTABLESTRING|mazowieckie"),
                                               QStringLiteral("organizationName|PRINTABLESTRING|Firma"),
                                               QStringLiteral("countryName|PRINTABLESTRING|PL"),
                                               QStringLiteral("localityName|PRINTABLESTRING|Warszawa"),
                                               QStringLiteral("emailAddress|IA5STRING|admin@example.org")};

    CsrSubject polish = typicalSubject();
    polish.domain = QStringLiteral("skrytex.example.org");
    polish.province = QStringLiteral("łódzkie");
    polish.locality = QStringLiteral("Łódź");
    polish.organisation = QStringLiteral("Spółdzielnia Żółw Sp. z o.o.");
    QTest::newRow("Polish letters replaced, no department or e-mail")
        << polish
        << QStringList{QStringLiteral("commonName|PRINTABLESTRING|skrytex.example.org"),
                       QStringLiteral("stateOrProvinceName|PRINTABLESTRING|lodzkie"),
                       QStringLiteral("organizationName|PRINTABLESTRING|Spoldzielnia Zolw Sp. z o.o."),
                       QStringLiteral("countryName|PRINTABLESTRING|PL"),
                       QStringLiteral("localityName|PRINTABLESTRING|Lodz")};

    CsrSubject foreign = typicalSubject();
    foreign.country = QStringLiteral("DE");
    foreign.province = QStringLiteral("Bayern");
    foreign.locality = QStringLiteral("Straße");
    foreign.organisation = QStringLiteral("Müller GmbH");
    foreign.department = QStringLiteral("Łączność & Vertrieb");
    QTest::newRow("letters outside the table stay UTF-8")
        << foreign
        << QStringList{QStringLiteral("commonName|UTF8STRING|*.example.org"),
                       QStringLiteral("organizationalUnitName|UTF8STRING|Lacznosc & Vertrieb"),
                       QStringLiteral("stateOrProvinceName|PRINTABLESTRING|Bayern"),
                       QStringLiteral("organizationName|UTF8STRING|Müller GmbH"),
                       QStringLiteral("countryName|PRINTABLESTRING|DE"),
                       QStringLiteral("localityName|UTF8STRING|Straße")};
}

void TestKeyMaterial::requestSubjectCheckedByOpenssl()
{
    QFETCH(CsrSubject, subject);
    QFETCH(QStringList, expected);
    const KeyMaterial key = KeyMaterial::generate();
    const QString file = path(QStringLiteral("subject.csr"));
    writeFile(file, key.certificateRequestPem(subject));

    const ToolResult verify = openssl(
        {QStringLiteral("req"), QStringLiteral("-verify"), QStringLiteral("-noout"), QStringLiteral("-in"), file});
    QVERIFY2(verify.exitCode == 0, verify.err.constData());
    const ToolResult parsed = openssl({QStringLiteral("asn1parse"), QStringLiteral("-in"), file});
    QVERIFY2(parsed.exitCode == 0, parsed.err.constData());
    QStringList entries = subjectAsParsed(parsed.out);
    // Only the subject's entries; the key and signature algorithms have no string after them.
    QCOMPARE(entries, expected);
}

void TestKeyMaterial::everyGenerationIsNew()
{
    const KeyMaterial a = KeyMaterial::generate();
    const KeyMaterial b = KeyMaterial::generate();
    QVERIFY(a.publicKeyPem() != b.publicKeyPem());
    // Each encryption draws a new salt and IV, even for the same key.
    QVERIFY(a.privateKeyPem() != a.privateKeyPem());
    QVERIFY(a.certificateRequestPem(typicalSubject()) != b.certificateRequestPem(typicalSubject()));
}

void TestKeyMaterial::openSslRefusalBecomesAppError_data()
{
    QTest::addColumn<CsrSubject>("subject");
    QTest::addColumn<QString>("reason");
    CsrSubject email = typicalSubject();
    email.email = QStringLiteral("jürgen@example.org");
    QTest::newRow("e-mail outside ASCII") << email << QStringLiteral("illegal characters");
    CsrSubject country = typicalSubject();
    country.country = QStringLiteral("POL");
    QTest::newRow("three-letter country") << country << QStringLiteral("string too long");
    CsrSubject domain = typicalSubject();
    domain.domain = QString(65, QLatin1Char('a'));
    QTest::newRow("common name over 64") << domain << QStringLiteral("string too long");
}

void TestKeyMaterial::openSslRefusalBecomesAppError()
{
    QFETCH(CsrSubject, subject);
    QFETCH(QString, reason);
    const KeyMaterial key = KeyMaterial::generate();
    try {
        key.certificateRequestPem(subject);
        QFAIL("OpenSSL accepted the subject");
    } catch (const AppError& e) {
        // The failing call, then OpenSSL's own lines for what it queued.
        QVERIFY2(e.message().startsWith(QStringLiteral("ASN1_mbstring_ncopy: error:")), qUtf8Printable(e.message()));
        QVERIFY2(e.message().contains(reason), qUtf8Printable(e.message()));
    }
}

void TestKeyMaterial::subjectFault_data()
{
    QTest::addColumn<CsrSubject>("subject");
    QTest::addColumn<QString>("field"); // empty: the subject fits
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("bound"); // the length the field may not go below or above
    const auto with = [](void (*change)(CsrSubject&)) {
        CsrSubject s = typicalSubject();
        change(s);
        return s;
    };
    const int tooLong = CsrFieldFault::TooLong;
    QTest::newRow("typical") << typicalSubject() << QString() << 0 << 0;
    QTest::newRow("O of 64") << with([](CsrSubject& s) { s.organisation = QString(64, QLatin1Char('o')); }) << QString()
                             << 0 << 0;
    QTest::newRow("O of 65") << with([](CsrSubject& s) { s.organisation = QString(65, QLatin1Char('o')); })
                             << QStringLiteral("O") << tooLong << 64;
    QTest::newRow("O of 64 Polish letters")
        << with([](CsrSubject& s) { s.organisation = QString(64, QChar(0x0141)); }) << QString() << 0 << 0;
    QTest::newRow("O of 64 beyond the BMP, counted as characters") << with([](CsrSubject& s) {
        s.organisation.clear();
        for (int i = 0; i < 64; ++i)
            s.organisation += QString::fromUcs4(U"\U0001F4EC", 1);
    }) << QString() << 0 << 0;
    QTest::newRow("O of 64 between blanks") << with([](CsrSubject& s) {
        s.organisation = QStringLiteral("  ") + QString(64, QLatin1Char('o')) + QStringLiteral("\t");
    }) << QString() << 0 << 0;
    QTest::newRow("OU of 65") << with([](CsrSubject& s) { s.department = QString(65, QLatin1Char('u')); })
                              << QStringLiteral("OU") << tooLong << 64;
    QTest::newRow("CN of 64") << with([](CsrSubject& s) { s.domain = QString(64, QLatin1Char('c')); }) << QString() << 0
                              << 0;
    QTest::newRow("CN of 65") << with([](CsrSubject& s) { s.domain = QString(65, QLatin1Char('c')); })
                              << QStringLiteral("CN") << tooLong << 64;
    QTest::newRow("ST of 128") << with([](CsrSubject& s) { s.province = QString(128, QLatin1Char('s')); }) << QString()
                               << 0 << 0;
    QTest::newRow("ST of 129") << with([](CsrSubject& s) { s.province = QString(129, QLatin1Char('s')); })
                               << QStringLiteral("ST") << tooLong << 128;
    QTest::newRow("L of 129") << with([](CsrSubject& s) { s.locality = QString(129, QLatin1Char('l')); })
                              << QStringLiteral("L") << tooLong << 128;
    QTest::newRow("e-mail of 128") << with([](CsrSubject& s) {
        s.email = QString(116, QLatin1Char('e')) + QStringLiteral("@example.org");
    }) << QString() << 0 << 0;
    QTest::newRow("e-mail of 129") << with([](CsrSubject& s) {
        s.email = QString(117, QLatin1Char('e')) + QStringLiteral("@example.org");
    }) << QStringLiteral("emailAddress")
                                   << tooLong << 128;
    QTest::newRow("e-mail with Polish letters")
        << with([](CsrSubject& s) { s.email = QStringLiteral("łódź@example.org"); }) << QString() << 0 << 0;
    QTest::newRow("e-mail outside ASCII")
        << with([](CsrSubject& s) { s.email = QStringLiteral("jürgen@example.org"); }) << QStringLiteral("emailAddress")
        << int(CsrFieldFault::IllegalCharacters) << 0;
    QTest::newRow("one-letter country") << with([](CsrSubject& s) { s.country = QStringLiteral("P"); })
                                        << QStringLiteral("C") << int(CsrFieldFault::TooShort) << 2;
    QTest::newRow("three-letter country")
        << with([](CsrSubject& s) { s.country = QStringLiteral("POL"); }) << QStringLiteral("C") << tooLong << 2;
    QTest::newRow("ST before CN") << with([](CsrSubject& s) {
        s.province = QString(129, QLatin1Char('s'));
        s.domain = QString(65, QLatin1Char('c'));
    }) << QStringLiteral("ST") << tooLong
                                  << 128;
}

void TestKeyMaterial::subjectFault()
{
    QFETCH(CsrSubject, subject);
    QFETCH(QString, field);
    QFETCH(int, reason);
    QFETCH(int, bound);
    const std::optional<CsrFieldFault> fault = csrSubjectFault(subject);
    QCOMPARE(fault.has_value(), !field.isEmpty());
    if (fault) {
        QCOMPARE(fault->field, field);
        QCOMPARE(int(fault->reason), reason);
        if (reason == CsrFieldFault::TooLong)
            QCOMPARE(fault->maxLength, bound);
        else if (reason == CsrFieldFault::TooShort)
            QCOMPARE(fault->minLength, bound);
    }
    // The verdict is OpenSSL's own: a subject found fitting makes a request, any other fails.
    if (!m_key)
        m_key.emplace(KeyMaterial::generate());
    bool made = true;
    try {
        m_key->certificateRequestPem(subject);
    } catch (const AppError&) {
        made = false;
    }
    QCOMPARE(made, !fault.has_value());
}

void TestKeyMaterial::memoLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one line, no break") << QStringLiteral("abc") << QStringList{QStringLiteral("abc")};
    QTest::newRow("LF, final break") << QStringLiteral("a\nb\n")
                                     << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("empty line kept") << QStringLiteral("a\n\nb\n")
                                     << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("only a break") << QStringLiteral("\n") << QStringList{QString()};
}

void TestKeyMaterial::memoLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(::memoLines(text), lines);
}

void TestKeyMaterial::csrFileHasCrLfLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty memo, empty file") << QString() << QByteArray();
    QTest::newRow("PEM with LF")
        << QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\nMIIC\n-----END CERTIFICATE REQUEST-----\n")
        << QByteArray("-----BEGIN CERTIFICATE REQUEST-----\r\nMIIC\r\n-----END CERTIFICATE REQUEST-----\r\n");
    QTest::newRow("no final break") << QStringLiteral("a\r\nb") << QByteArray("a\r\nb\r\n");
}

void TestKeyMaterial::csrFileHasCrLfLines()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, content);
    const QString file = path(QStringLiteral("export.csr"));
    QFile::remove(file);
    saveCsrFile(file, text);
    QCOMPARE(readFile(file), content);
}

void TestKeyMaterial::csrFileReplacesExistingFile()
{
    const QString file = path(QStringLiteral("existing.csr"));
    writeFile(file, QString(500, QLatin1Char('x')));
    const KeyMaterial key = KeyMaterial::generate();
    const QString pem = key.certificateRequestPem(typicalSubject());
    saveCsrFile(file, pem);
    QByteArray expected = pem.toLatin1();
    expected.replace("\n", "\r\n");
    QCOMPARE(readFile(file), expected);
    // What the portal gets is still a request OpenSSL accepts.
    const ToolResult verify = openssl(
        {QStringLiteral("req"), QStringLiteral("-verify"), QStringLiteral("-noout"), QStringLiteral("-in"), file});
    QVERIFY2(verify.exitCode == 0, verify.err.constData());
}

void TestKeyMaterial::csrFileWriteFailureRaises()
{
    QVERIFY_THROWS_EXCEPTION(AppError, saveCsrFile(path(QStringLiteral("no-such-folder/x.csr")), QStringLiteral("a")));
}

QTEST_GUILESS_MAIN(TestKeyMaterial)
#include "tst_keymaterial.moc"
