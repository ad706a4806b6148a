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
    connect(m_downloader, &AttachmentDownloader::finished, this, [this](const AttachmentFile& file) {
        m_saved = file;
        runStep(&ForwardRun::attachmentSaved);
    });
    m_now = [this] { return QDateTime::currentDateTime().addSecs(m_service.timeoffset()); };
    // Queued: the exchange's last reply is still being handled when it reports.
    connect(
        m_session, &SmtpSession::finished, this, [this] { runStep(&ForwardRun::exchangeFinished); },
        Qt::QueuedConnection);
}

ForwardRun::~ForwardRun()
{
    m_session->abort();
    removeFolder();
}

bool ForwardRun::start(const QList<TMsgforsend>& msgslst, RecipientSource recipients)
{
    if (isRunning() || msgslst.isEmpty())
        return false;
    m_msgslst = msgslst;
    for (TMsgforsend& item : m_msgslst) {
        if (item.mailbox.isEmpty())
            item.mailbox = mailboxUid(item.mbox_idx);
    }
    m_recipients = std::move(recipients);
    m_index = 0;
    m_bulksent = 0;
    m_step = Step::Fetch;
    schedule(&ForwardRun::getmessage_and_save);
    return true;
}

void ForwardRun::schedule(void (ForwardRun::*step)())
{
    QMetaObject::invokeMethod(
        this, [this, step] { runStep(step); }, Qt::QueuedConnection);
}

