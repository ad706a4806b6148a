#pragma once

#include "browser/AttachmentDownloader.h"
#include "browser/MessageFiling.h"

#include <QObject>

#include <functional>

class MessageActions;
class MessageList;
class MessageReader;
class QAction;
class QPrinter;
class QWidget;

// The grid menu's filing commands for the current row: "Zapisz wszystkie załączniki…" into a
// chosen folder, "Zapisz archiwum wiadomości…" and "Zapisz dowody doręczenia…" into a file
// chosen in a save dialog. They are for received messages only: disabled in the menu for a
// row that is not opened, and refused before any request should one be invoked all the same.
// Downloads go through the reading pane's downloader, with its progress and cancel.
class MessageFilingActions : public QObject
{
    Q_OBJECT
public:
    MessageFilingActions(MessageActions& actions, MessageList& list, MessageReader& reader,
                         AttachmentDownloader& downloader, QWidget* window);

    QAction* Zapiszwszystkiezalaczniki1 = nullptr;
    QAction* Zapiszarchiwum1 = nullptr;
    QAction* Zapiszdowody1 = nullptr;
    QAction* Drukuj1 = nullptr;

    // What a command came to: the files written (in the order of the attachments), or nothing.
    struct Outcome
    {
        bool refused = false;   // not a received message, or another command is running
        bool cancelled = false; // the user stopped a download or closed a dialog
        QStringList written;
    };
    Outcome Zapiszwszystkiezalaczniki1Click();
    Outcome saveArchive(MessageArchive kind);
    // "Drukuj…": the message's summary (mailbox, sender and addresses, subject, dates,
    // evidences, attachments with sizes) and its body, through the print dialog, which also
    // offers printing to a PDF file.
    Outcome Drukuj1Click();

    // Sets the printer up (the print dialog by default); false is a cancel.
    std::function<bool(QPrinter& printer)> printerSetup;

private:
    // The current row when it holds a received message; -1 (after telling the user) else.
    int receivedRow();
    // Runs a command on the current row while holding the command gate; refused, with no
    // request made, while another command runs or when the row is no received message.
    template <typename Command> Outcome onReceivedRow(Command command);
    void enableForRow();
    QString chooseFolder();
    QString chooseSaveFile(const QString& suggestedName);
    bool setUpPrinter(QPrinter& printer);

    MessageList& m_list;
    MessageReader& m_reader;
    AttachmentDownloader& m_downloader;
    QWidget* m_window;
};
