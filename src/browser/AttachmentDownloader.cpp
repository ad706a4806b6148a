#include "browser/AttachmentDownloader.h"

#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {

// The Base64 answer is kept in memory to be parsed; nothing the service sends inline comes
// near this (15 MB is 20 MB of Base64).
constexpr qsizetype MaxInlineAnswer = 64 * 1024 * 1024;
constexpr qint64 ReportEvery = 256 * 1024;
constexpr int ArchiveTransferTimeout = 3600;

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A minute plus a second per 100 kB: a slow line finishes a large file, a stalled one ends.
int transferTimeoutFor(qint64 bytes)
{
    const qint64 seconds = 60 + qMax<qint64>(bytes, 0) / 100'000;
    return int(qMin<qint64>(seconds, 24 * 3600));
}

qint64 base64Size(qint64 bytes)
{
    return bytes > 0 ? (bytes + 2) / 3 * 4 : -1;
}

bool refusedAsTooLarge(const HttpResponse& response)
{
    JsonValue answer;
    if (response.code != 400 || !parseJson(response.body, answer) || !answer.is_array() || answer.empty())
        return false;
    return jsonStringOr(answer.front(), "error") == QLatin1String("UAAPI0174");
}

QString pathSegment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString writeFailure(const QString& path, const QSaveFile& file)
{
    return QStringLiteral("Nie można zapisać pliku ") + path + QStringLiteral(": ") + file.errorString();
}

std::unique_ptr<QSaveFile> openPrivate(const QString& path)
{
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        throw AppError(writeFailure(path, *file));
    // Other users cannot reach into the folder anyway; the file says the same on its own.
    file->setPermissions(OwnerOnly);
    return file;
}

// What a worker made of the end of a download: the file written (or why not).
struct Finished
{
    bool json = true;     // an inline answer was JSON (else the gateway reports it as it is)
    bool written = false; // the file holds the whole content (false and no error: no content)
    QString error;
};

using StopFlag = std::shared_ptr<std::atomic_bool>;

bool commitUnlessStopped(QSaveFile& file, const StopFlag& stop, Finished& result)
{
    // A cancel that comes while the file is made leaves nothing; one that comes later cannot
    // undo the rename, and the file is whole.
    if (*stop) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        result.error = writeFailure(file.fileName(), file);
        return false;
    }
    return true;
}

// The Base64 answer read, decoded and written whole: 20 MB of JSON, and a file made durable,
// are work for a worker, which holds its own copy of the answer.
Finished writeInline(const QByteArray& body, const QString& path, const StopFlag& stop)
{
    Finished result;
    JsonValue answer;
    result.json = parseJson(body, answer);
    if (!result.json)
        return result;
    QByteArray content = attachmentContent(answer);
    answer = JsonValue();
    if (content.isEmpty())
        return result;
    try {
        const std::unique_ptr<QSaveFile> file = openPrivate(path);
        if (file->write(content) != content.size())
            throw AppError(writeFailure(path, *file));
        content = QByteArray();
        result.written = commitUnlessStopped(*file, stop, result);
    } catch (const AppError& e) {
        result.error = e.message();
    }
    return result;
}

// A streamed file made durable and put in place (its sync takes a while for a large one).
Finished commitStream(const std::shared_ptr<QSaveFile>& file, const StopFlag& stop)
{
    Finished result;
    result.written = commitUnlessStopped(*file, stop, result);
    return result;
}

} // namespace

class AttachmentDownloader::Finishing
{
public:
    QFutureWatcher<Finished> watcher;
    HttpResponse response; // the inline answer, for the gateway should it be no JSON
    StopFlag stop = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<QSaveFile> file; // a streamed file, let go on this thread at the end
};

AttachmentDownloader::AttachmentDownloader(ServiceAccess& service, QObject* parent)
    : QObject(parent), m_service(service)
{
}

AttachmentDownloader::~AttachmentDownloader()
{
    if (m_job)
        m_job->cancel();
    if (m_finishing)
        *m_finishing->stop = true; // the worker goes on with its own copies and leaves no file
}

bool AttachmentDownloader::start_att(const TMsgFileList& att, const QString& folder)
{
    if (m_running)
        return false;
    QString path;
    try {
        path = localFilePath(folder, att.filename);
    } catch (const AppError& e) {
        m_running = true;
        Q_EMIT started(att);
        fail(e.message());
        return true;
    }
    return begin(att, path, att.size > InlineLimit ? Kind::Binary : Kind::Inline);
}