void ForwardRun::runStep(void (ForwardRun::*step)())
{
    if (!isRunning())
        return;
    QString error;
    try {
        (this->*step)();
        return;
    } catch (const AppError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    m_session->abort();
    m_step = Step::Idle;
    m_downloader->cancel();
    removeFolder();
    Q_EMIT exchangeRunning(false);
    Q_EMIT statusText(QString());
    Q_EMIT failed(error);
}

QString ForwardRun::progress(const QString& what) const
{
    return what + QString::number(m_index + 1) + QLatin1Char('/') + QString::number(m_msgslst.size());
}

void ForwardRun::getmessage_and_save()
{
    TMsgforsend& item = m_msgslst[m_index];
    Q_EMIT statusText(progress(QStringLiteral("Pobieranie załączników wiadomości ")));
    item.mbox_idx = indexOfMailbox(item.mailbox);
    if (item.mbox_idx < 0) {
        skipMessage(QStringLiteral("skrzynka tej wiadomości została usunięta."));
        return;
    }

    m_message = TMsgemail();
    m_attachments.clear();
    m_nextAttachment = 0;
    // The fetch is a quiet job: the run goes on when its answer is there.
    ServiceJob* job = m_service.startQuietRequest(m_service.messageUrl(item.mbox_idx, item.messageid), item.mailbox,
                                                  this, {{QStringLiteral("format"), QStringLiteral("full")}});
    connect(job, &ServiceJob::finished, this, [this, job] {
        job->deleteLater();
        if (job->cancelled())
            return;
        m_fetched = ServiceAccess::quietAnswer(*job);
        runStep(&ForwardRun::messageArrived);
    });
}

void ForwardRun::messageArrived()
{
    TMsgforsend& item = m_msgslst[m_index];
    const QuietAnswer answer = std::exchange(m_fetched, QuietAnswer());
    item.mbox_idx = indexOfMailbox(item.mailbox);
    if (item.mbox_idx < 0) {
        skipMessage(QStringLiteral("skrzynka tej wiadomości została usunięta."));
        return;
    }
    // A message the service does not give (a refusal, a busy service, a dropped connection,
    // a token that cannot be had) is not sent: an empty e-mail would stand in for it.
    if (!answer.ok()) {
        skipMessage(answer.failure);
        return;
    }
    if (!answer.json.is_array() || answer.json.empty() || !answer.json.front().is_object()) {
        skipMessage(QStringLiteral("Serwer e-Doręczeń nie przysłał wiadomości."));
        return;
    }
    {
        const JsonValue& m = answer.json.front();
        const auto metadata = [&m]() -> const JsonValue& { return jsonObject(m, "messageMetadata"); };
        m_message.msgbody = guarded([&] { return jsonString(m, "textBody"); });
        m_message.from = sendertext(m);
        m_message.subject = guarded([&] { return jsonString(metadata(), "subject"); });
        m_message.dwplyw = guarded([&] { return warsawDate(jsonString(metadata(), "timestamp")); });
        m_message.datador = guarded([&] { return warsawDate(jsonString(metadata(), "receiptDate")); });
        if (jsonHas(m, "attachments"))
            m_attachments = readAttachments(m["attachments"], item.mbox_idx, item.messageid);
    }
    m_message.skrzynka = mboxes.at(item.mbox_idx).name;
    if (!m_attachments.isEmpty())
        makeFolder();
    m_step = Step::Attachments;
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
    if (QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        m_message.tmpdir = folder;
}

QString ForwardRun::uniqueName(const QString& filename) const
{
    // Two attachments whose cleaned names coincide would overwrite each other.
    const QString name = localFileName(filename);
    const QSet<QString> taken(m_message.files.cbegin(), m_message.files.cend());
    if (!taken.contains(name))
        return name;
    const QFileInfo info(name);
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
    if (m_message.tmpdir.isEmpty() || m_nextAttachment >= m_attachments.size()) {
        if (m_message.files.size() < m_attachments.size())
            Q_EMIT extractionFailed(ForwardTemplates::extractionError(m_message));
        m_step = Step::Send;
        schedule(&ForwardRun::senttosmtp);
        return;
    }
    TMsgFileList att = m_attachments.at(m_nextAttachment++);
    att.filename = uniqueName(att.filename);
    m_attachment = att;
    if (!m_downloader->start_att(att, m_message.tmpdir))
        throw AppError(QStringLiteral("Pobieranie innego załącznika jeszcze trwa."));
}

void ForwardRun::attachmentSaved()
{
    const AttachmentFile file = std::exchange(m_saved, AttachmentFile());
    const TMsgFileList& att = m_attachment;
    switch (file.outcome) {
    case AttachmentFile::Written:
        m_message.files.append(QFileInfo(file.path).fileName());
        m_message.filetypes.append(att.contentType);
        break;
    case AttachmentFile::NoContent:
    case AttachmentFile::Cancelled:
        break;
    case AttachmentFile::Failed:
        throw AppError(file.error);
    }
    schedule(&ForwardRun::saveNextAttachment);
}

void ForwardRun::senttosmtp()
{
    if (trimControl(m_message.datador).isEmpty())
        m_message.datador = ForwardTemplates::probableDelivery(m_now());
    Q_EMIT statusText(progress(QStringLiteral("Wysyłanie wiadomości ")));
    const Recipients recipients = m_recipients ? m_recipients() : Recipients();
    m_outgoing = ForwardTemplates::compose(m_message, smtpcfg, recipients.sendto, recipients.cc);
    const QByteArray mime = ForwardMail::fromComposed(m_outgoing, smtpcfg, appversion).toMime();
    m_step = Step::Exchange;
    Q_EMIT exchangeRunning(true);
    // The envelope's sender is the stored address, never re-read from the display text.
    m_session->start(smtpcfg, SmtpMail{m_outgoing.from, m_outgoing.sendto, m_outgoing.cc, mime, smtpcfg.from});
}

void ForwardRun::exchangeFinished()
{
    if (m_step != Step::Exchange)
        return;
    Q_EMIT exchangeRunning(false);
    if (m_session->result() != QLatin1String("ok"))
        Q_EMIT sendFailed(m_session->errorText());
    endMessage(m_session->result());
}

void ForwardRun::skipMessage(const QString& reason)
{
    // Logged with the sender and recipients it would have had, and the reason as its result.
    const Recipients recipients = m_recipients ? m_recipients() : Recipients();
    m_outgoing = ForwardTemplates::compose(TMsgemail(), smtpcfg, recipients.sendto, recipients.cc);
    const QString result = QStringLiteral("Nie pobrano wiadomości: ") + reason;
    Q_EMIT sendFailed(result);
    endMessage(result);
}

void ForwardRun::endMessage(const QString& result)
{
    const QString messageid = m_msgslst.at(m_index).messageid;
    removeFolder();
    forwardLog().instersmtplog(messageid, m_outgoing.from, m_outgoing.sendto, result);
    if (result == QLatin1String("ok"))
        ++m_bulksent;
    Q_EMIT messageLogged(m_index + 1, messageid, result);
    if (++m_index < m_msgslst.size()) {
        m_step = Step::Fetch;
        schedule(&ForwardRun::getmessage_and_save);
        return;
    }
    m_step = Step::Idle;
    Q_EMIT statusText(QString());
    Q_EMIT finished();
}

void ForwardRun::removeFolder()
{
    if (!m_message.tmpdir.isEmpty())
        deletedir(m_message.tmpdir);
    m_message.tmpdir.clear();
}
