#pragma once

#include "service/JsonLookup.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class LetterEditor;
class LetterSend;
class LetterStore;
class MessageGridModel;
class RecipientSearchDialog;
class SentLetterWatch;
struct SentLetterEnd;
class ServiceAccess;
class QWidget;
struct Letter;

// The main window's letter commands: a new letter (Ctrl+N), a reply to the current message
// (Ctrl+R), the letters kept on this computer; each letter is written in its own LetterEditor.
// At start, letters whose sending was under way when the program last stopped are followed up
// (never sent again), and the user is told how each ended.
class SendingController : public QObject
{
    Q_OBJECT
public:
    SendingController(ServiceAccess& service, QWidget* window);
    ~SendingController() override;

    // A new letter from the mailbox (its identity; the first one when empty or gone).
    LetterEditor* newLetter(const QString& mailbox);
    // A reply to the grid's row, in the mailbox that holds it. message: the message in full when
    // the reading pane holds it (its thread and case reference then go along), else nothing.
    LetterEditor* replyToRow(const MessageGridModel& grid, int row, const JsonValue& message);
    LetterEditor* openStored(qint64 id);
    // A draft of the drafts list (the grid's row): fetched from the service and opened for
    // writing; one kept here already opens as it was kept.
    void openServiceDraft(const MessageGridModel& grid, int row);
    // The address search for the editor's letter, from its mailbox; the addresses chosen go to it.
    RecipientSearchDialog* searchRecipients(LetterEditor& editor);
    // The letters kept on this computer, to open or delete.
    void showDrafts();
    // Follows up the letters left under way; returns how many.
    int resumeUnfinished();
    // Follows up one letter whose sending is under way or unresolved, telling at its end how it
    // went ("Wiadomość „…”, <when>: …"); false when its row is gone or nothing is to follow.
    bool followUp(qint64 letterId, const QString& when);
    // The open editors.
    QList<LetterEditor*> editors() const;
    LetterStore& store();
    // The watch of the sent letters' statuses (made with the store on first use).
    SentLetterWatch& watch();
    // Looks at the sent letters' statuses now (after a check of the mailboxes); false when the
    // store is not open or a look runs.
    bool checkSentLetters();

Q_SIGNALS:
    // A letter went from this mailbox or a draft was deleted: its folders changed.
    void foldersChanged(const QString& mailbox);
    // A sent letter reached its end (SentLetterWatch::letterEnded).
    void sentLetterEnded(const SentLetterEnd& end);

private:
    LetterEditor* editor(const Letter& letter);
    LetterEditor* makeEditor();
    // An editor already showing the stored letter, if any.
    LetterEditor* editorOf(qint64 id) const;

    ServiceAccess& m_service;
    QWidget* m_window;
    std::unique_ptr<LetterStore> m_store;
    SentLetterWatch* m_watch = nullptr;
    QList<QPointer<LetterEditor>> m_editors;
};
