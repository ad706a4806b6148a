/*
 * Opens and tracks the letter editors and follows letters whose sending has not been settled. The
 * paths to an editor meet in makeEditor(), which connects its signals and records it in m_editors;
 * a stored letter is first looked up there, so that its open window is raised instead of a second
 * one being made. Store and watch are created on first use and need the program's database object
 * f1. Outcomes that change a mailbox leave through foldersChanged, while followUp() tells the user
 * how a sending ended.
 */
#include "sending/ui/SendingController.h"

#include "browser/MessageGridModel.h"
#include "sending/Letter.h"
#include "sending/LetterSend.h"
#include "sending/SentLetterWatch.h"
#include "sending/ui/LetterEditor.h"
#include "sending/ui/LocalDraftsDialog.h"
#include "sending/ui/RecipientSearchDialog.h"
#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/Dialogs.h"
#include "store/LetterStore.h"

#include <QWidget>

SendingController::SendingController(ServiceAccess& service, QWidget* window)
    : QObject(window), m_service(service), m_window(window)
{
}

// The editors were built on m_store and belong to the window, not to this object. Deleting them in
// the destructor's body ends them while m_store still exists, since members are destroyed only
// afterwards. Editors closed earlier are null here, and deleting null does nothing.
SendingController::~SendingController()
{
    for (const QPointer<LetterEditor>& e : std::as_const(m_editors))
        delete e.data();
}

// Throws AppError while f1 is null, so callers either handle that or make sure beforehand that the
// database object exists. The store is made once and the same one is returned from then on.
LetterStore& SendingController::store()
{
    if (!f1)
        throw AppError(QStringLiteral("Baza danych programu nie jest otwarta."));
    if (!m_store)
        m_store = std::make_unique<LetterStore>(*f1);
    return *m_store;
}

SentLetterWatch& SendingController::watch()
{
    if (!m_watch) {
        m_watch = new SentLetterWatch(m_service, store(), this);
        connect(m_watch, &SentLetterWatch::letterEnded, this, &SendingController::sentLetterEnded);
    }
    return *m_watch;
}

bool SendingController::checkSentLetters()
{
    // The order of the tests matters: watch() calls store(), which throws without f1, so a missing
    // or closed database must end the expression first.
    return f1 && f1->FDConnection1.isOpen() && watch().check();
}

QList<LetterEditor*> SendingController::editors() const
{
    QList<LetterEditor*> open;
    for (const QPointer<LetterEditor>& e : m_editors) {
        if (e)
            open.append(e);
    }
    return open;
}

LetterEditor* SendingController::makeEditor()
{
    auto* e = new LetterEditor(m_service, store(), m_window);
    // Closing the window deletes the editor, and its QPointer in m_editors turns null. The null
    // entry stays in the list, so every loop over m_editors has to test for it.
    e->setAttribute(Qt::WA_DeleteOnClose);
    connect(e, &LetterEditor::letterSent, this, &SendingController::foldersChanged);
    connect(e, &LetterEditor::recipientSearchRequested, this, [this, e] { searchRecipients(*e); });
    connect(e, &LetterEditor::letterDeleted, this, [this, e] { Q_EMIT foldersChanged(e->letter().mailbox); });
    // The editor is about to go, so the controller takes over: followUp() makes a LetterSend of
    // its own that does not depend on the window.
    connect(e, &LetterEditor::followLater, this,
            [this](qint64 id) { followUp(id, QStringLiteral("której okno zamknięto w czasie wysyłki")); });
    m_editors.append(e);
    return e;
}

RecipientSearchDialog* SendingController::searchRecipients(LetterEditor& editor)
{
    // The dialog is a child of the editor and goes with it. It copies the mailbox now, so a sender
    // changed later in the editor does not affect a search window already open.
    auto* dialog = new RecipientSearchDialog(m_service, editor.letter().mailbox, &editor);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &RecipientSearchDialog::recipientChosen, &editor,
            qOverload<const LetterRecipient&>(&LetterEditor::addRecipient));
    dialog->show();
    dialog->activateWindow();
    return dialog;
}

LetterEditor* SendingController::editor(const Letter& letter)
{
    LetterEditor* e = makeEditor();
    e->openLetter(letter);
    e->show();
    e->activateWindow();
    return e;
}

LetterEditor* SendingController::newLetter(const QString& mailbox)
{
    if (mboxes.isEmpty()) {
        MojDBox(QStringLiteral("Najpierw dodaj skrzynkę do e-Doręczeń (Ustawienia, Skrzynki e-doręczeń)."),
                QStringLiteral("Brak skrzynki"), mtInformation, {mbOK}, mbOK);
        return nullptr;
    }
    Letter letter;
    // The given mailbox may be empty or no longer configured. The first one then stands in, and it
    // exists because an empty list was turned away above.
    letter.mailbox = indexOfMailbox(mailbox) >= 0 ? mailbox : mailboxUid(0);
    return editor(letter);
}

