#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ServiceWaits.h"
#include "browser/AttachmentDownloader.h"
#include "browser/FolderTreeModel.h"
#include "browser/MailboxChecker.h"
#include "browser/MessageFiling.h"
#include "browser/MessageList.h"
#include "browser/MessageMoves.h"
#include "browser/MessageReader.h"
#include "service/ClockOffset.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/MessageCache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using M = MessageGridModel;
const QString Kancelaria = BrowserFixture::Kancelaria;
const TNodeData Inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0};
const TNodeData Cases{false, QStringLiteral("Sprawy"), QStringLiteral("Sprawy"), QStringLiteral("SPRAWY"), 0};
const QString TokenPath = QStringLiteral("/auth/realms/EDOR/protocol/openid-connect/token");

// Every call the program makes to the service, by where its fault rule strikes.
enum class Call
{
    Token,      // the identity provider's token endpoint
    Folders,    // "/numberMessages": the folder tree
    List,       // "/messages": a folder's message list
    Receive,    // "/messages/<id>": receiving a message
    Attachment, // "/messages/<id>/attachments/<id>": downloading an attachment
    Move,       // "/messages/<id>/message_control_data": moving a message
    Evidences,  // "/messages/<id>/evidences": a received message's evidences
    Archive,    // "/messages/<id>/message-archive-file": saving a message's archive
    Check       // "/numberMessages" in a background check, which must stay quiet
};

// What the user is to see, as the gateway and the token code say.
enum class Seen
{
    BusyDialog,  // "Serwer zajęty"
    PlainDialog, // the token refusal's message box
    MemoLine,    // a line in the reading pane
    Raised,      // an error for the default handler (a download's own error text)
    Nothing,     // the call succeeds: the fault stays within the call's bounds
    Quiet        // the call fails, and says so only to its caller
};

// An API call that is not answered within this is cut off; nothing may wait longer. A download
// has a bound of its own of a minute and more, which the server's delay stays within.
constexpr int TransferTimeoutS = 2;
constexpr int DelayS = TransferTimeoutS + 4;
constexpr int MarginMs = 4000;

QJsonObject status(int code, const QJsonValue& body)
{
    return {{QStringLiteral("action"), QStringLiteral("status")},
            {QStringLiteral("code"), code},
            {QStringLiteral("body"), body}};
}

QJsonArray errorArray(const QString& code)
{
    return {
        QJsonObject{{QStringLiteral("error"), code}, {QStringLiteral("error_description"), QStringLiteral("opis")}}};
}

// Valid JSON, announced as such (the simulator would otherwise look into it itself).
QJsonObject deeplyNested()
{
    QJsonObject rule = status(200, QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')));
    rule.insert(QStringLiteral("content_type"), QStringLiteral("application/json"));
    return rule;
}

struct Fault
{
    const char* name;
    QJsonObject rule;
    Seen api;     // on an API call
    Seen token;   // on the token request
    QString text; // in the memo line or the error
};

QList<Fault> faults()
{
    const QString transport = QStringLiteral("REST request failed: ");
    return {
        {"busy",
         {{QStringLiteral("action"), QStringLiteral("busy")}},
         Seen::BusyDialog,
         Seen::PlainDialog,
         QStringLiteral("PENDING")},
        {"busy as an array",
         {{QStringLiteral("action"), QStringLiteral("busy")}, {QStringLiteral("form"), QStringLiteral("array")}},
         Seen::BusyDialog,
         Seen::PlainDialog,
         QStringLiteral("PENDING")},
        {"400 with an error array", status(400, errorArray(QStringLiteral("UAAPI9001"))), Seen::MemoLine,
         Seen::PlainDialog, QStringLiteral("Bad Request (400)\r\n")},
        {"404 without one", status(404, QStringLiteral("Not Found")), Seen::MemoLine, Seen::PlainDialog,
         QStringLiteral("Not Found (404)\r\n")},
        {"500 with an error array", status(500, errorArray(QStringLiteral("UAAPI9999"))), Seen::Raised, Seen::Raised,
         QStringLiteral("Internal Server Error")},
        {"503 without one", status(503, QString()), Seen::Raised, Seen::Raised, QStringLiteral("Service Unavailable")},
        // libcurl sends once more when a kept-alive connection dies before any answer.
        {"connection dropped",
         {{QStringLiteral("action"), QStringLiteral("drop")}, {QStringLiteral("times"), 2}},
         Seen::Raised,
         Seen::Raised,
         transport},
        {"answer cut short",
         {{QStringLiteral("action"), QStringLiteral("truncate")}},
         Seen::Raised,
         Seen::Raised,
         transport},
        {"not JSON",
         {{QStringLiteral("action"), QStringLiteral("nonjson")}},
         Seen::MemoLine,
         Seen::PlainDialog,
         QStringLiteral("OK (200)\r\n")},
        // Valid JSON, but nested deeper than a value can be copied or printed without
        // exhausting the stack.
        {"JSON nested 100,000 deep", deeplyNested(), Seen::MemoLine, Seen::PlainDialog, QStringLiteral("OK (200)\r\n")},
        {"server stalls",
         {{QStringLiteral("action"), QStringLiteral("delay")}, {QStringLiteral("seconds"), DelayS}},
         Seen::Raised,
         Seen::Raised,
         transport},
    };
}

} // namespace

