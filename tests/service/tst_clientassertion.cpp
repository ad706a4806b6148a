#include "SandboxServer.h"
#include "service/ClientAssertion.h"
#include "service/JsonLookup.h"
#include "store/AppError.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The signed client assertion, checked piece by piece and by OpenSSL's own tool.
class TestClientAssertion : public QObject
{
    Q_OBJECT

    TestMailboxKey m_key;
    QTemporaryDir m_dir;

    static QByteArray decodePart(const QString& part)
    {
        return QByteArray::fromBase64(part.toLatin1(),
                                      QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    }

    QString writeFile(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(data);
        return path;
    }

    // The plain PEM of the test key, for OpenSSL's tool.
    QString plainKeyFile()
    {
        const QString encrypted = writeFile(QStringLiteral("encrypted.pem"), m_key.keyprv.toLatin1());
        const QString plain = m_dir.filePath(QStringLiteral("plain.pem"));
        QString error;
        if (!SandboxServer::runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), encrypted,
                                        QStringLiteral("-passin"), QStringLiteral("pass:"), QStringLiteral("-out"),
                                        plain},
                                       nullptr, &error))
            qWarning("%s", qPrintable(error));
        return plain;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_key = SandboxServer::makeMailboxKey();
        QVERIFY(m_key.keyprv.startsWith(QLatin1String("-----BEGIN ENCRYPTED PRIVATE KEY-----")));
        QVERIFY(!m_key.publicKey.isEmpty());
    }

    void issuer_data()
    {
        QTest::addColumn<QString>("sysname");
        QTest::addColumn<QString>("issuer");
        QTest::newRow("plain") << "Skrytex"
                               << "AE:PL-51234-98765-KANCL-31.SYSTEM.SKRYTEX";
        QTest::newRow("Polish letters keep their case") << "system żółć ąb"
                                                        << "AE:PL-51234-98765-KANCL-31.SYSTEM.SYSTEM żółć ąB";
        QTest::newRow("digits and signs") << "sys-1_a.b"
                                          << "AE:PL-51234-98765-KANCL-31.SYSTEM.SYS-1_A.B";
        QTest::newRow("already upper") << "ŻÓŁW ABC"
                                       << "AE:PL-51234-98765-KANCL-31.SYSTEM.ŻÓŁW ABC";
    }

    void issuer()
    {
        QFETCH(QString, sysname);
        QFETCH(QString, issuer);
        QCOMPARE(ClientAssertion::issuerText(QStringLiteral("AE:PL-51234-98765-KANCL-31"), sysname), issuer);
    }

    void jti()
    {
        static const QRegularExpression form(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QString a = ClientAssertion::newJti();
        const QString b = ClientAssertion::newJti();
        QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
        QVERIFY2(form.match(b).hasMatch(), qPrintable(b));
        QVERIFY(a != b);
    }

    void payloadLayout()
    {
        QCOMPARE(ClientAssertion::headerText(), QByteArrayLiteral(R"({"alg":"RS256","typ":"JWT"})"));
        const QByteArray payload =
            ClientAssertion::payloadText(QStringLiteral("https://idp.example:8443/auth/realms/EDOR"), 1719828000,
                                         QStringLiteral("AE:PL-51234-98765-KANCL-31.SYSTEM.SKRYTEX"),
                                         QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QCOMPARE(payload, QByteArrayLiteral(
                              R"({"aud":"https://idp.example:8443/auth/realms/EDOR","exp":1719828600,"iat":1719828000,)"
                              R"("iss":"AE:PL-51234-98765-KANCL-31.SYSTEM.SKRYTEX",)"
                              R"("jti":"0F8FAD5B-D9CB-469F-A165-70867728950E","nbf":1719828000,)"
                              R"("sub":"AE:PL-51234-98765-KANCL-31.SYSTEM.SKRYTEX"})"));
    }

    // A system name cannot break out of its string, whatever it holds.
    void payloadEscapesTexts_data()
    {
        QTest::addColumn<QString>("sysname");
        QTest::newRow("quote and backslash") << "Sys\"tem\\ \"x\":1";
        QTest::newRow("forged member") << "a\",\"aud\":\"https://evil.example\",\"x\":\"";
        QTest::newRow("control characters") << "a\tb\nc";
        QTest::newRow("Polish letters") << "Kancelaria Żółć";
    }

    void payloadEscapesTexts()
    {
        QFETCH(QString, sysname);
        const QString issuer = ClientAssertion::issuerText(QStringLiteral("AE:PL-51234-98765-KANCL-31"), sysname);
        const QByteArray payload = ClientAssertion::payloadText(QStringLiteral("https://localhost/auth/realms/EDOR"),
                                                                100, issuer, QStringLiteral("J"));
        JsonValue parsed;
        QVERIFY2(parseJson(payload, parsed), payload.constData());
        QVERIFY(parsed.is_object());
        QCOMPARE(parsed.size(), size_t(7));
        QCOMPARE(jsonString(parsed, "iss"), issuer);
        QCOMPARE(jsonString(parsed, "sub"), issuer);
        QCOMPARE(jsonString(parsed, "aud"), QStringLiteral("https://localhost/auth/realms/EDOR"));
        // The members keep their order; the texts inside cannot fake one.
        QCOMPARE(payload.indexOf("\"aud\""), 1);
        QVERIFY(payload.indexOf("\"exp\"") < payload.indexOf("\"iat\""));
        QVERIFY(payload.indexOf("\"iat\"") < payload.indexOf("\"iss\""));
        QVERIFY(payload.indexOf("\"jti\"") < payload.indexOf("\"nbf\""));
        QVERIFY(payload.lastIndexOf("\"nbf\"") < payload.lastIndexOf("\"sub\""));
        QVERIFY(!payload.contains('\n'));
    }

    void assertionParts()
    {
        // A long system name makes the payload's Base64 far longer than one 76-character line.
        const QString issuer =
            ClientAssertion::issuerText(QStringLiteral("AE:PL-51234-98765-KANCL-31"), QString(200, QLatin1Char('s')));
        const QString assertion =
            ClientAssertion::build(m_key.keyprv, QStringLiteral("https://localhost/auth/realms/EDOR"), 1719828000,
                                   issuer, ClientAssertion::newJti());
        const QStringList parts = assertion.split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        for (const QString& part : parts) {
            QVERIFY(!part.isEmpty());
            for (QChar bad :
                 {QLatin1Char('='), QLatin1Char('+'), QLatin1Char('/'), QLatin1Char('\n'), QLatin1Char('\r')})
                QVERIFY2(!part.contains(bad), qPrintable(part));
        }
        QVERIFY(parts.at(1).size() > 76);
        QCOMPARE(decodePart(parts.at(0)), ClientAssertion::headerText());
        JsonValue payload;
        QVERIFY(parseJson(decodePart(parts.at(1)), payload));
        QCOMPARE(jsonInt64(payload, "iat"), Q_INT64_C(1719828000));
        QCOMPARE(decodePart(parts.at(2)).size(), 256); // RSA 2048
    }

    // OpenSSL's own tool signs the same input to the same bytes (PKCS #1 v1.5 is
    // deterministic) and verifies our signature with the public key.
    void signatureMatchesOpenSsl()
    {
        const QString assertion =
            ClientAssertion::build(m_key.keyprv, QStringLiteral("https://localhost/auth/realms/EDOR"), 1719828000,
                                   QStringLiteral("X.SYSTEM.Y"), QStringLiteral("J"));
        const qsizetype lastDot = assertion.lastIndexOf(QLatin1Char('.'));
        const QString input = writeFile(QStringLiteral("input.txt"), assertion.left(lastDot).toLatin1());
        const QByteArray signature = decodePart(assertion.mid(lastDot + 1));
        const QString signatureFile = writeFile(QStringLiteral("signature.bin"), signature);
        const QString publicFile = writeFile(QStringLiteral("public.pem"), m_key.publicKey.toLatin1());

        QByteArray out;
        QString error;
        QVERIFY2(
            SandboxServer::runOpenSsl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
                                       publicFile, QStringLiteral("-signature"), signatureFile, input},
                                      &out, &error),
            qPrintable(error + QString::fromLatin1(out)));
        QVERIFY2(SandboxServer::runOpenSsl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
                                            plainKeyFile(), input},
                                           &out, &error),
                 qPrintable(error));
        QCOMPARE(out, signature);
    }

    void keyForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("encrypted PKCS #8, empty password") << "encrypted";
        QTest::newRow("same with Windows line ends") << "crlf";
        QTest::newRow("unencrypted PKCS #8") << "plain";
        QTest::newRow("traditional RSA") << "traditional";
    }

    void keyForms()
    {
        QFETCH(QString, form);
        QString pem = m_key.keyprv;
        QByteArray out;
        QString error;
        if (form == QLatin1String("crlf")) {
            pem.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        } else if (form == QLatin1String("plain")) {
            QVERIFY2(SandboxServer::runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), plainKeyFile()}, &out,
                                               &error),
                     qPrintable(error));
            pem = QString::fromLatin1(out);
        } else if (form == QLatin1String("traditional")) {
            QVERIFY2(SandboxServer::runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), plainKeyFile(),
                                                QStringLiteral("-traditional")},
                                               &out, &error),
                     qPrintable(error));
            pem = QString::fromLatin1(out);
            QVERIFY(pem.startsWith(QLatin1String("-----BEGIN RSA PRIVATE KEY-----")));
        }
        const QByteArray data("signing input");
        QCOMPARE(ClientAssertion::signRs256(pem, data), ClientAssertion::signRs256(m_key.keyprv, data));
    }

    void unusableKeys_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << "empty";
        QTest::newRow("not PEM") << "garbage";
        QTest::newRow("public key only") << "public";
        QTest::newRow("another password") << "password";
        QTest::newRow("cut short") << "truncated";
        QTest::newRow("not RSA") << "ec";
    }

    // Each raises; none asks for a password (a prompt would hang the test).
    void unusableKeys()
    {
        QFETCH(QString, kind);
        QString pem;
        QByteArray out;
        QString error;
        if (kind == QLatin1String("garbage")) {
            pem = QStringLiteral("-----BEGIN PRIVATE KEY-----\nnie klucz\n-----END PRIVATE KEY-----\n");
        } else if (kind == QLatin1String("public")) {
            pem = m_key.publicKey;
        } else if (kind == QLatin1String("password")) {
            QVERIFY2(
                SandboxServer::runOpenSsl({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-v2"),
                                           QStringLiteral("aes-256-cbc"), QStringLiteral("-passout"),
                                           QStringLiteral("pass:tajne"), QStringLiteral("-in"), plainKeyFile()},
                                          &out, &error),
                qPrintable(error));
            pem = QString::fromLatin1(out);
        } else if (kind == QLatin1String("truncated")) {
            pem =
                m_key.keyprv.left(m_key.keyprv.size() / 2) + QStringLiteral("\n-----END ENCRYPTED PRIVATE KEY-----\n");
        } else if (kind == QLatin1String("ec")) {
            QVERIFY2(SandboxServer::runOpenSsl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                                                QStringLiteral("ec_paramgen_curve:P-256")},
                                               &out, &error),
                     qPrintable(error));
            pem = QString::fromLatin1(out);
        }
        QVERIFY_THROWS_EXCEPTION(AppError, ClientAssertion::signRs256(pem, QByteArrayLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestClientAssertion)
#include "tst_clientassertion.moc"
