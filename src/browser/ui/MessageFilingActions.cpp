/*
 * Adds four filing commands to the message list's popup menu and runs them one at a time on the
 * current row. Each command begins in startCommand, which checks the row and keeps a hold on the
 * list's command gate, and ends in finish, directly or through fail, which releases the hold and
 * emits finished. In between, saving all attachments and printing first fetch the message through
 * the reader, while an archive goes straight to the downloader. The downloader's own finished
 * signal comes back to downloadFinished, which uses m_command to decide whose result it is.
 */
#include "browser/ui/MessageFilingActions.h"

#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "browser/MessageSummary.h"
#include "browser/ui/MessageActions.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/Dialogs.h"
#include "ui/FileDialogs.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

namespace {
const QString NotReceived = QStringLiteral("Ta operacja jest dostępna tylko dla odebranych wiadomości.");
} // namespace

// The list, reader and downloader are kept as references, so they must outlive this object, whose
// parent is the window.
MessageFilingActions::MessageFilingActions(MessageActions& actions, MessageList& list, MessageReader& reader,
                                           AttachmentDownloader& downloader, QWidget* window)
    : QObject(window), m_list(list), m_reader(reader), m_downloader(downloader), m_window(window)
{
    QMenu* menu = actions.sg1_PopupMenu;
    menu->addSeparator();
    Zapiszwszystkiezalaczniki1 = menu->addAction(QStringLiteral("Zapisz wszystkie &załączniki…"), this,
                                                 [this] { Zapiszwszystkiezalaczniki1Click(); });
    Zapiszwszystkiezalaczniki1->setObjectName(QStringLiteral("Zapiszwszystkiezalaczniki1"));
    Zapiszarchiwum1 = menu->addAction(QStringLiteral("Zapisz &archiwum wiadomości…"), this,
                                      [this] { saveArchive(MessageArchive::Message); });
    Zapiszarchiwum1->setObjectName(QStringLiteral("Zapiszarchiwum1"));
    Zapiszdowody1 = menu->addAction(QStringLiteral("Zapisz &dowody doręczenia…"), this,
                                    [this] { saveArchive(MessageArchive::Evidences); });
    Zapiszdowody1->setObjectName(QStringLiteral("Zapiszdowody1"));
    Drukuj1 = menu->addAction(QStringLiteral("Dr&ukuj…"), this, [this] { Drukuj1Click(); });
    Drukuj1->setObjectName(QStringLiteral("Drukuj1"));
    // The enabled state is worked out afresh each time the menu opens, so nothing has to track row
    // changes in between.
    connect(menu, &QMenu::aboutToShow, this, &MessageFilingActions::enableForRow);
    // The signal also arrives for downloads that no command here started; downloadFinished has to
    // sort those out.
    connect(&downloader, &AttachmentDownloader::finished, this, &MessageFilingActions::downloadFinished);
}

void MessageFilingActions::enableForRow()
{
    const MessageGridModel& grid = m_list.grid();
    const int row = m_list.currentRow();
    // hasMessage comes first, so opened is asked only about a row that holds a message.
    const bool received = grid.hasMessage(row) && grid.opened(row);
    for (QAction* action : {Zapiszwszystkiezalaczniki1, Zapiszarchiwum1, Zapiszdowody1, Drukuj1})
        action->setEnabled(received);
}

int MessageFilingActions::receivedRow()
{
    const MessageGridModel& grid = m_list.grid();
    const int row = m_list.currentRow();
    // A row without a message is refused silently; only a message not yet opened brings up the box
    // below.
    if (!grid.hasMessage(row))
        return -1;
    // Any request about a message that is not received could count as receiving it.
    if (!grid.opened(row)) {
        MojDBox(NotReceived, QStringLiteral("Informacja"), mtInformation, {mbOK}, mbOK);
        return -1;
    }
    return row;
}

int MessageFilingActions::startCommand(Command command)
{
    if (m_command != Command::None)
        return -1;
    // The hold stays local until the row is accepted, so a refusal releases it on return and
    // leaves the members untouched. When the gate is not granted, receivedRow is not called and no
    // box appears.
    auto hold = std::make_unique<CommandGate::Hold>(m_list.commandGate());
    const int row = *hold ? receivedRow() : -1;
    if (row < 0)
        return -1;
    m_hold = std::move(hold);
    m_command = command;
    m_outcome = Outcome();
    return row;
}

