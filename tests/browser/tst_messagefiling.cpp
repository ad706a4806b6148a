/*
 * Drives the commands that save attachments, save archives and print a message, along with the
 * evidence list, the capacity tooltip and the service warning, against a simulated service. A test
 * adds messages to the simulator, builds a Filing, selects a row and runs a command, then compares
 * the outcome with the files in a temporary folder, the dialogs that were asked and the requests
 * the simulator logged. Scripted dialogs stand in for the user, so their answers must be set
 * before the command starts. The request log is cleared after the set-up steps wherever a test
 * counts requests.
 */
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "TreeWaits.h"
#include "browser/FolderTreeModel.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "browser/ui/AttachmentListView.h"
#include "browser/ui/FolderTreePanel.h"
#include "browser/ui/MessageActions.h"
#include "browser/ui/MessageFilingActions.h"
#include "browser/ui/MessageGridView.h"
#include "browser/ui/ReadingPane.h"
#include "browser/ui/ServiceWarningNotice.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

const TNodeData Inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0};

// Describes an attachment for the simulator. The bytes travel as base64 because JSON text cannot
// carry raw content, and base64 is plain ASCII, so fromLatin1() loses nothing.
QJsonObject stored(const QString& name, const QByteArray& content)
{
    return {{QStringLiteral("filename"), name},
            {QStringLiteral("contentType"), QStringLiteral("application/octet-stream")},
            {QStringLiteral("content_b64"), QString::fromLatin1(content.toBase64())}};
}

// A file that cannot be opened gives "(none)", so a missing file is not mistaken for an empty one.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Hidden files are listed too, so a left-over partial file with a leading dot would be noticed.
// Sorting goes by character code: "umowa (2).pdf" precedes "umowa.pdf" because a space sorts
// before a dot.
QStringList entries(const QString& folder)
{
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

// The grid's filing commands over the message list and the reading pane's downloader, wired
// as the main window wires them.
struct Filing
{
    // The order of the members matters. They are built from top to bottom, and the list and the
    // reader hold on to the service, so it comes first and is destroyed last.
    ServiceAccess service;
    MessageList list{service};
    MessageReader reader{service};
    // The objects created below take the window as their parent and are deleted with it. As it is
    // declared after the list and the reader, that happens while both still exist.
    QWidget window;
    MessageGridView* grid = new MessageGridView(list, &window);
    ReadingPane* pane = new ReadingPane(list, reader, &window);
    MessageActions* actions = new MessageActions(
        *grid, service, [] { return QList<TFolder>(); }, &window);
    // Works with the reading pane's own downloader, so a test can follow or cancel a filing
    // command's transfer through pane->ListView1.
    MessageFilingActions* filing =
        new MessageFilingActions(*actions, list, reader, pane->ListView1->downloader(), &window);
    QStringList offered;  // names the save dialog was given
    QString chosenFolder; // the answer to a folder request
    QString chosenFile;   // the answer to a save request
    // Answers with whatever path is set at the moment of the request. Requests for a folder leave
    // no trace in offered; the others add their suggested name before they are answered. The
    // lambda holds this, so a Filing must stay where it was built.
    ScriptedFileDialogs fileDialogs{[this](const FileDialogRequest& request) {
        if (request.kind == FileDialogRequest::Folder)
            return chosenFolder;
        offered << request.suggestedName;
        return chosenFile;
    }};

    // Shows the inbox with the message's row current; false when it is not there.
    bool select(const QString& id)
    {
        // The folder is loaded anew on each call, so a message has to be added to the simulator
        // before it is selected.
        if (openAndWait(list, 0, Inbox) != MessageList::Outcome::Loaded)
            return false;
        const int row = list.grid().rowOfMessage(id);
        list.setCurrentRow(row);
        return row >= 0;
    }
    void saveInto(const QString& folder) { chosenFolder = folder; }
    void saveAs(const QString& path) { chosenFile = path; }

    // Runs a filing command to its end: what it came to, or nothing when it was refused.
    template <typename Start> std::optional<MessageFilingActions::Outcome> run(Start start)
    {
        // The spy is set up before the start, because a command may finish while it is still being
        // started. In that case the signal is already recorded, and waiting for another would run
        // into the time limit.
        QSignalSpy finished(filing, &MessageFilingActions::finished);
        if (!start(*filing))
            return std::nullopt;
        // Running out of time gives an outcome with an error, not an empty optional, so a hanging
        // command does not pass for a refused one.
        if (finished.isEmpty() && !finished.wait(60000))
            return MessageFilingActions::Outcome{false, QStringLiteral("no end in time"), {}};
        return finished.last().at(0).value<MessageFilingActions::Outcome>();
    }
    std::optional<MessageFilingActions::Outcome> saveAll()
    {
        return run([](MessageFilingActions& a) { return a.Zapiszwszystkiezalaczniki1Click(); });
    }
    std::optional<MessageFilingActions::Outcome> archive(MessageArchive kind)
    {
        return run([kind](MessageFilingActions& a) { return a.saveArchive(kind); });
    }
    std::optional<MessageFilingActions::Outcome> print()
    {
        return run([](MessageFilingActions& a) { return a.Drukuj1Click(); });
    }
};

} // namespace

