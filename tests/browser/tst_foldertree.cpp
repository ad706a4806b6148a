#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "browser/BrowserRoles.h"
#include "browser/FolderTreeModel.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

TSkrzynka mailbox(const QString& name, bool configured = true)
{
    TSkrzynka m;
    m.name = name;
    m.address = QStringLiteral("AE:PL-00000-00000-TESTA-00");
    m.keyprv = configured ? QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----") : QStringLiteral("  ");
    return m;
}

QString entry(const QString& label, const QString& name, int unread, int total,
              const QString& type = QStringLiteral("predefined"))
{
    return QStringLiteral(R"({"name": "%1", "label": "%2", "type": "%3", "numberOfUnreadMessages": %4, "total": %5})")
        .arg(name, label, type)
        .arg(unread)
        .arg(total);
}

// The five folders of a fresh mailbox with the given inbox counts, as the service lists them.
QStringList fixedEntries(int inboxUnread = 0, int inboxTotal = 0)
{
    return {entry(QStringLiteral("INBOX"), QStringLiteral("INBOX"), inboxUnread, inboxTotal),
            entry(QStringLiteral("SENT"), QStringLiteral("SENT"), 0, 0),
            entry(QStringLiteral("DRAFTS"), QStringLiteral("DRAFT"), 0, 0),
            entry(QStringLiteral("OUTBOX"), QStringLiteral("OUTBOX"), 0, 0),
            entry(QStringLiteral("TRASH"), QStringLiteral("TRASH"), 0, 0)};
}

QString array(const QStringList& entries)
{
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

JsonValue parsed(const QString& text)
{
    JsonValue value;
    if (!parseJson(text.toUtf8(), value))
        return emptyJsonValue();
    return value;
}

// The tree as lines: two spaces per level, the caption, "*" when bold, "#" and the picture.
QStringList outline(const FolderTreeModel& model, const QModelIndex& parent = QModelIndex(), int depth = 0)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex node = model.index(row, 0, parent);
        QString line = QString(depth * 2, QLatin1Char(' ')) + node.data().toString();
        if (node.data(BrowserRoles::BoldRole).toBool())
            line += QLatin1Char('*');
        const QVariant image = node.data(BrowserRoles::ImageIndexRole);
        if (image.isValid())
            line += QStringLiteral(" #") + QString::number(image.toInt());
        lines << line << outline(model, node, depth + 1);
    }
    return lines;
}

QStringList folderLines(const QList<TFolder>& folders)
{
    QStringList lines;
    for (const TFolder& f : folders)
        lines << QStringLiteral("%1 %2 %3 %4").arg(f.mbox_idx).arg(f.name, f.plname, f.labeln);
    return lines;
}

const QStringList FixedOutline = {QStringLiteral("  Przychodzące (0/0) #3"), QStringLiteral("  Wysłane (0/0) #5"),
                                  QStringLiteral("  Wersje robocze (0/0) #1"),
                                  QStringLiteral("  W trakcie wysyłania (0/0) #2"), QStringLiteral("  Kosz (0/0) #6")};

} // namespace