void MessageFilingActions::finish()
{
    // All state is cleared before the signal goes out, so a slot called directly already sees
    // isRunning() as false and the gate released, and may start the next command.
    m_command = Command::None;
    m_hold.reset();
    m_saves.clear();
    m_failures.clear();
    // The outcome is moved into a local because a command started from a slot resets m_outcome
    // while the signal is still being delivered.
    const Outcome outcome = std::exchange(m_outcome, Outcome());
    Q_EMIT finished(outcome);
}

void MessageFilingActions::fail(const QString& error)
{
    // finished() is emitted only after the user closes the box.
    m_outcome.error = error;
    MojDBox(error, QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
    finish();
}

void MessageFilingActions::fetchRow(int row, bool withEvidences,
                                    void (MessageFilingActions::*then)(const ShownMessage&))
{
    const MessageGridModel& grid = m_list.grid();
    // Read now because the reply comes later, when the current row may be a different one; printOf
    // uses it for the summary.
    m_fetchRowMailbox = grid.cell(row, MessageGridModel::ColMailbox);
    m_reader.fetchLater(grid.messageId(row), grid.mailboxUid(row), grid.delivered(row), withEvidences, this,
                        [this, then](const ShownMessage& shown, const QString& failure) {
                            if (!failure.isEmpty()) {
                                fail(failure);
                                return;
                            }
                            // Nothing obtained and no failure text: the command ends with an
                            // outcome that is neither cancelled nor an error and lists no files.
                            if (!shown.obtained) {
                                finish();
                                return;
                            }
                            (this->*then)(shown);
                        });
}

bool MessageFilingActions::Zapiszwszystkiezalaczniki1Click()
{
    const int row = startCommand(Command::SaveAll);
    if (row < 0)
        return false;
    fetchRow(row, false, &MessageFilingActions::saveAllOf);
    return true;
}

void MessageFilingActions::saveAllOf(const ShownMessage& shown)
{
    if (shown.msgfiles.isEmpty()) {
        MojDBox(QStringLiteral("Wiadomość nie ma załączników."), QStringLiteral("Informacja"), mtInformation, {mbOK},
                mbOK);
        finish();
        return;
    }
    const QString folder = chooseFolder();
    if (folder.isEmpty()) {
        m_outcome.cancelled = true;
        finish();
        return;
    }
    bool replace = false;
    // The question is put once for the whole set, before anything is queued. Any answer other than
    // Yes or No abandons the command.
    if (saveAllClashes(shown.msgfiles, folder)) {
        const int answer = MojDBox(QStringLiteral("W folderze są już pliki o nazwach załączników. Zastąpić je?\n"
                                                  "(Nie: zapisz pod nowymi nazwami, np. „umowa (2).pdf”)"),
                                   QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo, mbCancel}, mbNo);
        if (answer != mrYes && answer != mrNo) {
            m_outcome.cancelled = true;
            finish();
            return;
        }
        replace = answer == mrYes;
    }
    // The targets are matched to the attachments by index, so there must be one for each, in the
    // same order.
    const QStringList targets = saveAllTargets(shown.msgfiles, folder, replace);
    for (qsizetype i = 0; i < shown.msgfiles.size(); ++i)
        m_saves.append({shown.msgfiles.at(i), targets.at(i)});
    saveNext();
}

