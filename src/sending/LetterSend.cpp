/*
 * Drives one stored letter from its row to an outcome for each recipient as a chain of
 * asynchronous calls: call() sends a request, and when it finishes its handler starts the next
 * step. start() picks the inline path or the draft path; both meet in sendCall(), after which the
 * task is polled until settle() splits the recipients into accepted and left. m_row and m_letter
 * are the working copies, written back through save() before or after a step so that resume() can
 * pick up a row after a restart. A run ends in end(), directly or through fail(), and that emits
 * finished once.
 */
#include "sending/LetterSend.h"

#include "sending/LetterLimits.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

using namespace LetterMessage;

namespace {

// With the default of 300 looks this follows a task for roughly ten minutes (300 × 2 s, plus the
// time of the calls) before the outcome becomes Pending.
constexpr int DefaultPollMs = 2000;
// Uploads get time by their size: two minutes, plus a second for every 64 KiB.
int uploadTimeout(qint64 size)
{
    // In seconds: a file of 10 MiB gives 120 + 160 = 280, an empty or missing one 120. The minimum
    // is taken in 64 bits, so a huge size meets the one-day cap before the value is narrowed to
    // int.
    return int(qMin<qint64>(120 + size / 65536, 24 * 3600));
}

// Escapes an id the service gave so that it stays one part of a path: "a/b" becomes "a%2Fb" and
// cannot add a level or begin a query. The encoded bytes are plain ASCII, so Latin-1 loses
// nothing.
QString segment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Decides between the inline call and a draft by the sizes on disk at this moment. A letter
// without files counts as small.
bool smallEnough(const Letter& letter)
{
    qint64 total = 0;
    for (const LetterFile& file : letter.files) {
        if (file.onlyInService())
            return false; // it can only go with the draft that holds it
        // QFileInfo gives 0 for a file that does not exist, so a missing file does not count here;
        // it shows up as an AppError when body() reads it.
        total += QFileInfo(file.path).size();
    }
    return total <= LetterLimits::InlineLimit;
}

// One line for each refused recipient, with the service's code standing in when it gave no reason.
QString refusedText(const QList<RecipientOutcome>& refused)
{
    QStringList lines;
    for (const RecipientOutcome& r : refused)
        lines << QStringLiteral("%1: %2").arg(r.address, r.description.isEmpty() ? r.error : r.description);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

LetterSend::LetterSend(ServiceAccess& service, LetterStore& store, QObject* parent)
    : QObject(parent), m_service(service), m_store(store)
{
    // Single shot, so the next look is scheduled only after the answer to the last one was
    // handled, and two looks never overlap.
    m_poll.setSingleShot(true);
    m_poll.setInterval(DefaultPollMs);
    connect(&m_poll, &QTimer::timeout, this, &LetterSend::lookAtTask);
}

LetterSend::~LetterSend()
{
    // A call still out must not report to an object that is going away.
    ServiceJob::drop(m_job);
}

// Begins a try from a row in the Editing state and takes the path that fits its size and any draft
// left by an earlier try. The isRunning() test has to come first: find() writes into m_row, which
// belongs to the send in progress.
bool LetterSend::start(qint64 letterId)
{
    if (isRunning() || !m_store.find(letterId, m_row) || m_row.state != StoredLetter::State::Editing)
        return false;
    m_letter = Letter::fromJson(m_row.letter);
    // Made once and kept through failed tries of the same letter; settle() clears it when only
    // some of the recipients are left.
    if (m_row.clientRef.isEmpty())
        m_row.clientRef = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_row.outcome.clear();
    // An existing draft wins over the size: even a letter that has become small goes on through
    // the draft, since some files may exist only there.
    if (smallEnough(m_letter) && m_row.serviceDraft.isEmpty())
        sendInline();
    else if (m_row.serviceDraft.isEmpty())
        createDraft();
    else
        uploadNext(); // a draft of an earlier try holds some files already
    // True means that the try began, not that it is still running: a file that cannot be read
    // makes fail() emit finished before this returns.
    return true;
}

bool LetterSend::resume(qint64 letterId)
{
    if (isRunning() || !m_store.find(letterId, m_row) || m_row.state == StoredLetter::State::Editing)
        return false;
    m_letter = Letter::fromJson(m_row.letter);
    // Without a task id there is nothing to poll, so such a row is searched for in "Wysłane" like
    // one left "sending" or "unknown".
    if (m_row.state == StoredLetter::State::Following && !m_row.taskId.isEmpty()) {
        m_step = Step::Following;
        m_polls = 0;
        lookAtTask();
    } else {
        // A send call whose answer never came: the letter may or may not have gone.
        m_row.state = StoredLetter::State::Unknown;
        save();
        lookInSent();
    }
    return true;
}

// The Sending step belongs neither here nor in following(): while that call is out nobody can say
// whether the service has the letter, so cancel() then ends as Pending and not as Cancelled.
bool LetterSend::cancellable() const
{
    return m_step == Step::CreatingDraft || m_step == Step::Uploading || m_step == Step::FillingDraft;
}

bool LetterSend::following() const
{
    return m_step == Step::Following || m_step == Step::ReadingResult || m_step == Step::Checking;
}

void LetterSend::cancel()
{
    if (!isRunning())
        return;
    m_poll.stop();
    // Read while m_step still tells where the send stood; end() sets it back to Idle.
    const bool beforeSending = cancellable();
    ServiceJob::drop(m_job);
    if (beforeSending) {
        // The row is still in the Editing state here, with its draft and the ids of finished
        // uploads, so a later start() goes on from them.
        end(Outcome::Cancelled, QStringLiteral("Wysyłanie przerwano; wiadomość nie została wysłana."));
    } else {
        // The send call may be out, or the service has the letter: the row stays for a follow-up.
        end(Outcome::Pending, QStringLiteral("Przerwano śledzenie wysyłki; jej wynik zostanie sprawdzony później."));
    }
}

// Looks the mailbox up by its identity each time a request is built, because it may be removed
// while a send runs; that raises AppError instead of indexing mboxes with -1.
QString LetterSend::mailboxAddress() const
{
    const int mbox_idx = indexOfMailbox(m_letter.mailbox);
    if (mbox_idx < 0)
        throw AppError(QStringLiteral("Skrzynka nadawcy nie istnieje (została usunięta)."));
    return mboxes.at(mbox_idx).address;
}

HttpRequest LetterSend::jsonRequest(const QByteArray& method, const QString& path, const JsonValue& body) const
{
    HttpRequest request;
    request.method = method;
    // The path comes without a leading slash, and ids inside it must already have gone through
    // segment().
    request.url = (m_service.uaapibase() + mailboxAddress() + QLatin1Char('/') + path).toUtf8();
    // For GET and DELETE the body argument is ignored; callers pass {}.
    if (method != "GET" && method != "DELETE") {
        request.contentType = "application/json";
        request.body = QByteArray::fromStdString(body.dump());
    }
    return request;
}

// The one way a step of the machine reaches the service: sets the step, announces it, starts the
// job and hands the read answer to the handler. The step is set before progress goes out, because
// listeners ask cancellable() while handling that signal.
void LetterSend::call(Step step, HttpRequest request, Handler handler, const QString& text)
{
    m_step = step;
    // Every call that makes something (a draft, an upload, the send) must reach the service
    // once at most: a second copy would be a second letter or a file attached twice.
    request.once = request.method != "GET";
    Q_EMIT progress(text, 0, 0);
    ServiceJob* job = m_service.startQuietExchange(std::move(request), m_letter.mailbox, this);
    m_job = job;
    connect(job, &ServiceJob::uploadProgress, this,
            [this, text](qint64 sent, qint64 total) { Q_EMIT progress(text, sent, total); });
    // The answer goes on only when takeFinished() accepts this job against m_job. The handler
    // usually starts the next call(), which puts a new job there.
    connect(job, &ServiceJob::finished, this, [this, job, handler] {
        if (!ServiceJob::takeFinished(m_job, job))
            return;
        (this->*handler)(read(job->failure(), job->response()));
    });
}

// Writes m_letter back into the row as well, so attachment ids gained during uploads are stored
// with it. The result matters most in sendCall(), which does not send when it is false.
bool LetterSend::save()
{
    m_row.letter = m_letter.toJson();
    m_row.updated = QDateTime::currentSecsSinceEpoch();
    return m_store.save(m_row);
}

void LetterSend::end(Outcome::Kind kind, const QString& text, const QList<RecipientOutcome>& recipients)
{
    // Idle before the signal: a slot of finished sees isRunning() false and may start another send
    // at once.
    m_step = Step::Idle;
    m_poll.stop();
    Q_EMIT finished(Outcome{kind, text, recipients});
}

// Returns the row to Editing so that start() takes it again. The service draft and the attachment
// ids stay, so a retry uploads just the files still lacking one.
void LetterSend::fail(const QString& text)
{
    m_row.state = StoredLetter::State::Editing;
    m_row.outcome = text;
    save();
    end(Outcome::Failed, text);
}

void LetterSend::sendInline()
{
    try {
        // The request, with the files read into it, is built before sendCall() runs, so a file
        // that cannot be read fails while the row is still in the Editing state.
        sendCall(
            jsonRequest("POST", QStringLiteral("messages"), body(m_letter, mailboxAddress(), m_row.clientRef, true)));
    } catch (const AppError& e) {
        fail(e.message());
    }
}

void LetterSend::sendCall(HttpRequest request)
{
    // Written before the call goes: from here on a crash leaves a letter to look for, not to resend.
    m_row.state = StoredLetter::State::Sending;
    // If the row cannot be written the letter must not go, as a crash would then leave no trace of
    // it. This uses end() and not fail(), which would try to save the same row again.
    if (!save())
        return end(Outcome::Failed, QStringLiteral("Wiadomości nie ma już w wersjach roboczych."));
    call(Step::Sending, std::move(request), &LetterSend::sendAnswered, QStringLiteral("Wysyłanie wiadomości"));
}

void LetterSend::createDraft()
{
    try {
        // The draft is made without files: they can be uploaded only into a draft that has an id,
        // and fillDraft() names them later.
        Letter metadataOnly = m_letter;
        metadataOnly.files.clear();
        save();
        call(
            Step::CreatingDraft,
            jsonRequest("POST", QStringLiteral("drafts"), body(metadataOnly, mailboxAddress(), m_row.clientRef, false)),
            &LetterSend::draftCreated, QStringLiteral("Zakładanie wersji roboczej w skrzynce"));
    } catch (const AppError& e) {
        fail(e.message());
    }
}

void LetterSend::draftCreated(const Answer& answer)
{
    // An accepted answer without an id counts as a failure too, since the upload, fill and send
    // requests all need it.
    const QString id = answer.ok() ? jsonStringOr(answer.json, "messageId") : QString();
    if (id.isEmpty())
        return fail(answer.ok() ? QStringLiteral("Usługa nie podała numeru wersji roboczej.") : answer.failure);
    m_row.serviceDraft = id;
    // Ids from another draft mean nothing in this one; left in place, they would make uploadNext()
    // skip files the new draft does not hold.
    for (LetterFile& file : m_letter.files)
        file.attachmentId.clear();
    // Stored before the first upload, so that a later try uses this draft instead of making a
    // second one.
    save();
    m_upload = 0;
    uploadNext();
}

// Uploads one file and returns; uploaded() moves m_upload on and calls this again until no file is
// left, and then the draft is filled.
void LetterSend::uploadNext()
{
    // A file with an attachment id is already in the draft. With ids on files 0 and 1 of three,
    // m_upload goes from 0 to 2 and only the last file is sent.
    while (m_upload < m_letter.files.size() && !m_letter.files.at(m_upload).attachmentId.isEmpty())
        ++m_upload;
    if (m_upload >= m_letter.files.size())
        return fillDraft();
    try {
        const QString path = m_letter.files.at(m_upload).path;
        HttpRequest request;
        request.method = "POST";
        request.url = (m_service.uaapibase() + mailboxAddress() + QLatin1Char('/') + segment(m_row.serviceDraft) +
                       QStringLiteral("/attachments/upload"))
                          .toUtf8();
        request.parts = uploadParts(path);
        request.transferTimeout = uploadTimeout(QFileInfo(path).size());
        call(Step::Uploading, std::move(request), &LetterSend::uploaded,
             QStringLiteral("Wysyłanie załącznika %1 z %2: %3")
                 .arg(m_upload + 1)
                 .arg(m_letter.files.size())
                 .arg(sentFileName(path)));
    } catch (const AppError& e) {
        fail(e.message());
    }
}

void LetterSend::uploaded(const Answer& answer)
{
    const QString id = answer.ok() ? jsonStringOr(answer.json, "attachmentId") : QString();
    if (id.isEmpty()) {
        const QString name = sentFileName(m_letter.files.at(m_upload).path);
        return fail(
            QStringLiteral("Nie udało się przesłać załącznika „%1”.\n%2")
                .arg(name, answer.ok() ? QStringLiteral("Usługa nie podała numeru załącznika.") : answer.failure));
    }
    // Saved after each file, so an interruption costs at most the upload that was running.
    m_letter.files[m_upload].attachmentId = id;
    save();
    ++m_upload;
    uploadNext();
}

// Replaces the draft's content with the letter as it is now. That adds the attachment ids, unknown
// when the draft was made, and any edits made since an earlier try.
void LetterSend::fillDraft()
{
    try {
        call(Step::FillingDraft,
             jsonRequest("PUT", QStringLiteral("drafts/") + segment(m_row.serviceDraft),
                         body(m_letter, mailboxAddress(), m_row.clientRef, false)),
             &LetterSend::draftFilled, QStringLiteral("Uzupełnianie wersji roboczej"));
    } catch (const AppError& e) {
        fail(e.message());
    }
}

void LetterSend::draftFilled(const Answer& answer)
{
    if (!answer.ok())
        return fail(answer.failure);
    sendDraft();
}

void LetterSend::sendDraft()
{
    try {
        // Only the draft's id travels: the content has to be complete in the draft by now, which
        // is why this follows a successful fillDraft().
        sendCall(jsonRequest("POST", QStringLiteral("drafts/send"),
                             JsonValue{{"messageId", m_row.serviceDraft.toStdString()}}));
    } catch (const AppError& e) {
        fail(e.message());
    }
}

// Sorts the answer to the send call three ways. A task id means accepted; any other answer below
// 500, such as a 400, means not taken, and the letter goes back to editing; a transport failure or
// a 503 leaves it open, and the letter is looked for in "Wysłane".
void LetterSend::sendAnswered(const Answer& answer)
{
    const QString taskId = answer.ok() ? taskIdOf(answer.json) : QString();
    if (!taskId.isEmpty()) {
        // State and task id are saved together, because resume() polls only when it finds both.
        m_row.state = StoredLetter::State::Following;
        m_row.taskId = taskId;
        save();
        // No call runs while the timer waits, so the step is set by hand; left at Sending,
        // following() would be false during the pause.
        m_step = Step::Following;
        m_polls = 0;
        Q_EMIT progress(QStringLiteral("Usługa przyjęła wiadomość; oczekiwanie na wynik dla adresatów"), 0, 0);
        m_poll.start();
        return;
    }
    if (answer.answered) {
        // An answer came and it is no acceptance: the letter did not go.
        return fail(answer.ok() ? QStringLiteral("Serwer e-doręczeń jest zajęty i nie przyjął wiadomości. "
                                                 "Spróbuj wysłać ją za chwilę.")
                                : answer.failure);
    }
    // No answer at all: it may have gone.
    m_row.state = StoredLetter::State::Unknown;
    m_row.outcome = answer.failure;
    save();
    lookInSent();
}

void LetterSend::lookAtTask()
{
    // Counts looks, not time: with a limit of 300 the 301st entry ends the run. The row stays
    // "following" with its task id, so resume() can go on with a fresh count.
    if (++m_polls > m_maxPolls) {
        return end(Outcome::Pending,
                   QStringLiteral("Usługa wciąż przetwarza wiadomość; jej wynik zostanie sprawdzony później."));
    }
    try {
        call(Step::Following,
             jsonRequest("GET", QStringLiteral("messages/tasks/%1/status").arg(segment(m_row.taskId)), {}),
             &LetterSend::taskStatus, QStringLiteral("Oczekiwanie na wynik wysyłki"));
    } catch (const AppError& e) {
        end(Outcome::Pending, e.message());
    }
}

// The status only says that the task is done; the outcomes need a second request, answered in
// taskResult().
void LetterSend::taskStatus(const Answer& answer)
{
    if (answer.ok() && taskFinished(answer.json)) {
        call(Step::ReadingResult, jsonRequest("GET", QStringLiteral("messages/tasks/") + segment(m_row.taskId), {}),
             &LetterSend::taskResult, QStringLiteral("Odczyt wyniku wysyłki"));
        return;
    }
    // Pending, or a look that failed: the task is there; look again later.
    m_step = Step::Following;
    m_poll.start();
}

// A failed read or an empty list is not taken as a result: the run returns to polling the status,
// still counting towards m_maxPolls.
void LetterSend::taskResult(const Answer& answer)
{
    const QList<RecipientOutcome> outcomes = answer.ok() ? taskOutcomes(answer.json) : QList<RecipientOutcome>();
    if (outcomes.isEmpty()) {
        m_step = Step::Following;
        m_poll.start();
        return;
    }
    settle(outcomes);
}

void LetterSend::lookInSent()
{
    Q_EMIT progress(QStringLiteral("Sprawdzanie w folderze Wysłane, czy wiadomość została wysłana"), 0, 0);
    try {
        HttpRequest request = jsonRequest("GET", QStringLiteral("messages"), {});
        // Added after jsonRequest() because the query must not be escaped as part of a path. A
        // letter outside the 100 entries asked for is not found.
        request.url += "?format=metadata&label=SENT&limit=100";
        call(Step::Checking, std::move(request), &LetterSend::sentListed, QStringLiteral("Sprawdzanie wysyłki"));
    } catch (const AppError& e) {
        end(Outcome::Unknown, e.message());
    }
}

// Finding the reference proves that the letter went. Not finding it proves nothing, so the row
// stays "unknown" and a later resume() may look again.
void LetterSend::sentListed(const Answer& answer)
{
    const QList<RecipientOutcome> found =
        answer.ok() ? sentWithReference(answer.json, m_row.clientRef) : QList<RecipientOutcome>();
    if (!found.isEmpty())
        return settle(found);
    m_row.outcome = QStringLiteral("Nie wiadomo, czy wiadomość została wysłana: usługa nie odpowiedziała na jej "
                                   "wysłanie, a w folderze Wysłane jej nie ma.");
    if (!answer.ok())
        m_row.outcome += QLatin1Char('\n') + answer.failure;
    save();
    end(Outcome::Unknown, m_row.outcome);
}

// Brings the outcomes together with the letter's recipients by trimmed address. With recipients A,
// B and C, A accepted and B refused, A is noted as written to, B and C stay in the letter, and the
// stored text names B. C stays because no outcome is not an acceptance.
void LetterSend::settle(const QList<RecipientOutcome>& outcomes)
{
    QList<RecipientOutcome> refused;
    QList<QPair<QString, QString>> written;
    QSet<QString> accepted;
    for (const RecipientOutcome& o : outcomes) {
        if (o.accepted())
            accepted.insert(o.address.trimmed());
        else
            refused.append(o);
    }
    QList<LetterRecipient> left;
    for (const LetterRecipient& r : std::as_const(m_letter.to)) {
        if (accepted.contains(r.address.trimmed()))
            written.append({r.address.trimmed(), r.name});
        else
            left.append(r);
    }
    m_store.noteRecipients(written, QDateTime::currentSecsSinceEpoch());
    if (!m_row.serviceDraft.isEmpty()) {
        // A draft the service kept after sending would show among the drafts as unsent.
        try {
            // This job is kept out of m_job: it deletes itself, cancel() does not touch it, and
            // its failure does not change the letter's outcome.
            ServiceJob* job = m_service.startQuietExchange(
                jsonRequest("DELETE", QStringLiteral("drafts/") + segment(m_row.serviceDraft), {}), m_letter.mailbox,
                this);
            connect(job, &ServiceJob::finished, job, &QObject::deleteLater);
        } catch (const AppError&) {
            // The mailbox is gone: so is its draft.
        }
    }
    if (left.isEmpty()) {
        m_store.remove(m_row.id);
        return end(Outcome::Sent, QStringLiteral("Wiadomość została wysłana."), outcomes);
    }
    // Those accepted are done; the letter stays for the others, with why they were refused. Files
    // only the sent draft held went with it.
    m_letter.to = left;
    QStringList gone;
    // Runs backwards so that takeAt() does not shift entries still to be visited; prepend()
    // restores the order. With a, b and c, where a and c are only in the service, gone becomes a,
    // c and b stays with its id cleared.
    for (qsizetype i = m_letter.files.size() - 1; i >= 0; --i) {
        if (m_letter.files.at(i).onlyInService())
            gone.prepend(m_letter.files.takeAt(i).name);
        else
            m_letter.files[i].attachmentId.clear();
    }
    m_row.state = StoredLetter::State::Editing;
    m_row.serviceDraft.clear();
    m_row.taskId.clear();
    // start() then makes a new reference. With the old one, a later search in "Wysłane" would find
    // the copy already accepted and take it for the new try.
    m_row.clientRef.clear();
    m_row.outcome = refused.isEmpty()
                        ? QStringLiteral("Usługa nie podała wyniku dla części adresatów; sprawdź folder Wysłane.")
                        : QStringLiteral("Usługa nie przyjęła wiadomości dla adresatów:\n") + refusedText(refused);
    if (!gone.isEmpty())
        m_row.outcome += QStringLiteral("\nDodaj ponownie załączniki: ") + gone.join(QStringLiteral(", "));
    save();
    // The outcomes go along even though some recipients accepted, so that the listener can tell a
    // partial sending from none.
    end(Outcome::Refused, m_row.outcome, outcomes);
}

namespace {

// Shared by the two functions below, which work without a LetterSend. Null also for an empty draft
// id, which would otherwise address the whole drafts collection. The query is added as it stands,
// after the id was escaped.
ServiceJob* draftCall(ServiceAccess& service, const QByteArray& method, const QString& mailbox, const QString& draftId,
                      const QByteArray& query, QObject* parent)
{
    const int mbox_idx = indexOfMailbox(mailbox);
    if (mbox_idx < 0 || draftId.isEmpty())
        return nullptr;
    HttpRequest request;
    request.method = method;
    request.url = (service.mailboxUrl(mbox_idx) + QStringLiteral("/drafts/") + segment(draftId)).toUtf8() + query;
    return service.startQuietExchange(std::move(request), mailbox, parent);
}

} // namespace

ServiceJob* deleteServiceDraft(ServiceAccess& service, const QString& mailbox, const QString& draftId, QObject* parent)
{
    return draftCall(service, "DELETE", mailbox, draftId, QByteArray(), parent);
}

ServiceJob* fetchServiceDraft(ServiceAccess& service, const QString& mailbox, const QString& draftId, QObject* parent)
{
    return draftCall(service, "GET", mailbox, draftId, QByteArrayLiteral("?format=full"), parent);
}
