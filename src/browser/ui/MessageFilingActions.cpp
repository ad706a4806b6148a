#include "browser/ui/MessageFilingActions.h"

#include "browser/MessageList.h"
#include "browser/MessageReader.h"
#include "browser/MessageSummary.h"
#include "browser/ui/MessageActions.h"
#include "store/AppError.h"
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
    connect(menu, &QMenu::aboutToShow, this, &MessageFilingActions::enableForRow);
}

void MessageFilingActions::enableForRow()
{
    const MessageGridModel& grid = m_list.grid();
    const int row = m_list.currentRow();
    const bool received = grid.hasMessage(row) && grid.opened(row);
    for (QAction* action : {Zapiszwszystkiezalaczniki1, Zapiszarchiwum1, Zapiszdowody1, Drukuj1})
        action->setEnabled(received);
}

int MessageFilingActions::receivedRow()
{
    const MessageGridModel& grid = m_list.grid();
    const int row = m_list.currentRow();
    if (!grid.hasMessage(row))
        return -1;
    // Any request about a message that is not received could count as receiving it.
    if (!grid.opened(row)) {
        MojDBox(NotReceived, QStringLiteral("Informacja"), mtInformation, {mbOK}, mbOK);
        return -1;
    }
    return row;
}

template <typename Command> MessageFilingActions::Outcome MessageFilingActions::onReceivedRow(Command command)
{
    const CommandGate::Hold hold(m_list.commandGate());
    const int row = hold ? receivedRow() : -1;
    if (row < 0) {
        Outcome refused;
        refused.refused = true;
        return refused;
    }
    return command(row);
}

MessageFilingActions::Outcome MessageFilingActions::Zapiszwszystkiezalaczniki1Click()
{
    return onReceivedRow([&](int row) {
        Outcome outcome;
        const MessageGridModel& grid = m_list.grid();
        const ShownMessage shown =
            m_reader.getmessage(grid.messageId(row), grid.mailboxIndex(row), grid.delivered(row));
        if (!shown.obtained)
            return outcome;
        if (shown.msgfiles.isEmpty()) {
            MojDBox(QStringLiteral("Wiadomość nie ma załączników."), QStringLiteral("Informacja"), mtInformation,
                    {mbOK}, mbOK);
            return outcome;
        }
        const QString folder = chooseFolder();
        if (folder.isEmpty()) {
            outcome.cancelled = true;
            return outcome;
        }
        bool replace = false;
        if (saveAllClashes(shown.msgfiles, folder)) {
            const int answer = MojDBox(QStringLiteral("W folderze są już pliki o nazwach załączników. Zastąpić je?\n"
                                                      "(Nie: zapisz pod nowymi nazwami, np. „umowa (2).pdf”)"),
                                       QStringLiteral("Potwierdzenie"), mtConfirmation, {mbYes, mbNo, mbCancel}, mbNo);
            if (answer != mrYes && answer != mrNo) {
                outcome.cancelled = true;
                return outcome;
            }
            replace = answer == mrYes;
        }
        const QStringList targets = saveAllTargets(shown.msgfiles, folder, replace);
        QStringList failures;
        for (qsizetype i = 0; i < shown.msgfiles.size(); ++i) {
            const AttachmentFile file = m_downloader.download_att_to(shown.msgfiles.at(i), targets.at(i));
            if (file.outcome == AttachmentFile::Cancelled) {
                outcome.cancelled = true;
                break;
            }
            if (file.written())
                outcome.written << file.path;
            else if (file.outcome == AttachmentFile::Failed)
                failures << shown.msgfiles.at(i).filename + QStringLiteral(": ") + file.error;
        }
        if (!failures.isEmpty())
            MojDBox(QStringLiteral("Nie zapisano załączników:\n") + failures.join(QLatin1Char('\n')),
                    QStringLiteral("Błąd"), mtError, {mbOK}, mbOK);
        return outcome;
    });
}

MessageFilingActions::Outcome MessageFilingActions::saveArchive(MessageArchive kind)
{
    return onReceivedRow([&](int row) {
        Outcome outcome;
        const MessageGridModel& grid = m_list.grid();
        const QString suggested =
            archiveFileName(kind, grid.cell(row, MessageGridModel::ColArrival).left(10),
                            grid.cell(row, MessageGridModel::ColSender), grid.cell(row, MessageGridModel::ColSubject));
        const QString path = chooseSaveFile(suggested);
        if (path.isEmpty()) {
            outcome.cancelled = true;
            return outcome;
        }
        const AttachmentFile file =
            m_downloader.download_file(grid.mailboxIndex(row), archiveResource(kind, grid.messageId(row)), path);
        if (file.outcome == AttachmentFile::Failed)
            throw AppError(file.error);
        outcome.cancelled = file.outcome == AttachmentFile::Cancelled;
        if (file.written())
            outcome.written << file.path;
        return outcome;
    });
}

MessageFilingActions::Outcome MessageFilingActions::Drukuj1Click()
{
    return onReceivedRow([&](int row) {
        Outcome outcome;
        const MessageGridModel& grid = m_list.grid();
        const QString id = grid.messageId(row);
        ShownMessage shown = m_reader.getmessage(id, grid.mailboxIndex(row), grid.delivered(row));
        if (!shown.obtained)
            return outcome;
        const EvidenceAnswer evidences = m_reader.getevidences(id, grid.mailboxIndex(row), grid.delivered(row));
        if (evidences.obtained)
            shown.evidences = evidences.evidences;
        const MessageSummary summary = summarizeMessage(shown, grid.cell(row, MessageGridModel::ColMailbox));

        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(summary.subject);
        if (!setUpPrinter(printer)) {
            outcome.cancelled = true;
            return outcome;
        }
        QTextDocument document;
        document.setHtml(summaryHtml(summary));
        document.print(&printer);
        if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
            outcome.written << printer.outputFileName();
        return outcome;
    });
}

bool MessageFilingActions::setUpPrinter(QPrinter& printer)
{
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
