/*
 * Puts messages on a simulated message service, forwards them through ForwardRun to a local SMTP
 * peer, and compares what each side saw. Some tests go through the window's controller and its
 * dialog, others hand a list straight to the run with runList() or start(). Results are read from
 * the run's signals, the forward_log table, the peer's log and the mail files it wrote. The tests
 * share the global mailboxes, SMTP settings and database, so init() resets the server, the peer,
 * the mail folder and the log before each one. The comparisons use exact counts and rely on that
 * reset.
 */
#include "AsyncWaits.h"
#include "BrowserFixture.h"
#include "MailReader.h"
#include "ScriptedDialogs.h"
#include "SmtpPeer.h"
#include "browser/Attachments.h"
#include "browser/MessageList.h"
#include "browser/ui/MessageGridView.h"
#include "forwarding/ForwardRun.h"
#include "forwarding/SmtpSession.h"
#include "forwarding/ui/ForwardingController.h"
#include "forwarding/ui/Tfm_sendmail.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/ForwardLog.h"
#include "store/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Given to the peer as its reply and expected again in the dialog and in the log row, so the
// comparison fails if the run alters the server's words on the way.
const QString kRefusal = QStringLiteral("554 5.7.1 Odrzucono przez filtr");
// The upper limit for one wait, in milliseconds. Waits return as soon as their signal comes, so a
// high value costs time only when a run hangs.
constexpr int kRunMs = 120000;

// The content differs from one test run to the next, so expected values must be computed from the
// returned array and cannot be written down as constants.
QByteArray randomBytes(int size)
{
    // Leaving the array uninitialized is fine only because the loop below writes every byte of it.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    // bounded(256) gives 0 to 255, so zero bytes, CR and LF can occur too: values that a path
    // treating the content as text would change.
    return bytes;
}

// Builds one entry of a message's attachment list. Base64 is plain ASCII, so the Latin-1
// conversion loses nothing. With a null type the contentType key is still present, holding an
// empty string.
QJsonObject attachment(const QString& name, const QString& type, const QByteArray& content)
{
    return {{QStringLiteral("filename"), name},
            {QStringLiteral("contentType"), type},
            {QStringLiteral("content_b64"), QString::fromLatin1(content.toBase64())}};
}