// The grid menu's filing commands against the simulator: all attachments into one folder, the
// message's archive and its evidences as the service's ZIP files; for received messages only.
class TestMessageFiling : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;

    // Adds a message already marked as received, which the filing commands require, and returns
    // its id.
    QString received(const QString& subject, const QJsonArray& attachments)
    {
        return m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), subject},
                                                                 {QStringLiteral("received"), true},
                                                                 {QStringLiteral("attachments"), attachments}});
    }
    // Asks the simulator for the SHA-256 of the archive it serves. A failed request gives an empty
    // string, which cannot equal the 64 hex digits of a real digest.
    QString archiveDigest(const QString& id, const QString& kind)
    {
        QJsonDocument answer;
        // All three values go into one arg() call. With chained calls, a percent-encoded colon in
        // the address, "%3A", would be read as the place marker %3.
        const QString query =
            QStringLiteral("archive?address=%1&messageId=%2&kind=%3")
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(BrowserFixture::Kancelaria)), id, kind);
        if (!m_fixture.server().admin("GET", query, QJsonValue(), &answer))
            return QString();
        return answer.object().value(QStringLiteral("sha256")).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
    }
    void cleanupTestCase() { m_fixture.stop(); }
    // Clears what an earlier test may have left, even one that stopped at a failed check. The
    // simulator's configuration is not reset here, so a test that changes the warning sets it back
    // itself.
    void init()
    {
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(m_fixture.clearRequests());
    }

    // The reading pane lists a received message's evidences under the body; an unopened
    // row shows none and asks for none.
    void readingPaneShowsEvidences()
    {
        const QString unopened =
            m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), QStringLiteral("Czeka")}});
        const QString id = received(QStringLiteral("Z dowodami"), {});
        Filing f;
        QVERIFY(f.select(unopened));
        // Loading the list made requests of its own. They are dropped here so that the log shows
        // just what selecting the row causes.
        QVERIFY(m_fixture.clearRequests());
        f.pane->onselected_msglst_row(f.list.currentRow());
        QCOMPARE(f.pane->EvidenceList->topLevelItemCount(), 0);
        QVERIFY(m_fixture.apiRequests().isEmpty());

        QVERIFY(f.select(id));
        f.pane->onselected_msglst_row(f.list.currentRow());
        // The evidences come with the message, so the list is read only after the reader has shown
        // it.
        QVERIFY(waitForShow(f.reader));
        QTreeWidget* list = f.pane->EvidenceList;
        QCOMPARE(list->accessibleName(), QStringLiteral("Dowody doręczenia"));
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Dowód wysłania"));
        QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("Dowód otrzymania"));
        QCOMPARE(list->topLevelItem(2)->text(1).size(), 19);
        QCOMPARE(list->topLevelItem(2)->text(2), QStringLiteral("nie"));
        // The window is never shown, so isVisible() would be false in any case. isHidden() tells
        // whether the list itself was hidden.
        QVERIFY(!list->isHidden());
    }

    // A message that is not received: the commands are disabled in the menu and, invoked all
    // the same, refuse before any request (the request log stays empty).
    void unopenedMessageIsRefused()
    {
        // The message has an attachment, so the refusal comes from its not being received and not
        // from having nothing to save.
        const QString id = m_fixture.addMessage(
            BrowserFixture::Kancelaria,
            {{QStringLiteral("subject"), QStringLiteral("Nieodebrana")},
             {QStringLiteral("attachments"), QJsonArray{stored(QStringLiteral("umowa.pdf"), "x")}}});
        Filing f;
        QVERIFY(f.select(id));
        QTemporaryDir folder;
        // Both answers are usable paths. If a command went on in spite of the refusal, its file
        // would turn up in this folder.
        f.saveInto(folder.path());
        f.saveAs(folder.filePath(QStringLiteral("a.zip")));
        QVERIFY(m_fixture.clearRequests());
        // Emitted by hand, since the menu brings its actions up to date when it is about to show
        // and no menu is opened here.
        Q_EMIT f.actions->sg1_PopupMenu->aboutToShow();
        for (QAction* action : {f.filing->Zapiszwszystkiezalaczniki1, f.filing->Zapiszarchiwum1,
                                f.filing->Zapiszdowody1, f.filing->Drukuj1})
            QVERIFY(!action->isEnabled());
        bool printerAsked = false;
        // Returns true, so a print command that got this far would go on, and the flag records
        // that it was asked.
        f.filing->printerSetup = [&](QPrinter&) { return printerAsked = true; };
        ScriptedDialogs dialogs;
        QVERIFY(!f.saveAll());
        QVERIFY(!f.archive(MessageArchive::Message));
        QVERIFY(!f.archive(MessageArchive::Evidences));
        QVERIFY(!f.print());
        QVERIFY(!printerAsked);
        // One message for each of the four refused commands.
        QCOMPARE(dialogs.asked.size(), 4);
        QVERIFY(m_fixture.apiRequests().isEmpty());
        QVERIFY(entries(folder.path()).isEmpty());
        QVERIFY(f.offered.isEmpty());
    }

    // Twice into one folder: the second time, after "Nie", under numbered names; a third time,
    // after "Tak", over the files already there. Names are cleaned.
    void saveAllTwiceIntoOneFolder()
    {
        // Two attachments share a name and the third carries a path. Every dot and slash of its
        // leading "../../" becomes an underscore, six in all, and the slash before "passwd"
        // another: "______etc_passwd".
        const QString id = received(QStringLiteral("Umowy"), {stored(QStringLiteral("umowa.pdf"), "pierwsza"),
                                                              stored(QStringLiteral("umowa.pdf"), "druga"),
                                                              stored(QStringLiteral("../../etc/passwd"), "wrogi")});
        Filing f;
        QVERIFY(f.select(id));
        Q_EMIT f.actions->sg1_PopupMenu->aboutToShow();
        QVERIFY(f.filing->Zapiszwszystkiezalaczniki1->isEnabled());
        QTemporaryDir folder;
        f.saveInto(folder.path());
        ScriptedDialogs dialogs;

        // The folder is empty, so there is nothing to ask about. The clash within the batch is
        // settled by numbering alone.
        MessageFilingActions::Outcome first = f.saveAll().value();
        QCOMPARE(first.written.size(), 3);
        QVERIFY(dialogs.asked.isEmpty());
        QCOMPARE(entries(folder.path()), (QStringList{QStringLiteral("______etc_passwd"),
                                                      QStringLiteral("umowa (2).pdf"), QStringLiteral("umowa.pdf")}));
        QCOMPARE(fileContent(folder.filePath(QStringLiteral("umowa.pdf"))), QByteArray("pierwsza"));
        QCOMPARE(fileContent(folder.filePath(QStringLiteral("umowa (2).pdf"))), QByteArray("druga"));

        // The answer is queued before the command runs, because the question comes up while it is
        // running.
        dialogs.answer(mrNo);
        const MessageFilingActions::Outcome second = f.saveAll().value();
        QCOMPARE(dialogs.asked.size(), 1);
        // "umowa.pdf" and "umowa (2).pdf" are taken, so the two attachments get the next free
        // numbers, 3 and 4. The number goes before the extension, or at the end when the name has
        // none.
        QCOMPARE(second.written, (QStringList{folder.filePath(QStringLiteral("umowa (3).pdf")),
                                              folder.filePath(QStringLiteral("umowa (4).pdf")),
                                              folder.filePath(QStringLiteral("______etc_passwd (2)"))}));
        QCOMPARE(fileContent(folder.filePath(QStringLiteral("umowa (4).pdf"))), QByteArray("druga"));

        // "Tak" replaces; the two of one batch still never share a file.
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("umowa (2).pdf"))) &&
                QFile::copy(folder.filePath(QStringLiteral("umowa.pdf")),
                            folder.filePath(QStringLiteral("umowa (2).pdf"))));
        dialogs.answer(mrYes);
        const MessageFilingActions::Outcome third = f.saveAll().value();
        QCOMPARE(third.written.size(), 3);
        // Three files from the first run and three from the second; replacing adds no more.
        QCOMPARE(entries(folder.path()).size(), 6);
        // This file was overwritten with "pierwsza" just before the run, so finding "druga" in it
        // proves that the run wrote it.
        QCOMPARE(fileContent(folder.filePath(QStringLiteral("umowa (2).pdf"))), QByteArray("druga"));

        // Cancelling the question writes nothing.
        dialogs.answer(mrCancel);
        // A cancelled question is still an outcome, unlike a refusal, so value() can be called on
        // it.
        const MessageFilingActions::Outcome fourth = f.saveAll().value();
        QVERIFY(fourth.cancelled && fourth.written.isEmpty());
        QCOMPARE(entries(folder.path()).size(), 6);
    }

    // Both archives saved byte for byte as the simulator serves them, under a proposed name.
    void archivesByteForByte_data()
    {
        // The table carries the enum as an int, and the test casts it back when it starts the
        // command.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("digestKind");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("message") << int(MessageArchive::Message) << QStringLiteral("message")
                                 << QStringLiteral(" - Archiwum.zip");
        QTest::newRow("evidences") << int(MessageArchive::Evidences) << QStringLiteral("evidences")
                                   << QStringLiteral(" - Archiwum - dowody doręczenia.zip");
    }
    void archivesByteForByte()
    {
        QFETCH(int, kind);
        QFETCH(QString, digestKind);
        QFETCH(QString, suffix);
        const QString id = received(QStringLiteral("Archiwum"), {stored(QStringLiteral("umowa.pdf"), "treść")});
        Filing f;
        QVERIFY(f.select(id));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("archiwum.zip"));
        f.saveAs(path);
        const MessageFilingActions::Outcome outcome = f.archive(MessageArchive(kind)).value();
        QCOMPARE(outcome.written, QStringList{path});
        QCOMPARE(f.offered.size(), 1);
        QVERIFY2(f.offered.first().endsWith(suffix), qPrintable(f.offered.first()));
        // The proposed name opens with the first ten characters of the row's arrival cell, so it
        // follows what the grid shows.
        QVERIFY(f.offered.first().startsWith(
            f.list.grid().cell(f.list.currentRow(), MessageGridModel::ColArrival).left(10)));
        const QByteArray saved = fileContent(path);
        // ZIP files begin with the letters PK. An error text saved under the archive's name would
        // stop here, before the digests are compared.
        QVERIFY(saved.startsWith("PK"));
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(saved, QCryptographicHash::Sha256).toHex()),
                 archiveDigest(id, digestKind));
        // The archive is alone in the folder: no temporary file stays beside it.
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("archiwum.zip")});
    }

    // Cancelled at the first piece, or refused by the service: no file, not even a partial one.
    void cancelOrFailureLeavesNoFile()
    {
        // The simulator is given a size instead of content. With 8,000,000 bytes the archive is
        // large enough to be cancelled on the way.
        const QString id = received(
            QStringLiteral("Duża"),
            {QJsonObject{{QStringLiteral("filename"), QStringLiteral("duzy.bin")}, {QStringLiteral("size"), 8000000}}});
        Filing f;
        QVERIFY(f.select(id));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("archiwum.zip"));
        f.saveAs(path);
        AttachmentDownloader& downloader = f.pane->ListView1->downloader();
        // Both ends live in one thread, so the lambda runs directly inside the progress signal and
        // the cancel arrives in the middle of the transfer. Reports with nothing received yet are
        // passed over, so some data has come in by then.
        const auto connection =
            QObject::connect(&downloader, &AttachmentDownloader::progress, &downloader, [&](qint64 received, qint64) {
                if (received > 0)
                    downloader.cancel();
            });
        const MessageFilingActions::Outcome cancelled = f.archive(MessageArchive::Message).value();
        // Without this the second half could be cancelled as well, and its outcome would no longer
        // show the service's failure.
        QObject::disconnect(connection);
        QVERIFY(cancelled.cancelled && cancelled.written.isEmpty());
        QVERIFY(entries(folder.path()).isEmpty());

        QVERIFY(m_fixture.server().addFault({{QStringLiteral("path"), QStringLiteral("technical-evidences-file")},
                                             {QStringLiteral("times"), 0},
                                             {QStringLiteral("action"), QStringLiteral("status")},
                                             {QStringLiteral("code"), 500},
                                             {QStringLiteral("body"), QStringLiteral("awaria")}}));
        // The service's refusal is told, as every failed service call is.
        ScriptedDialogs dialogs;
        // The command did start, so the failure comes back as an outcome with an error text and
        // not as an empty optional.
        const MessageFilingActions::Outcome failed = f.archive(MessageArchive::Evidences).value();
        QVERIFY(!failed.error.isEmpty() && failed.written.isEmpty());
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.first().text, failed.error);
        QVERIFY(entries(folder.path()).isEmpty());
    }

    // Counts the settings requests logged since the last clearRequests(). Each comparison adds 1
    // or 0. As it returns an int, Qt Test does not run it as a test.
    int settingsRequests()
    {
        int count = 0;
        for (const QJsonObject& request : m_fixture.apiRequests())
            count += request.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/settings"));
        return count;
    }

    // A failing capacity request shows nothing: no dialog, a tooltip of the name alone.
    void capacityFailureIsQuiet()
    {
        QVERIFY(m_fixture.server().addFault({{QStringLiteral("path"), QStringLiteral("/settings")},
                                             {QStringLiteral("times"), 0},
                                             {QStringLiteral("action"), QStringLiteral("status")},
                                             {QStringLiteral("code"), 401},
                                             {QStringLiteral("body"), QStringLiteral("{}")}}));
        // In place before the tree is built, so a dialog raised by the failing request would be
        // recorded.
        ScriptedDialogs dialogs;
        Filing f;
        FolderTreePanel tree(f.service);
        tree.setCapacityFetching(true);
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(refreshTreeAndWait(tree, false));
        // Waits until both mailboxes have been asked about. Without it the tooltip would be the
        // bare name simply because no request had gone out yet.
        QTRY_COMPARE(settingsRequests(), 2);
        const QModelIndex mailbox = tree.model().index(0, 0);
        QCOMPARE(tree.mailboxToolTip(mailbox), mailbox.data().toString());
        QVERIFY(dialogs.asked.isEmpty());
        QVERIFY(m_fixture.server().clearFaults());
    }

    // The capacity in the mailbox's tooltip, fetched quietly once per run after the tree is
    // built, never by a hover; the list answers' warning shown once per run, after the load
    // that brought it.
    void capacityAndWarning()
    {
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("warning"), QStringLiteral("Skrzynka jest prawie pełna")},
                                              {QStringLiteral("total_capacity"), 100}}));
        Filing f;
        FolderTreePanel tree(f.service);
        // Switched on before the refresh, because building the tree is what sets off the requests.
        tree.setCapacityFetching(true);
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(refreshTreeAndWait(tree, false));
        const QModelIndex mailbox = tree.model().index(0, 0);
        // The answer arrives some time after the tree is built, so the tooltip is read again until
        // the configured total of 100 shows up in it.
        QTRY_VERIFY2(tree.mailboxToolTip(mailbox).contains(QStringLiteral(" z 100 MB (")),
                     qPrintable(tree.mailboxToolTip(mailbox)));
        const QString tip = tree.mailboxToolTip(mailbox);
        QVERIFY(tip.startsWith(mailbox.data().toString() + QLatin1Char('\n')));
        // The first row below the mailbox is a folder, and folders have no tooltip.
        QVERIFY(tree.mailboxToolTip(tree.model().index(0, 0, mailbox)).isEmpty());
        // One settings request per mailbox (both of the fixture's), whatever the hovers.
        QTRY_COMPARE(settingsRequests(), 2);
        QCOMPARE(tree.mailboxToolTip(mailbox), tip);
        QVERIFY(refreshTreeAndWait(tree, true));
        // That something does not happen cannot be polled for. The pause runs the event loop, so
        // an unwanted request would have time to reach the log.
        QTest::qWait(50);
        QCOMPARE(settingsRequests(), 2);

        ScriptedDialogs dialogs;
        ServiceWarningNotice notice;
        // Queued, so the notice runs from a later turn of the event loop and its dialog does not
        // open in the middle of the list's load.
        QObject::connect(&f.list, &MessageList::serviceWarning, &notice, &ServiceWarningNotice::serviceWarning,
                         Qt::QueuedConnection);
        QCOMPARE(openAndWait(f.list, 0, Inbox), MessageList::Outcome::Loaded);
        QVERIFY(dialogs.asked.isEmpty()); // not inside the load
        QTRY_COMPARE(dialogs.asked.size(), 1);
        QVERIFY(dialogs.asked.first().text.contains(QStringLiteral("Skrzynka jest prawie pełna")));
        // The simulator is still configured with the warning during this second load, yet the
        // count of dialogs has to stay at 1.
        QCOMPARE(refreshAndWait(f.list), MessageList::Outcome::Loaded);
        QTest::qWait(50);
        QCOMPARE(dialogs.asked.size(), 1);
        // init() clears faults but not the configuration, so the warning is taken back here to
        // keep it out of later tests.
        QVERIFY(m_fixture.server().setConfig({{QStringLiteral("warning"), QString()}}));
    }

    // Printed to PDF and read back with pdftotext: the summary's fields, the evidences, the
    // attachments with sizes and the body, Polish letters intact.
    void printToPdf()
    {
        // The attachment's 2048 bytes are 2 times 1024 and print as "2,0 kB", with a decimal
        // comma.
        const QString id = m_fixture.addMessage(
            BrowserFixture::Kancelaria,
            {{QStringLiteral("subject"), QStringLiteral("Zażółć gęślą jaźń")},
             {QStringLiteral("text"), QStringLiteral("Treść pisma: źdźbło, łąka, ŻÓŁW.")},
             {QStringLiteral("received"), true},
             {QStringLiteral("sender"), QJsonObject{{QStringLiteral("firstName"), QStringLiteral("Łucja")},
                                                    {QStringLiteral("lastName"), QStringLiteral("Wróbel")}}},
             {QStringLiteral("attachments"), QJsonArray{stored(QStringLiteral("umowa.pdf"), QByteArray(2048, 'u'))}}});
        Filing f;
        QVERIFY(f.select(id));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("wydruk.pdf"));
        // Takes the place of the printer dialog: it directs the output to a PDF file, and true
        // lets the printing go on. The path is captured by value, so the function holds its own
        // copy.
        f.filing->printerSetup = [path](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return true;
        };
        QCOMPARE(f.print().value().written, QStringList{path});

        QProcess pdftotext;
        // The final "-" makes pdftotext write to standard output, and the encoding is fixed so
        // that fromUtf8() reads the Polish letters correctly.
        pdftotext.start(QStringLiteral("pdftotext"),
                        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
        // waitForFinished() is also false when the program could not be started, so a missing tool
        // ends here with the message below.
        QVERIFY2(pdftotext.waitForFinished(30000) && pdftotext.exitCode() == 0,
                 "pdftotext (poppler-utils) must be installed");
        // Line breaks and runs of spaces become single spaces, so a phrase that the page layout
        // wrapped is still found as a whole.
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
        const QString arrival = f.list.grid().cell(f.list.currentRow(), MessageGridModel::ColArrival).left(10);
        for (const QString& expected :
             {QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("Łucja Wróbel"), QStringLiteral("Kancelaria"),
              BrowserFixture::Kancelaria, QStringLiteral("Data doręczenia"), arrival, QStringLiteral("Dowód wysłania"),
              QStringLiteral("Dowód otrzymania"), QStringLiteral("umowa.pdf (2,0 kB)"),
              QStringLiteral("Treść pisma: źdźbło, łąka, ŻÓŁW.")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));
    }
};

// The tests create widgets, so a full QApplication is needed.
QTEST_MAIN(TestMessageFiling)
#include "tst_messagefiling.moc"
