/*
 * Sends a list of messages on as e-mails, one at a time, while the next one is prepared in the
 * background. m_index is the message whose turn it is, m_prep.index the one being prepared.
 * Preparing goes from getmessage_and_save() through messageArrived() and the loop of
 * saveNextAttachment() and attachmentSaved() to prepared(). sendWhenReady() joins both sides and
 * hands the message to senttosmtp(); exchangeFinished() or skipMessage() then leads to
 * endMessage(), which logs the result and advances m_index. A skipped or refused message leaves
 * the run going; an error thrown while preparing waits for that message's turn, then ends the run.
 */
#include "forwarding/ForwardRun.h"

#include "browser/AttachmentDownloader.h"
#include "browser/MessageFields.h"
#include "browser/MessageGridModel.h"
#include "forwarding/ForwardMail.h"
#include "forwarding/SmtpSession.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"
#include "store/DataModule.h"
#include "store/ForwardLog.h"
#include "store/Routines.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <utility>

namespace {

// A field of the message in its own guard: one that is missing or mistyped stays empty.
template <typename Read> QString guarded(Read read)
{
    try {
        return read();
    } catch (const AppError&) {
        // Only AppError is swallowed; other exceptions pass on to errorOf() and count as a failed
        // step.
        return QString();
    }
}

ForwardLog forwardLog()
{
    if (!f1)
        throw AppError(QStringLiteral("The main database is not open"));
    return ForwardLog(*f1);
}

} // namespace

ForwardRun::Summary ForwardRun::summary(int total, int sent)
{
    // Tested first, since 0 sent of 0 would otherwise pass for a full success. The last value of
    // each result is true only when at least one message went out: 3 of 5 gives the partial text
    // with true.
    if (total <= 0)
        return {QStringLiteral("Brak wiadomości do wysłania."), QStringLiteral("Informacja"), mtInformation, false};
    if (sent == total)
        return {QStringLiteral("Wysyłka ") + QString::number(sent) + QStringLiteral(" wiadomości zakończona sukcesem."),
                QStringLiteral("Sukces"), mtInformation, true};
    if (sent <= 0)
        return {QStringLiteral("Wysyłka nie powiodła się."), QStringLiteral("Błąd"), mtError, false};
    return {QStringLiteral("Wysłano ") + QString::number(sent) + QStringLiteral(" z ") + QString::number(total) +
                QStringLiteral(" wiadomości. Pozostałe nie zostały wysłane."),
            QStringLiteral("Częściowy sukces"), mtWarning, true};
}

int ForwardRun::firstUnreceivedTicked(const MessageGridModel& grid)
{
    // A blank "opened" cell (the service did not say) blocks too: only a message known to
    // be received may be fetched in full without receiving it.
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.ticked(row) && !grid.opened(row))
            return row;
    }
    // Also the answer when no row is ticked.
    return -1;
}

QList<TMsgforsend> ForwardRun::tickedMessages(const MessageGridModel& grid)
{
    QList<TMsgforsend> list;
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.ticked(row))
            list.append({grid.messageId(row), grid.mailboxIndex(row), grid.mailboxUid(row)});
    }
    return list;
}

ForwardRun::ForwardRun(ServiceAccess& service, QObject* parent)
    : QObject(parent), m_service(service), m_downloader(new AttachmentDownloader(service, this)),
      m_session(new SmtpSession(SmtpSession::Purpose::Send, this))
{
    // Steps take no arguments, so the result is parked in m_saved for attachmentSaved() to pick
    // up.
    connect(m_downloader, &AttachmentDownloader::finished, this, [this](const AttachmentFile& file) {
        m_saved = file;
        prepStep(&ForwardRun::attachmentSaved);
    });
    // The local clock corrected by the service's time offset; senttosmtp() estimates a missing
    // delivery date from it.
    m_now = [this] { return QDateTime::currentDateTime().addSecs(m_service.timeoffset()); };
    // Queued: the exchange's last reply is still being handled when it reports.
    connect(
        m_session, &SmtpSession::finished, this, [this] { runStep(&ForwardRun::exchangeFinished); },
        Qt::QueuedConnection);
}

