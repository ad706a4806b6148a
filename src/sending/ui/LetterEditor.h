#pragma once

#include "sending/Letter.h"
#include "sending/LetterSend.h"
#include "store/LetterStore.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class ServiceAccess;

// The window in which a letter is written and sent: the sending mailbox, the recipients (typed
// and checked, found by the address search, or offered from the recently used), subject, case
// reference, text with its count, and the files (added by the file dialog or dropped).
//
// What is written is kept in the local draft as it changes (a few seconds after the last
// change), so a crash loses nothing; closing with changes asks whether to keep it. Sending
// checks every limit first, asks once for confirmation naming the mailbox and the recipients,
// and then runs in a LetterSend: the window stays usable, shows the progress with Cancel while
// the letter can still be stopped, and says how the send ended. The Send command is refused
// while one runs, so a double click sends once.
class LetterEditor : public QWidget
{
    Q_OBJECT
public:
    LetterEditor(ServiceAccess& service, LetterStore& store, QWidget* parent = nullptr);
    ~LetterEditor() override;

    // A new letter from the mailbox (its identity), or the given letter (a reply) not yet stored.
    void openLetter(const Letter& letter);
    // A stored letter; false when its row is gone. transient: a copy made only to open it (a
    // draft of the service), dropped on closing unless the user keeps it.
    bool openStored(qint64 id, bool transient = false);
    qint64 letterId() const { return m_row.id; }
    Letter letter() const;
    LetterSend& send() { return m_send; }
    // Whether something was changed since the letter was last kept.
    bool changed() const { return m_changed; }

    // The commands, for the keyboard and for tests.
    void addRecipient();
    void addRecipient(const LetterRecipient& recipient);
    void removeRecipient();
    void addFiles();
    void addFile(const QString& path);
    void removeFile();
    // Deletes the letter after asking: the copy on this computer and the service's draft.
    void deleteLetter();
    // Keeps the letter in the local draft now.
    void keep();
    // Writes the letter into its row (made when there is none) without counting it as kept by
    // the user: the copy that survives a crash.
    void writeRow();
    void sendLetter();

    // Controls
    QComboBox* cbNadawca = nullptr;
    QListWidget* lvAdresaci = nullptr;
    QLineEdit* edAdres = nullptr;
    QPushButton* btnDodajAdresata = nullptr;
    QPushButton* btnSzukajAdresata = nullptr;
    QPushButton* btnUsunAdresata = nullptr;
    QLineEdit* edTemat = nullptr;
    QLineEdit* edZnakSprawy = nullptr;
    QPlainTextEdit* edTresc = nullptr;
    QLabel* lbLicznik = nullptr;
    QListWidget* lvZalaczniki = nullptr;
    QPushButton* btnDodajPlik = nullptr;
    QPushButton* btnUsunPlik = nullptr;
    QLabel* lbWynik = nullptr;
    QWidget* plPostep = nullptr;
    QLabel* lbPostep = nullptr;
    QProgressBar* pbPostep = nullptr;
    QPushButton* btnAnuluj = nullptr;
    QPushButton* btnWyslij = nullptr;
    QPushButton* btnZapisz = nullptr;
    QPushButton* btnUsunWiadomosc = nullptr;
    QPushButton* btnZamknij = nullptr;

Q_SIGNALS:
    // "Szukaj adresata": the owner opens the address search for this editor.
    void recipientSearchRequested();
    // The letter was deleted (a draft of the service too).
    void letterDeleted();
    // The window was closed while the service worked on the letter: the owner follows it.
    void followLater(qint64 letterId);
    // The letter went to every recipient, or the service took it (for "Wysłane" to be read again).
    void letterSent(const QString& mailbox);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    QWidget* buildRecipients();
    QWidget* buildFiles();
    QWidget* buildProgress();
    void connectControls();
    void fillMailboxes(const QString& selected);
    void showLetter(const Letter& letter);
    void markChanged();
    void appendFile(const LetterFile& file);
    void discardChanges();
    // Drops the letter's row and closes.
    void forget();
    void updateCount();
    void updateCommands();
    void setWriting(bool writing);
    void sendProgress(const QString& text, qint64 done, qint64 total);
    void sendFinished(const LetterSend::Outcome& outcome);
    // Asks before a send whose last attempt got no answer: check again, or send anyway.
    bool resolveUnknown();
    bool confirmSend(const Letter& letter);

    ServiceAccess& m_service;
    LetterStore& m_store;
    LetterSend m_send;
    StoredLetter m_row;
    QList<LetterFile> m_files;
    QTimer m_keepTimer;
    QJsonObject m_kept; // the letter as the user last kept it; empty: never
    bool m_changed = false;
    bool m_transient = false;
    bool m_loading = false;
};
