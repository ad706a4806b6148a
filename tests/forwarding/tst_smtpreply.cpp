// Reading a server's bytes into SMTP replies: the shapes servers send, what is no reply,
// and the bounds that keep a broken or hostile server from growing our memory.

#include "forwarding/SmtpReply.h"

#include <QTest>

class TestSmtpReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replies_data();
    void replies();
    void bounds_data();
    void bounds();
    void ehloKeywords();
};

namespace {

// Replies as "code:line|line" joined by ";", then "!" and the error if there was one. The
// bytes arrive in pieces of pieceSize (all at once for 0), as a socket may deliver them.
QString readAll(const QByteArray& bytes, qsizetype pieceSize = 0)
{
    SmtpReplyReader reader;
    QStringList out;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = pieceSize > 0 ? pieceSize : bytes.size();
        reader.append(bytes.mid(at, length));
        at += length;
        for (bool more = true; more;) {
            SmtpReply reply;
            QString error;
            switch (reader.next(&reply, &error)) {
            case SmtpReplyReader::Status::NeedMore:
                more = false;
                break;
            case SmtpReplyReader::Status::Error:
                out << QLatin1Char('!') + error;
                return out.join(QLatin1Char(';'));
            case SmtpReplyReader::Status::Reply:
                out << QString::number(reply.code) + QLatin1Char(':') + reply.lines.join(QLatin1Char('|'));
                break;
            }
        }
    }
    return out.join(QLatin1Char(';'));
}

} // namespace

void TestSmtpReply::replies_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("greeting") << QByteArray("220 smtp.example.org ESMTP\r\n") << "220:smtp.example.org ESMTP";
    QTest::newRow("multi-line") << QByteArray("250-a\r\n250-b\r\n250 c\r\n") << "250:a|b|c";
    QTest::newRow("LF only") << QByteArray("250 ok\n354 go\n") << "250:ok;354:go";
    QTest::newRow("bare code") << QByteArray("250\r\n") << "250:";
    QTest::newRow("last line's code counts") << QByteArray("250-a\r\n550 b\r\n") << "550:a|b";
    QTest::newRow("incomplete waits") << QByteArray("250-a\r\n250 b") << "";
    QTest::newRow("no reply line") << QByteArray("HTTP/1.1 400 Bad Request\r\n")
                                   << "!Serwer przysłał nieprawidłową odpowiedź: HTTP/1.1 400 Bad Request";
    QTest::newRow("code without separator")
        << QByteArray("2500 ok\r\n") << "!Serwer przysłał nieprawidłową odpowiedź: 2500 ok";
    QTest::newRow("reply, then junk") << QByteArray("220 hi\r\n<html>\r\n")
                                      << "220:hi;!Serwer przysłał nieprawidłową odpowiedź: <html>";
}

void TestSmtpReply::replies()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(readAll(bytes), expected);
    // The same replies when every byte comes on its own, or in pieces that split CR LF.
    QCOMPARE(readAll(bytes, 1), expected);
    QCOMPARE(readAll(bytes, 3), expected);
}

void TestSmtpReply::bounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QByteArray longLine(SmtpReplyReader::MaxLineBytes + 1, 'x');
    QTest::newRow("line without end") << QByteArray("250 ") + longLine
                                      << "!Serwer przysłał nieprawidłową odpowiedź (zbyt długi";
    QTest::newRow("over-long line") << QByteArray("250 ") + longLine + "\r\n"
                                    << "!Serwer przysłał nieprawidłową odpowiedź (zbyt długi";
    // Continuation lines that never end: each is short, the reply is not.
    QByteArray endless;
    const QByteArray line = "250-" + QByteArray(1000, 'y') + "\r\n";
    while (endless.size() <= 2 * SmtpReplyReader::MaxReplyBytes)
        endless += line;
    QTest::newRow("endless reply") << endless << "!Serwer przysłał nieprawidłową odpowiedź (zbyt długa";
}

void TestSmtpReply::bounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString read = readAll(bytes);
    QVERIFY2(read.startsWith(expected), qPrintable(read.left(200)));
}

void TestSmtpReply::ehloKeywords()
{
    SmtpReply reply;
    reply.code = 250;
    reply.lines = {
        QStringLiteral("smtp.example.org Hello"), QStringLiteral("8bitmime"), QStringLiteral("AUTH=LOGIN PLAIN"),
        QStringLiteral("AUTH  cram-md5 PLAIN "),  QStringLiteral(""),         QStringLiteral("STARTTLS")};
    const SmtpCapabilities announced = parseEhloReply(reply);
    QCOMPARE(announced.keywords, QStringList({QStringLiteral("8BITMIME"), QStringLiteral("AUTH"),
                                              QStringLiteral("AUTH"), QStringLiteral("STARTTLS")}));
    QCOMPARE(announced.authMechanisms,
             QStringList({QStringLiteral("LOGIN"), QStringLiteral("PLAIN"), QStringLiteral("CRAM-MD5")}));
}

QTEST_GUILESS_MAIN(TestSmtpReply)
#include "tst_smtpreply.moc"