ForwardRun::~ForwardRun()
{
    m_session->abort();
    removeFolder(m_message);
    removeFolder(m_prep.message);
}

bool ForwardRun::start(const QList<TMsgforsend>& msgslst, RecipientSource recipients)
{
    if (isRunning() || msgslst.isEmpty())
        return false;
    m_msgslst = msgslst;
    // The mailbox's identity is what the run holds on to: an index can go stale while messages are
    // fetched, so the later steps look it up again from the identity.
    for (TMsgforsend& item : m_msgslst) {
        if (item.mailbox.isEmpty())
            item.mailbox = mailboxUid(item.mbox_idx);
    }
    m_recipients = std::move(recipients);
    m_index = 0;
    m_bulksent = 0;
    m_sending = false;
    m_prep = Prepared();
    m_prep.index = 0;
    m_step = Step::Running;
    // The first step runs from the event loop, so start() returns before the run emits a signal.
    schedule(&ForwardRun::getmessage_and_save);
    return true;
}

void ForwardRun::schedule(void (ForwardRun::*step)())
{
    // Going through the event loop keeps a long list of attachments from nesting calls, and lets
    // the window work between steps. With this as context, a step still queued is dropped when the
    // run is destroyed.
    QMetaObject::invokeMethod(
        this, [this, step] { prepStep(step); }, Qt::QueuedConnection);
}

