/*
 * Follows a forwarded message through its stages: templates filled, outgoing message composed,
 * ForwardMail built from it, MIME written and finally dot-stuffed for SMTP. A slot ending in _data
 * fills a table, and Qt Test runs the slot of the same name once per row. The MIME tests do not
 * compare raw output with a stored sample; they hand it to MailReader and check the JSON it
 * returns, so folding and encoding may vary as long as the reading is the same. Attachments are
 * real files in a temporary folder, because toMime() reads them from their paths.
 */
#include "MailReader.h"
#include "forwarding/ForwardMail.h"
#include "forwarding/ForwardRun.h"
#include "forwarding/ForwardTemplates.h"
#include "forwarding/SmtpClient.h"
#include "store/AppError.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// Composing a forwarded e-mail without any peer: the templates with their placeholders, the
// probable-delivery text, the summaries, and the MIME message as
// a recipient's program reads it back.
class TestForwardCompose : public QObject
{
    Q_OBJECT

    static TMsgemail message()
    {
        // The sample that the template tests start from. The two dates differ on purpose: with
        // equal ones, a mix-up of <data wplyw> and <data dor> would go unnoticed.
        TMsgemail m;
        m.from = QStringLiteral("Kancelaria Żuraw i Wspólnicy");
        m.skrzynka = QStringLiteral("Biuro");
        m.subject = QStringLiteral("Wezwanie do zapłaty");
        m.dwplyw = QStringLiteral("2025-02-03");
        m.datador = QStringLiteral("2025-02-04");
        m.msgbody = QStringLiteral("Treść\r\nwiadomości");
        return m;
    }

    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // bounded(256) gives 0 to 255, so NUL, CR, LF and bytes above 127 can all turn up, which
        // only a binary-proof encoding survives. The bytes differ from run to run, so checks must
        // compare with this array and not with a constant.
        for (char& b : bytes)
            b = char(QRandomGenerator::global()->bounded(256));
        return bytes;
    }

    static QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        // A short write counts as a failure too and gives an empty path. Zero bytes are fine:
        // write() returns 0, which equals the size, and an empty file is left on disk.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return file.fileName();
    }