bool AttachmentDownloader::start_att_to(const TMsgFileList& att, const QString& path)
{
    if (m_running)
        return false;
    return begin(att, path, att.size > InlineLimit ? Kind::Binary : Kind::Inline);
}

bool AttachmentDownloader::start_file(int mbox_idx, const QString& resource, const QString& path)
{
    if (m_running)
        return false;
    TMsgFileList entry;
    entry.mbox_idx = mbox_idx;
    entry.filename = QFileInfo(path).fileName();
    return begin(entry, path, Kind::Archive, resource);
}

bool AttachmentDownloader::begin(const TMsgFileList& att, const QString& path, Kind kind, const QString& resource)
{
    m_running = true;
    ++m_serial;
    m_att = att;
    m_path = path;
    m_kind = kind;
    m_resource = resource;
    m_mailbox = mailboxUid(att.mbox_idx);
    Q_EMIT started(att);
    try {
        if (m_mailbox.isEmpty())
            throw AppError(QStringLiteral("Skrzynka nie istnieje (została usunięta)."));
        switch (kind) {
        case Kind::Inline:
            startInline();
            break;
        case Kind::Binary:
            startStream(attachmentRequest(), att.size > 0 ? att.size : -1);
            break;
        case Kind::Archive: {
            HttpRequest request;
            request.url = (m_service.mailboxUrl(att.mbox_idx) + resource).toUtf8();
            // An archive's size is not announced: an hour lets a large one through a slow line.
            request.transferTimeout = ArchiveTransferTimeout;
            startStream(request, -1);
            break;
        }
        }
    } catch (const AppError& e) {
        fail(e.message());
    }
    return true;
}

HttpRequest AttachmentDownloader::attachmentRequest() const
{
    HttpRequest request;
    request.method = "POST";
    request.url = (m_service.mailboxUrl(m_att.mbox_idx) + QStringLiteral("/attachments/download")).toUtf8();
    request.contentType = "application/json";
    request.body = QByteArray::fromStdString(JsonValue{
        {"messageId", m_att.messageid.toStdString()},
        {"attachmentId",
         m_att.attachmentId.toStdString()}}.dump());
    request.transferTimeout = transferTimeoutFor(m_att.size);
    return request;
}

void AttachmentDownloader::reportProgress()
{
    // Told from the job's progress, outside the transfer's own callbacks: a receiver may
    // cancel at once.
    if (m_received - m_reported >= ReportEvery) {
        m_reported = m_received;
        Q_EMIT progress(m_received, m_total);
    }
}

void AttachmentDownloader::startInline()
{
    HttpRequest request;
    request.url = (m_service.messageUrl(m_att.mbox_idx, m_att.messageid) + QStringLiteral("/attachments/") +
                   pathSegment(m_att.attachmentId))
                      .toUtf8();
    m_total = base64Size(m_att.size);
    request.transferTimeout = transferTimeoutFor(m_total);
    m_received = m_reported = 0;
    m_body.clear();
    m_overLimit = false;
    Q_EMIT progress(0, m_total);
    const auto collect = [this](const char* data, qsizetype size) {
        if (m_body.size() + size > MaxInlineAnswer) {
            m_overLimit = true;
            return false;
        }
        m_body.append(data, size);
        m_received += size;
        return true;
    };
    startJob(request, collect, &AttachmentDownloader::inlineArrived);
}

ServiceJob* AttachmentDownloader::endedJob()
{
    ServiceJob* job = m_job;
    if (!job || job != sender() || job->cancelled())
        return nullptr; // replaced or stopped: not this download's to finish
    job->deleteLater();
    m_job = nullptr;
    Q_EMIT progress(m_received, m_total);
    return job;
}

void AttachmentDownloader::reportInstead(const HttpResponse& response)
{
    // A dialog about the answer lets the user go on: a download stopped meanwhile has ended.
    const quint64 serial = m_serial;
    try {
        m_service.reportAnswer(response);
    } catch (const AppError& e) {
        if (serial == m_serial)
            fail(e.message());
        return;
    }
    if (serial == m_serial)
        end(AttachmentFile());
}

void AttachmentDownloader::startJob(const HttpRequest& request, HttpClient::BodySink sink,
                                    void (AttachmentDownloader::*arrived)())
{
    m_job = m_service.startTransfer(request, m_mailbox, this, std::move(sink));
    connect(m_job, &ServiceJob::progress, this, &AttachmentDownloader::reportProgress);
    connect(m_job, &ServiceJob::finished, this, arrived);
}