// Saves one attachment at a time: the head of m_saves is started here, and downloadFinished
// removes it and calls back. With three attachments of which the second fails, this runs four
// times; the last run finds the queue empty, shows one box naming the second and finishes with two
// paths written.
void MessageFilingActions::saveNext()
{
    if (m_saves.isEmpty()) {
        if (!m_failures.isEmpty())
            MojDBox(QStringLiteral("Nie zapisano załączników:\n") + m_failures.join(QLatin1Char('\n')),
                    QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
        finish();
        return;
    }
    // These names refer into the queue's first entry, which stays queued until its download ends.
    // A refused start goes to fail, which drops the entries still waiting.
    const auto& [att, target] = m_saves.constFirst();
    if (!m_downloader.start_att_to(att, target))
        fail(QStringLiteral("Pobieranie innego załącznika jeszcze trwa."));
}

void MessageFilingActions::downloadFinished(const AttachmentFile& file)
{
    switch (m_command) {
    case Command::SaveAll: {
        // The queue is still empty while the message is being fetched or a dialog is open, so a
        // download ending then belongs to someone else.
        if (m_saves.isEmpty())
            return;
        const TMsgFileList att = m_saves.takeFirst().first;
        // A cancel drops the remaining attachments too: saveNext then finds an empty queue and
        // finishes. Files already written stay in the outcome.
        if (file.outcome == AttachmentFile::Cancelled) {
            m_outcome.cancelled = true;
            m_saves.clear();
        } else if (file.written()) {
            m_outcome.written << file.path;
        } else if (file.outcome == AttachmentFile::Failed) {
            m_failures << att.filename + QStringLiteral(": ") + file.error;
        }
        saveNext();
        return;
    }
    case Command::Archive:
        if (file.outcome == AttachmentFile::Failed) {
            fail(file.error);
            return;
        }
        m_outcome.cancelled = file.outcome == AttachmentFile::Cancelled;
        if (file.written())
            m_outcome.written << file.path;
        finish();
        return;
    case Command::None:
    case Command::Print:
        return; // not ours
    }
}

// Needs no fetch, since the suggested name and the request are built from the row's cells alone.
// left(10) keeps the first ten characters of the arrival text, so "2024-05-17 10:30" would give
// "2024-05-17".
bool MessageFilingActions::saveArchive(MessageArchive kind)
{
    const int row = startCommand(Command::Archive);
    if (row < 0)
        return false;
    const MessageGridModel& grid = m_list.grid();
    const QString suggested =
        archiveFileName(kind, grid.cell(row, MessageGridModel::ColArrival).left(10),
                        grid.cell(row, MessageGridModel::ColSender), grid.cell(row, MessageGridModel::ColSubject));
    const QString path = chooseSaveFile(suggested);
    // Closing the dialog still returns true, because the command was accepted. finished() has then
    // been emitted before the return, so a caller must be connected beforehand.
    if (path.isEmpty()) {
        m_outcome.cancelled = true;
        finish();
        return true;
    }
    if (!m_downloader.start_file(grid.mailboxIndex(row), archiveResource(kind, grid.messageId(row)), path))
        fail(QStringLiteral("Pobieranie innego załącznika jeszcze trwa."));
    return true;
}

bool MessageFilingActions::Drukuj1Click()
{
    const int row = startCommand(Command::Print);
    if (row < 0)
        return false;
    fetchRow(row, true, &MessageFilingActions::printOf);
    return true;
}

void MessageFilingActions::printOf(const ShownMessage& shown)
{
    const MessageSummary summary = summarizeMessage(shown, m_fetchRowMailbox);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(summary.subject);
    if (!setUpPrinter(printer)) {
        m_outcome.cancelled = true;
        finish();
        return;
    }
    QTextDocument document;
    document.setHtml(summaryHtml(summary));
    document.print(&printer);
    // Only printing to a PDF file adds a path; after printing on paper the outcome has no files
    // and no error.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        m_outcome.written << printer.outputFileName();
    finish();
}

bool MessageFilingActions::setUpPrinter(QPrinter& printer)
{
    // A printerSetup that is set replaces the dialog entirely, and its false counts as a cancel
    // just as closing the dialog does.
    if (printerSetup)
        return printerSetup(printer);
    QPrintDialog dialog(&printer, m_window);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    dialog.setWindowTitle(QStringLiteral("Drukuj"));
    return dialog.exec() == QDialog::Accepted;
}

QString MessageFilingActions::chooseFolder()
{
    return askFolder(m_window, QStringLiteral("Zapisz wszystkie załączniki"));
}

QString MessageFilingActions::chooseSaveFile(const QString& suggestedName)
{
    return askSaveFileName(m_window, {QStringLiteral("Zapisz plik"),
                                      QStringLiteral("SaveDialog2"),
                                      {QStringLiteral("Archiwa ZIP (*.zip)"), QStringLiteral("Wszystkie pliki (*)")},
                                      QStringLiteral("zip"),
                                      suggestedName});
}
