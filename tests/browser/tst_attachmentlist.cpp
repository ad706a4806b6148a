/*
 * Drives the reading pane's attachment list through real widgets: a test builds a fresh Pane, adds
 * a message through the fixture, loads the inbox, shows the message and then acts on the list by
 * mouse, key, menu or direct call. The fixture is started once and shared, so init clears injected
 * faults, recorded requests and private files before each test. URLs handed to UrlOpener collect
 * in Pane::opened and save dialogs are answered by script, which lets a test tell opening from
 * saving. Commands finish asynchronously, so a test waits with settle, or for a signal, before it
 * looks at files or requests.
 */
#include "AccessibilityCheck.h"
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "browser/ui/AttachmentDownloadProgress.h"
#include "browser/ui/AttachmentListView.h"
#include "browser/ui/ReadingPane.h"
#include "service/ServiceAccess.h"
#include "ui/UrlOpener.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Opened together with mailbox index 0 in showMessage, which is why the list's entries are
// expected to carry mbox_idx 0.
const TNodeData Inbox{false, QStringLiteral("INBOX"), QStringLiteral("Przychodzące"), QStringLiteral("INBOX"), 0};
// At 46 characters this is over the limit of 30, so the list has to show it cut: 27 characters and
// three dots.
const QString LongName = QStringLiteral("Wezwanie do uzupełnienia braków formalnych.pdf");

// Gives an empty array both for an empty file and for one that cannot be opened; comparing with
// content that is not empty therefore also proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject stored(const QString& name, const QByteArray& content)
{
    return {{QStringLiteral("filename"), name},
            {QStringLiteral("contentType"), QStringLiteral("application/octet-stream")},
            {QStringLiteral("content_b64"), QString::fromLatin1(content.toBase64())}};
}

// The content is derived from the name, so a saved or opened file tells which attachment it came
// from.
QByteArray contentOf(const QString& name)
{
    return QByteArray("Zawartość pliku ") + name.toUtf8();
}

// The reading pane over the message list, with what the desktop was asked to open.
struct Pane
{
    // Members are built in this order and destroyed in reverse: the list and the reader refer to
    // the service, and the pane refers to both, so the service has to come first.
    ServiceAccess service;
    MessageList list{service};
    MessageReader reader{service};
    ReadingPane pane{list, reader};
    QList<QUrl> opened;
    ScriptedFileDialogs saveDialogs; // cancels until saveTo

    Pane()
    {
        pane.resize(900, 400);
        // The handler is global and captures this Pane, so the destructor has to replace it before
        // `opened` is gone.
        UrlOpener::setHandler([this](const QUrl& url) { opened << url; });
        // Brings the service's messages into the pane's memo, where dragOffersWhatArrived looks
        // for the refusal.
        QObject::connect(&service, &ServiceAccess::memoLine, &pane, &ReadingPane::appendMemoLine);
    }
    ~Pane() { UrlOpener::setHandler({}); }
    AttachmentListView* view() const { return pane.ListView1; }
    // Saves go to `target`, or nowhere when it is empty (the user cancels).
    void saveTo(const QString& target)
    {
        // The target is captured by value because the answer is used later, when the command asks
        // for a file name.
        saveDialogs.setAnswer([target](const FileDialogRequest&) { return target; });
    }
    bool show()
    {
        pane.show();
        // Item positions and visibility mean something only once the window is up, so tests that
        // click call this first.
        return QTest::qWaitForWindowExposed(&pane);
    }
    // Shows the message: the inbox loaded and its row shown in the pane.
    bool showMessage(const QString& id)
    {
        // The inbox is loaded anew on each call, so a message added since the last load gets its
        // row too.
        if (openAndWait(list, 0, Inbox) != MessageList::Outcome::Loaded)
            return false;
        const int row = list.grid().rowOfMessage(id);
        list.setCurrentRow(row);
        pane.onselected_msglst_row(row);
        // A negative row counts as "message not in the list" and skips the wait, which would
        // otherwise be for a message that was not asked for.
        return row >= 0 && waitForShow(reader);
    }
    // The point is in the viewport's coordinates, so mouse events that use it must go to the
    // viewport and not to the view.
    QPoint itemCentre(int row) const { return view()->visualItemRect(view()->item(row)).center(); }
    // Waits for the command under way to be done with its download.
    bool settle() const
    {
        // Returns at once when nothing is under way, so it must be called after the command has
        // started. The 60 seconds are an upper bound, not a delay.
        return QTest::qWaitFor([this] { return !view()->isBusy(); }, 60000);
    }
};

