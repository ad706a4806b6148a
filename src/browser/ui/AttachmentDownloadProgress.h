#pragma once

#include "browser/Attachments.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

class AttachmentDownloader;
class QWidget;

// Progress of a download that takes a while: after ShowAfterMs a dialog shows the file's name and
// size and what has arrived, and offers to stop. The windows behind it stay usable.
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
    void showDialog();
    void progressed(qint64 received, qint64 total);
    void update();
    void finished();

    AttachmentDownloader& m_downloader;
    QWidget* m_window;
    TMsgFileList m_attachment;
    QTimer m_showTimer;
    qint64 m_received = 0;
    qint64 m_total = -1;
    QPointer<QProgressDialog> m_dialog;
    int m_showAfterMs = ShowAfterMs;
};
