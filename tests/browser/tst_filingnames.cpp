/*
 * Checks the names and paths that filing works out for attachments and archives, and the printable
 * summary of a message. Names from a sender pass through two steps, cleaning and then numbering,
 * and the tables cover each step and their meeting. Only the saveAll test touches the disk: it
 * makes empty files in a temporary folder and compares the computed paths, without saving
 * anything. The summary test builds a ShownMessage by hand, turns it into a MessageSummary and
 * that into HTML.
 */
#include "browser/MessageFiling.h"
#include "browser/MessageSummary.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Sets the name alone; the other members keep their defaults, which is enough for working out
// target paths.
TMsgFileList named(const QString& filename)
{
    TMsgFileList file;
    file.filename = filename;
    return file;
}
} // namespace

// The names under which filing writes files, without a peer.
class TestFilingNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The number goes before the last extension only, so "akta.tar.gz" becomes "akta.tar (3).gz".
    // A dot at the very start begins no extension: ".profile" gets its number at the end.
    void numbered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension") << QStringLiteral("umowa.pdf") << 2 << QStringLiteral("umowa (2).pdf");
        QTest::newRow("two dots") << QStringLiteral("akta.tar.gz") << 3 << QStringLiteral("akta.tar (3).gz");
        QTest::newRow("none") << QStringLiteral("README") << 2 << QStringLiteral("README (2)");
        QTest::newRow("leading dot") << QStringLiteral(".profile") << 2 << QStringLiteral(".profile (2)");
        // 251 letters and ".pdf" make 255. The five characters of " (12)" must fit as well, so the
        // stem gives up five letters: 246 + 5 + 4 = 255.
        QTest::newRow("at the limit") << QString(251, QLatin1Char('a')) + QStringLiteral(".pdf") << 12
                                      << QString(246, QLatin1Char('a')) + QStringLiteral(" (12).pdf");
    }
    void numbered()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, expected);
        const QString result = numberedFileName(name, n);
        QCOMPARE(result, expected);
        // The limit of common Linux file systems is counted in bytes, not characters, hence the
        // UTF-8 size.
        QVERIFY(result.toUtf8().size() <= 255);
    }

    // Clashing and hostile names: within the batch, with files already there, replaced or not.
    void saveAll_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("clashes");
        QTest::newRow("free") << QStringList{} << QStringList{QStringLiteral("umowa.pdf"), QStringLiteral("aneks.pdf")}
                              << false << QStringList{QStringLiteral("umowa.pdf"), QStringLiteral("aneks.pdf")}
                              << false;
        QTest::newRow("second umowa in the folder")
            << QStringList{QStringLiteral("umowa.pdf")} << QStringList{QStringLiteral("umowa.pdf")} << false
            << QStringList{QStringLiteral("umowa (2).pdf")} << true;
        // Both the folder and the batch count: 2 is taken on disk, so the first attachment gets 3,
        // and the second then finds 3 taken by the first.
        QTest::newRow("third and fourth")
            << QStringList{QStringLiteral("umowa.pdf"), QStringLiteral("umowa (2).pdf")}
            << QStringList{QStringLiteral("umowa.pdf"), QStringLiteral("umowa.pdf")} << false
            << QStringList{QStringLiteral("umowa (3).pdf"), QStringLiteral("umowa (4).pdf")} << true;
        // Replacing applies to files already in the folder. Two attachments of one batch never
        // share a path, or the second would overwrite the first.
        QTest::newRow("replace, still one path per attachment")
            << QStringList{QStringLiteral("umowa.pdf")}
            << QStringList{QStringLiteral("umowa.pdf"), QStringLiteral("umowa.pdf")} << true
            << QStringList{QStringLiteral("umowa.pdf"), QStringLiteral("umowa (2).pdf")} << true;
        // Each slash, backslash and dot of ".." becomes an underscore, so both passwd paths end as
        // the same "______etc_passwd" and the second is numbered. The existing "passwd" is not met
        // by any cleaned name, so nothing clashes.
        QTest::newRow("hostile names are cleaned, then numbered")
            << QStringList{QStringLiteral("passwd")}
            << QStringList{QStringLiteral("../../etc/passwd"), QStringLiteral("..\\..\\etc\\passwd"),
                           QStringLiteral("a:b*c?.txt"), QStringLiteral(".."), QStringLiteral("x\nz.pdf")}
            << false
            << QStringList{QStringLiteral("______etc_passwd"), QStringLiteral("______etc_passwd (2)"),
                           QStringLiteral("a_b_c_.txt"), QStringLiteral("__"), QStringLiteral("x_z.pdf")}
            << false;
        // Names that differ before cleaning can be equal after it, so numbering has to compare the
        // cleaned ones. Meeting within the batch is no clash; that flag is about files already in
        // the folder.
        QTest::newRow("cleaned names that meet")
            << QStringList{} << QStringList{QStringLiteral("a:b.pdf"), QStringLiteral("a?b.pdf")} << false
            << QStringList{QStringLiteral("a_b.pdf"), QStringLiteral("a_b (2).pdf")} << false;
    }
    void saveAll()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, attachments);
        QFETCH(bool, replace);
        QFETCH(QStringList, expected);
        QFETCH(bool, clashes);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const QString& name : existing) {
            // Opening for writing creates the empty file, and the destructor closes it at the end
            // of each turn; only its presence matters.
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QList<TMsgFileList> files;
        for (const QString& name : attachments)
            files << named(name);
        QStringList paths;
        // The expected paths follow the order of the attachments, one for each, so a swapped pair
        // fails too.
        for (const QString& name : expected)
            paths << folder.filePath(name);
        QCOMPARE(saveAllTargets(files, folder.path(), replace), paths);
        QCOMPARE(saveAllClashes(files, folder.path()), clashes);
    }

    void archiveNames_data()
    {
        // The kind travels as an int and is cast back to MessageArchive in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("expected");
        QTest::newRow("message") << int(MessageArchive::Message) << QStringLiteral("2024-07-01")
                                 << QStringLiteral("Sąd Rejonowy w Łodzi") << QStringLiteral("Wezwanie na rozprawę")
                                 << QStringLiteral("2024-07-01 Sąd Rejonowy w Łodzi - Wezwanie na rozprawę.zip");
        QTest::newRow("evidences") << int(MessageArchive::Evidences) << QStringLiteral("2024-07-01")
                                   << QStringLiteral("ZUS") << QStringLiteral("Decyzja")
                                   << QStringLiteral("2024-07-01 ZUS - Decyzja - dowody doręczenia.zip");
        // Here the tab becomes a space while the slashes, the dots of ".." and the colon become
        // underscores, giving "______x _y".
        QTest::newRow("hostile subject") << int(MessageArchive::Message) << QStringLiteral("2024-07-01")
                                         << QStringLiteral("A/B") << QStringLiteral("../../x\t:y")
                                         << QStringLiteral("2024-07-01 A_B - ______x _y.zip");
        // A sender of spaces counts as none, and with no part left a fixed name is used, so there
        // is never a bare ".zip".
        QTest::newRow("nothing known") << int(MessageArchive::Message) << QString() << QStringLiteral(" ") << QString()
                                       << QStringLiteral("wiadomość.zip");
    }
    void archiveNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, date);
        QFETCH(QString, sender);
        QFETCH(QString, subject);
        QFETCH(QString, expected);
        QCOMPARE(archiveFileName(MessageArchive(kind), date, sender, subject), expected);
    }

    void longSubjectKeepsTheExtension()
    {
        // The letter takes two bytes in UTF-8, so the subject alone is 600 bytes. It has to be cut
        // so that ".zip" still fits within 255.
        const QString name = archiveFileName(MessageArchive::Evidences, QStringLiteral("2024-07-01"),
                                             QStringLiteral("Sąd"), QString(300, QChar(u'ż')));
        QVERIFY(name.endsWith(QStringLiteral(".zip")));
        QVERIFY(name.toUtf8().size() <= 255);
    }

    void resources()
    {
        // The slash and the space of an id are percent-encoded; a plain slash would split the id
        // into two path segments.
        QCOMPARE(archiveResource(MessageArchive::Message, QStringLiteral("A/B C")),
                 QStringLiteral("/messages/A%2FB%20C/message-archive-file"));
        QCOMPARE(archiveResource(MessageArchive::Evidences, QStringLiteral("ID-1")),
                 QStringLiteral("/evidences/ID-1/technical-evidences-file"));
    }

    // The printed summary: the deemed delivery from the D.3 evidence, addresses from the
    // message, and every text from the service escaped.
    void printedSummary()
    {
        ShownMessage shown;
        QVERIFY(parseJson(QByteArray(R"([{"messageMetadata": {"subject": "<b>Wezwanie</b> & co",
            "timestamp": "2024-07-01T10:00:00Z", "receiptDate": "2024-07-15T10:00:00Z",
            "from": {"eDeliveryAddress": "AE:PL-1", "contributor": {"companyName": "Sąd"}},
            "to": [{"eDeliveryAddress": "AE:PL-2"}, {"eDeliveryAddress": "AE:PL-3"}]}}])"),
                          shown.message));
        shown.subject = QStringLiteral("<b>Wezwanie</b> & co");
        shown.body = QStringLiteral("<script>alert(1)</script>");
        // The code is given without its dot, so finding the deemed delivery must not depend on the
        // spelling "D.3".
        shown.evidences =
            QList<Evidence>{{QStringLiteral("E-1"), QStringLiteral("D3"), evidenceDescription(QStringLiteral("D3")),
                             QStringLiteral("2024-07-15 12:00:00"), false}};
        TMsgFileList att;
        att.filename = QStringLiteral("umowa.pdf");
        // 1536 bytes are 1.5 times 1024, shown as "1,5 kB" with a decimal comma.
        att.size = 1536;
        shown.msgfiles = {att};
        const MessageSummary summary = summarizeMessage(shown, QStringLiteral("Kancelaria"));
        QCOMPARE(summary.sender, QStringLiteral("Sąd"));
        QCOMPARE(summary.senderAddress, QStringLiteral("AE:PL-1"));
        QCOMPARE(summary.recipientAddresses, (QStringList{QStringLiteral("AE:PL-2"), QStringLiteral("AE:PL-3")}));
        // 10:00 UTC in July is 12:00 in Poland.
        QCOMPARE(summary.arrival, QStringLiteral("2024-07-01 12:00:00"));
        QCOMPARE(summary.delivery, QStringLiteral("2024-07-15 12:00:00"));
        QCOMPARE(summary.deemedDelivery, QStringLiteral("2024-07-15 12:00:00"));
        const QString html = summaryHtml(summary);
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;Wezwanie&lt;/b&gt; &amp; co")));
        QVERIFY(html.contains(QStringLiteral("&lt;script&gt;")));
        // This also binds the page's own markup: summaryHtml() cannot use a bare <b> tag or a
        // script without failing here.
        QVERIFY(!html.contains(QStringLiteral("<script>")) && !html.contains(QStringLiteral("<b>")));
        QVERIFY(html.contains(QStringLiteral("umowa.pdf (1,5 kB)")));
        QVERIFY(html.contains(QStringLiteral("Dowód uznania za doręczoną (D3)")));
    }
};

QTEST_GUILESS_MAIN(TestFilingNames)
#include "tst_filingnames.moc"