void AttachmentDownloader::inlineArrived()
{
    ServiceJob* job = endedJob();
    if (!job)
        return;
    if (!job->failure().isEmpty()) {
        fail(m_overLimit ? QStringLiteral("Odpowiedź serwera przekracza %1 bajtów.").arg(MaxInlineAnswer)
                         : job->failure());
        return;
    }
    HttpResponse response = job->response();
    if (refusedAsTooLarge(response)) {
        m_kind = Kind::Binary;
        try {
            startStream(attachmentRequest(), m_att.size > 0 ? m_att.size : -1);
        } catch (const AppError& e) {
            fail(e.message());
        }
        return;
    }
    if (response.code != 200 || response.statusText == QLatin1String("Accepted")) {
        reportInstead(response); // not the file: the gateway tells the user what came
        return;
    }
    response.body = std::exchange(m_body, QByteArray());
    finishOnWorker(
        [body = response.body, path = m_path](const StopFlag& stop) { return writeInline(body, path, stop); });
    m_finishing->response = std::move(response);
}

template <typename Work> void AttachmentDownloader::finishOnWorker(Work work)
{
    m_finishing = std::make_unique<Finishing>();
    connect(&m_finishing->watcher, &QFutureWatcher<Finished>::finished, this, &AttachmentDownloader::workerDone);
    m_finishing->watcher.setFuture(
        QtConcurrent::run([work = std::move(work), stop = m_finishing->stop] { return work(stop); }));
}

void AttachmentDownloader::workerDone()
{
    if (!m_finishing || sender() != &m_finishing->watcher)
        return;
    const std::unique_ptr<Finishing> finishing = std::move(m_finishing);
    const Finished result = finishing->watcher.result();
    if (!result.json) {
        reportInstead(finishing->response); // not JSON: the gateway shows what came
        return;
    }
    if (!result.error.isEmpty())
        fail(result.error);
    else if (result.written)
        end(AttachmentFile{AttachmentFile::Written, m_path, QString()});
    else
        end(AttachmentFile());
}

void AttachmentDownloader::startStream(const HttpRequest& request, qint64 expected)
{
    m_file = openPrivate(m_path);
    m_total = expected;
    m_received = m_reported = 0;
    m_head.clear();
    m_writeFailed = false;
    Q_EMIT progress(0, m_total);
    const auto stream = [this](const char* data, qsizetype size) {
        if (m_head.size() < 4)
            m_head.append(data, qMin(size, 4 - m_head.size()));
        if (m_file->write(data, size) != size) {
            m_writeFailed = true;
            return false;
        }
        m_received += size;
        return true;
    };
    startJob(request, stream, &AttachmentDownloader::streamArrived);
}

void AttachmentDownloader::streamArrived()
{
    ServiceJob* job = endedJob();
    if (!job)
        return;
    if (!job->failure().isEmpty()) {
        fail(m_writeFailed ? writeFailure(m_path, *m_file) : job->failure());
        return;
    }
    const HttpResponse& response = job->response();
    if (response.code != 200) {
        // Only a 200 carries the file; whatever else came is the gateway's to report. The
        // unfinished file goes at once.
        m_file->cancelWriting();
        m_file.reset();
        reportInstead(response);
        return;
    }
    // A ZIP file starts with a local file header, or an empty one with its end record.
    if (m_kind == Kind::Archive && m_head != QByteArrayLiteral("PK\x03\x04") &&
        m_head != QByteArrayLiteral("PK\x05\x06")) {
        fail(QStringLiteral("Serwer nie przysłał archiwum ZIP, plik nie został zapisany."));
        return;
    }
    // Put in place on a worker: a large file's sync would hold the window.
    std::shared_ptr<QSaveFile> file(m_file.release());
    finishOnWorker([file](const StopFlag& stop) { return commitStream(file, stop); });
    m_finishing->file = std::move(file);
}

void AttachmentDownloader::cancel()
{
    if (!m_running)
        return;
    ServiceJob::drop(m_job);
    if (m_finishing) {
        // The worker works on its own copies: it leaves no file, and its result is dropped.
        *m_finishing->stop = true;
        m_finishing.reset();
    }
    end(AttachmentFile{AttachmentFile::Cancelled, QString(), QString()});
}

void AttachmentDownloader::fail(const QString& error)
{
    end(AttachmentFile{AttachmentFile::Failed, QString(), error});
}

void AttachmentDownloader::end(AttachmentFile file)
{
    if (!m_running)
        return;
    ++m_serial;
    if (m_file) {
        m_file->cancelWriting(); // nothing half-written is kept
        m_file.reset();
    }
    m_body = QByteArray();
    m_running = false;
    Q_EMIT finished(file);
}
