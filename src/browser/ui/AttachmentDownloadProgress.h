#pragma once

#include "browser/Attachments.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class AttachmentDownloader;
class QWidget;

// Progress of a download that takes a while: after ShowAfterMs a modal dialog shows the file's
// name and size and what has arrived, and offers to stop. While it is up the windows behind it
// take no input; before that, the download holds the window as every service call does.
class AttachmentDownloadProgress : public QObject
{
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;

    AttachmentDownloadProgress(AttachmentDownloader& downloader, QWidget* window);

    // How long a download runs before the dialog shows (tests shorten it).
    void setShowAfterMs(int ms) { m_showAfterMs = ms; }
    // The dialog while it is shown, else null.
    QProgressDialog* dialog() const { return m_dialog; }

    // "15,0 MB" and the like.
    static QString sizeText(qint64 bytes);

private:
    void started(const TMsgFileList& att);
    void progressed(qint64 received, qint64 total);
    void finished();

    AttachmentDownloader& m_downloader;
    QWidget* m_window;
    TMsgFileList m_attachment;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceEvents;
    QPointer<QProgressDialog> m_dialog;
    int m_showAfterMs = ShowAfterMs;
};
