#pragma once

#include "browser/Attachments.h"

#include <QObject>
#include <QString>

class ServiceAccess;
struct HttpRequest;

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
// Progress is reported as bytes arrive (progress); cancel() stops the running download at its
// next piece. One download runs at a time.
class AttachmentDownloader : public QObject
{
    Q_OBJECT
public:
    // The service does not say whether its 15 MB are 10^6 or 2^20 bytes: above the smaller
    // figure the binary download is used at once.
    static constexpr qint64 InlineLimit = 15'000'000;

    explicit AttachmentDownloader(ServiceAccess& service, QObject* parent = nullptr);

    // Downloads attachment att into folder under its local name (localFileName), replacing a
    // file of that name; the file is readable by its owner only.
    AttachmentFile download_att(const TMsgFileList& att, const QString& folder);
    // The same into the file at path, a name the caller has chosen and cleaned.
    AttachmentFile download_att_to(const TMsgFileList& att, const QString& path);
    // Streams the answer of GET <mailbox address><resource> (a ZIP archive of the service) into
    // the file at path, with the same progress, cancel and all-or-nothing file. started()
    // announces it as an entry without attachmentId, named after the file.
    AttachmentFile download_file(int mbox_idx, const QString& resource, const QString& path);

    bool isRunning() const { return m_running; }

public Q_SLOTS:
    void cancel() { m_cancelRequested = m_running; }

Q_SIGNALS:
    void started(const TMsgFileList& att);
    // Bytes received so far of the bytes expected (the file's announced size, or the size
    // of its Base64 answer; -1 when unknown).
    void progress(qint64 received, qint64 total);
    void finished();

private:
    class Sink;
    template <typename Fetch> AttachmentFile run(const TMsgFileList& att, Fetch fetch);
    AttachmentFile fetchResource(int mbox_idx, const QString& resource, const QString& path);
    // What a streamed answer must be to be kept: any bytes (an attachment) or a ZIP file.
    enum class Content
    {
        Any,
        Zip
    };
    AttachmentFile streamInto(const HttpRequest& request, int mbox_idx, const QString& path, qint64 expected,
                              int transferTimeout, Content content = Content::Any);
    AttachmentFile fetch(const TMsgFileList& att, const QString& path);
    AttachmentFile fetchInline(const TMsgFileList& att, const QString& path, bool& tooLarge);
    AttachmentFile fetchBinary(const TMsgFileList& att, const QString& path);

    ServiceAccess& m_service;
    bool m_running = false;
    bool m_cancelRequested = false;
};
