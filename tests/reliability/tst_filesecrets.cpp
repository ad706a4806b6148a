#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "browser/FolderTreeModel.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/KeyCustody.h"
#include "store/Routines.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const TNodeData Inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0};

struct Needle
{
    QString what;
    QByteArray bytes;
};

// A text as the bytes it could sit on disk as.
QList<Needle> forms(const QString& what, const QString& text)
{
    QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return {{what + QStringLiteral(" (UTF-8)"), text.toUtf8()}, {what + QStringLiteral(" (UTF-16)"), utf16}};
}

// Where each needle was found: "<needle> in <file>". Files under skipped (the simulator's
// own state, which holds its CA key) are not the program's.
QStringList findings(const QStringList& roots, const QList<Needle>& needles, const QString& skipped = QString())
{
    QStringList found;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!skipped.isEmpty() && path.startsWith(skipped + QLatin1Char('/')))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                found << QStringLiteral("unreadable file ") + path;
                continue;
            }
            const QByteArray content = file.readAll();
            for (const Needle& n : needles) {
                if (!n.bytes.isEmpty() && content.contains(n.bytes))
                    found << n.what + QStringLiteral(" in ") + path;
            }
        }
    }
    return found;
}

} // namespace

// After a run against the simulator (mailbox with its key, SMTP settings with a password,
// folders, a folder listed, messages received and shown again from the cache, the layout
// saved), nothing the program left in its folders or in the temporary folder shows a secret
// or a message in the clear.
class TestFileSecrets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp{QDir::tempPath() + QStringLiteral("/skrytex-tmp-XXXXXX")};
    QString m_oldTemp;
    BrowserFixture m_fixture;

private Q_SLOTS:
    void initTestCase()
    {
        // Everything temporary the run makes lands here, where the scan can see it.
        QVERIFY(m_temp.isValid());
        m_oldTemp = qEnvironmentVariable("TMPDIR");
        qputenv("TMPDIR", m_temp.path().toUtf8());
        QCOMPARE(QDir::tempPath(), m_temp.path());
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
    }
    void cleanupTestCase()
    {
        m_fixture.stop();
        qputenv("TMPDIR", m_oldTemp.toUtf8());
    }

    void nothingInTheClear()
    {
        const QString marker = randomletters(12);
        const QString subject = QStringLiteral("Poufny temat %1 żółć").arg(marker);
        const QString body = QStringLiteral("Treść pisma %1: zaległość 12 345,67 zł").arg(marker);
        const QString password = QStringLiteral("Hasło-SMTP-%1").arg(marker);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!m_fixture
                         .addMessage(BrowserFixture::Kancelaria,
                                     {{QStringLiteral("subject"), subject}, {QStringLiteral("text"), body}})
                         .isEmpty());

        ScriptedDialogs dialogs;
        m_fixture.useMailboxes();
        savemboxes();
        smtpcfg.host = QStringLiteral("smtp.example.org");
        smtpcfg.username = QStringLiteral("kancelaria");
        smtpcfg.pass = password;
        savesmtpcfg();
        {
            ServiceAccess service;
            FolderTreeModel tree;
            rebuildTree(tree, service);
            MessageList list(service);
            QCOMPARE(openAndWait(list, 0, Inbox), MessageList::Outcome::Loaded);
            list.grid().toggleTickAll();
            MessageReader reader(service);
            QCOMPARE(receiveTickedAndWait(reader, list.grid()).received, 3);
            QCOMPARE(refreshAndWait(list), MessageList::Outcome::Loaded);
            // Delivered now: the first showing keeps a copy, the second comes from it.
            for (int row = 0; row < list.grid().rowCount(); ++row) {
                QVERIFY(shownRow(reader, list.grid(), row).obtained);
                QVERIFY(shownRow(reader, list.grid(), row).fromCache);
            }
        }
        savewinstate(1000, 700, 0, 250, 300);
        QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
        const QString token = mboxes.at(0).token;
        QVERIFY(!token.isEmpty());
        // What the run left must also be at rest: no open connection holds anything back.
        f1->close();

        const TSkrzynka& mbox = mboxes.at(0);
        const QStringList keyLines = mbox.keyprv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(keyLines.size() > 3);
        QList<Needle> needles = {
            {QStringLiteral("an SQLite header"), QByteArrayLiteral("SQLite format 3")},
            {QStringLiteral("the database key"), dbkey.toLatin1()},
            {QStringLiteral("the database key (lower case)"), dbkey.toLower().toLatin1()},
            {QStringLiteral("the database key (raw)"), QByteArray::fromHex(dbkey.toLatin1())},
            {QStringLiteral("a private key's PEM header"), QByteArrayLiteral("PRIVATE KEY-----")},
            {QStringLiteral("a line of the private key"), keyLines.at(2).toLatin1()},
            {QStringLiteral("the private key as stored"), encodeStoredText(mbox.keyprv).left(64).toLatin1()},
        };
        needles += forms(QStringLiteral("a message's subject"), subject);
        needles += forms(QStringLiteral("a message's text"), body);
        needles += forms(QStringLiteral("the SMTP password"), password);
        needles += forms(QStringLiteral("the access token"), token);
        needles += forms(QStringLiteral("the marker"), marker);

        const QStringList roots = {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                   QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                   QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
                                   m_temp.path()};
        QVERIFY(QFile::exists(datafolder() + QStringLiteral("config.bin")));
        QVERIFY(QFile::exists(datafolder() + QStringLiteral("skrytex.db")));
        const QStringList found = findings(roots, needles, m_fixture.server().stateDir());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));

        // The scan does see the text where it is in the clear.
        QFile plain(m_temp.filePath(QStringLiteral("kontrola.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write(body.toUtf8());
        plain.close();
        QCOMPARE(findings({m_temp.path()}, needles, m_fixture.server().stateDir()).size(),
                 2); // the text, and the marker in it
        QVERIFY(plain.remove());
    }
};

QTEST_GUILESS_MAIN(TestFileSecrets)
#include "tst_filesecrets.moc"
