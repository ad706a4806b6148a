/*
 * Pins down the text and folder helpers of the store with small inputs and exact results. Most
 * text helpers are table-driven: a _data slot fills rows of input and expected value, and the slot
 * of the same name fetches a row and makes one call. The folder tests build their trees in a
 * QTemporaryDir of their own, so the tests share no state and may run in any order.
 */
#include "store/Routines.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestRoutines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The input is text already in Base64, not raw bytes. Plus becomes a hyphen, slash an
    // underscore, and padding and white space go wherever they stand: "ab+c/d==" with a line end
    // gives "ab-c_d".
    void base64urlForm_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plus slash padding crlf") << QStringLiteral("ab+c/d==\r\n") << QStringLiteral("ab-c_d");
        QTest::newRow("broken lines") << QStringLiteral("AAAA\r\nBBBB\r\nCC==") << QStringLiteral("AAAABBBBCC");
        QTest::newRow("surrounding blanks") << QStringLiteral("  QQ=\t") << QStringLiteral("QQ");
        QTest::newRow("empty") << QString() << QString();
    }
    void base64urlForm()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(base64url(input), expected);
    }

    // Forbidden and control characters each become the replacement, a pair of dots becomes two of
    // them, and a single trailing dot is dropped. "..." shows both dot rules: the first two dots
    // give "__", the third goes.
    void safefilenameCases_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("colon question dots") << QStringLiteral("a:b?c..") << QStringLiteral("a_b_c__");
        QTest::newRow("three dots") << QStringLiteral("...") << QStringLiteral("__");
        // The pair of dots and the slash give three underscores, while the single dot before xml
        // stays.
        QTest::newRow("path parts") << QStringLiteral("../dane.xml") << QStringLiteral("___dane.xml");
        QTest::newRow("backslash path") << QStringLiteral("..\\..\\x.exe") << QStringLiteral("______x.exe");
        QTest::newRow("all forbidden") << QStringLiteral("\"*/:<>?\\|") << QStringLiteral("_________");
        // The literal is split because a hex escape takes in every hex digit that follows;
        // unsplit, \x01c would be one character.
        QTest::newRow("control characters") << QStringLiteral("a\tb\x01" "c") << QStringLiteral("a_b_c");
        QTest::newRow("trailing dot") << QStringLiteral("raport.") << QStringLiteral("raport");
        QTest::newRow("polish letters") << QStringLiteral("zażółć.pdf") << QStringLiteral("zażółć.pdf");
        QTest::newRow("trimmed") << QStringLiteral("  x.pdf \r\n") << QStringLiteral("x.pdf");
        // From here on the rows test the limit of 255 bytes. In the next one ".pdf" takes 4 bytes
        // and leaves 251, enough for 125 two-byte letters; the name ends up 254 bytes long.
        QTest::newRow("300 characters") << QString(300, QLatin1Char('a')) << QString(255, QLatin1Char('a'));
        // File systems count bytes: 200 two-byte letters are 400 bytes.
        QTest::newRow("polish letters cut by bytes, extension kept")
            << QString(200, QChar(0x0105)) + QStringLiteral(".pdf") << QString(125, QChar(0x0105)) + QStringLiteral(".pdf");
        // The "a" takes one byte and leaves 254, exactly 127 two-byte letters.
        QTest::newRow("odd budget never splits a letter")
            << QStringLiteral("a") + QString(200, QChar(0x0142)) << QStringLiteral("a") + QString(127, QChar(0x0142));
        const QString emoji = QStringLiteral("\U0001F4C4"); // four bytes, a surrogate pair
        // 63 * 4 = 252 bytes fit and a 64th would make 256. Three bytes stay unused rather than
        // holding part of a character.
        QTest::newRow("surrogate pairs kept whole")
            << emoji.repeated(70) << emoji.repeated(63);
        // An extension too long to fit is not protected: the name is simply cut at 255, two
        // characters of "a." and 253 of x.
        QTest::newRow("long extension is cut like the rest")
            << QStringLiteral("a.") + QString(300, QLatin1Char('x')) << QStringLiteral("a.") + QString(253, QLatin1Char('x'));
    }
    void safefilenameCases()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(safefilename(input, QLatin1Char('_')), expected);
    }

    void safefilenameStaysWithin255Bytes()
    {
        // The second input is 254 + 2 = 256 bytes. It is one byte over, yet the whole last letter
        // has to go.
        for (const QString& input : {QString(300, QChar(0x017C)), QStringLiteral("x").repeated(254) + QChar(0x00F3)}) {
            const QString name = safefilename(input, QLatin1Char('_'));
            QVERIFY(name.toUtf8().size() <= 255);
            // Half a surrogate pair would not survive the trip through UTF-8 and back.
            QCOMPARE(QString::fromUtf8(name.toUtf8()), name); // nothing split
        }
    }

    // When cleaning leaves nothing, as with blanks or a lone dot, the name is made up as file_ and
    // digits. The digits are not fixed, so a pattern is checked.
    void safefilenameOfNothing()
    {
        for (const QString& input : {QString(), QStringLiteral("   "), QStringLiteral(".")}) {
            const QString name = safefilename(input, QLatin1Char('_'));
            QVERIFY2(QRegularExpression(QStringLiteral("^file_\\d+$")).match(name).hasMatch(), qPrintable(name));
        }
    }

    void randomlettersAreLetters()
    {
        const QString s = randomletters(12);
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{12}$")).match(s).hasMatch());
        QVERIFY(randomletters(0).isEmpty());
        // 26 letters in 12 places give about 9.5 * 10^16 strings, so two equal results point to a
        // broken generator and not to chance.
        QVERIFY(randomletters(12) != randomletters(12));
    }

    void deletedirRemovesNestedFolders()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("victim"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/a/b/c")));
        // .hidden matters because QDir leaves hidden entries out of a listing unless asked. One
        // left behind would keep the folder from being removed.
        for (const char* f : {"/x.txt", "/.hidden", "/a/y.txt", "/a/b/c/z.txt"}) {
            QFile file(root + QLatin1String(f));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        deletedir(root);
        QVERIFY(!QFileInfo::exists(root));
        deletedir(root); // a missing folder: nothing happens
    }

    // Entering a link as if it were a folder would delete files outside the tree. keep.txt is the
    // witness: it must outlive the removal of a tree that holds links to it and to its folder.
    void deletedirNeverFollowsLinks()
    {
        QTemporaryDir tmp;
        const QString outside = tmp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QFile keep(outside + QStringLiteral("/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();

        const QString root = tmp.filePath(QStringLiteral("victim"));
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/dirlink")));
        QVERIFY(QFile::link(outside + QStringLiteral("/keep.txt"), root + QStringLiteral("/filelink")));
        deletedir(root);
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

        // The folder itself given as a link: the link goes, its target stays.
        QVERIFY(QFile::link(outside, tmp.filePath(QStringLiteral("rootlink"))));
        deletedir(tmp.filePath(QStringLiteral("rootlink")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    }

    // Characters such as comma, brackets, @ and dot are removed. Hyphen and apostrophe pass as
    // they are, while a Polish letter or an ampersand is kept but puts the whole name in double
    // quotes.
    void contactnameCases_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Jan Kowalski") << QStringLiteral("Jan Kowalski");
        QTest::newRow("polish letter") << QStringLiteral("Paweł Nowak") << QStringLiteral("\"Paweł Nowak\"");
        QTest::newRow("comma parens") << QStringLiteral("Kowalski, Jan (biuro)") << QStringLiteral("Kowalski Jan biuro");
        QTest::newRow("hyphen apostrophe") << QStringLiteral("O'Neil-Smith") << QStringLiteral("O'Neil-Smith");
        // Brackets, @ and dot go and the outer blanks are trimmed, which leaves "abc" with no need
        // for quotes.
        QTest::newRow("all removed") << QStringLiteral(" <a@b.c> ") << QStringLiteral("abc");
        QTest::newRow("ampersand") << QStringLiteral("A & B") << QStringLiteral("\"A & B\"");
    }
    void contactnameCases()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(contactname(input), expected);
    }

    // With angle brackets the text inside the first pair counts, trimmed; without them the whole
    // trimmed input is returned.
    void extractemailCases_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare") << QStringLiteral("  jan@example.org ") << QStringLiteral("jan@example.org");
        QTest::newRow("display name") << QStringLiteral("Jan <jan@example.org>") << QStringLiteral("jan@example.org");
        QTest::newRow("inner blanks") << QStringLiteral("<  jan@example.org>") << QStringLiteral("jan@example.org");
        QTest::newRow("first of two") << QStringLiteral("<a@b.pl> <c@d.pl>") << QStringLiteral("a@b.pl");
    }
    void extractemailCases()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(extractemail(input), expected);
    }

    // A display name is allowed, so it is the address inside the brackets that is judged. The
    // domain needs a dot and an ending longer than one letter. Blanks, Polish letters and the plus
    // sign in the address are refused.
    void isvalidemailCases_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("valid");
        QTest::newRow("bare") << QStringLiteral("jan.kowalski-1@poczta.example.org") << true;
        QTest::newRow("display name") << QStringLiteral("Jan Kowalski <jan@example.org>") << true;
        QTest::newRow("no dot in domain") << QStringLiteral("jan@localhost") << false;
        QTest::newRow("one-letter tld") << QStringLiteral("jan@example.o") << false;
        QTest::newRow("space before at") << QStringLiteral("jan @example.org") << false;
        QTest::newRow("polish letter") << QStringLiteral("łukasz@example.org") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plus") << QStringLiteral("a+b@example.org") << false;
    }
    void isvalidemailCases()
    {
        QFETCH(QString, input);
        QFETCH(bool, valid);
        QCOMPARE(isvalidemail(input), valid);
    }

    // An empty list is valid but a blank one is not, so callers that accept blank fields must trim
    // first. Commas alone separate entries, blanks after them are allowed, and a trailing comma
    // fails because it leaves an empty last entry.
    void isvalidemaillistCases_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("two") << QStringLiteral("a@example.org, b@example.org") << true;
        QTest::newRow("with names") << QStringLiteral("A <a@example.org>,B <b@example.org>") << true;
        QTest::newRow("trailing comma") << QStringLiteral("a@example.org,") << false;
        QTest::newRow("semicolon") << QStringLiteral("a@example.org; b@example.org") << false;
        QTest::newRow("only blanks") << QStringLiteral(" ") << false;
    }
    void isvalidemaillistCases()
    {
        QFETCH(QString, input);
        QFETCH(bool, valid);
        QCOMPARE(isvalidemaillist(input), valid);
    }
};

// The class with Q_OBJECT sits in a source file, so its moc output has to be included below, after
// the class is defined.
QTEST_GUILESS_MAIN(TestRoutines)
#include "tst_routines.moc"