// The folders the run has made for attachments and not yet removed.
QStringList leftFolders()
{
    // Files and hidden entries are listed along with folders, so a stray file left beside them
    // also makes the "nothing left" checks fail. A folder that does not exist gives an empty list.
    return QDir(privateTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// An attachment as the recipient should get it. The name is the one expected in the e-mail, which
// may differ from the name the message was stored with.
struct SentFile
{
    QString name;
    QByteArray content;
};

} // namespace

// Forwarding against the simulator and the SMTP peer, as the user does it: the whole bulk run
// from the toolbar command to the summary, the e-mails read back as a recipient's program
// reads them, and the run's failures one at a time.
class TestForwardRun : public QObject
{
    Q_OBJECT

    BrowserFixture m_fixture;
    // Started once for all the tests. Its port goes into smtpcfg in init(), and faults set with
    // configure() make it refuse or delay a chosen step of the exchange.
    SmtpPeer m_peer;
    // The peer writes the e-mails it takes here and receivedMails() reads them back. The peer is
    // told the path only once, at its start, so the path has to stay the same for the whole test
    // program.
    QTemporaryDir m_mailDir;

    // The part of the main window that forwarding needs. Members are built in the order written
    // and each takes ones above it, so the order cannot be changed: the list needs the service,
    // the controller needs the view.
    struct MainWindow
    {
        QWidget window;
        ServiceAccess service{&window};
        MessageList list{service};
        MessageGridView* view = new MessageGridView(list, &window);
        ForwardingController controller{*view, service, &window};
    };

    // Stores a message in the Kancelaria mailbox and returns its id, empty if that failed. A
    // larger ageSeconds puts it lower in the grid: ages 100, 200 and 300 come out as rows 0, 1 and
    // 2. With incoming false it is a letter the mailbox sent itself, and the party in sender is
    // then the addressee.
    QString addMessage(const QString& subject, const QJsonObject& sender, const QString& text,
                       const QJsonArray& attachments, int ageSeconds, bool incoming = true)
    {
        return m_fixture.addMessage(BrowserFixture::Kancelaria, {{QStringLiteral("subject"), subject},
                                                                 {QStringLiteral("sender"), sender},
                                                                 {QStringLiteral("text"), text},
                                                                 {QStringLiteral("attachments"), attachments},
                                                                 {QStringLiteral("received"), true},
                                                                 {QStringLiteral("incoming"), incoming},
                                                                 {QStringLiteral("age_seconds"), ageSeconds}});
    }

    // The second part of the name is added only when given. The run is expected to join both parts
    // with one space. All firms share one delivery address, so tests tell them apart by name.
    static QJsonObject firm(const QString& name, const QString& continued = QString())
    {
        QJsonObject sender{{QStringLiteral("companyName"), name},
                           {QStringLiteral("eDeliveryAddress"), QStringLiteral("AE:PL-12345-67890-FIRMA-11")},
                           {QStringLiteral("public"), false}};
        if (!continued.isEmpty())
            sender.insert(QStringLiteral("companyNameContinued"), continued);
        return sender;
    }

    // Reads the table anew on each call. Callers use value(0) where the row may be missing, which
    // gives an empty record and a failed comparison, and at(0) only after checking the size.
    static QList<Tfwd_rec> logOf(const QString& id) { return ForwardLog(*f1).history(id); }

    // The e-mails parsed from the peer's folder. Tests index them in the order of sending. A read
    // error is only printed as a warning, and the caller's check on the number of e-mails is what
    // fails the test.
    QJsonArray receivedMails()
    {
        QString error;
        const QJsonArray mails = MailReader::readFiles(MailReader::mailFiles(m_mailDir.path()), &error);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return mails;
    }

    // An index past the end gives an empty string, because QJsonArray::at() then returns an
    // undefined value.
    static QString mailbody(const QJsonArray& mails, int i) { return mails.at(i)[QStringLiteral("body")].toString(); }

    // Runs a list through the core run with fixed recipients; the run's end.
    bool runList(ForwardRun& run, const QList<TMsgforsend>& list)
    {
        // Both spies exist before start(), so an end signalled very early is still seen.
        QSignalSpy finished(&run, &ForwardRun::finished);
        QSignalSpy failed(&run, &ForwardRun::failed);
        // The recipients are passed as a function, not as values, since the run asks for them
        // while it works. Here the answer is the same each time and the CC is empty.
        if (!run.start(list, [] { return ForwardRun::Recipients{QStringLiteral("a@example.org"), QString()}; }))
            return false;
        // True means only that the run ended, by finished or by failed; callers check the counts
        // and the log to learn how. False means that start() refused or the time ran out.
        return QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, kRunMs);
    }

private Q_SLOTS:
    // useMailboxes() has to come before the line that writes to mboxes[0], since it fills that
    // list. The address set there is what the forwarding dialog offers as To, and appversion ends
    // up in the X-Mailer header as "Skrytex v1.2".
    void initTestCase()
    {
        QVERIFY(m_mailDir.isValid());
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.error()));
        QVERIFY2(m_peer.start({QStringLiteral("--mail-dir"), m_mailDir.path()}), qPrintable(m_peer.lastError()));
        m_fixture.useMailboxes();
        mboxes[0].def_toemail = QStringLiteral("biuro@example.org");
        appversion = QStringLiteral("1.2");
    }
    void cleanupTestCase() { m_fixture.stop(); }
    // Qt Test calls this before every test and every data row, so faults, log rows and e-mails of
    // one do not reach the next.
    void init()
    {
        QVERIFY(m_fixture.server().reset());
        QVERIFY(m_fixture.server().clearFaults());
        QVERIFY(m_peer.reset());
        // The folder is removed with its contents and made again under the same path, because the
        // running peer goes on writing there.
        QDir(m_mailDir.path()).removeRecursively();
        QDir().mkpath(m_mailDir.path());
        f1->FDConnection1.execScript(QStringLiteral("DELETE FROM forward_log;"));
        // Assigning a fresh object first puts back the defaults of the fields not set below.
        smtpcfg = Tsmtpcfg();
        smtpcfg.host = QStringLiteral("127.0.0.1");
        smtpcfg.port = m_peer.port();
        smtpcfg.from = QStringLiteral("skrytka@example.org");
        smtpcfg.fromdsc = QStringLiteral("Kancelaria Żuraw");
        // The placeholders are filled in per message: subject "Y" from firm "G" gives "Fwd: Y
        // (G)". The sender's name keeps its own case although the placeholder is in capitals.
        smtpcfg.subject = QStringLiteral("Fwd: <temat> (<NADAWCA>)");
        // The template ends with "---" and no line break, so the run itself must add the break
        // before the message text. Its CRLF line ends are read back as plain LF.
        smtpcfg.bodyheader = QStringLiteral("Od: <nadawca>\r\nSkrzynka: <skrzynka>\r\nWpłynęło: <data wplyw>\r\n"
                                            "Doręczono: <data dor>\r\n---");
    }

    // Three received messages ticked, the second refused by the server: each attempt logged,
    // the partial success reported, the first and third marked; what arrived is what was
    // sent, byte for byte.
    void bulkForwardEndToEnd()
    {
        const QByteArray pdf = randomBytes(300 * 1024);
        const QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\"?><dane>zażółć</dane>");
        const QByteArray second = randomBytes(10 * 1024);
        const QByteArray third = randomBytes(64 * 1024);
        const QByteArray twin = randomBytes(1000);
        // The lines holding only dots matter: in SMTP a line with a single dot ends the message,
        // so the sender has to double leading dots and the receiver has to take the extra one
        // away. If either step were missing, the text would be cut or changed.
        const QString text1 = QStringLiteral("Szanowni Państwo,\n.\nw załączeniu wezwanie.\n..\nKoniec");
        // Newest first in the grid: 1, 2, 3.
        const QString id1 =
            addMessage(QStringLiteral("Wezwanie do zapłaty nr 5/2025"),
                       firm(QStringLiteral("Żuraw Windykacja Sp. z o.o."), QStringLiteral("Oddział Łódź")), text1,
                       {attachment(QStringLiteral("Wezwanie – część ąę.pdf"), QStringLiteral("application/pdf"), pdf),
                        attachment(QStringLiteral("../dane.xml"), QStringLiteral("text/xml"), xml)},
                       100);
        // This is the message the peer will refuse, so it must be neither first nor last: that
        // shows the run both reaching the refusal and going on after it.
        const QString id2 =
            addMessage(QStringLiteral("Odrzucona"), firm(QStringLiteral("Firma B")), QStringLiteral("B"),
                       {attachment(QStringLiteral("b.bin"), QString(), second)}, 200);
        // The subject holds a line break followed by what looks like a Bcc header. Copied as it
        // stands into the mail, it would start a new header line. The two attachments share one
        // name, to check that neither replaces the other.
        const QString id3 =
            addMessage(QStringLiteral("Postanowienie\r\nBcc: ukryty@example.org"),
                       QJsonObject{{QStringLiteral("firstName"), QStringLiteral("Grzegorz")},
                                   {QStringLiteral("lastName"), QStringLiteral("Brzęczyszczykiewicz")},
                                   {QStringLiteral("eDeliveryAddress"), QStringLiteral("AE:PL-12345-67890-OSOBA-11")},
                                   {QStringLiteral("public"), false}},
                       QStringLiteral("Treść C"),
                       {attachment(QStringLiteral("raport.pdf"), QStringLiteral("application/pdf"), third),
                        attachment(QStringLiteral("raport.pdf"), QStringLiteral("application/pdf"), twin)},
                       300);
        QVERIFY(!id1.isEmpty() && !id2.isEmpty() && !id3.isEmpty());

        // Collects the message boxes in place of a user, so the run is not held up by them and
        // their texts can be compared afterwards. It is made before the window so that it also
        // outlives it.
        ScriptedDialogs dialogs;
        MainWindow main;
        TNodeData inbox;
        inbox.name = QStringLiteral("INBOX");
        inbox.labeln = QStringLiteral("INBOX");
        QCOMPARE(openAndWait(main.list, 0, inbox), MessageList::Outcome::Loaded);
        MessageGridModel& grid = main.list.grid();
        QCOMPARE(grid.rowCount(), 3);
        QCOMPARE(grid.messageId(0), id1);
        QCOMPARE(grid.messageId(1), id2);
        for (int row = 0; row < 3; ++row)
            grid.setTicked(row, true);

        // The run belongs to the controller and exists before the command is clicked, so its
        // signals can be connected ahead of the first one.
        ForwardRun& run = main.controller.run();
        QSignalSpy status(&run, &ForwardRun::statusText);
        QList<int> foldersDuringExchange;
        QList<int> foldersAtLog;
        QString folderMode;
        // Remembered from the start of an exchange until the message is logged, so that the check
        // looks for this very folder and is not misled by the next message's.
        QString sendingFolder; // the folder of the e-mail on its way
        // Runs at the start and at the end of each SMTP exchange; only the start is of interest
        // here.
        connect(&run, &ForwardRun::exchangeRunning, this, [&](bool running) {
            if (!running)
                return;
            const QStringList folders = leftFolders();
            foldersDuringExchange << int(folders.size());
            sendingFolder = folders.value(0);
            // Qt keeps permissions as one hex digit per class. The mask 0x0777 drops the separate
            // owner digit and keeps user, group and others, so a folder open to its user alone is
            // 0x0700, printed in base 16 as "700".
            if (!folders.isEmpty())
                folderMode = QString::number(
                    int(QFileInfo(privateTempFolder() + QLatin1Char('/') + folders.at(0)).permissions() & 0x0777), 16);
        });
        // Still null when the handler below is connected. The handler captures the variable by
        // reference and uses it only after message 2, long after the dialog has been opened.
        Tfm_sendmail* dialog = nullptr;
        // The index i counts from 1. A fault set while message 1 is being logged meets message 2,
        // whose exchange has not begun yet. In the same way, what is changed at i == 2 applies to
        // message 3.
        connect(&run, &ForwardRun::messageLogged, this, [&](int i, const QString&, const QString&) {
            // The next message's folder may be there already: it is prepared while this one goes.
            foldersAtLog << int(leftFolders().contains(sendingFolder));
            // The server refuses the second message only; the To text changes for the third.
            if (i == 1)
                QVERIFY(m_peer.configure({{QStringLiteral("faults"),
                                           QJsonArray{QJsonObject{{QStringLiteral("step"), QStringLiteral("DATA-END")},
                                                                  {QStringLiteral("reply"), kRefusal}}}}}));
            // The run asks for the recipients again before each e-mail, so the text typed here
            // reaches the third one only, while the rows and envelopes of the first two stay as
            // they were.
            if (i == 2) {
                QVERIFY(m_peer.configure({{QStringLiteral("faults"), QJsonArray()}}));
                dialog->emailtoedit->setText(QStringLiteral("inny@example.org"));
            }
        });

        QSignalSpy ended(&main.controller, &ForwardingController::forwardEnded);
        // Opens the dialog and returns without waiting for it, which lets the test fill in the
        // fields and press the button itself.
        main.controller.btn_forwardselClick();
        dialog = main.controller.fm_sendmail();
        QVERIFY(dialog);
        QCOMPARE(dialog->emailtoedit->text(), QStringLiteral("biuro@example.org"));
        // Two recipients in one field, one with a quoted name and Polish letters. The log must
        // keep this text as typed, while the envelope must hold just the two addresses.
        const QString to = QStringLiteral("Jan Kowalski <jan@example.org>, \"Łucja Wiśniewska\" <lucja@example.org>");
        dialog->emailtoedit->setText(to);
        dialog->cctoedit->setText(QStringLiteral("kopia@example.org"));
        dialog->BitBtn5->click();
        // The list's commands are blocked from the click on, and are free again only once the list
        // has been reloaded.
        QVERIFY(main.list.commandGate().busy());
        QVERIFY(ended.wait(kRunMs));

        // What the user was told: the refusal as it came, then the summary.
        QCOMPARE(dialogs.texts(), (QStringList{QStringLiteral("Wysyłka nie powiodła się!\r\n") + kRefusal,
                                               QStringLiteral("Wysłano 2 z 3 wiadomości. Pozostałe nie zostały "
                                                              "wysłane.")}));
        // Entry 0 is the refusal shown during the run, entry 1 the summary at its end.
        QCOMPARE(dialogs.asked.at(1).caption, QStringLiteral("Częściowy sukces"));
        QCOMPARE(dialogs.asked.at(1).type, mtWarning);
        // The dialog is gone by now, so the local pointer to it must not be used from here on.
        QVERIFY(!main.controller.fm_sendmail());
        // Some messages were sent, so the controller reloads the list. The grid may be read only
        // after that load, or it would still show the old marks.
        QCOMPARE(waitForLoad(main.list), MessageList::Outcome::Loaded);
        QVERIFY(!main.list.commandGate().busy());

        // The progress, the folders (one for the exchange, private, gone before each log row).
        QStringList progress;
        for (const QList<QVariant>& signal : status)
            progress << signal.at(0).toString();
        // A message prepared while the one before it was sent goes out without a line of its own
        // for the fetch.
        QCOMPARE(progress.first(), QStringLiteral("Pobieranie załączników wiadomości 1/3"));
        // The last status text is empty, which clears the progress line once the run is over.
        QCOMPARE(progress.last(), QString());
        // How many fetch lines appear depends on timing, so those are checked only by how they
        // begin, while the sending lines must match exactly and in order.
        QStringList sending;
        for (const QString& line : std::as_const(progress)) {
            if (line.startsWith(QStringLiteral("Wysyłanie")))
                sending << line;
            else if (!line.isEmpty())
                QVERIFY2(line.startsWith(QStringLiteral("Pobieranie załączników wiadomości ")), qPrintable(line));
        }
        QCOMPARE(sending,
                 (QStringList{QStringLiteral("Wysyłanie wiadomości 1/3"), QStringLiteral("Wysyłanie wiadomości 2/3"),
                              QStringLiteral("Wysyłanie wiadomości 3/3")}));
        // Each count is taken as an exchange begins: the folder of the message before it is
        // already removed and that of the message after it not yet made, which leaves exactly one.
        QCOMPARE(foldersDuringExchange, (QList<int>{1, 1, 1}));
        QCOMPARE(folderMode, QStringLiteral("700"));
        // 0 means that the folder of the e-mail just sent no longer existed when its row was
        // logged. This holds for the refused message as well.
        QCOMPARE(foldersAtLog, (QList<int>{0, 0, 0}));

        // One log row each; the CC list is not logged.
        const QString from = QStringLiteral("Kancelaria Żuraw <skrytka@example.org>");
        // The size is checked before at(0), since at() on an empty list would abort the whole
        // program, not just fail this test.
        QCOMPARE(logOf(id1).size(), 1);
        QCOMPARE(logOf(id1).at(0).from_e, from);
        QCOMPARE(logOf(id1).at(0).to_e, to);
        QCOMPARE(logOf(id1).at(0).send_res, QStringLiteral("ok"));
        QCOMPARE(logOf(id2).size(), 1);
        // A refusal is logged too, with the server's reply after a fixed prefix, so the reason can
        // be read later.
        QCOMPARE(logOf(id2).at(0).send_res, QStringLiteral("Błąd: ") + kRefusal);
        QCOMPARE(logOf(id3).size(), 1);
        QCOMPARE(logOf(id3).at(0).to_e, QStringLiteral("inny@example.org"));
        QCOMPARE(logOf(id3).at(0).send_res, QStringLiteral("ok"));

        // The list was reloaded: the first and third are marked, the second is not.
        QCOMPARE(grid.rowCount(), 3);
        // Rows are looked up by id because the reload rebuilt the grid and the earlier row numbers
        // need not hold.
        QCOMPARE(grid.cell(grid.rowOfMessage(id1), MessageGridModel::ColForwarded), QStringLiteral("1"));
        QCOMPARE(grid.cell(grid.rowOfMessage(id2), MessageGridModel::ColForwarded), QStringLiteral("0"));
        QCOMPARE(grid.cell(grid.rowOfMessage(id3), MessageGridModel::ColForwarded), QStringLiteral("1"));
        QVERIFY(!grid.ticked(0));

        // The envelopes: To and CC of the moment.
        const QJsonArray taken = m_peer.log()[QStringLiteral("messages")].toArray();
        // Only e-mails the peer accepted are listed, so entry 0 is message 1 and entry 1 is
        // message 3.
        QCOMPARE(taken.size(), 2);
        QCOMPARE(taken.at(0)[QStringLiteral("mail_from")].toString(), QStringLiteral("skrytka@example.org"));
        QCOMPARE(taken.at(0)[QStringLiteral("rcpt_tos")].toArray(),
                 (QJsonArray{u"jan@example.org"_s, u"lucja@example.org"_s, u"kopia@example.org"_s}));
        // Only the To text was changed during the run, so the CC address is still there, after the
        // To address as before.
        QCOMPARE(taken.at(1)[QStringLiteral("rcpt_tos")].toArray(),
                 (QJsonArray{u"inny@example.org"_s, u"kopia@example.org"_s}));

        // The e-mails as a recipient reads them.
        const QJsonArray mails = receivedMails();
        QCOMPARE(mails.size(), 2);
        const QString arrived = grid.cell(grid.rowOfMessage(id1), MessageGridModel::ColArrival);
        // Only the first ten characters of the delivery cell are expected in the e-mail, while the
        // arrival cell is expected whole.
        const QString delivered = grid.cell(grid.rowOfMessage(id1), MessageGridModel::ColDelivery).left(10);
        const QString sender1 = QStringLiteral("Żuraw Windykacja Sp. z o.o. Oddział Łódź");
        QCOMPARE(mails.at(0)[QStringLiteral("subject")].toString(),
                 QStringLiteral("Fwd: Wezwanie do zapłaty nr 5/2025 (") + sender1 + QLatin1Char(')'));
        const QJsonObject mailFrom = mails.at(0)[QStringLiteral("from")].toArray().at(0).toObject();
        QCOMPARE(mailFrom[QStringLiteral("name")].toString(), QStringLiteral("Kancelaria Żuraw"));
        QCOMPARE(mailFrom[QStringLiteral("address")].toString(), QStringLiteral("skrytka@example.org"));
        QCOMPARE(mails.at(0)[QStringLiteral("to")].toArray().at(1)[QStringLiteral("name")].toString(),
                 QStringLiteral("Łucja Wiśniewska"));
        QCOMPARE(mails.at(0)[QStringLiteral("cc")].toArray().at(0)[QStringLiteral("address")].toString(),
                 QStringLiteral("kopia@example.org"));
        QCOMPARE(mails.at(0)[QStringLiteral("x_mailer")].toString(), QStringLiteral("Skrytex v1.2"));
        // The four header lines of the template filled in, then the message text with its dot
        // lines intact.
        QCOMPARE(mailbody(mails, 0), QStringLiteral("Od: ") + sender1 + QStringLiteral("\nSkrzynka: Kancelaria\n") +
                                         QStringLiteral("Wpłynęło: ") + arrived + QStringLiteral("\nDoręczono: ") +
                                         delivered + QStringLiteral("\n---\n") + text1);
        // In "../dane.xml" the two dots and the slash each become an underscore, giving
        // "___dane.xml", so the name cannot lead out of the message's folder. The dot before "xml"
        // stays.
        const QList<SentFile> files1 = {{QStringLiteral("Wezwanie – część ąę.pdf"), pdf},
                                        {QStringLiteral("___dane.xml"), xml}};
        // The second attachment of the same name gets a number before its extension, and each name
        // must still go with its own content.
        const QList<SentFile> files3 = {{QStringLiteral("raport.pdf"), third},
                                        {QStringLiteral("raport (2).pdf"), twin}};
        // The first number is the place among the e-mails that arrived, not among the messages
        // ticked: message 3 is at place 1 because message 2 was refused.
        for (const auto& [index, expected] : {std::pair{0, files1}, std::pair{1, files3}}) {
            const QJsonArray got = mails.at(index)[QStringLiteral("attachments")].toArray();
            QCOMPARE(got.size(), expected.size());
            for (int i = 0; i < got.size(); ++i) {
                QCOMPARE(got.at(i)[QStringLiteral("filename")].toString(), expected.at(i).name);
                // Hashes are compared because the mail reader reports a digest of each attachment.
                // One changed byte is enough to fail.
                QCOMPARE(got.at(i)[QStringLiteral("sha256")].toString(), MailReader::sha256(expected.at(i).content));
            }
        }
        // The CR and the LF each became a space, hence the two spaces before "Bcc:", and the whole
        // stays one header line.
        QCOMPARE(mails.at(1)[QStringLiteral("subject")].toString(),
                 QStringLiteral("Fwd: Postanowienie  Bcc: ukryty@example.org (Grzegorz Brzęczyszczykiewicz)"));
        QCOMPARE(mails.at(1)[QStringLiteral("to")].toArray().size(), 1);
        // Header names are not case-sensitive in mail, so the search ignores case too.
        QVERIFY(!mails.at(1)[QStringLiteral("header_names")].toVariant().toStringList().contains(QStringLiteral("Bcc"),
                                                                                                 Qt::CaseInsensitive));
        QVERIFY(leftFolders().isEmpty());
    }

    // One row for each way the service can fail to give a message. The test function runs once per
    // row and expects the same outcome of each.
    void messageThatCannotBeFetched_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        // The body is a QJsonValue so that a row can give either a JSON array or a plain string.
        const auto status = [](int code, const QJsonValue& body) {
            return QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                               {QStringLiteral("code"), code},
                               {QStringLiteral("body"), body}};
        };
        QTest::newRow("UAAPI error") << status(
            400, QJsonArray{QJsonObject{{QStringLiteral("error"), QStringLiteral("UAAPI9004")},
                                        {QStringLiteral("error_description"), QStringLiteral("Nie ma")}}});
        QTest::newRow("not found") << status(404, QStringLiteral("{}"));
        QTest::newRow("unauthorised") << status(401, QStringLiteral("{}"));
        QTest::newRow("server error") << status(503, QStringLiteral("awaria"));
        QTest::newRow("busy") << QJsonObject{{QStringLiteral("action"), QStringLiteral("busy")}};
        // A dropped connection on the message itself costs only that message. On an attachment it
        // ends the whole run, as runEndedByAFailure() shows.
        QTest::newRow("dropped connection") << QJsonObject{{QStringLiteral("action"), QStringLiteral("drop")}};
        QTest::newRow("not JSON") << QJsonObject{{QStringLiteral("action"), QStringLiteral("nonjson")}};
    }

    // A message the service does not give is not sent: no e-mail stands in for it, its log row
    // gives the reason, it is not counted or marked, and the run goes on with the next.
    void messageThatCannotBeFetched()
    {
        QFETCH(QJsonObject, fault);
        const QString refused = addMessage(QStringLiteral("X"), firm(QStringLiteral("F")), QStringLiteral("T"), {}, 10);
        const QString next = addMessage(QStringLiteral("Y"), firm(QStringLiteral("G")), QStringLiteral("T"), {}, 20);
        // The id in the path limits the fault to the first message, so the second can still be
        // fetched.
        fault.insert(QStringLiteral("path"), QStringLiteral("/messages/") + refused + QStringLiteral("$"));
        fault.insert(QStringLiteral("times"), 0);
        QVERIFY(m_fixture.server().addFault(fault));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        ForwardRun run(service);
        QSignalSpy sendFailed(&run, &ForwardRun::sendFailed);
        // The number beside each id is the mailbox's index in mboxes.
        QVERIFY(runList(run, {{refused, 0}, {next, 0}}));
        // The message that was not fetched still counts towards the total: 1 sent of 2, which
        // makes the summary a warning.
        QCOMPARE(run.count(), 2);
        QCOMPARE(run.bulksent_count(), 1);
        QCOMPARE(ForwardRun::summary(run.count(), run.bulksent_count()).type, mtWarning);
        const Tfwd_rec row = logOf(refused).value(0);
        // The length is checked as well, so a row with the prefix but no reason after it fails.
        QVERIFY2(row.send_res.startsWith(QStringLiteral("Nie pobrano wiadomości: ")) &&
                     row.send_res.size() > QStringLiteral("Nie pobrano wiadomości: ").size(),
                 qPrintable(row.send_res));
        QCOMPARE(logOf(next).value(0).send_res, QStringLiteral("ok"));
        QCOMPARE(sendFailed.size(), 1);
        // The signal and the log row carry the same text, so the user sees what is later found in
        // the log.
        QCOMPARE(sendFailed.at(0).at(0).toString(), row.send_res);
        // Quiet: the run reports through its signal, the gateway shows nothing of its own.
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
        const QJsonArray mails = receivedMails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.at(0)[QStringLiteral("subject")].toString(), QStringLiteral("Fwd: Y (G)"));
    }

    // The mailboxes change while a run waits for its first step: a message of a removed mailbox
    // is not sent (logged with the reason), one whose mailbox moved up is fetched from it.
    void mailboxRemovedDuringARun()
    {
        // Stored in the second mailbox, index 1, which becomes index 0 once the first is removed.
        const QString ofGmina =
            m_fixture.addMessage(BrowserFixture::Gmina, {{QStringLiteral("subject"), QStringLiteral("G")},
                                                         {QStringLiteral("sender"), firm(QStringLiteral("F"))},
                                                         {QStringLiteral("received"), true}});
        const QString ofKancelaria =
            addMessage(QStringLiteral("K"), firm(QStringLiteral("F")), QStringLiteral("T"), {}, 10);
        QVERIFY(!ofGmina.isEmpty() && !ofKancelaria.isEmpty());
        ScriptedDialogs dialogs;
        ServiceAccess service;
        ForwardRun run(service);
        QSignalSpy finished(&run, &ForwardRun::finished);
        QVERIFY(run.start({{ofKancelaria, 0}, {ofGmina, 1}}, [] {
            return ForwardRun::Recipients{QStringLiteral("a@example.org"), QString()};
        }));
        // Called straight after start(), before control returns to the event loop. The list still
        // says index 1 for the Gmina message although its mailbox now has index 0, so the run
        // cannot rely on the index it was given.
        removembox(0);
        QVERIFY(finished.wait(kRunMs));
        // The mailboxes are put back before the comparisons, because a failing QCOMPARE returns at
        // once and later tests would then lack the first mailbox.
        m_fixture.useMailboxes();
        mboxes[0].def_toemail = QStringLiteral("biuro@example.org");
        QCOMPARE(run.bulksent_count(), 1);
        QCOMPARE(logOf(ofKancelaria).value(0).send_res,
                 QStringLiteral("Nie pobrano wiadomości: skrzynka tej wiadomości została usunięta."));
        QCOMPARE(logOf(ofGmina).value(0).send_res, QStringLiteral("ok"));
        const QJsonArray mails = receivedMails();
        QCOMPARE(mails.size(), 1);
        // The mailbox name in the body shows that the message was taken as Gmina's, not as
        // belonging to whatever has the old index.
        QVERIFY(mailbody(mails, 0).contains(QStringLiteral("Skrzynka: Gmina")));
    }

    // A message of the mailbox's own (no receipt date) and without attachments: no folder is
    // made; an attachment the service does not give is named in the extraction message and
    // the e-mail goes with the others.
    void attachmentsMissingOrNone()
    {
        // The mailbox's own letter: the party given is its recipient.
        const QString own =
            addMessage(QStringLiteral("Własna"), firm(QStringLiteral("Adresat")), QStringLiteral("T"), {}, 10, false);
        QVERIFY(!own.isEmpty());
        const QByteArray kept = randomBytes(2000);
        const QString partial =
            addMessage(QStringLiteral("Dwa pliki"), firm(QStringLiteral("Firma C")), QStringLiteral("T"),
                       {attachment(QStringLiteral("brak.pdf"), QStringLiteral("application/pdf"), randomBytes(10)),
                        attachment(QStringLiteral("jest.bin"), QStringLiteral("application/octet-stream"), kept)},
                       20);
        // The fault applies once, so it hits the first attachment asked for, brak.pdf, and
        // jest.bin is then served as usual.
        QVERIFY(m_fixture.server().addFault(
            {{QStringLiteral("path"), QStringLiteral("/attachments/")},
             {QStringLiteral("times"), 1},
             {QStringLiteral("action"), QStringLiteral("status")},
             {QStringLiteral("code"), 404},
             {QStringLiteral("body"),
              QJsonArray{QJsonObject{{QStringLiteral("error"), QStringLiteral("UAAPI9004")}}}}}));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        ForwardRun run(service);
        // A fixed clock makes the delivery range predictable. It ends at the given time and begins
        // an hour earlier, so 00:30 on 1 January 2025 also takes it across midnight into the
        // previous year.
        run.setClock([] { return QDateTime(QDate(2025, 1, 1), QTime(0, 30)); });
        QSignalSpy extraction(&run, &ForwardRun::extractionFailed);
        QList<int> folders;
        connect(&run, &ForwardRun::exchangeRunning, this, [&](bool running) {
            if (running)
                folders << int(leftFolders().size());
        });
        QVERIFY(runList(run, {{own, 0}, {partial, 0}}));
        // The e-mail that lost one attachment still counts as sent.
        QCOMPARE(run.bulksent_count(), 2);
        // No folder for the letter without attachments, one for the message with two.
        QCOMPARE(folders, (QList<int>{0, 1}));
        QCOMPARE(extraction.size(), 1);
        // The arrival date depends on the day the test runs. It is therefore cut out of the
        // message, checked for its length of ten characters, and put back into the expected text.
        const QString arrival = extraction.at(0).at(0).toString().section(QStringLiteral("Data wpływu: "), 1);
        QCOMPARE(arrival.size(), 10);
        QCOMPARE(extraction.at(0).at(0).toString(), QStringLiteral("Błąd ekstrakcji załączników\r\nOd: Firma C\r\n"
                                                                   "Temat: Dwa pliki\r\nData wpływu: ") +
                                                        arrival);
        const QJsonArray mails = receivedMails();
        QCOMPARE(mails.size(), 2);
        QVERIFY(mailbody(mails, 0).contains(QStringLiteral(
            "Doręczono: PRAWDOPODOBNA chwila doręczenia w zakresie: od 2024-12-31 23:30:00.000 do 2025-01-01 "
            "00:30:00.000")));
        QCOMPARE(mails.at(0)[QStringLiteral("attachments")].toArray().size(), 0);
        const QJsonArray files = mails.at(1)[QStringLiteral("attachments")].toArray();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.at(0)[QStringLiteral("filename")].toString(), QStringLiteral("jest.bin"));
        QCOMPARE(files.at(0)[QStringLiteral("sha256")].toString(), MailReader::sha256(kept));
        QVERIFY(leftFolders().isEmpty());
    }

    // No answer at all ends the run: no log row, no folder left, no second start meanwhile.
    void runEndedByAFailure()
    {
        // Only this message has an attachment, so only it can meet the fault; the second can be
        // sent normally in the later run.
        const QString first = addMessage(QStringLiteral("A"), firm(QStringLiteral("F")), QStringLiteral("T"),
                                         {attachment(QStringLiteral("a.bin"), QString(), randomBytes(100))}, 10);
        const QString second = addMessage(QStringLiteral("B"), firm(QStringLiteral("F")), QStringLiteral("T"), {}, 20);
        QVERIFY(m_fixture.server().addFault({{QStringLiteral("path"), QStringLiteral("/attachments/")},
                                             {QStringLiteral("times"), 0},
                                             {QStringLiteral("action"), QStringLiteral("drop")}}));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        ForwardRun run(service);
        QSignalSpy failed(&run, &ForwardRun::failed);
        const auto recipients = [] { return ForwardRun::Recipients{QStringLiteral("a@example.org"), QString()}; };
        QVERIFY(run.start({{first, 0}, {second, 0}}, recipients));
        // Refused while the first run is still going, and it must not disturb it.
        QVERIFY(!run.start({{second, 0}}, recipients));
        QVERIFY(failed.wait(kRunMs));
        QVERIFY(!run.isRunning());
        QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("REST request failed")),
                 qPrintable(failed.at(0).at(0).toString()));
        // Unlike a message the service answers with an error, one cut off like this leaves no row,
        // and the second message was never tried.
        QVERIFY(logOf(first).isEmpty());
        QVERIFY(logOf(second).isEmpty());
        QVERIFY(leftFolders().isEmpty());
        QCOMPARE(m_peer.log()[QStringLiteral("messages")].toArray().size(), 0);
        // A new run may start afterwards.
        QVERIFY(m_fixture.server().clearFaults());
        // The same object is used again, which shows that a failed run leaves it ready for another
        // start.
        QVERIFY(runList(run, {{second, 0}}));
        QCOMPARE(run.bulksent_count(), 1);
    }

    // While an e-mail is on its way the next message is fetched and its attachment saved; the
    // e-mails still go out and are logged in order.
    void nextMessageComesWhileOneIsSent()
    {
        const QString first = addMessage(QStringLiteral("A"), firm(QStringLiteral("F")), QStringLiteral("T1"),
                                         {attachment(QStringLiteral("a.bin"), QString(), randomBytes(1000))}, 10);
        const QString second = addMessage(QStringLiteral("B"), firm(QStringLiteral("F")), QStringLiteral("T2"),
                                          {attachment(QStringLiteral("b.bin"), QString(), randomBytes(1000))}, 20);
        // The peer holds back its answer to the first e-mail for 2 seconds. That gives the run
        // time to fetch the second message and save its attachment before the first exchange ends.
        QVERIFY(m_peer.configure(
            {{QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("step"), QStringLiteral("DATA-END")},
                                                               {QStringLiteral("action"), QStringLiteral("stall")},
                                                               {QStringLiteral("seconds"), 2},
                                                               {QStringLiteral("nth"), 1}}}}}));
        ScriptedDialogs dialogs;
        ServiceAccess service;
        ForwardRun run(service);
        QStringList events;
        connect(&run, &ForwardRun::exchangeRunning, this,
                [&](bool running) { events << (running ? QStringLiteral("send") : QStringLiteral("sent")); });
        connect(&run, &ForwardRun::messageLogged, this,
                [&](int i, const QString&, const QString&) { events << QStringLiteral("log %1").arg(i); });
        QVERIFY(m_fixture.clearRequests());
        // -1 means not taken yet, so that only the end of the first exchange is recorded and the
        // second does not overwrite it.
        int preparedDuringFirst = -1;
        connect(&run, &ForwardRun::exchangeRunning, this, [&](bool running) {
            if (!running && preparedDuringFirst < 0)
                preparedDuringFirst = int(leftFolders().size()); // the first's and the second's
        });
        QVERIFY(runList(run, {{first, 0}, {second, 0}}));
        QCOMPARE(run.bulksent_count(), 2);
        QCOMPARE(preparedDuringFirst, 2);
        // Fetching ahead must not change the order: the second exchange begins only after the
        // first message has been logged.
        QCOMPARE(events, (QStringList{QStringLiteral("send"), QStringLiteral("sent"), QStringLiteral("log 1"),
                                      QStringLiteral("send"), QStringLiteral("sent"), QStringLiteral("log 2")}));
        const QJsonArray mails = receivedMails();
        QCOMPARE(mails.size(), 2);
        QCOMPARE(logOf(first).size(), 1);
        QCOMPARE(logOf(second).size(), 1);
        QVERIFY(leftFolders().isEmpty());
        QVERIFY(m_peer.configure({{QStringLiteral("faults"), QJsonArray()}}));
    }

    // Every message refused: the failure summary, and the list is not reloaded.
    void allRefused()
    {
        // A single message is enough here, since nothing sent at all is what separates this
        // summary from the partial one.
        const QString id = addMessage(QStringLiteral("A"), firm(QStringLiteral("F")), QStringLiteral("T"), {}, 10);
        // The refusal comes at the recipient step, before any of the message has been transferred.
        QVERIFY(m_peer.configure(
            {{QStringLiteral("faults"),
              QJsonArray{QJsonObject{{QStringLiteral("step"), QStringLiteral("RCPT")},
                                     {QStringLiteral("reply"), QStringLiteral("550 5.1.1 Nie ma takiego")}}}}}));
        ScriptedDialogs dialogs;
        MainWindow main;
        TNodeData inbox;
        inbox.name = QStringLiteral("INBOX");
        inbox.labeln = QStringLiteral("INBOX");
        openAndWait(main.list, 0, inbox);
        main.list.grid().setTicked(0, true);
        // Created after the first load, so it would count only a reload caused by the run.
        QSignalSpy loads(&main.list, &MessageList::loadStarted);
        QSignalSpy ended(&main.controller, &ForwardingController::forwardEnded);
        main.controller.btn_forwardselClick();
        // The To field is left as the dialog filled it in from the mailbox's default address.
        main.controller.fm_sendmail()->BitBtn5->click();
        QVERIFY(ended.wait(kRunMs));
        // With nothing sent the summary gives no numbers, and it comes after the refusal itself.
        QCOMPARE(dialogs.texts(), (QStringList{QStringLiteral("Wysyłka nie powiodła się!\r\n550 5.1.1 Nie ma takiego"),
                                               QStringLiteral("Wysyłka nie powiodła się.")}));
        QCOMPARE(dialogs.asked.at(1).caption, QStringLiteral("Błąd"));
        // Nothing was marked as forwarded, so there is nothing new for the list to show.
        QCOMPARE(loads.size(), 0);
        QCOMPARE(logOf(id).value(0).send_res, QStringLiteral("Błąd: 550 5.1.1 Nie ma takiego"));
    }
};

// Supplies main() with an application object, which the widgets in these tests need. The class is
// declared in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(TestForwardRun)
#include "tst_forwardrun.moc"