// The folder tree: answers of "/numberMessages" become captions, bold, pictures and move
// targets; paths; the failures; and the real thing against the simulator.
class TestFolderTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { mboxes.clear(); }

    void answersBecomeTree_data()
    {
        QTest::addColumn<QList<bool>>("configured"); // one mailbox per entry, named A, B, ...
        QTest::addColumn<QStringList>("answers");    // the answer per mailbox (JSON text)
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("folders");

        QStringList a = fixedEntries(3, 10);
        QTest::newRow("inbox with 3 unread of 10")
            << QList<bool>{true} << QStringList{array(a)}
            << QStringList{QStringLiteral("A (3/10)* #4"), QStringLiteral("  Przychodzące (3/10)* #3")} +
                   FixedOutline.mid(1)
            << QStringList{QStringLiteral("0 INBOX Przychodzące INBOX")};

        QTest::newRow("user folder after the trash, listed as a move target")
            << QList<bool>{true}
            << QStringList{array(fixedEntries() << entry(QStringLiteral("SPRAWY"), QStringLiteral("Sprawy"), 0, 4,
                                                         QStringLiteral("defined")))}
            << QStringList{QStringLiteral("A (0/4) #4")} + FixedOutline +
                   QStringList{QStringLiteral("  Sprawy (0/4) #2")}
            << QStringList{QStringLiteral("0 INBOX Przychodzące INBOX"), QStringLiteral("0 Sprawy Sprawy SPRAWY")};

        // The answer's order does not decide the fixed rows; every entry counts in the sum.
        QStringList shuffled = fixedEntries(1, 2);
        std::reverse(shuffled.begin(), shuffled.end());
        shuffled.insert(2, entry(QStringLiteral("X"), QStringLiteral("Faktury"), 2, 5, QStringLiteral("defined")));
        QTest::newRow("entries in another order")
            << QList<bool>{true} << QStringList{array(shuffled)}
            << QStringList{QStringLiteral("A (3/7)* #4"), QStringLiteral("  Przychodzące (1/2)* #3")} +
                   FixedOutline.mid(1) + QStringList{QStringLiteral("  Faktury (2/5)* #2")}
            << QStringList{QStringLiteral("0 Faktury Faktury X"), QStringLiteral("0 INBOX Przychodzące INBOX")};

        QStringList noOutbox = fixedEntries();
        noOutbox.removeAt(3);
        QTest::newRow("a fixed folder missing from the answer")
            << QList<bool>{true} << QStringList{array(noOutbox)}
            << QStringList{QStringLiteral("A (0/0) #4"), FixedOutline.at(0),   FixedOutline.at(1),
                           FixedOutline.at(2),           QStringLiteral("  "), FixedOutline.at(4)}
            << QStringList{QStringLiteral("0 INBOX Przychodzące INBOX")};

        QStringList definedInbox = fixedEntries();
        definedInbox[0] = entry(QStringLiteral("INBOX"), QStringLiteral("INBOX"), 0, 0, QStringLiteral("defined"));
        QTest::newRow("an inbox of type defined is listed twice")
            << QList<bool>{true} << QStringList{array(definedInbox)}
            << QStringList{QStringLiteral("A (0/0) #4")} + FixedOutline
            << QStringList{QStringLiteral("0 INBOX Przychodzące INBOX"), QStringLiteral("0 INBOX Przychodzące INBOX")};

        // The service's drafts label is DRAFTS; a Polish name does not hide it.
        QStringList polishDrafts = fixedEntries();
        polishDrafts[2] = entry(QStringLiteral("DRAFTS"), QStringLiteral("Robocze"), 1, 1);
        QTest::newRow("drafts known by their label") << QList<bool>{true} << QStringList{array(polishDrafts)}
                                                     << QStringList{QStringLiteral("A (1/1)* #4"),
                                                                    FixedOutline.at(0),
                                                                    FixedOutline.at(1),
                                                                    QStringLiteral("  Wersje robocze (1/1)* #1"),
                                                                    FixedOutline.at(3),
                                                                    FixedOutline.at(4)}
                                                     << QStringList{QStringLiteral("0 INBOX Przychodzące INBOX")};

        QTest::newRow("second mailbox without key, first unaffected")
            << QList<bool>{true, false} << QStringList{array(fixedEntries(1, 1)), QString()}
            << QStringList{QStringLiteral("A (1/1)* #4"), QStringLiteral("  Przychodzące (1/1)* #3")} +
                   FixedOutline.mid(1) + QStringList{QStringLiteral("[NIESKONFIGUROWANA] B (0/0) #4")}
            << QStringList{QStringLiteral("0 INBOX Przychodzące INBOX")};

        QTest::newRow("an answer that is no list")
            << QList<bool>{true, true} << QStringList{QStringLiteral("{}"), array(fixedEntries())}
            << QStringList{QStringLiteral("[BŁĄD] A (0/0) #4"), QStringLiteral("B (0/0) #4")} + FixedOutline
            << QStringList{QStringLiteral("1 INBOX Przychodzące INBOX")};

        QTest::newRow("two mailboxes: move targets in mailbox order")
            << QList<bool>{true, true}
            << QStringList{array(fixedEntries() << entry(QStringLiteral("F1"), QStringLiteral("Pierwszy"), 0, 0,
                                                         QStringLiteral("defined"))),
                           array(fixedEntries() << entry(QStringLiteral("F2"), QStringLiteral("Drugi"), 0, 0,
                                                         QStringLiteral("defined")))}
            << QStringList{QStringLiteral("A (0/0) #4")} + FixedOutline +
                   QStringList{QStringLiteral("  Pierwszy (0/0) #2")} + QStringList{QStringLiteral("B (0/0) #4")} +
                   FixedOutline + QStringList{QStringLiteral("  Drugi (0/0) #2")}
            << QStringList{QStringLiteral("0 INBOX Przychodzące INBOX"), QStringLiteral("0 Pierwszy Pierwszy F1"),
                           QStringLiteral("1 INBOX Przychodzące INBOX"), QStringLiteral("1 Drugi Drugi F2")};
    }
    void answersBecomeTree()
    {
        QFETCH(QList<bool>, configured);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, folders);
        for (int i = 0; i < configured.size(); ++i)
            mboxes << mailbox(QString(QLatin1Char('A' + i)), configured.at(i));
        QList<int> asked;
        FolderTreeModel model;
        model.rebuild([&](int i) {
            asked << i;
            return parsed(answers.at(i));
        });
        QCOMPARE(outline(model), expected);
        QCOMPARE(folderLines(model.folderlist()), folders);
        QList<int> configuredOnes;
        for (int i = 0; i < configured.size(); ++i) {
            if (configured.at(i))
                configuredOnes << i;
        }
        QCOMPARE(asked, configuredOnes); // a mailbox without key or address is never asked
    }

    void nodeData()
    {
        mboxes = {mailbox(QStringLiteral("A"))};
        FolderTreeModel model;
        model.rebuild([](int) {
            return parsed(array(fixedEntries(2, 3) << entry(QStringLiteral("SPR"), QStringLiteral("Sprawy"), 0, 4,
                                                            QStringLiteral("defined"))));
        });
        const QModelIndex root = model.index(0, 0);
        QCOMPARE(model.nodeData(root), (TNodeData{true, QStringLiteral("A"), QString(), QString(), 0}));
        QCOMPARE(model.nodeData(model.index(2, 0, root)),
                 (TNodeData{false, QStringLiteral("DRAFT"), QStringLiteral("Wersje robocze"), QStringLiteral("DRAFTS"),
                            0, QString(), QStringLiteral("predefined")}));
        QCOMPARE(model.nodeData(model.index(5, 0, root)),
                 (TNodeData{false, QStringLiteral("Sprawy"), QStringLiteral("Sprawy"), QStringLiteral("SPR"), 0,
                            QString(), QStringLiteral("defined")}));
        QCOMPARE(model.index(5, 0, root).data(BrowserRoles::NodeDataRole).value<TNodeData>().labeln,
                 QStringLiteral("SPR"));
        QVERIFY(FolderTreeModel::isMailboxNode(root));
        QVERIFY(!FolderTreeModel::isMailboxNode(model.index(0, 0, root)));
    }

    // A folder keeps the service's id (text, or a number taken as text) and type, with its
    // message total; the move targets carry the id.
    void folderIds_data()
    {
        QTest::addColumn<QString>("idMember"); // as it stands in the entry
        QTest::addColumn<QString>("id");
        QTest::newRow("text") << QStringLiteral(R"("directoryId": "101", )") << QStringLiteral("101");
        QTest::newRow("number") << QStringLiteral(R"("directoryId": 7, )") << QStringLiteral("7");
        QTest::newRow("none") << QString() << QString();
    }
    void folderIds()
    {
        QFETCH(QString, idMember);
        QFETCH(QString, id);
        mboxes = {mailbox(QStringLiteral("A"))};
        FolderTreeModel model;
        const QString folder = entry(QStringLiteral("SPR"), QStringLiteral("Sprawy"), 1, 4, QStringLiteral("defined"))
                                   .replace(QStringLiteral("{"), QLatin1Char('{') + idMember);
        model.rebuild([&](int) { return parsed(array(fixedEntries(0, 3) << folder)); });
        const QModelIndex root = model.index(0, 0);
        const std::optional<TNodeData> data = model.nodeData(model.index(5, 0, root));
        QVERIFY(data);
        QCOMPARE(data->directoryId, id);
        QVERIFY(data->isUserFolder());
        QVERIFY(!model.nodeData(model.index(0, 0, root))->isUserFolder());
        QCOMPARE(model.messageTotal(model.index(5, 0, root)), 4);
        QCOMPARE(model.messageTotal(root), 7);
        QCOMPARE(model.folderlist().last().directoryId, id);
        QCOMPARE(model.foldersOf(0).size(), 6);
        QVERIFY(model.foldersOf(1).isEmpty());
    }

    // A mailbox whose answer cannot be read (a bad entry) or had (an error while asking) shows
    // its name and the failure without folders; the mailboxes after it are built.
    void badMailboxFailsAlone_data()
    {
        QTest::addColumn<QString>("badEntry"); // empty: asking raises
        QTest::addColumn<QString>("message");
        QTest::newRow("missing total")
            << QStringLiteral(R"({"name": "S", "label": "S", "type": "defined", "numberOfUnreadMessages": 0})")
            << QStringLiteral("Value 'total' not found");
        QTest::newRow("unread of another type")
            << QStringLiteral(
                   R"({"name": "S", "label": "S", "type": "defined", "numberOfUnreadMessages": true, "total": 1})")
            << QStringLiteral("Conversion from TJSONTrue to Integer is not supported");
        QTest::newRow("no type") << QStringLiteral(
                                        R"({"name": "S", "label": "S", "numberOfUnreadMessages": 0, "total": 1})")
                                 << QStringLiteral("Value 'type' not found");
        QTest::newRow("folder id of another type")
            << QStringLiteral(R"({"directoryId": [], "name": "S", "label": "S", "type": "defined", )"
                              R"("numberOfUnreadMessages": 0, "total": 1})")
            << QStringLiteral("Conversion from TJSONArray to string is not supported");
        QTest::newRow("network error") << QString() << QStringLiteral("REST request failed: Couldn't connect");
    }
    void badMailboxFailsAlone()
    {
        QFETCH(QString, badEntry);
        QFETCH(QString, message);
        mboxes = {mailbox(QStringLiteral("A")), mailbox(QStringLiteral("B")), mailbox(QStringLiteral("C"))};
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList answers = {array(fixedEntries()),
                                     array({fixedEntries().at(0), badEntry, fixedEntries().at(1)}),
                                     array(fixedEntries())};
        model.rebuild([&](int i) {
            if (i == 1 && badEntry.isEmpty())
                throw AppError(message);
            return parsed(answers.at(i));
        });
        const QStringList expected = QStringList{QStringLiteral("A (0/0) #4")} + FixedOutline +
                                     QStringList{QStringLiteral("[BŁĄD] B (0/0) #4"), QStringLiteral("C (0/0) #4")} +
                                     FixedOutline;
        QCOMPARE(outline(model), expected);
        QCOMPARE(model.index(1, 0).data(Qt::ToolTipRole).toString(), message);
        QVERIFY(!model.index(0, 0).data(Qt::ToolTipRole).isValid());
        QCOMPARE(FolderTreeModel::mailboxIndex(model.index(0, 0, model.index(2, 0))), 2);
        QCOMPARE(folderLines(model.folderlist()), (QStringList{QStringLiteral("0 INBOX Przychodzące INBOX"),
                                                               QStringLiteral("2 INBOX Przychodzące INBOX")}));
    }

    void cleanedText_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("counts") << QStringLiteral("Przychodzące (3/10)") << QStringLiteral("Przychodzące");
        QTest::newRow("prefix stays") << QStringLiteral("[BŁĄD] Gmina (0/0)") << QStringLiteral("[BŁĄD] Gmina");
        QTest::newRow("every bracket") << QStringLiteral("Sprawy (pilne) (1/2)") << QStringLiteral("Sprawy");
        QTest::newRow("no space before") << QStringLiteral("Sprawy(1/2)") << QStringLiteral("Sprawy(1/2)");
        QTest::newRow("nested") << QStringLiteral("A (b (c)) (1/2)") << QStringLiteral("A)");
        QTest::newRow("empty") << QString() << QString();
    }
    void cleanedText()
    {
        QFETCH(QString, caption);
        QFETCH(QString, cleaned);
        QCOMPARE(FolderTreeModel::cleanedText(caption), cleaned);
    }

    void paths()
    {
        mboxes = {mailbox(QStringLiteral("Skrzynka A")), mailbox(QStringLiteral("Skrzynka B"))};
        FolderTreeModel model;
        model.rebuild([](int i) {
            return parsed(array(fixedEntries(i, 9) << entry(QStringLiteral("S"), QStringLiteral("Sprawy (2024)"), 0, 1,
                                                            QStringLiteral("defined"))));
        });
        const QModelIndex inboxB = model.index(0, 0, model.index(1, 0));
        QCOMPARE(model.GetNodePath(inboxB), QStringLiteral("Skrzynka B\\Przychodzące"));
        QCOMPARE(model.GetNodePath(model.index(1, 0)), QStringLiteral("Skrzynka B"));
        QCOMPARE(model.FindNodeByPath(QStringLiteral("Skrzynka B\\Przychodzące")), inboxB);
        QCOMPARE(model.FindNodeByPath(QStringLiteral("Skrzynka A")), model.index(0, 0));
        const QModelIndex sprawy = model.index(5, 0, model.index(0, 0));
        QCOMPARE(model.GetNodePath(sprawy), QStringLiteral("Skrzynka A\\Sprawy"));
        QCOMPARE(model.FindNodeByPath(QStringLiteral("Skrzynka A\\Sprawy")), sprawy);
        QVERIFY(!model.FindNodeByPath(QStringLiteral("Skrzynka C\\Przychodzące")).isValid());
        QVERIFY(!model.FindNodeByPath(QStringLiteral("Skrzynka A\\Przychodzące\\X")).isValid()); // no children
        QVERIFY(!model.FindNodeByPath(QString()).isValid());
        QVERIFY(!model.FindNodeByPath(QStringLiteral("Skrzynka A\\")).isValid());
        QCOMPARE(FolderTreeModel::mailboxIndex(inboxB), 1);
        QCOMPARE(inboxB.data(BrowserRoles::MailboxIndexRole).toInt(), 1);
    }

    void modelTester()
    {
        mboxes = {mailbox(QStringLiteral("A")), mailbox(QStringLiteral("B"), false), mailbox(QStringLiteral("C"))};
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int round = 0; round < 2; ++round) {
            model.rebuild([round](int i) {
                QStringList entries = fixedEntries(round, 5);
                for (int f = 0; f < 3 + i; ++f)
                    entries << entry(QStringLiteral("F%1").arg(f), QStringLiteral("Folder %1").arg(f), f, 10,
                                     QStringLiteral("defined"));
                return parsed(array(entries));
            });
        }
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.rowCount(model.index(2, 0)), 10);
        QCOMPARE(model.folderlist().size(), 1 + 3 + 1 + 5);
    }

    // The tree of the real service's answers, through the gateway.
    void againstTheSimulator()
    {
        BrowserFixture fixture;
        QVERIFY2(fixture.start(), qPrintable(fixture.error()));
        QVERIFY(fixture.addFolder(BrowserFixture::Kancelaria, QStringLiteral("Sprawy sądowe"),
                                  QStringLiteral("SPRAWY_SADOWE")));
        QVERIFY(!fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("received"), false}}).isEmpty());
        QVERIFY(
            !fixture
                 .addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("label"), QStringLiteral("SPRAWY_SADOWE")},
                                                          {QStringLiteral("received"), true}})
                 .isEmpty());
        fixture.useMailboxes();
        mboxes << mailbox(QStringLiteral("Bez klucza"), false);
        // A mailbox whose system the service does not know: its token is refused.
        mboxes << SandboxServer::mailbox(QStringLiteral("Obca"), QStringLiteral("AE:PL-70707-12121-JANKO-26"),
                                         QStringLiteral("Skrytex"), SandboxServer::makeMailboxKey().keyprv);
        ScriptedDialogs dialogs;
        ServiceAccess service;
        QSignalSpy memo(&service, &ServiceAccess::memoLine);
        FolderTreeModel model;
        rebuildTree(model, service);
        const QStringList expected =
            QStringList{QStringLiteral("Kancelaria (1/2)* #4"), QStringLiteral("  Przychodzące (1/1)* #3")} +
            FixedOutline.mid(1) +
            QStringList{QStringLiteral("  Sprawy sądowe (0/1) #2"), QStringLiteral("Gmina (0/0) #4")} + FixedOutline +
            QStringList{QStringLiteral("[NIESKONFIGUROWANA] Bez klucza (0/0) #4"),
                        QStringLiteral("[BŁĄD] Obca (0/0) #4")};
        QCOMPARE(outline(model), expected);
        QCOMPARE(model.nodeData(model.index(2, 0, model.index(0, 0)))->labeln, QStringLiteral("DRAFTS"));
        QCOMPARE(folderLines(model.folderlist()),
                 (QStringList{QStringLiteral("0 INBOX Przychodzące INBOX"),
                              QStringLiteral("0 Sprawy sądowe Sprawy sądowe SPRAWY_SADOWE"),
                              QStringLiteral("1 INBOX Przychodzące INBOX")}));
        QCOMPARE(fixture.apiRequests().size(), 3); // one request per configured mailbox
        QCOMPARE(dialogs.asked.size(), 1);         // the identity provider's refusal
        QCOMPARE(memo.count(), 1);                 // and the API's 401 in the reading pane
        QVERIFY(memo.first().first().toString().startsWith(QStringLiteral("Unauthorized (401)")));
        fixture.stop();
    }
};

QTEST_GUILESS_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
