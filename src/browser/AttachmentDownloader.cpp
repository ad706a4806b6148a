#include "browser/AttachmentDownloader.h"

#include "service/ServiceAccess.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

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

void openPrivate(QSaveFile& file)
{
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(writeFailure(file.fileName(), file));
    // Other users cannot reach into the folder anyway; the file says the same on its own.
    file.setPermissions(OwnerOnly);
}

void commit(QSaveFile& file)
{
    if (!file.commit())
        throw AppError(writeFailure(file.fileName(), file));
}

} // namespace

// Counts the bytes of one transfer, reports them now and then, and says whether to go on.
class AttachmentDownloader::Sink
{
public:
    Sink(AttachmentDownloader& owner, qint64 total) : m_owner(owner), m_total(total)
    {
        Q_EMIT m_owner.progress(0, m_total);
    }
    bool accept(qsizetype bytes)
    {
        m_received += bytes;
        if (m_received - m_reported >= ReportEvery) {
            m_reported = m_received;
            Q_EMIT m_owner.progress(m_received, m_total);
        }
        return !m_owner.m_cancelRequested;
    }
    void done() { Q_EMIT m_owner.progress(m_received, m_total); }

private:
    AttachmentDownloader& m_owner;
    qint64 m_total;
    qint64 m_received = 0;
    qint64 m_reported = 0;
};

AttachmentDownloader::AttachmentDownloader(ServiceAccess& service, QObject* parent)
    : QObject(parent), m_service(service)
{
}

AttachmentFile AttachmentDownloader::download_att(const TMsgFileList& att, const QString& folder)
{
    return run(att, [&] { return fetch(att, localFilePath(folder, att.filename)); });
}

AttachmentFile AttachmentDownloader::download_att_to(const TMsgFileList& att, const QString& path)
{
    return run(att, [&] { return fetch(att, path); });
}

AttachmentFile AttachmentDownloader::download_file(int mbox_idx, const QString& resource, const QString& path)
{
    TMsgFileList entry;
    entry.mbox_idx = mbox_idx;
    entry.filename = QFileInfo(path).fileName();
    return run(entry, [&] { return fetchResource(mbox_idx, resource, path); });
}

template <typename Fetch> AttachmentFile AttachmentDownloader::run(const TMsgFileList& att, Fetch fetch)
{
    AttachmentFile result;
    if (m_running) {
        result.outcome = AttachmentFile::Failed;
        result.error = QStringLiteral("Pobieranie innego załącznika jeszcze trwa.");
        return result;
    }
    m_running = true;
    m_cancelRequested = false;
    Q_EMIT started(att);
    try {
        result = fetch();
    } catch (const AppError& e) {
        result.outcome = AttachmentFile::Failed;
        result.error = e.message();
    }
    // A transfer stopped by the user ends as a transport failure; it is what the user asked.
    if (m_cancelRequested && !result.written()) {
        result.outcome = AttachmentFile::Cancelled;
        result.error.clear();
    }
    m_running = false;
    m_cancelRequested = false;
    Q_EMIT finished();
    return result;
}

AttachmentFile AttachmentDownloader::fetchResource(int mbox_idx, const QString& resource, const QString& path)
{
    HttpRequest request;
    request.url = (m_service.mailboxUrl(mbox_idx) + resource).toUtf8();
    // An archive's size is not announced: an hour lets a large one through a slow line.
    return streamInto(request, mbox_idx, path, -1, ArchiveTransferTimeout, Content::Zip);
}

AttachmentFile AttachmentDownloader::fetch(const TMsgFileList& att, const QString& path)
{
    bool tooLarge = att.size > InlineLimit;
    if (!tooLarge) {
        AttachmentFile inlined = fetchInline(att, path, tooLarge);
        if (!tooLarge)
            return inlined;
    }
    return fetchBinary(att, path);
}

