#pragma once

#include "browser/Attachments.h"

#include <QObject>
#include <QString>

class ServiceAccess;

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
    AttachmentFile fetch(const TMsgFileList& att, const QString& path);
    AttachmentFile fetchInline(const TMsgFileList& att, const QString& path, bool& tooLarge);
    AttachmentFile fetchBinary(const TMsgFileList& att, const QString& path);

    ServiceAccess& m_service;
    bool m_running = false;
    bool m_cancelRequested = false;
};