LetterEditor* SendingController::replyToRow(const MessageGridModel& grid, int row, const JsonValue& message)
{
    if (row < 0 || row >= grid.rowCount())
        return nullptr;
    const QString id = grid.cell(row, MessageGridModel::ColMessageId);
    // What the grid row knows; the full message adds its thread and case reference.
    JsonValue source{
        {"messageMetadata",
         {{"messageId", id.toStdString()},
          {"subject", grid.cell(row, MessageGridModel::ColSubject).toStdString()},
          {"from",
           {{"eDeliveryAddress", grid.cell(row, MessageGridModel::ColFromAddress).toStdString()},
            {"contributor", {{"companyName", grid.cell(row, MessageGridModel::ColSender).toStdString()}}}}}}}};
    // The message may come as an array holding it or as the object itself. An empty array stays an
    // array and fails the is_object() test below, which leaves the data from the grid in use.
    const JsonValue& full = message.is_array() && !message.empty() ? message[0] : message;
    // The ids must match because the message passed in may belong to another row. For row "A" and
    // a message with id "B", the reply is built from the grid's cells, not from the wrong letter.
    if (full.is_object() && full.contains("messageMetadata") &&
        jsonStringOr(full["messageMetadata"], "messageId") == id)
        source = full;
    try {
        return editor(replyTo(source, grid.cell(row, MessageGridModel::ColMailboxIndex)));
    } catch (const AppError& e) {
        MojDBox(e.message(), QStringLiteral("Odpowiedź"), mtWarning, {mbOK}, mbOK);
        return nullptr;
    }
}

LetterEditor* SendingController::editorOf(qint64 id) const
{
    for (const QPointer<LetterEditor>& e : m_editors) {
        if (e && e->letterId() == id)
            return e;
    }
    return nullptr;
}

LetterEditor* SendingController::openStored(qint64 id)
{
    if (LetterEditor* open = editorOf(id)) {
        open->show();
        open->activateWindow();
        return open;
    }
    LetterEditor* e = makeEditor();
    if (!e->openStored(id)) {
        // The editor was never shown, so no closing would delete it; it has to be deleted here.
        delete e;
        return nullptr;
    }
    e->show();
    e->activateWindow();
    return e;
}

void SendingController::openServiceDraft(const MessageGridModel& grid, int row)
{
    if (row < 0 || row >= grid.rowCount())
        return;
    const QString mailbox = grid.cell(row, MessageGridModel::ColMailboxIndex);
    const QString draftId = grid.cell(row, MessageGridModel::ColMessageId);
    // A draft fetched before is kept under its service id. Opening that copy instead of fetching
    // again preserves what was written here since.
    for (const StoredLetter& kept : store().letters(mailbox)) {
        if (kept.serviceDraft == draftId) {
            openStored(kept.id);
            return;
        }
    }
    ServiceJob* job = fetchServiceDraft(m_service, mailbox, draftId, this);
    if (!job)
        return;
    // Mailbox and draft id are captured by value, because the grid may show other rows by the time
    // the answer arrives.
    connect(job, &ServiceJob::finished, this, [this, job, mailbox, draftId] {
        // The job is still emitting its signal, so it may only be deleted later; its response can
        // still be read below.
        job->deleteLater();
        const LetterMessage::Answer answer = LetterMessage::read(job->failure(), job->response());
        try {
            // A failed fetch is thrown so that it ends in the same message box as a draft that
            // cannot be converted or stored.
            if (!answer.ok())
                throw AppError(answer.failure);
            StoredLetter row;
            row.letter = letterFromDraft(answer.json, mailbox).toJson();
            // This id is what the search at the top of openServiceDraft() matches when the same
            // draft is opened again.
            row.serviceDraft = draftId;
            row.id = store().add(row);
            LetterEditor* e = makeEditor();
            e->openStored(row.id, true);
            e->show();
            e->activateWindow();
        } catch (const AppError& e) {
            MojDBox(QStringLiteral("Nie można otworzyć wersji roboczej.\r\n") + e.message(), QStringLiteral("Błąd"),
                    mtError, {mbOK}, mbOK);
        }
    });
}

void SendingController::showDrafts()
{
    LocalDraftsDialog dialog(store(), m_window);
    if (dialog.exec() == QDialog::Accepted && dialog.chosen() != 0)
        openStored(dialog.chosen());
}

// Counts only the letters whose follow-up really began: with three unfinished rows, one of which
// followUp() declines, the result is 2.
int SendingController::resumeUnfinished()
{
    int started = 0;
    for (const StoredLetter& row : store().unfinished())
        started += followUp(row.id, QStringLiteral("wysyłana przy poprzednim uruchomieniu programu")) ? 1 : 0;
    return started;
}

bool SendingController::followUp(qint64 letterId, const QString& when)
{
    StoredLetter row;
    if (!store().find(letterId, row))
        return false;
    auto* send = new LetterSend(m_service, store(), this);
    // Subject and mailbox are taken now, so the handler does not need the stored row when the
    // sending ends.
    const QString subject = Letter::fromJson(row.letter).subject;
    const QString mailbox = row.letter.value(QStringLiteral("mailbox")).toString();
    connect(send, &LetterSend::finished, this,
            [this, send, subject, mailbox, when](const LetterSend::Outcome& outcome) {
                send->deleteLater();
                // Sent and Refused refresh the mailbox's folders. Pending ends silently; the other
                // outcomes are shown, with Sent as information and the rest as warnings.
                if (outcome.kind == LetterSend::Outcome::Sent || outcome.kind == LetterSend::Outcome::Refused)
                    Q_EMIT foldersChanged(mailbox);
                if (outcome.kind == LetterSend::Outcome::Pending)
                    return; // still on its way: looked at again at the next start
                MojDBox(QStringLiteral("Wiadomość „%1”, %2:\r\n%3").arg(cleanedLine(subject), when, outcome.text),
                        QStringLiteral("Wysyłka"),
                        outcome.kind == LetterSend::Outcome::Sent ? mtInformation : mtWarning, {mbOK}, mbOK);
            });
    if (!send->resume(letterId)) {
        // Nothing was started, so the object is dropped at once and the caller gets false.
        delete send;
        return false;
    }
    return true;
}
