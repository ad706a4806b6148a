#include "SandboxServer.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "TestProfile.h"
#include "TestStore.h"
#include "browser/FolderTreeModel.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/KeyCustody.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct Demo
{
    QString address;
    QString name;
};

const QList<Demo> kDemo = {
    {QStringLiteral("AE:PL-51234-98765-KANCL-31"), QStringLiteral("Kancelaria Radcy Prawnego Anna Nowak")},
    {QStringLiteral("AE:PL-20481-33017-GMINA-16"), QStringLiteral("Urząd Gminy Wólka Dolna")},
    {QStringLiteral("AE:PL-70707-12121-JANKO-26"), QStringLiteral("Jan Kowalski")},
};

} // namespace

// The sandbox's first start, without its window: "./scripts/sandbox.sh prepare" makes, registers
// and imports the demo mailboxes, and the program can then count their messages.
class TestSandboxStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartListsDemoMailboxesWithCounts();

private:
    // Runs the preparation with the simulator's state folder and this test's profile.
    int prepare(const QString& stateHome, QString* output);
};

int TestSandboxStart::prepare(const QString& stateHome, QString* output)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    // SKRYTEX_PROGRAM comes from the test's environment (CTest sets it).
    env.insert(QStringLiteral("SKRYTEX_SANDBOX_PROFILE"), settings().profile);
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
                 {SandboxServer::sourceDir() + QStringLiteral("/scripts/sandbox.sh"), QStringLiteral("prepare")});
    if (!script.waitForFinished(240000))
        return -1;
    *output = QString::fromUtf8(script.readAll());
    return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -2;
}

void TestSandboxStart::firstStartListsDemoMailboxesWithCounts()
{
    TestProfile profile;
    SandboxServer server;
    QVERIFY2(server.start(), qPrintable(server.lastError()));
    server.applyToSettings();
    // The script keeps its state in $XDG_STATE_HOME/skrytex-sandbox: here the running
    // simulator's own folder, so it sees the registrations at once.
    QTemporaryDir stateHome;
    QVERIFY(QFile::link(server.stateDir(), stateHome.filePath(QStringLiteral("skrytex-sandbox"))));

    QString output;
    QCOMPARE(prepare(stateHome.path(), &output), 0);
    QVERIFY2(output.contains(QStringLiteral("First start")), qPrintable(output));
    const QString demo = server.stateDir() + QStringLiteral("/demo/");
    QStringList files = QDir(demo).entryList({QStringLiteral("*.skrzynka")}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 3);
    QList<QByteArray> hashes;
    for (const QString& f : files)
        hashes << fileHash(demo + f);

    initconfig();
    loadconfig();
    QCOMPARE(mboxes.size(), kDemo.size());
    for (int i = 0; i < kDemo.size(); ++i) {
        QCOMPARE(mboxes.at(i).address, kDemo.at(i).address);
        QCOMPARE(mboxes.at(i).name, kDemo.at(i).name);
    }

    // The folder tree as the program builds it: a node per demo mailbox with the simulator's
    // own counts, and the mailbox's folders under it.
    ScriptedDialogs dialogs;
    ServiceAccess service;
    FolderTreeModel tree;
    rebuildTree(tree, service);
    QJsonDocument state;
    QVERIFY2(server.admin("GET", QStringLiteral("state"), QJsonValue(), &state), qPrintable(server.lastError()));
    QCOMPARE(tree.rowCount(), kDemo.size());
    for (int i = 0; i < kDemo.size(); ++i) {
        qint64 unread = 0;
        qint64 total = 0;
        int folders = 0;
        for (const QJsonValue box : state.object().value(QStringLiteral("mailboxes")).toArray()) {
            if (box[QStringLiteral("address")].toString() != kDemo.at(i).address)
                continue;
            for (const QJsonValue folder : box[QStringLiteral("folders")].toArray()) {
                unread += folder[QStringLiteral("unread")].toInteger();
                total += folder[QStringLiteral("total")].toInteger();
                ++folders;
            }
        }
        QVERIFY(total > 0);
        const QModelIndex root = tree.index(i, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("%1 (%2/%3)").arg(kDemo.at(i).name).arg(unread).arg(total));
        QCOMPARE(tree.rowCount(root), folders);
    }
    QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));

    // A later start reuses everything and adds nothing.
    QCOMPARE(prepare(stateHome.path(), &output), 0);
    QVERIFY2(!output.contains(QStringLiteral("First start")), qPrintable(output));
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(fileHash(demo + files.at(i)), hashes.at(i));
    QCOMPARE(storedMailboxes().size(), kDemo.size());
}

QTEST_GUILESS_MAIN(TestSandboxStart)
#include "tst_sandboxstart.moc"