// Every service call under every fault the simulator can inject: the user is told the way the
// gateway promises, nothing wrong or half-received is shown or kept, no call waits past its
// bound, and the next call after the fault works.
class TestFaultInjection : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    std::unique_ptr<ServiceAccess> m_service;

    SandboxServer& server() { return m_fixture.server(); }

    // Whether the service has the message in the inbox, by its own account.
    bool inInbox(const QString& messageId)
    {
        QJsonDocument answer;
        if (!server().admin("GET", QStringLiteral("messages?address=%1&label=INBOX").arg(Kancelaria), {}, &answer))
            return false;
        for (const QJsonValue& m : answer.array()) {
            if (m.toObject().value(QStringLiteral("messageId")).toString() == messageId)
                return true;
        }
        return false;
    }

    // A fresh received message in the inbox with one attachment: its id, and the attachment
    // as the reading pane lists it.
    std::pair<QString, TMsgFileList> receivedWithAttachment()
    {
        const QByteArray content = QByteArrayLiteral("%PDF-1.4 umowa najmu ").repeated(500);
        QJsonDocument answer;
        const bool added = server().admin(
            "POST", QStringLiteral("messages"),
            QJsonObject{
                {QStringLiteral("address"), Kancelaria},
                {QStringLiteral("subject"), QStringLiteral("Umowa")},
                {QStringLiteral("received"), true},
                {QStringLiteral("attachments"),
                 QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("umowa.pdf")},
                                        {QStringLiteral("contentType"), QStringLiteral("application/pdf")},
                                        {QStringLiteral("content_b64"), QString::fromLatin1(content.toBase64())}}}}},
            &answer);
        if (!added)
            return {};
        const QJsonObject message = answer.object();
        TMsgFileList att;
        att.messageid = message.value(QStringLiteral("messageId")).toString();
        att.attachmentId = message.value(QStringLiteral("attachments"))
                               .toArray()
                               .first()
                               .toObject()
                               .value(QStringLiteral("attachmentId"))
                               .toString();
        att.filename = QStringLiteral("umowa.pdf");
        att.contentType = QStringLiteral("application/pdf");
        att.size = content.size();
        return {att.messageid, att};
    }

    bool addFault(Call call, QJsonObject rule, const QString& messageId = QString())
    {
        switch (call) {
        case Call::Token:
            rule.insert(QStringLiteral("path"), TokenPath + QLatin1Char('$'));
            break;
        case Call::Attachment:
            rule.insert(QStringLiteral("path"), QStringLiteral("/attachments/"));
            break;
        case Call::Evidences:
            rule.insert(QStringLiteral("path"), QStringLiteral("/evidences$"));
            break;
        case Call::Archive:
            rule.insert(QStringLiteral("path"), QStringLiteral("/message-archive-file$"));
            break;
        case Call::Move:
            rule.insert(QStringLiteral("path"), QStringLiteral("/message_control_data$"));
            break;
        case Call::Folders:
        case Call::Check:
            rule.insert(QStringLiteral("path"), QStringLiteral("/numberMessages$"));
            break;
        case Call::List:
            rule.insert(QStringLiteral("path"), QStringLiteral("/messages$"));
            break;
        case Call::Receive:
            rule.insert(QStringLiteral("path"), QStringLiteral("/messages/") + messageId + QLatin1Char('$'));
            break;
        }
        return server().addFault(rule);
    }

    static void checkSeen(Seen seen, const QString& text, const ScriptedDialogs& dialogs, const QStringList& memo,
                          const QString& raised)
    {
        const QString what = QStringLiteral("dialogs: %1; memo: %2; raised: %3")
                                 .arg(dialogs.texts().join(QLatin1Char('|')), memo.join(QLatin1Char('|')), raised)
                                 .left(600);
        const int dialogCount = seen == Seen::BusyDialog || seen == Seen::PlainDialog ? 1 : 0;
        QVERIFY2(dialogs.asked.size() == dialogCount, qPrintable(what));
        QVERIFY2(memo.size() == (seen == Seen::MemoLine ? 1 : 0), qPrintable(what));
        QVERIFY2(raised.isEmpty() == (seen != Seen::Raised), qPrintable(what));
        switch (seen) {
        case Seen::BusyDialog:
            QCOMPARE(dialogs.asked.first().caption, QStringLiteral("Serwer zajęty"));
            QVERIFY2(dialogs.asked.first().text.contains(text), qPrintable(what));
            return;
        case Seen::PlainDialog:
            QCOMPARE(dialogs.asked.first().style, DialogRequest::Plain);
            return;
        case Seen::MemoLine:
            QVERIFY2(memo.first().startsWith(text), qPrintable(what));
            return;
        case Seen::Raised:
            QVERIFY2(raised.contains(text), qPrintable(what));
            return;
        case Seen::Nothing:
        case Seen::Quiet:
            return;
        }
    }

    // Moves the message to "SPRAWY" and waits: why the move stopped, if it did.
    QString moveAndWait(const QString& messageid)
    {
        MessageMoves moves(*m_service);
        QSignalSpy finished(&moves, &MessageMoves::finished);
        if (!moves.start({{messageid, mailboxUid(0)}}, QStringLiteral("SPRAWY")))
            return QStringLiteral("not started");
        if (finished.isEmpty() && !finished.wait(120000))
            return QStringLiteral("no end in time");
        return finished.last().at(0).toString();
    }
    // The evidences of a received message as the reading pane gets them, the failure that left
    // no answer in failure.
    static EvidenceAnswer evidencesOf(MessageReader& reader, const QString& messageid, QString& failure)
    {
        const ShowResult result = fetchAndWait(reader, messageid, 0, true, true, 120000);
        failure = result.failure;
        EvidenceAnswer answer;
        answer.obtained = result.shown.evidences.has_value();
        answer.evidences = result.shown.evidences.value_or(QList<Evidence>());
        answer.warning = result.shown.warning;
        return answer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        QVERIFY(m_fixture.addFolder(Kancelaria, QStringLiteral("Sprawy"), QStringLiteral("SPRAWY")));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!m_fixture
                         .addMessage(Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Skrzynka %1").arg(i)},
                                                  {QStringLiteral("received"), true}})
                         .isEmpty());
        }
        QVERIFY(!m_fixture
                     .addMessage(Kancelaria, {{QStringLiteral("label"), QStringLiteral("SPRAWY")},
                                              {QStringLiteral("subject"), QStringLiteral("Sprawa")}})
                     .isEmpty());
    }

    void init()
    {
        server().applyToSettings();
        QVERIFY(server().clearFaults());
        mboxes = {m_fixture.kancelaria()};
        m_service = std::make_unique<ServiceAccess>();
        m_service->setTransferTimeout(TransferTimeoutS);
        gettimeoffset(*m_service);
    }

    void cleanup()
    {
        server().clearFaults();
        m_service.reset();
    }

    void cleanupTestCase() { m_fixture.stop(); }

    void calls_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<int>("seen");
        QTest::addColumn<QString>("text");
        const QList<std::pair<Call, const char*>> calls = {
            {Call::Token, "token"},         {Call::Folders, "folders"},       {Call::List, "list"},
            {Call::Receive, "receive"},     {Call::Attachment, "attachment"}, {Call::Move, "move"},
            {Call::Evidences, "evidences"}, {Call::Archive, "archive"},       {Call::Check, "background check"}};
        for (const auto& [call, callName] : calls) {
            for (const Fault& f : faults()) {
                Seen seen = call == Call::Token ? f.token : call == Call::Check ? Seen::Quiet : f.api;
                // A download's own bound is longer than the server's delay.
                if ((call == Call::Attachment || call == Call::Archive) &&
                    f.rule.value(QStringLiteral("action")) == QLatin1String("delay"))
                    seen = Seen::Nothing;
                QString text = f.text;
                // A 200 that is no ZIP file is refused, not saved as the archive.
                if (call == Call::Archive && seen == Seen::MemoLine && f.rule.value(QStringLiteral("code")) != 400 &&
                    f.rule.value(QStringLiteral("code")) != 404) {
                    seen = Seen::Raised;
                    text = QStringLiteral("Serwer nie przysłał archiwum ZIP");
                }
                QTest::addRow("%s: %s", callName, f.name) << int(call) << f.rule << int(seen) << text;
            }
        }
    }

    void calls()
    {
        QFETCH(int, call);
        QFETCH(QJsonObject, rule);
        QFETCH(int, seen);
        QFETCH(QString, text);

        // What the user had on screen before: the inbox, with a message not yet received and
        // one received with an attachment.
        MessageList list(*m_service);
        const QString unreceived =
            m_fixture.addMessage(Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Nowa")}});
        const auto [received, attachment] = receivedWithAttachment();
        QVERIFY(!received.isEmpty() && !unreceived.isEmpty());
        QCOMPARE(openAndWait(list, 0, Inbox), MessageList::Outcome::Loaded);
        const int row = list.grid().rowOfMessage(unreceived);
        QVERIFY(row >= 0 && list.grid().cell(row, M::ColOpened) == QLatin1String("0"));
        const int inboxRows = list.grid().rowCount();
        if (Call(call) == Call::Token) {
            mboxes[0].token.clear();
            mboxes[0].token_exp = 0;
        }
        QTemporaryDir downloads;

        QVERIFY(addFault(Call(call), rule, unreceived));
        QVERIFY(server().clearRequests());
        ScriptedDialogs dialogs;
        QSignalSpy memo(m_service.get(), &ServiceAccess::memoLine);
        FolderTreeModel tree;
        MessageReader reader(*m_service);
        MessageReader::Received receipt;
        std::optional<MessageList::Outcome> listed;
        AttachmentFile file;
        EvidenceAnswer evidences;
        MailboxChecker checker(*m_service);
        checker.setIntervalMinutes(MailboxChecker::MinimumMinutes);
        bool checked = true;
        const QString archivePath = downloads.filePath(QStringLiteral("archiwum.zip"));
        QString raised;
        QElapsedTimer clock;
        clock.start();
        try {
            switch (Call(call)) {
            case Call::Token:
                get_mboxtoken(*m_service, 0);
                break;
            case Call::Folders:
                rebuildTree(tree, *m_service);
                break;
            case Call::List: {
                // A load that got no answer says so for the window to show.
                const QMetaObject::Connection failure =
                    connect(&list, &MessageList::loadFailed, &list, [&](const QString& text) { raised = text; });
                listed = openAndWait(list, 0, Cases);
                disconnect(failure);
                break;
            }
            case Call::Receive:
                receipt = receiveAndWait(reader, list.grid(), row);
                raised = receipt.failure;
                break;
            case Call::Attachment: {
                AttachmentDownloader downloader(*m_service);
                file = downloadAndWait(downloader, attachment, downloads.path());
                raised = file.error;
                break;
            }
            case Call::Move:
                raised = moveAndWait(received);
                break;
            case Call::Evidences:
                evidences = evidencesOf(reader, received, raised);
                break;
            case Call::Archive: {
                AttachmentDownloader downloader(*m_service);
                file =
                    downloadFileAndWait(downloader, 0, archiveResource(MessageArchive::Message, received), archivePath);
                raised = file.error;
                break;
            }
            case Call::Check:
                checked = checkAndWait(checker);
                break;
            }
        } catch (const AppError& e) {
            raised = e.message();
        }
        const qint64 elapsed = clock.elapsed();
        const qint64 bound = (Seen(seen) == Seen::Nothing ? DelayS : TransferTimeoutS) * 1000 + MarginMs;
        QVERIFY2(elapsed < bound, qPrintable(QString::number(elapsed)));
        QStringList memoLines;
        for (const QList<QVariant>& signal : std::as_const(memo))
            memoLines << signal.at(0).toString();
        // The tree keeps a failure that would have ended its build on the failing mailbox's
        // root (its tooltip), so that the other mailboxes are still built.
        if (Call(call) == Call::Folders && raised.isEmpty() && tree.rowCount() > 0)
            raised = tree.index(0, 0).data(Qt::ToolTipRole).toString();
        checkSeen(Seen(seen), text, dialogs, memoLines, raised);

        // Nothing wrong, nothing half-done is shown or kept.
        switch (Call(call)) {
        case Call::Token:
            QVERIFY(mboxes[0].token.isEmpty());
            QCOMPARE(mboxes[0].token_exp, 0);
            break;
        case Call::Folders:
            // No counts and no folders from a failed answer: the mailbox is marked.
            QCOMPARE(tree.rowCount(), mboxes.size());
            for (int i = 0; i < tree.rowCount(); ++i) {
                const QModelIndex root = tree.index(i, 0);
                QCOMPARE(tree.rowCount(root), 0);
                const QString caption = root.data().toString();
                QVERIFY2(caption.isEmpty() || caption == QStringLiteral("[BŁĄD] %1 (0/0)").arg(mboxes.at(i).name),
                         qPrintable(caption));
            }
            QVERIFY(tree.folderlist().isEmpty());
            break;
        case Call::List:
            // The other folder failed: the grid must not go on showing the inbox's messages
            // as if they were that folder's.
            QVERIFY(!listed || *listed == MessageList::Outcome::Failed);
            QCOMPARE(list.grid().rowCount(), 0);
            QCOMPARE(list.currentRow(), -1);
            break;
        case Call::Receive:
            QCOMPARE(list.grid().rowCount(), inboxRows);
            QCOMPARE(list.grid().cell(row, M::ColOpened), QStringLiteral("0"));
            QCOMPARE(receipt.received, 0);
            if (receipt.shown)
                QVERIFY(!receipt.shown->obtained && receipt.shown->body.isEmpty());
            QVERIFY(!MessageCache(*f1).newestCopy(0, unreceived));
            break;
        case Call::Evidences:
            // Nothing is listed or kept from a broken answer: the next showing asks again.
            QVERIFY(!evidences.obtained && evidences.evidences.isEmpty());
            QVERIFY(!MessageCache(*f1).newestEvidences(0, received));
            break;
        case Call::Check:
            QVERIFY(!checked);
            QCOMPARE(checker.failuresInARow(), 1);
            QCOMPARE(checker.waitMinutes(), 2 * MailboxChecker::MinimumMinutes);
            QVERIFY(!checker.lastFailure().isEmpty());
            QVERIFY(checker.counts(0).is_null());
            break;
        case Call::Archive:
        case Call::Attachment:
            // A file appears whole or not at all.
            if (Call(call) == Call::Archive) {
                if (Seen(seen) == Seen::Nothing)
                    QVERIFY(file.written() && QFile(archivePath).size() > 0);
                else
                    QVERIFY(!file.written());
                QVERIFY(file.written() == QFileInfo::exists(archivePath));
                QCOMPARE(
                    QDir(downloads.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                    file.written() ? 1 : 0);
            } else if (Seen(seen) == Seen::Nothing) {
                QVERIFY(file.written());
                QCOMPARE(QFile(file.path).size(), attachment.size);
            } else {
                QVERIFY(!file.written());
                QVERIFY2(QDir(downloads.path()).isEmpty(),
                         qPrintable(QDir(downloads.path()).entryList().join(QLatin1Char(','))));
            }
            break;
        case Call::Move:
            // The list shows where the message is, whether or not the service had moved it
            // before the answer broke.
            QCOMPARE(refreshAndWait(list), MessageList::Outcome::Loaded);
            QCOMPARE(list.grid().rowOfMessage(received) >= 0, inInbox(received));
            break;
        }

        // The fault is over: the same call works again.
        QVERIFY(server().clearFaults());
        dialogs.asked.clear();
        switch (Call(call)) {
        case Call::Token:
            get_mboxtoken(*m_service, 0);
            QVERIFY(!mboxes[0].token.isEmpty());
            break;
        case Call::Folders:
            rebuildTree(tree, *m_service);
            QVERIFY(tree.rowCount(tree.index(0, 0)) >= 5);
            break;
        case Call::List:
            QCOMPARE(openAndWait(list, 0, Cases), MessageList::Outcome::Loaded);
            QVERIFY(list.grid().rowCount() >= 1);
            break;
        case Call::Receive:
            QCOMPARE(receiveAndWait(reader, list.grid(), row).received, 1);
            break;
        case Call::Attachment: {
            AttachmentDownloader downloader(*m_service);
            QVERIFY(downloadAndWait(downloader, attachment, downloads.path()).written());
            break;
        }
        case Call::Evidences: {
            QString failure;
            evidences = evidencesOf(reader, received, failure);
            QVERIFY(evidences.obtained && !evidences.evidences.isEmpty());
            QVERIFY(MessageCache(*f1).newestEvidences(0, received));
            break;
        }
        case Call::Archive: {
            AttachmentDownloader downloader(*m_service);
            QVERIFY(downloadFileAndWait(downloader, 0, archiveResource(MessageArchive::Message, received), archivePath)
                        .written());
            break;
        }
        case Call::Check:
            QVERIFY(checkAndWait(checker));
            QCOMPARE(checker.failuresInARow(), 0);
            QVERIFY(checker.inboxUnread(0) >= 0);
            break;
        case Call::Move: {
            // Moved already when the broken answer came after the work: the service says so.
            const bool movedAlready = !inInbox(received);
            QCOMPARE(moveAndWait(received), QString());
            if (movedAlready) {
                QCOMPARE(dialogs.texts(), {QStringLiteral("Nie można przenieść wiadomości do tego samego folderu.")});
                dialogs.asked.clear();
            }
            QCOMPARE(refreshAndWait(list), MessageList::Outcome::Loaded);
            QCOMPARE(list.grid().rowOfMessage(received), -1);
            break;
        }
        }
        QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
    }

    // A busy answer after the service has taken the receipt: the program shows nothing of the
    // message and keeps nothing; the next reload shows it received.
    void busyAfterTheReceipt()
    {
        MessageList list(*m_service);
        const QString id = m_fixture.addMessage(Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Późna")}});
        QCOMPARE(openAndWait(list, 0, Inbox), MessageList::Outcome::Loaded);
        const int row = list.grid().rowOfMessage(id);
        QVERIFY(addFault(Call::Receive,
                         {{QStringLiteral("action"), QStringLiteral("busy")}, {QStringLiteral("apply"), true}}, id));
        ScriptedDialogs dialogs;
        MessageReader reader(*m_service);
        const MessageReader::Received received = receiveAndWait(reader, list.grid(), row);
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(received.received, 0);
        QVERIFY(!MessageCache(*f1).newestCopy(0, id));
        QCOMPARE(refreshAndWait(list), MessageList::Outcome::Loaded);
        QCOMPARE(list.grid().cell(list.grid().rowOfMessage(id), M::ColOpened), QStringLiteral("1"));
    }

    // A time server that never answers: the offset stays 0, silently, after the bounded wait.
    void silentTimeServer()
    {
        QVERIFY(server().setConfig({{QStringLiteral("sntp_silent"), true}}));
        ScriptedDialogs dialogs;
        ClockOffset clock;
        QSignalSpy memo(&clock, &ClockOffset::memoLine);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(gettimeoffset(clock), 0);
        QVERIFY2(elapsed.elapsed() < 5000 + 2000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(clock.settled());
        QCOMPARE(clock.ntptime(), 0);
        QVERIFY(memo.isEmpty());
        QVERIFY(dialogs.asked.isEmpty());
        QVERIFY(server().setConfig({{QStringLiteral("sntp_silent"), false}}));
    }
};

QTEST_GUILESS_MAIN(TestFaultInjection)
#include "tst_faultinjection.moc"