// Hidden entries count as well, so a temporary file under a dotted name would not pass for an
// empty folder.
QStringList privateEntries()
{
    return QDir(privateTempFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The attachment list offscreen against the simulator: what it shows, opening, saving what
// could run code, "Zapisz plik", the files of a drag, and a long download's progress.
class TestAttachmentList : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;

    // A received message of Kancelaria with attachments.
    QString messageWith(const QJsonArray& attachments)
    {
        // The id returned here is what showMessage looks up in the list.
        return m_fixture.addMessage(BrowserFixture::Kancelaria,
                                    {{QStringLiteral("subject"), QStringLiteral("Z załącznikami")},
                                     {QStringLiteral("received"), true},
                                     {QStringLiteral("attachments"), attachments}});
    }
    QString messageWithFiles(const QStringList& names)
    {
        QJsonArray list;
        for (const QString& name : names)
            list.append(stored(name, contentOf(name)));
        return messageWith(list);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        m_fixture.useMailboxes();
    }
    void cleanupTestCase() { m_fixture.stop(); }
    void init()
    {
        // Runs before each test function and each data row, so a rule or a request of an earlier
        // one cannot change the next result.
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(m_fixture.clearRequests());
        // opensAnAttachment leaves its file in the private folder; without this, the later checks
        // that the folder is empty would fail.
        for (const QString& entry : privateEntries())
            QFile::remove(QDir(privateTempFolder()).filePath(entry));
    }

    void everyControlHasAName()
    {
        Pane p;
        const QStringList unnamed = controlsWithoutAccessibleName(&p.pane);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY(!p.view()->PopupMenu1->accessibleName().isEmpty());
    }

    // One large icon per attachment, the name cut to 30 characters with the whole name as its
    // tip, the list 135 pixels wide; a message without attachments collapses it.
    void listsTheAttachments()
    {
        Pane p;
        QVERIFY(p.show());
        // One name over the limit, one plain, and one that could run: the last is listed like the
        // others, as the difference lies only in what opening does.
        const QStringList names{LongName, QStringLiteral("dane.xml"), QStringLiteral("zadanie.bat")};
        const QString id = messageWithFiles(names);
        QVERIFY(p.showMessage(id));
        AttachmentListView* view = p.view();
        QCOMPARE(view->count(), 3);
        QCOMPARE(view->viewMode(), QListView::IconMode);
        QCOMPARE(view->iconSize(), QSize(32, 32));
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(view->item(i)->text(), ShortenFileName(names.at(i), 30));
            QCOMPARE(view->item(i)->toolTip(), names.at(i));
            QVERIFY(!view->item(i)->icon().isNull());
            QCOMPARE(view->msgfiles().at(i).filename, names.at(i));
            QCOMPARE(view->msgfiles().at(i).messageid, id);
            QCOMPARE(view->msgfiles().at(i).mbox_idx, 0);
        }
        // The loop compares with ShortenFileName itself; this literal pins the result down
        // independently, 27 characters plus three dots making 30.
        QCOMPARE(view->item(0)->text(), QStringLiteral("Wezwanie do uzupełnienia br..."));
        QVERIFY(view->isVisible());
        QCOMPARE(p.pane.bodySplitter->sizes().at(1), 135);

        // Shown in the same pane right after the first message, so entries left over from it would
        // be noticed.
        const QString plain = m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("received"), true}});
        QVERIFY(p.showMessage(plain));
        QCOMPARE(view->count(), 0);
        QVERIFY(view->msgfiles().isEmpty());
        QVERIFY(!view->isVisible());
    }

    // A double-click opens the attachment from the private folder, in a file only its owner
    // reads; nothing is kept, the next use downloads again.
    void opensAnAttachment()
    {
        Pane p;
        QVERIFY(p.show());
        // The parent folder in the name would lead out of the private folder if it were used as it
        // stands.
        const QString id = messageWithFiles({QStringLiteral("../pismo.txt")});
        QVERIFY(p.showMessage(id));
        // Drops the requests made while loading and showing, so that the two counted at the end
        // are the downloads alone.
        QVERIFY(m_fixture.clearRequests());
        QTest::mouseClick(p.view()->viewport(), Qt::LeftButton, {}, p.itemCentre(0));
        QTest::mouseDClick(p.view()->viewport(), Qt::LeftButton, {}, p.itemCentre(0));
        QVERIFY(p.view()->isBusy()); // the window goes on while the file comes
        QVERIFY(p.settle());
        QCOMPARE(p.opened.size(), 1);
        const QString path = p.opened.first().toLocalFile();
        QCOMPARE(QFileInfo(path).absolutePath(), privateTempFolder());
        QCOMPARE(QFileInfo(path).fileName(), localFileName(QStringLiteral("../pismo.txt")));
        QCOMPARE(readAll(path), contentOf(QStringLiteral("../pismo.txt")));
        // The mask keeps only the read bits of group and others; an empty set means that neither
        // is granted.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        // The second opening goes by keyboard: Return needs the focus and a current row.
        p.view()->setFocus();
        p.view()->setCurrentRow(0);
        QTest::keyClick(p.view(), Qt::Key_Return);
        QVERIFY(p.settle());
        QCOMPARE(p.opened.size(), 2);
        // One request for each opening: the file from the first is still in the folder but is not
        // used again.
        QCOMPARE(m_fixture.apiRequests().size(), 2);
    }

    // What could run code when opened, by its name or by its content, is only ever saved:
    // cancelling the save dialog writes nothing anywhere.
    void whatCouldRunIsOnlySaved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("save");
        // The first line marks this as a script, so under the name faktura.pdf only its content
        // can give it away.
        const QByteArray script("#!/bin/sh\necho pwned\n");
        QTest::newRow("Windows script, cancelled") << QStringLiteral("..\\..\\Windows\\zadanie.bat") << script << false;
        QTest::newRow("launcher, saved") << QStringLiteral("start.desktop") << QByteArray("[Desktop Entry]\nExec=sh\n")
                                         << true;
        QTest::newRow("script named as a PDF, cancelled") << QStringLiteral("faktura.pdf") << script << false;
        QTest::newRow("script named as a PDF, saved") << QStringLiteral("faktura.pdf") << script << true;
    }
    void whatCouldRunIsOnlySaved()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, save);
        Pane p;
        QVERIFY(p.show());
        QTemporaryDir target;
        const QString chosen = target.filePath(QStringLiteral("zapisany"));
        // An empty answer stands for a cancelled dialog.
        p.saveTo(save ? chosen : QString());
        QVERIFY(p.showMessage(messageWith({stored(name, content)})));
        p.view()->ListView1DblClick(0);
        QVERIFY(p.settle());
        QVERIFY(p.opened.isEmpty());
        // A list with exactly one entry shows that the dialog came up once, and that it offered
        // the cleaned name rather than the sender's.
        QCOMPARE(p.saveDialogs.suggestedNames(), QStringList{localFileName(name)});
        QCOMPARE(QFile::exists(chosen), save);
        if (save)
            QCOMPARE(readAll(chosen), content);
        // Also holds for the saved rows: the download must not leave a second copy in the private
        // folder.
        QVERIFY2(privateEntries().isEmpty(), qPrintable(privateEntries().join(QLatin1Char(' '))));
    }

    // "Zapisz plik" saves the attachment last right-clicked; after a message with fewer
    // attachments than that position it does nothing.
    void saveFromTheMenu()
    {
        Pane p;
        QVERIFY(p.show());
        QTemporaryDir target;
        p.saveTo(target.filePath(QStringLiteral("kopia.xml")));
        QVERIFY(p.showMessage(messageWithFiles({QStringLiteral("a.pdf"), QStringLiteral("b.xml")})));
        QTest::mouseClick(p.view()->viewport(), Qt::RightButton, {}, p.itemCentre(1));
        // The menu is requested by an event of its own, which carries the position both in the
        // viewport and on the screen.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, p.itemCentre(1),
                               p.view()->viewport()->mapToGlobal(p.itemCentre(1)));
        QApplication::sendEvent(p.view()->viewport(), &menu);
        QCOMPARE(p.view()->popup_att_index(), 1);
        QTRY_VERIFY(p.view()->PopupMenu1->isVisible());
        QCOMPARE(p.view()->PopupMenu1->actions().size(), 1);
        QCOMPARE(p.view()->Zapiszplik1->text(), QStringLiteral("&Zapisz plik"));
        // The action is triggered directly, so the menu is closed first and does not stay open
        // over the rest of the test.
        p.view()->PopupMenu1->hide();
        p.view()->Zapiszplik1->trigger();
        QVERIFY(p.settle());
        // Row 1 was right-clicked, and the content names its file, so this proves that b.xml was
        // saved and not a.pdf.
        QCOMPARE(readAll(target.filePath(QStringLiteral("kopia.xml"))), contentOf(QStringLiteral("b.xml")));
        QVERIFY(p.opened.isEmpty());

        // This message has index 0 only, while the remembered index is still 1: the action must
        // notice that before it asks for a name or sends a request.
        QVERIFY(p.showMessage(messageWithFiles({QStringLiteral("c.pdf")})));
        QCOMPARE(p.view()->popup_att_index(), 1); // kept across messages
        QVERIFY(m_fixture.clearRequests());
        p.saveDialogs.asked.clear();
        p.view()->Zapiszplik1->trigger();
        QVERIFY(p.saveDialogs.asked.isEmpty());
        QVERIFY(m_fixture.apiRequests().isEmpty());
    }

    // A drag offers the files that arrived, in list order: of three selected attachments
    // whose second cannot be downloaded, two.
    void dragOffersWhatArrived()
    {
        ScriptedDialogs dialogs;
        Pane p;
        QVERIFY(p.show());
        QVERIFY(p.showMessage(messageWithFiles(
            {QStringLiteral("1.pdf"), QStringLiteral("2.pdf"), QStringLiteral("3.pdf"), QStringLiteral("4.pdf")})));
        // The fault needs the id the service gave to the second attachment, so it can be set up
        // only after the message is shown.
        const QString failing = p.view()->msgfiles().at(1).attachmentId;
        QVERIFY(m_fixture.server().addFault(
            {{QStringLiteral("path"), QStringLiteral("/attachments/") + failing + QLatin1Char('$')},
             {QStringLiteral("times"), 0},
             {QStringLiteral("action"), QStringLiteral("status")},
             {QStringLiteral("code"), 404},
             {QStringLiteral("body"),
              QJsonArray{QJsonObject{{QStringLiteral("error"), QStringLiteral("UAAPI9004")}}}}}));
        // Selected out of order, with the fourth left out, so the result 1.pdf, 3.pdf shows list
        // order and not the order of selection.
        for (int row : {2, 0, 1})
            p.view()->item(row)->setSelected(true);
        // The spy is in place before the command starts, so the signal cannot be missed.
        QSignalSpy ready(p.view(), &AttachmentListView::dragFilesReady);
        p.view()->dragFiles();
        QVERIFY(ready.wait(60000));
        const QStringList files = ready.first().at(0).toStringList();
        QCOMPARE(files.size(), 2);
        QCOMPARE(QFileInfo(files.at(0)).fileName(), QStringLiteral("1.pdf"));
        QCOMPARE(QFileInfo(files.at(1)).fileName(), QStringLiteral("3.pdf"));
        for (const QString& file : files)
            QCOMPARE(QFileInfo(file).absolutePath(), privateTempFolder());
        QVERIFY(p.pane.Memo1->toPlainText().contains(QStringLiteral("UAAPI9004"))); // the refusal, as reported
        // The failed file is reported in the memo only; a message box would interrupt the drag.
        QVERIFY(dialogs.asked.isEmpty());
    }

    // A long download shows the file, its size and what has arrived in a dialog that leaves the
    // window usable; Cancel stops it and nothing is opened or left behind.
    void longDownloadShowsProgressAndCancels()
    {
        Pane p;
        QVERIFY(p.show());
        // Only a size is given, no content; 100,000,000 bytes keep the download going long enough
        // to be cancelled.
        const QString id = messageWith({QJsonObject{{QStringLiteral("filename"), QStringLiteral("akta.pdf")},
                                                    {QStringLiteral("contentType"), QStringLiteral("application/pdf")},
                                                    {QStringLiteral("size"), 100'000'000}}});
        QVERIFY(p.showMessage(id));
        // With no delay the dialog does not depend on how fast the data arrives.
        p.view()->progress().setShowAfterMs(0);
        QString label;
        bool modal = false;
        QTimer watcher;
        // The dialog exists only while settle runs the event loop, so a timer firing in that loop
        // has to read it and press its button.
        connect(&watcher, &QTimer::timeout, &watcher, [&] {
            QProgressDialog* dialog = p.view()->progress().dialog();
            // A label already taken marks the work as done, so the dialog is read and cancelled
            // only once.
            if (!dialog || !dialog->isVisible() || !label.isEmpty())
                return;
            label = dialog->labelText();
            modal = QApplication::activeModalWidget() == dialog;
            const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
            // Cancel is expected to be the only button; with any other number nothing is clicked,
            // the download runs on and the checks below fail.
            if (buttons.size() == 1)
                buttons.first()->click();
        });
        watcher.start(5);
        p.view()->ListView1DblClick(0);
        QVERIFY(p.settle());
        watcher.stop();
        // Only the beginning is compared, because the amount received so far depends on the moment
        // of the reading.
        QVERIFY2(label.startsWith(QStringLiteral("Pobieranie załącznika akta.pdf (") +
                                  AttachmentDownloadProgress::sizeText(100'000'000) + QLatin1Char(')')),
                 qPrintable(label));
        QVERIFY(!modal);
        QVERIFY(p.opened.isEmpty());
        QVERIFY(!p.view()->progress().dialog());
        QVERIFY2(privateEntries().isEmpty(), qPrintable(privateEntries().join(QLatin1Char(' '))));
        // A cancelled download must give the gate back, or the list would go on counting as busy.
        QVERIFY(!p.list.commandGate().busy());
    }
};

// Widgets need a QApplication, which this macro creates; the moc file is included because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAttachmentList)
#include "tst_attachmentlist.moc"
