#pragma once

#include "sending/Letter.h"
#include "sending/LetterMessage.h"
#include "service/ServiceJob.h"
#include "store/LetterStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class ServiceAccess;

// The sending of one stored letter, as a state machine driven by the service's job signals.
//
// Small letters (files together within LetterLimits::InlineLimit) go in one call with their
// files inline; larger ones through a draft of the service: the draft is made, each file
// uploaded into it (streamed from disk), the draft filled in and sent. Either way the service
// answers with a task, which is followed until every recipient has an outcome.
//
// Every step is written to the letter's row first, so that a crash loses nothing and sends
// nothing twice: a row is "sending" only while the one call that makes the service take the
// letter is out; once the task id is known it is "following"; a send call that got no answer
// leaves it "unknown", and it is then looked for in "Wysłane" by the reference it carries,
// never sent again without the user asking. Recipients that were accepted leave the row; the
// row goes once every recipient was accepted, else it stays with the refused ones and why.
//
// Cancel stops the uploads and everything before the send call; once the service has the
// letter, it only stops following (the row stays for the next follow-up).
class LetterSend : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        enum Kind
        {
            Sent,    // every recipient accepted
            Refused, // the service refused the letter, or some recipients (kept in the row)
            Failed,  // a step failed before the service had the letter; the row is kept
            Unknown, // the send call got no answer and the letter is not in "Wysłane" (yet)
            Pending, // the service still works on it; followed up later
            Cancelled
        };
        Kind kind = Failed;
        QString text; // for the user
        QList<LetterMessage::RecipientOutcome> recipients;
    };

    LetterSend(ServiceAccess& service, LetterStore& store, QObject* parent = nullptr);
    ~LetterSend() override;

    // Sends the stored letter (checked and confirmed by the caller); false, and nothing
    // happens, while a send runs or when the row is gone or already on its way.
    bool start(qint64 letterId);
    // Follows up a row left "sending", "following" or "unknown" (after a restart): never sends.
    bool resume(qint64 letterId);
    void cancel();
    bool isRunning() const { return m_step != Step::Idle; }
    // Whether cancel() still stops the letter from going (nothing sent yet).
    bool cancellable() const;
    // Whether the service has the letter (or may have it) and its outcome is being looked for.
    bool following() const;
    qint64 letterId() const { return m_row.id; }

    // The pause between two looks at the task (tests shorten it), and how many looks are made
    // before the follow-up is left for later.
    void setPollInterval(int ms) { m_poll.setInterval(ms); }
    void setMaxPolls(int polls) { m_maxPolls = polls; }

Q_SIGNALS:
    // What runs, and bytes of the current upload (total 0 when none).
    void progress(const QString& text, qint64 done, qint64 total);
    void finished(const LetterSend::Outcome& outcome);

private:
    enum class Step
    {
        Idle,
        CreatingDraft,
        Uploading,
        FillingDraft,
        Sending,
        Following,
        ReadingResult,
        Checking
    };

    using Handler = void (LetterSend::*)(const LetterMessage::Answer&);
    // Starts a call of the step; its answer goes to the handler.
    void call(Step step, HttpRequest request, Handler handler, const QString& text);
    HttpRequest jsonRequest(const QByteArray& method, const QString& path, const JsonValue& body) const;
    QString mailboxAddress() const;
    bool save();
    void end(Outcome::Kind kind, const QString& text, const QList<LetterMessage::RecipientOutcome>& recipients = {});
    void fail(const QString& text);

    void sendInline();
    void createDraft();
    void draftCreated(const LetterMessage::Answer& answer);
    void uploadNext();
    void uploaded(const LetterMessage::Answer& answer);
    void fillDraft();
    void draftFilled(const LetterMessage::Answer& answer);
    void sendDraft();
    // The one call that makes the service take the letter, its row marked "sending" first.
    void sendCall(HttpRequest request);
    void sendAnswered(const LetterMessage::Answer& answer);
    void lookAtTask();
    void taskStatus(const LetterMessage::Answer& answer);
    void taskResult(const LetterMessage::Answer& answer);
    void lookInSent();
    void sentListed(const LetterMessage::Answer& answer);
    void settle(const QList<LetterMessage::RecipientOutcome>& outcomes);

    ServiceAccess& m_service;
    LetterStore& m_store;
    StoredLetter m_row;
    Letter m_letter;
    Step m_step = Step::Idle;
    QPointer<ServiceJob> m_job;
    int m_upload = 0; // the file being uploaded
    QTimer m_poll;
    int m_polls = 0;
    int m_maxPolls = 300;
};
Q_DECLARE_METATYPE(LetterSend::Outcome)

// Deletes a draft the service holds, as a quiet job of the mailbox (its identity); null when the
// mailbox is gone. The job's answer tells how it went (LetterMessage::read).
ServiceJob* deleteServiceDraft(ServiceAccess& service, const QString& mailbox, const QString& draftId, QObject* parent);
// Fetches a draft of the service in full form, as a quiet job; null when the mailbox is gone.
ServiceJob* fetchServiceDraft(ServiceAccess& service, const QString& mailbox, const QString& draftId, QObject* parent);