// Turns an exception into its text, so that none escapes into Qt's event loop. Callers take an
// empty text for success.
QString ForwardRun::errorOf(void (ForwardRun::*step)())
{
    try {
        (this->*step)();
        return QString();
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// For the sending side: an error ends the whole run at once. Steps that arrive after the run has
// ended are ignored.
void ForwardRun::runStep(void (ForwardRun::*step)())
{
    if (!isRunning())
        return;
    const QString error = errorOf(step);
    if (!error.isEmpty())
        failRun(error);
}

// For the preparing side: an error is kept in m_prep and goes through prepared() like any other
// outcome, so sendWhenReady() acts on it in order.
void ForwardRun::prepStep(void (ForwardRun::*step)())
{
    if (!isRunning())
        return;
    const QString error = errorOf(step);
    if (error.isEmpty())
        return;
    // Told when the message's turn comes: the one being sent goes out and is logged first.
    m_prep.fatal = error;
    removeFolder(m_prep.message);
    prepared();
}

void ForwardRun::failRun(const QString& error)
{
    m_session->abort();
    // Idle comes before cancel(), so anything the downloader still reports is ignored by
    // prepStep(). The signals come last, when a receiver finds the run already stopped and its
    // folders removed.
    m_step = Step::Idle;
    m_sending = false;
    m_downloader->cancel();
    removeFolder(m_message);
    removeFolder(m_prep.message);
    m_prep = Prepared();
    Q_EMIT exchangeRunning(false);
    Q_EMIT statusText(QString());
    Q_EMIT failed(error);
}

QString ForwardRun::progress(int index, const QString& what) const
{
    // Counts from one: index 0 of 3 messages gives 1/3.
    return what + QString::number(index + 1) + QLatin1Char('/') + QString::number(m_msgslst.size());
}

void ForwardRun::getmessage_and_save()
{
    TMsgforsend& item = m_msgslst[m_prep.index];
    // While an e-mail is on its way, the line says so; the next message comes meanwhile.
    if (!m_sending)
        Q_EMIT statusText(progress(m_prep.index, QStringLiteral("Pobieranie załączników wiadomości ")));
    item.mbox_idx = indexOfMailbox(item.mailbox);
    if (item.mbox_idx < 0) {
        // A reason in skipped passes over this message only; it is logged at its turn and the run
        // goes on.
        m_prep.skipped = QStringLiteral("skrzynka tej wiadomości została usunięta.");
        prepared();
        return;
    }

    // The fetch is a quiet job: the run goes on when its answer is there.
    ServiceJob* job = m_service.startQuietRequest(m_service.messageUrl(item.mbox_idx, item.messageid), item.mailbox,
                                                  this, {{QStringLiteral("format"), QStringLiteral("full")}});
    connect(job, &ServiceJob::finished, this, [this, job] {
        // Deleted later because the job is still emitting the signal handled here.
        job->deleteLater();
        if (job->cancelled())
            return;
        m_fetched = ServiceAccess::quietAnswer(*job);
        prepStep(&ForwardRun::messageArrived);
    });
}

void ForwardRun::messageArrived()
{
    TMsgforsend& item = m_msgslst[m_prep.index];
    // Empties m_fetched as well, so a full message is not held while its attachments download.
    const QuietAnswer answer = std::exchange(m_fetched, QuietAnswer());
    // Looked up again: the mailbox may have been removed while the request was under way.
    item.mbox_idx = indexOfMailbox(item.mailbox);
    if (item.mbox_idx < 0) {
        m_prep.skipped = QStringLiteral("skrzynka tej wiadomości została usunięta.");
        prepared();
        return;
    }
    // A message the service does not give (a refusal, a busy service, a dropped connection,
    // a token that cannot be had) is not sent: an empty e-mail would stand in for it.
    if (!answer.ok()) {
        m_prep.skipped = answer.failure;
        prepared();
        return;
    }
    // The message is the first element of an array; the emptiness test has to come before front().
    if (!answer.json.is_array() || answer.json.empty() || !answer.json.front().is_object()) {
        m_prep.skipped = QStringLiteral("Serwer e-Doręczeń nie przysłał wiadomości.");
        prepared();
        return;
    }
    TMsgemail& message = m_prep.message;
    {
        const JsonValue& m = answer.json.front();
        // Called inside each guard, so metadata that cannot be read costs only the fields taken
        // from it.
        const auto metadata = [&m]() -> const JsonValue& { return jsonObject(m, "messageMetadata"); };
        message.msgbody = guarded([&] { return jsonString(m, "textBody"); });
        message.from = sendertext(m);
        message.subject = guarded([&] { return jsonString(metadata(), "subject"); });
        message.dwplyw = guarded([&] { return warsawDate(jsonString(metadata(), "timestamp")); });
        message.datador = guarded([&] { return warsawDate(jsonString(metadata(), "receiptDate")); });
        // Outside guarded(): should reading the list throw, the run ends at this message's turn
        // and the e-mail does not go out without its files.
        if (jsonHas(m, "attachments"))
            m_prep.attachments = readAttachments(m["attachments"], item.mbox_idx, item.messageid);
    }
    message.skrzynka = mboxes.at(item.mbox_idx).name;
    if (!m_prep.attachments.isEmpty())
        makeFolder();
    // Without attachments tmpdir is empty, and the step goes straight on to prepared().
    schedule(&ForwardRun::saveNextAttachment);
}

void ForwardRun::makeFolder()
{
    // A folder that cannot be made leaves the e-mail without its files; the extraction
    // message then says so.
    QString folder;
    try {
        folder = privateTempFolder() + QLatin1Char('/') + randomletters(12);
    } catch (const AppError&) {
        return;
    }
    // tmpdir is set only when mkdir succeeded, which it does not for an existing folder, so
    // removeFolder() deletes only what was created here. Access is for the owner alone.
    if (QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        m_prep.message.tmpdir = folder;
}

QString ForwardRun::uniqueName(const QString& filename) const
{
    // Two attachments whose cleaned names coincide would overwrite each other.
    const QString name = localFileName(filename);
    // Holds the names saved so far; an attachment that brought no file does not use up its name.
    const QSet<QString> taken(m_prep.message.files.cbegin(), m_prep.message.files.cend());
    if (!taken.contains(name))
        return name;
    const QFileInfo info(name);
    // The number goes before the whole suffix: a second "raport.tar.gz" has the suffix ".tar.gz"
    // and the stem "raport", and becomes "raport (2).tar.gz". A name such as ".profile" has an
    // empty base name, so it counts as all stem and gives ".profile (2)".
    const QString suffix = info.completeSuffix().isEmpty() || info.baseName().isEmpty()
                               ? QString()
                               : QLatin1Char('.') + info.completeSuffix();
    const QString stem = name.left(name.size() - suffix.size());
    for (int n = 2;; ++n) {
        const QString candidate = cutToUtf8Bytes(stem + QStringLiteral(" (%1)").arg(n) + suffix, 255);
        if (!taken.contains(candidate))
            return candidate;
    }
}

void ForwardRun::saveNextAttachment()
{
    // Done when each attachment has had its attempt, or at once when there is no folder to save
    // into.
    if (m_prep.message.tmpdir.isEmpty() || m_prep.nextAttachment >= m_prep.attachments.size()) {
        prepared();
        return;
    }
    // The position moves on before the download starts, so an attachment without content is not
    // tried again.
    TMsgFileList att = m_prep.attachments.at(m_prep.nextAttachment++);
    att.filename = uniqueName(att.filename);
    m_attachment = att;
    if (!m_downloader->start_att(att, m_prep.message.tmpdir))
        throw AppError(QStringLiteral("Pobieranie innego załącznika jeszcze trwa."));
}

void ForwardRun::attachmentSaved()
{
    const AttachmentFile file = std::exchange(m_saved, AttachmentFile());
    const TMsgFileList& att = m_attachment;
    switch (file.outcome) {
    case AttachmentFile::Written:
        // Name and type are appended together: ForwardMail::fromComposed() pairs the two lists by
        // position.
        m_prep.message.files.append(QFileInfo(file.path).fileName());
        m_prep.message.filetypes.append(att.contentType);
        break;
    case AttachmentFile::NoContent:
    case AttachmentFile::Cancelled:
        // No file is added and the e-mail still goes out; sendWhenReady() notices the shorter list
        // and reports it.
        break;
    case AttachmentFile::Failed:
        throw AppError(file.error);
    }
    schedule(&ForwardRun::saveNextAttachment);
}

void ForwardRun::prepared()
{
    // Complete, skipped and fatal preparations all end here; sendWhenReady() tells them apart.
    m_prep.ready = true;
    sendWhenReady();
}

void ForwardRun::sendWhenReady()
{
    // Called both when a preparation ends and when a message ends, whichever is later gets
    // through. With message 0 on its way and message 1 ready, the call from prepared() returns
    // here; once endMessage() has raised m_index to 1, its own call passes.
    if (!isRunning() || m_sending || !m_prep.ready || m_prep.index != m_index)
        return;
    // Takes the preparation out and leaves m_prep blank for the next message. A skipped one has no
    // folder yet, so nothing on disk is lost with it.
    Prepared next = std::exchange(m_prep, Prepared());
    if (!next.fatal.isEmpty()) {
        failRun(next.fatal);
        return;
    }
    if (!next.skipped.isEmpty()) {
        skipMessage(next.skipped);
        return;
    }
    m_message = std::move(next.message);
    // With 3 attachments and 2 saved files the user is told, but the e-mail is sent with the 2.
    if (m_message.files.size() < next.attachments.size())
        Q_EMIT extractionFailed(ForwardTemplates::extractionError(m_message));
    runStep(&ForwardRun::senttosmtp);
    // Still false when senttosmtp() threw: failRun() has then ended the run, and nothing more may
    // be prepared.
    if (!m_sending)
        return;
    // The next message comes while this one is on its way.
    if (m_index + 1 < m_msgslst.size()) {
        // Only one message is prepared ahead, so at most two temporary folders exist: m_message's
        // and m_prep's.
        m_prep.index = m_index + 1;
        schedule(&ForwardRun::getmessage_and_save);
    }
}

void ForwardRun::senttosmtp()
{
    if (trimControl(m_message.datador).isEmpty())
        m_message.datador = ForwardTemplates::probableDelivery(m_now());
    Q_EMIT statusText(progress(m_index, QStringLiteral("Wysyłanie wiadomości ")));
    // Asked again for each message, not once per run.
    const Recipients recipients = m_recipients ? m_recipients() : Recipients();
    m_outgoing = ForwardTemplates::compose(m_message, smtpcfg, recipients.sendto, recipients.cc);
    // Reads the saved files into memory. An unreadable one throws before m_sending is set, and
    // runStep() ends the run.
    const QByteArray mime = ForwardMail::fromComposed(m_outgoing, smtpcfg, appversion).toMime();
    m_sending = true;
    Q_EMIT exchangeRunning(true);
    // The envelope's sender is the stored address, never re-read from the display text.
    m_session->start(smtpcfg, SmtpMail{m_outgoing.from, m_outgoing.sendto, m_outgoing.cc, mime, smtpcfg.from});
}

void ForwardRun::exchangeFinished()
{
    if (!m_sending)
        return;
    // Cleared before endMessage(), because sendWhenReady() refuses to send while it is set.
    m_sending = false;
    Q_EMIT exchangeRunning(false);
    if (m_session->result() != QLatin1String("ok"))
        Q_EMIT sendFailed(m_session->errorText());
    endMessage(m_session->result());
}

void ForwardRun::skipMessage(const QString& reason)
{
    // Logged with the sender and recipients it would have had, and the reason as its result.
    const Recipients recipients = m_recipients ? m_recipients() : Recipients();
    // Composed from an empty message just to fill in the sender and recipients for the log; it is
    // not sent.
    m_outgoing = ForwardTemplates::compose(TMsgemail(), smtpcfg, recipients.sendto, recipients.cc);
    const QString result = QStringLiteral("Nie pobrano wiadomości: ") + reason;
    Q_EMIT sendFailed(result);
    endMessage(result);
}

void ForwardRun::endMessage(const QString& result)
{
    const QString messageid = m_msgslst.at(m_index).messageid;
    // Removed before logging, which throws when the database is not open, so the files do not
    // outlive the message.
    removeFolder(m_message);
    forwardLog().instersmtplog(messageid, m_outgoing.from, m_outgoing.sendto, result);
    if (result == QLatin1String("ok"))
        ++m_bulksent;
    Q_EMIT messageLogged(m_index + 1, messageid, result);
    if (!isRunning())
        return; // ended from a receiver of the log line
    if (++m_index < m_msgslst.size()) {
        // After a real send the next message is already prepared or under way. After a skip
        // nothing was started ahead, so its preparation begins in the other branch.
        if (m_prep.index == m_index) {
            // getmessage_and_save() kept quiet while the previous e-mail was going out, so the
            // fetch is announced now.
            if (!m_sending && !m_prep.ready)
                Q_EMIT statusText(progress(m_index, QStringLiteral("Pobieranie załączników wiadomości ")));
            sendWhenReady(); // prepared meanwhile, or on its way
        } else {
            m_prep = Prepared();
            m_prep.index = m_index;
            schedule(&ForwardRun::getmessage_and_save);
        }
        return;
    }
    // Idle before the signals, so a receiver of finished() can start another run.
    m_step = Step::Idle;
    Q_EMIT statusText(QString());
    Q_EMIT finished();
}

void ForwardRun::removeFolder(TMsgemail& message)
{
    if (!message.tmpdir.isEmpty())
        deletedir(message.tmpdir);
    // Cleared so that a repeated call, from failRun() or the destructor, does nothing.
    message.tmpdir.clear();
}
