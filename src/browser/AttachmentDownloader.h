#pragma once

#include "browser/Attachments.h"
#include "service/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QSaveFile;
class ServiceAccess;
class ServiceJob;

// What became of one download.
struct AttachmentFile
{
    enum Outcome
    {
        Written,   // path holds the whole content
        NoContent, // the service gave nothing usable; the gateway has told the user why
        Cancelled, // the user stopped it
        Failed,    // no answer, or the file could not be written: error says why
    };
    Outcome outcome = NoContent;
    QString path;
    QString error;

    bool written() const { return outcome == Written; }
};

// Downloads attachments into files, whatever their size. An attachment goes as Base64 in a
// JSON answer while the service allows it; one announced above InlineLimit, or refused as too
// large (UAAPI0174), goes through the binary download and streams straight into its file,
// never whole into memory. A file appears only when its content is complete: a download
// that fails or is cancelled leaves nothing behind and never an earlier download's content.
//
// A download is a service job: start_* return at once and finished() tells what became of it.
// The Base64 answer is read, decoded and written on a worker thread, as is the sync of a streamed
// file. Progress is reported as bytes
// arrive; cancel() aborts the transfer at once. One download runs at a time.
class AttachmentDownloader : public QObject
{
    Q_OBJECT
public:
    // The service does not say whether its 15 MB are 10^6 or 2^20 bytes: above the smaller
    // figure the binary download is used at once.
    static constexpr qint64 InlineLimit = 15'000'000;

    explicit AttachmentDownloader(ServiceAccess& service, QObject* parent = nullptr);
    ~AttachmentDownloader() override;

    // Downloads attachment att into folder under its local name (localFileName), replacing a
    // file of that name; the file is readable by its owner only. False, with nothing started
    // and nothing reported, while another download runs.
    bool start_att(const TMsgFileList& att, const QString& folder);
    // The same into the file at path, a name the caller has chosen and cleaned.
    bool start_att_to(const TMsgFileList& att, const QString& path);
    // Streams the answer of GET <mailbox address><resource> (a ZIP archive of the service) into
    // the file at path, with the same progress, cancel and all-or-nothing file. started()
    // announces it as an entry without attachmentId, named after the file.
    bool start_file(int mbox_idx, const QString& resource, const QString& path);

    bool isRunning() const { return m_running; }

public Q_SLOTS:
    // Stops the running download; it finishes as cancelled at once.
    void cancel();

Q_SIGNALS:
    void started(const TMsgFileList& att);
    // Bytes received so far of the bytes expected (the file's announced size, or the size
    // of its Base64 answer; -1 when unknown).
    void progress(qint64 received, qint64 total);
    // Once per started download, with what became of it.
    void finished(const AttachmentFile& file);

private:
    enum class Kind
    {
        Inline,  // Base64 in JSON, falling back to Binary when refused as too large
        Binary,  // raw bytes of an attachment
        Archive, // raw bytes of a ZIP archive
    };
    bool begin(const TMsgFileList& att, const QString& path, Kind kind, const QString& resource = QString());
    void startJob(const HttpRequest& request, HttpClient::BodySink sink, void (AttachmentDownloader::*arrived)());
    // The job that has just ended, taken over; null when it is not this download's.
    ServiceJob* endedJob();
    // An answer that brought no file, told to the user by the gateway; the download ends.
    void reportInstead(const HttpResponse& response);
    void startInline();
    void startStream(const HttpRequest& request, qint64 expected);
    void inlineArrived();
    void streamArrived();
    // The last step, on a worker: the Base64 answer read and written, or a streamed file put
    // in place; workerDone takes the result.
    template <typename Work> void finishOnWorker(Work work);
    void workerDone();
    void reportProgress();
    void end(AttachmentFile file);
    void fail(const QString& error);
    HttpRequest attachmentRequest() const;

    class Finishing;

    ServiceAccess& m_service;
    bool m_running = false;
    // The download under way.
    TMsgFileList m_att;
    QString m_mailbox; // identity of the attachment's mailbox
    QString m_path;
    QString m_resource;
    Kind m_kind = Kind::Inline;
    QPointer<ServiceJob> m_job;
    std::unique_ptr<QSaveFile> m_file;
    QByteArray m_body; // the Base64 answer while it comes
    QByteArray m_head; // the first bytes of a stream, to tell a ZIP file from an error page
    bool m_overLimit = false;
    bool m_writeFailed = false;
    qint64 m_total = -1;
    qint64 m_received = 0;
    qint64 m_reported = 0;
    std::unique_ptr<Finishing> m_finishing;
    quint64 m_serial = 0; // changes with each download and cancel
};