private Q_SLOTS:
    void placeholders_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("expected");
        const QString sender = message().from;
        const QString subject = message().subject;
        QTest::newRow("each once") << QStringLiteral("<nadawca>|<skrzynka>|<temat>|<data wplyw>|<data dor>") << sender
                                   << subject
                                   << QStringLiteral("Kancelaria Żuraw i Wspólnicy|Biuro|Wezwanie do zapłaty|"
                                                     "2025-02-03|2025-02-04");
        // Placeholders match without regard to case, and each occurrence is replaced, not just the
        // first.
        QTest::newRow("capitals and repeats")
            << QStringLiteral("<NADAWCA> <Temat> <temat> <DATA WPLYW>") << sender << subject
            << QStringLiteral("Kancelaria Żuraw i Wspólnicy Wezwanie do zapłaty Wezwanie do zapłaty 2025-02-03");
        // Replacement goes over the running text, the sender before the subject. "Od: <nadawca>"
        // first becomes "Od: Firma <TEMAT>", and the subject step then fills the placeholder that
        // came in with the sender's name.
        QTest::newRow("value holding a later placeholder")
            << QStringLiteral("Od: <nadawca>") << QStringLiteral("Firma <TEMAT>") << subject
            << QStringLiteral("Od: Firma Wezwanie do zapłaty");
        // The other way round nothing more happens: the sender's step is over when the subject
        // brings in <nadawca>, so it stays as plain text.
        QTest::newRow("value holding an earlier placeholder")
            << QStringLiteral("<temat>") << sender << QStringLiteral("Re: <nadawca>")
            << QStringLiteral("Re: <nadawca>");
        // An inserted value is not searched again for the placeholder it replaced; otherwise this
        // row would never come to an end.
        QTest::newRow("value holding its own placeholder")
            << QStringLiteral("<nadawca>") << QStringLiteral("<NADAWCA>") << subject << QStringLiteral("<NADAWCA>");
        // Spacing must match exactly: a space before the bracket or a doubled space inside leaves
        // the text as it is.
        QTest::newRow("not placeholders") << QStringLiteral("<data> <nadawca > <data  dor>") << sender << subject
                                          << QStringLiteral("<data> <nadawca > <data  dor>");
        // An empty value still removes its placeholder, leaving just the brackets around it.
        QTest::newRow("empty values") << QStringLiteral("[<nadawca>][<temat>]") << QString() << QString()
                                      << QStringLiteral("[][]");
    }
    void placeholders()
    {
        QFETCH(QString, templ);
        QFETCH(QString, sender);
        QFETCH(QString, subject);
        QFETCH(QString, expected);
        // Only the sender and the subject vary by row; the mailbox and the dates in the expected
        // texts come from the sample.
        TMsgemail m = message();
        m.from = sender;
        m.subject = subject;
        QCOMPARE(ForwardTemplates::fillTemplate(templ, m), expected);
    }

    void probableDelivery_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // The range is the hour that ends at the given moment. Parts are padded with zeros, the
        // milliseconds to three digits: 9 s and 45 ms read "09.045".
        QTest::newRow("afternoon") << QDateTime(QDate(2025, 5, 6), QTime(14, 3, 9, 45))
                                   << QStringLiteral("PRAWDOPODOBNA chwila doręczenia w zakresie: od 2025-05-06 "
                                                     "13:03:09.045 do 2025-05-06 14:03:09.045");
        // The hour is taken off the full date and time, not off the clock time alone: 00:30 on 1
        // January 2025 less one hour is 23:30 on 31 December 2024.
        QTest::newRow("across midnight and the year")
            << QDateTime(QDate(2025, 1, 1), QTime(0, 30, 0, 999))
            << QStringLiteral("PRAWDOPODOBNA chwila doręczenia w zakresie: od 2024-12-31 23:30:00.999 do "
                              "2025-01-01 00:30:00.999");
    }
    void probableDelivery()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(ForwardTemplates::probableDelivery(now), expected);
    }

    void composition_data()
    {
        QTest::addColumn<QString>("fromdsc");
        QTest::addColumn<QString>("from");
        QTest::newRow("with a name") << QStringLiteral("Kancelaria") << QStringLiteral("Kancelaria <k@example.org>");
        // Without a description the address keeps its angle brackets and the space before them;
        // the text is not trimmed.
        QTest::newRow("without a name") << QString() << QStringLiteral(" <k@example.org>");
    }
    void composition()
    {
        QFETCH(QString, fromdsc);
        QFETCH(QString, from);
        Tsmtpcfg cfg;
        cfg.from = QStringLiteral("k@example.org");
        cfg.fromdsc = fromdsc;
        cfg.subject = QStringLiteral("Fwd: <temat> (<skrzynka>)");
        // The header ends with one line break and the expected body has two at that place, so
        // compose() adds one itself and a blank line separates the header from the original text.
        cfg.bodyheader = QStringLiteral("Od: <nadawca>\r\nDoręczono: <data dor>\r\n");
        TMsgemail m = message();
        m.tmpdir = QStringLiteral("/tmp/x");
        m.files = QStringList{QStringLiteral("a.pdf")};
        m.filetypes = QStringList{QStringLiteral("application/pdf")};
        const TMsgemail out =
            ForwardTemplates::compose(m, cfg, QStringLiteral("a@example.org"), QStringLiteral("B <b@example.org>"));
        QCOMPARE(out.from, from);
        QCOMPARE(out.sendto, QStringLiteral("a@example.org"));
        QCOMPARE(out.cc, QStringLiteral("B <b@example.org>"));
        QCOMPARE(out.subject, QStringLiteral("Fwd: Wezwanie do zapłaty (Biuro)"));
        QCOMPARE(out.msgbody, QStringLiteral("Od: Kancelaria Żuraw i Wspólnicy\r\nDoręczono: 2025-02-04\r\n\r\n"
                                             "Treść\r\nwiadomości"));
        // File names and folder must pass through untouched, because the attachment paths are
        // later built from the two together.
        QCOMPARE(out.files, m.files);
        QCOMPARE(out.tmpdir, m.tmpdir);
    }

    void summaries_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("refresh");
        // Zero of zero also satisfies "all sent", so the empty case has to be told apart before
        // success is reported.
        QTest::newRow("nothing ticked") << 0 << 0 << QStringLiteral("Brak wiadomości do wysłania.")
                                        << QStringLiteral("Informacja") << int(mtInformation) << false;
        QTest::newRow("all") << 3 << 3 << QStringLiteral("Wysyłka 3 wiadomości zakończona sukcesem.")
                             << QStringLiteral("Sukces") << int(mtInformation) << true;
        // A refresh is asked for only where at least one message went out: 0 of 3 gives false,
        // while 2 of 3 gives true.
        QTest::newRow("none") << 3 << 0 << QStringLiteral("Wysyłka nie powiodła się.") << QStringLiteral("Błąd")
                              << int(mtError) << false;
        QTest::newRow("some") << 3 << 2 << QStringLiteral("Wysłano 2 z 3 wiadomości. Pozostałe nie zostały wysłane.")
                              << QStringLiteral("Częściowy sukces") << int(mtWarning) << true;
    }
    void summaries()
    {
        QFETCH(int, total);
        QFETCH(int, sent);
        const ForwardRun::Summary s = ForwardRun::summary(total, sent);
        QTEST(s.text, "text");
        QTEST(s.caption, "caption");
        // The enum is compared as int because the table's column is declared as int; QTEST needs
        // both types to be the same.
        QTEST(int(s.type), "type");
        QTEST(s.refresh, "refresh");
    }

    // Header texts from the service or the settings, as a recipient reads them back: never
    // a header of their own, whatever they hold.
    void headers_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QString>("expectedSubject");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("ASCII") << QStringLiteral("Fwd: Invoice 12") << QStringLiteral("Office")
                               << QStringLiteral("Fwd: Invoice 12") << QStringLiteral("Office");
        QTest::newRow("Polish") << QStringLiteral("Wezwanie – zażółć gęślą jaźń") << QStringLiteral("Kancelaria Żuraw")
                                << QStringLiteral("Wezwanie – zażółć gęślą jaźń") << QStringLiteral("Kancelaria Żuraw");
        // Each CR and each LF becomes one space of its own: "\r\n" leaves two spaces and
        // "\r\n\r\n" four. The text after the break stays visible in the subject or name but can
        // no longer start a header line.
        QTest::newRow("line breaks") << QStringLiteral("Temat\r\nBcc: ukryty@example.org\r\n\r\nTreść")
                                     << QStringLiteral("Nadawca\r\nX-Evil: 1")
                                     << QStringLiteral("Temat  Bcc: ukryty@example.org    Treść")
                                     << QStringLiteral("Nadawca  X-Evil: 1");
        // Twelve characters thirty times, less the last space, make 359. That has to be split over
        // several header lines, and joining them again must neither lose nor add a space between
        // the words.
        const QString longSubject = QStringLiteral("Długi temat ").repeated(30).trimmed();
        QTest::newRow("long, folded") << longSubject << QString() << longSubject << QString();
        // An unquoted comma in a display name would end the address, so "Nowak, Jan" would be read
        // as two senders; the check below that there is just one sender depends on correct
        // quoting.
        QTest::newRow("quotes and commas") << QStringLiteral("\"A\", <b>") << QStringLiteral("Nowak, Jan \"JN\"")
                                           << QStringLiteral("\"A\", <b>") << QStringLiteral("Nowak, Jan \"JN\"");
    }
    void headers()
    {
        QFETCH(QString, subject);
        QFETCH(QString, fromName);
        ForwardMail mail;
        mail.fromName = fromName;
        mail.fromAddress = QStringLiteral("skrytka@example.org");
        // One recipient with a quoted non-ASCII name and one bare address, so that splitting the
        // list and encoding the name are tested together.
        mail.sendto = QStringLiteral("\"Łukasz Nowak\" <l@example.org>, b@example.org");
        mail.cc = QStringLiteral("Biuro <biuro@example.org>");
        mail.subject = subject;
        mail.body = QStringLiteral("x");
        mail.mailer = QStringLiteral("Skrytex v1.2");
        QString error;
        const QJsonObject parsed = MailReader::readMessage(mail.toMime(), &error);
        // An empty object means that the message could not be read; the reader's reason is then
        // printed in place of a row of confusing mismatches.
        QVERIFY2(!parsed.isEmpty(), qPrintable(error));
        QTEST(parsed[QStringLiteral("subject")].toString(), "expectedSubject");
        const QJsonObject from = parsed[QStringLiteral("from")].toArray().at(0).toObject();
        QTEST(from[QStringLiteral("name")].toString(), "expectedName");
        QCOMPARE(from[QStringLiteral("address")].toString(), QStringLiteral("skrytka@example.org"));
        QCOMPARE(parsed[QStringLiteral("from")].toArray().size(), 1);
        const QJsonArray to = parsed[QStringLiteral("to")].toArray();
        QCOMPARE(to.size(), 2);
        QCOMPARE(to.at(0)[QStringLiteral("name")].toString(), QStringLiteral("Łukasz Nowak"));
        QCOMPARE(to.at(0)[QStringLiteral("address")].toString(), QStringLiteral("l@example.org"));
        QCOMPARE(to.at(1)[QStringLiteral("address")].toString(), QStringLiteral("b@example.org"));
        const QJsonArray cc = parsed[QStringLiteral("cc")].toArray();
        QCOMPARE(cc.size(), 1);
        QCOMPARE(cc.at(0)[QStringLiteral("name")].toString(), QStringLiteral("Biuro"));
        QCOMPARE(parsed[QStringLiteral("x_mailer")].toString(), QStringLiteral("Skrytex v1.2"));
        // The mail sets no priority, so this value must come from toMime() itself.
        QCOMPARE(parsed[QStringLiteral("x_priority")].toString(), QStringLiteral("3 (Normal)"));
        QStringList names;
        // Header names have no fixed case, so they are lowered before the search.
        for (const QJsonValue& name : parsed[QStringLiteral("header_names")].toArray())
            names << name.toString().toLower();
        // The words "Bcc:" and "X-Evil:" are still present as subject and name text, so the search
        // goes through the parsed header names and not the raw message.
        QVERIFY2(!names.contains(QStringLiteral("bcc")) && !names.contains(QStringLiteral("x-evil")),
                 qPrintable(names.join(QLatin1Char(','))));
        QVERIFY(parsed[QStringLiteral("seven_bit")].toBool());
        QVERIFY(parsed[QStringLiteral("crlf_only")].toBool());
        // 998 characters without the line break is the hard limit for a mail line in RFC 5322.
        QVERIFY(parsed[QStringLiteral("longest_line")].toInt() <= 998);
        QCOMPARE(parsed[QStringLiteral("defects")].toArray(), QJsonArray());
    }

    // The body in UTF-8 that survives any server (7-bit, short lines), and each file byte for
    // byte under its name, Polish letters included.
    void bodyAndFiles()
    {
        QTemporaryDir dir;
        const QByteArray pdf = randomBytes(150 * 1024);
        const QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\"?>\n<a>ą</a>\n");
        const QByteArray empty;
        ForwardMail mail;
        mail.fromName = QStringLiteral("Kancelaria");
        mail.fromAddress = QStringLiteral("k@example.org");
        mail.sendto = QStringLiteral("a@example.org");
        mail.subject = QStringLiteral("S");
        // Each of these letters is two bytes in UTF-8 and six characters in quoted-printable
        // (=C5=BC), so the line grows to 1800 characters and has to be cut with soft breaks.
        const QString longLine = QStringLiteral("ż").repeated(300);
        // The body gathers text that mail transport tends to damage: bare LF next to CRLF, lines
        // made of dots only, a line starting with "From ", and a space at the very end.
        mail.body = QStringLiteral("Nagłówek\r\n\r\nPierwsza linia\n.\n..\r\nFrom here\r\n") + longLine +
                    QStringLiteral("\r\nkoniec ");
        mail.mailer = QStringLiteral("Skrytex v0.1");
        // The names on disk differ from the names given to the recipient, so a path leaking into
        // the message would show. The rows cover a non-ASCII name, no type, a multipart type, an
        // overlong name and a type with non-ASCII parameters.
        mail.attachments = {
            {writeFile(dir, QStringLiteral("pdf"), pdf), QStringLiteral("Wezwanie – sąd ąę.pdf"),
             QStringLiteral("application/pdf")},
            {writeFile(dir, QStringLiteral("xml"), xml), QStringLiteral("dane.xml"), QString()},
            {writeFile(dir, QStringLiteral("empty"), empty), QStringLiteral("pusty.txt"),
             QStringLiteral("multipart/mixed; boundary=x")},
            {writeFile(dir, QStringLiteral("long"), xml),
             QStringLiteral("Bardzo długa nazwa pliku z polskimi literami ąćęłńóśźż ").repeated(3) +
                 QStringLiteral(".xml"),
             QStringLiteral("text/xml")},
            {writeFile(dir, QStringLiteral("txt"), xml), QStringLiteral("pismo.txt"),
             QStringLiteral("text/plain; charset=windows-1250; b\u0105d\u017A=x; opis=\"z\u0142y\"")},
        };
        QString error;
        const QJsonObject parsed = MailReader::readMessage(mail.toMime(), &error);
        QVERIFY2(!parsed.isEmpty(), qPrintable(error));
        QCOMPARE(parsed[QStringLiteral("content_type")].toString(), QStringLiteral("multipart/mixed"));
        // The reader returns LF for each line break, whether the body had "\n" or "\r\n";
        // everything else must be identical, including the final space.
        QCOMPARE(parsed[QStringLiteral("body")].toString(),
                 QStringLiteral("Nagłówek\n\nPierwsza linia\n.\n..\nFrom here\n") + longLine +
                     QStringLiteral("\nkoniec "));
        QCOMPARE(parsed[QStringLiteral("body_charset")].toString(), QStringLiteral("utf-8"));
        QCOMPARE(parsed[QStringLiteral("body_encoding")].toString(), QStringLiteral("quoted-printable"));
        const QJsonArray files = parsed[QStringLiteral("attachments")].toArray();
        QCOMPARE(files.size(), mail.attachments.size());
        // This list and the next follow the order of mail.attachments and are read by the same
        // index, so a new attachment needs an entry in both.
        const QList<QByteArray> contents = {pdf, xml, empty, xml, xml};
        // A missing type falls back to application/octet-stream, and so does multipart/mixed,
        // since a plain file cannot serve as a container of parts. The last type is compared
        // without its parameters.
        const QStringList types = {QStringLiteral("application/pdf"), QStringLiteral("application/octet-stream"),
                                   QStringLiteral("application/octet-stream"), QStringLiteral("text/xml"),
                                   QStringLiteral("text/plain")};
        for (int i = 0; i < files.size(); ++i) {
            const QJsonObject file = files.at(i).toObject();
            QCOMPARE(file[QStringLiteral("filename")].toString(), mail.attachments.at(i).name);
            QCOMPARE(file[QStringLiteral("content_type")].toString(), types.at(i));
            // Contents are compared by digest, which also covers the empty file: its digest must
            // be that of zero bytes.
            QCOMPARE(file[QStringLiteral("sha256")].toString(), MailReader::sha256(contents.at(i)));
        }
        // Non-ASCII names go as RFC 2231 parameters (filename*=utf-8''...) in the disposition,
        // not as encoded words there.
        const QString params =
            parsed[QStringLiteral("raw_filename_params")].toVariant().toStringList().join(QLatin1Char('\n'));
        QVERIFY2(params.contains(QStringLiteral("filename*")), qPrintable(params));
        QVERIFY2(!params.contains(QStringLiteral("=?")), qPrintable(params));
        // The content type's "name" also carries it as RFC 2047 encoded words, as common mail
        // programs write it, for readers that know no RFC 2231; a name too long for one header
        // line (the third) keeps the standard form only.
        const QJsonArray legacy = parsed[QStringLiteral("legacy_names")].toArray();
        // The list has an entry for each attachment, null where the name was left out, so the
        // indexes stay in step.
        QCOMPARE(legacy.size(), mail.attachments.size());
        for (int i = 0; i < legacy.size(); ++i) {
            // Counted from zero, index 3 is the name made of three repeats of 55 characters plus
            // ".xml", 169 characters in all.
            if (i == 3)
                QVERIFY(legacy.at(i).isNull());
            else
                QCOMPARE(legacy.at(i).toString(), mail.attachments.at(i).name);
        }
        QVERIFY(parsed[QStringLiteral("seven_bit")].toBool());
        QVERIFY(parsed[QStringLiteral("crlf_only")].toBool());
        // Stricter than the 998 of the header test: 78 is the length RFC 5322 recommends, and here
        // it also holds for the encoded long line and the files.
        QVERIFY(parsed[QStringLiteral("longest_line")].toInt() <= 78);
        QCOMPARE(parsed[QStringLiteral("defects")].toArray(), QJsonArray());

        // On the wire no line of the message can end the data early.
        const QByteArray wire = SmtpClient::dotStuffed(mail.toMime());
        // One terminator in the whole text, together with the check that the text ends with it,
        // proves that none stands earlier, despite the body's lines of dots.
        QCOMPARE(wire.count("\r\n.\r\n"), 1);
        QVERIFY(wire.endsWith("\r\n.\r\n"));
    }

    // A sender's content type with a parameter whose name is some 70 characters long and
    // whose value needs folding: GMime would fold it forever. The parameter is left out and
    // the rest of the type kept.
    void unfoldableParameterIsLeftOut()
    {
        QTemporaryDir dir;
        ForwardMail mail;
        mail.fromAddress = QStringLiteral("k@example.org");
        mail.sendto = QStringLiteral("a@example.org");
        // The value is 254 characters long and holds a space and "@", so it must be quoted and
        // cannot fit on one line beside a name of 71 characters.
        const QString name = QStringLiteral("n").repeated(71);
        const QString value = QStringLiteral("a@b ") + QStringLiteral("x").repeated(250);
        // The two-argument arg() fills both places in a single pass, so the inserted texts are not
        // searched for place markers.
        mail.attachments = {{writeFile(dir, QStringLiteral("pdf"), QByteArrayLiteral("%PDF-1.4")),
                             QStringLiteral("pismo.pdf"),
                             QStringLiteral("application/pdf; version=1.4; %1=\"%2\"").arg(name, value)}};
        // Were the parameter kept, this call would not return, so the test would hang here and not
        // fail at a check.
        const QByteArray mime = mail.toMime();
        // The name must be gone from the raw bytes, which also rules out a split form such as
        // name*0=.
        QVERIFY(!mime.contains(name.toLatin1()));
        QString error;
        const QJsonObject parsed = MailReader::readMessage(mime, &error);
        QVERIFY2(!parsed.isEmpty(), qPrintable(error));
        const QJsonArray files = parsed[QStringLiteral("attachments")].toArray();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.at(0).toObject()[QStringLiteral("content_type")].toString(), QStringLiteral("application/pdf"));
        // The short parameter beside it survives, so the type is not simply cut off at its first
        // parameter.
        QVERIFY(mime.contains("version=1.4"));
    }

    void withoutAttachmentsOnePart()
    {
        ForwardMail mail;
        mail.fromAddress = QStringLiteral("k@example.org");
        mail.sendto = QStringLiteral("a@example.org");
        // Even with no body text and no files the result must be a complete message: a single
        // text/plain part with no multipart wrapper around it.
        mail.body = QString();
        const QJsonObject parsed = MailReader::readMessage(mail.toMime());
        QCOMPARE(parsed[QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
        QCOMPARE(parsed[QStringLiteral("attachments")].toArray().size(), 0);
        // No sender name was set, so the address must come back without an invented one.
        QCOMPARE(parsed[QStringLiteral("from")].toArray().at(0)[QStringLiteral("name")].toString(), QString());
    }

    void fromComposedOutgoing()
    {
        Tsmtpcfg cfg;
        cfg.from = QStringLiteral(" k@example.org ");
        cfg.fromdsc = QStringLiteral("Kancelaria");
        // The sample's own sender is still in this object, yet the checks expect the name and
        // address from the configuration.
        TMsgemail out = message();
        out.sendto = QStringLiteral("a@example.org");
        out.tmpdir = QStringLiteral("/tmp/abc");
        // Files and types are parallel lists: entry 1 pairs "b.xml" with "text/xml", and its path
        // is the folder, a slash and the name, "/tmp/abc/b.xml".
        out.files = {QStringLiteral("a.pdf"), QStringLiteral("b.xml")};
        out.filetypes = {QStringLiteral("application/pdf"), QStringLiteral("text/xml")};
        // The date is passed in, so the check needs no tolerance for a running clock.
        const QDateTime when(QDate(2025, 1, 1), QTime(12, 0));
        const ForwardMail mail = ForwardMail::fromComposed(out, cfg, QStringLiteral("3.7"), when);
        QCOMPARE(mail.fromName, QStringLiteral("Kancelaria"));
        QCOMPARE(mail.fromAddress, QStringLiteral("k@example.org"));
        QCOMPARE(mail.mailer, QStringLiteral("Skrytex v3.7"));
        QCOMPARE(mail.date, when);
        QCOMPARE(mail.attachments.size(), 2);
        QCOMPARE(mail.attachments.at(1).path, QStringLiteral("/tmp/abc/b.xml"));
        QCOMPARE(mail.attachments.at(1).name, QStringLiteral("b.xml"));
        QCOMPARE(mail.attachments.at(1).contentType, QStringLiteral("text/xml"));
    }

    void unreadableAttachmentRaises()
    {
        ForwardMail mail;
        mail.fromAddress = QStringLiteral("k@example.org");
        mail.sendto = QStringLiteral("a@example.org");
        mail.attachments = {{QStringLiteral("/nonexistent/skrytex/a.pdf"), QStringLiteral("a.pdf"), QString()}};
        // An attachment that cannot be opened must stop the composition, so that no mail goes out
        // with a file silently missing. The macro passes only if an AppError, or a type derived
        // from it, is thrown.
        QVERIFY_THROWS_EXCEPTION(AppError, mail.toMime());
    }
};

// Runs with QCoreApplication, so no display is needed. The class is declared in a .cpp file, which
// is why the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestForwardCompose)
#include "tst_forwardcompose.moc"