AttachmentFile AttachmentDownloader::fetchInline(const TMsgFileList& att, const QString& path, bool& tooLarge)
{
    HttpRequest request;
    request.url = (m_service.messageUrl(att.mbox_idx, att.messageid) + QStringLiteral("/attachments/") +
                   pathSegment(att.attachmentId))
                      .toUtf8();
    const qint64 expected = base64Size(att.size);
    Sink sink(*this, expected);
    QByteArray body;
    bool overLimit = false;
    const HttpClient::BodySink collect = [&](const char* data, qsizetype size) {
        if (body.size() + size > MaxInlineAnswer) {
            overLimit = true;
            return false;
        }
        body.append(data, size);
        return sink.accept(size);
    };
    HttpResponse response;
    try {
        response = m_service.authorizedExchange(request, att.mbox_idx, collect, transferTimeoutFor(expected));
    } catch (const AppError&) {
        if (overLimit)
            throw AppError(QStringLiteral("Odpowiedź serwera przekracza %1 bajtów.").arg(MaxInlineAnswer));
        throw;
    }
    sink.done();
    if (refusedAsTooLarge(response)) {
        tooLarge = true;
        return AttachmentFile();
    }
    if (response.code == 200)
        response.body = std::move(body);
    const QByteArray content = attachmentContent(m_service.reportAnswer(response));
    response = HttpResponse(); // the answer may be large: gone before the file is written
    if (content.isEmpty())
        return AttachmentFile();

    QSaveFile file(path);
    openPrivate(file);
    if (file.write(content) != content.size())
        throw AppError(writeFailure(path, file));
    commit(file);
    return AttachmentFile{AttachmentFile::Written, path, QString()};
}

AttachmentFile AttachmentDownloader::fetchBinary(const TMsgFileList& att, const QString& path)
{
    HttpRequest request;
    request.method = "POST";
    request.url = (m_service.mailboxUrl(att.mbox_idx) + QStringLiteral("/attachments/download")).toUtf8();
    request.contentType = "application/json";
    request.body = QByteArray::fromStdString(
        JsonValue{{"messageId", att.messageid.toStdString()}, {"attachmentId", att.attachmentId.toStdString()}}.dump());
    return streamInto(request, att.mbox_idx, path, att.size > 0 ? att.size : -1, transferTimeoutFor(att.size));
}

AttachmentFile AttachmentDownloader::streamInto(const HttpRequest& request, int mbox_idx, const QString& path,
                                                qint64 expected, int transferTimeout, Content content)
{
    QSaveFile file(path);
    openPrivate(file);
    Sink sink(*this, expected);
    bool writeFailed = false;
    QByteArray head; // the first bytes, to tell a ZIP file from an error page
    const HttpClient::BodySink stream = [&](const char* data, qsizetype size) {
        if (head.size() < 4)
            head.append(data, qMin(size, 4 - head.size()));
        if (file.write(data, size) != size) {
            writeFailed = true;
            return false;
        }
        return sink.accept(size);
    };
    HttpResponse response;
    try {
        response = m_service.authorizedExchange(request, mbox_idx, stream, transferTimeout);
    } catch (const AppError&) {
        if (writeFailed)
            throw AppError(writeFailure(path, file));
        throw;
    }
    sink.done();
    if (response.code != 200) {
        // Only a 200 carries the file; whatever else came is the gateway's to report. The
        // unfinished file goes with `file`.
        file.cancelWriting();
        m_service.reportAnswer(response);
        return AttachmentFile();
    }
    // A ZIP file starts with a local file header, or an empty one with its end record.
    if (content == Content::Zip && head != QByteArrayLiteral("PK\x03\x04") && head != QByteArrayLiteral("PK\x05\x06")) {
        file.cancelWriting();
        throw AppError(QStringLiteral("Serwer nie przysłał archiwum ZIP, plik nie został zapisany."));
    }
    commit(file);
    return AttachmentFile{AttachmentFile::Written, path, QString()};
}
