#pragma once

#include "browser/AttachmentDownloader.h"
#include "browser/CommandGate.h"
#include "browser/MessageFiling.h"

#include <QObject>

#include <functional>
#include <memory>

class MessageActions;
struct ShownMessage;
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
        bool cancelled = false; // the user stopped a download or closed a dialog
        QString error;          // why the command failed, as the user was told
        QStringList written;
    };
    // The commands start their requests and return: false when refused (not a received message,
    // or another command is running), with no request made. finished() tells the outcome.
    bool Zapiszwszystkiezalaczniki1Click();
    bool saveArchive(MessageArchive kind);
    // "Drukuj…": the message's summary (mailbox, sender and addresses, subject, dates,
    // evidences, attachments with sizes) and its body, through the print dialog, which also
    // offers printing to a PDF file.
    bool Drukuj1Click();
    bool isRunning() const { return m_command != Command::None; }

    // Sets the printer up (the print dialog by default); false is a cancel.
    std::function<bool(QPrinter& printer)> printerSetup;

Q_SIGNALS:
    void finished(const MessageFilingActions::Outcome& outcome);

private:
    enum class Command
    {
        None,
        SaveAll,
        Archive,
        Print
    };
    // The current row when it holds a received message; -1 (after telling the user) else.
    int receivedRow();
    // Starts a command on the current row, holding the command gate until it finishes: the row,
    // or -1 (no request made) while another command runs or when the row is no received message.
    int startCommand(Command command);
    void finish();
    void fail(const QString& error);
    // Fetches the row's message in full, then goes on with then.
    void fetchRow(int row, bool withEvidences, void (MessageFilingActions::*then)(const ShownMessage&));
    void saveAllOf(const ShownMessage& shown);
    void saveNext();
    void printOf(const ShownMessage& shown);
    void downloadFinished(const AttachmentFile& file);
    void enableForRow();
    QString chooseFolder();
    QString chooseSaveFile(const QString& suggestedName);
    bool setUpPrinter(QPrinter& printer);

    MessageList& m_list;
    MessageReader& m_reader;
    AttachmentDownloader& m_downloader;
    QWidget* m_window;
    Command m_command = Command::None;
    std::unique_ptr<CommandGate::Hold> m_hold;
    QString m_fetchRowMailbox;                       // the mailbox's name as the row shows it
    QList<std::pair<TMsgFileList, QString>> m_saves; // attachments still to save, with their files
    QStringList m_failures;
    Outcome m_outcome;
};
