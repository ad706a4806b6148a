#include "browser/ui/AttachmentDownloadProgress.h"

#include "browser/AttachmentDownloader.h"

#include <QCoreApplication>
#include <QLocale>

namespace {
// The bar counts in kilobytes: a QProgressDialog holds an int.
constexpr qint64 Unit = 1024;
// Events are let in this often while the dialog is up: often enough for the Cancel button,
// rarely enough to cost the download nothing.
constexpr qint64 EventsEveryMs = 40;
} // namespace

AttachmentDownloadProgress::AttachmentDownloadProgress(AttachmentDownloader& downloader, QWidget* window)
    : QObject(window), m_downloader(downloader), m_window(window)
{
    connect(&downloader, &AttachmentDownloader::started, this, &AttachmentDownloadProgress::started);
    connect(&downloader, &AttachmentDownloader::progress, this, &AttachmentDownloadProgress::progressed);
    connect(&downloader, &AttachmentDownloader::finished, this, &AttachmentDownloadProgress::finished);
}

QString AttachmentDownloadProgress::sizeText(qint64 bytes)
{
    return QLocale(QLocale::Polish, QLocale::Poland).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

void AttachmentDownloadProgress::started(const TMsgFileList& att)
{
    m_attachment = att;
    m_clock.start();
}

void AttachmentDownloadProgress::progressed(qint64 received, qint64 total)
{
    if (!m_dialog) {
        if (m_clock.elapsed() < m_showAfterMs)
            return;
        m_dialog = new QProgressDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("AttachmentDownloadProgress"));
        m_dialog->setWindowTitle(QStringLiteral("Skrytex"));
        m_dialog->setAccessibleName(QStringLiteral("Pobieranie załącznika"));
        m_dialog->setCancelButtonText(QStringLiteral("Anuluj"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->setMinimumWidth(420);
        connect(m_dialog, &QProgressDialog::canceled, &m_downloader, &AttachmentDownloader::cancel);
        m_dialog->show();
        m_sinceEvents.invalidate();
    }
    const QString name = m_attachment.filename;
    // An archive of the service comes without an attachment id.
    QString label = (m_attachment.attachmentId.isEmpty() ? QStringLiteral("Pobieranie pliku %1")
                                                         : QStringLiteral("Pobieranie załącznika %1"))
                        .arg(name);
    if (m_attachment.size > 0)
        label += QStringLiteral(" (%1)").arg(sizeText(m_attachment.size));
    label += QStringLiteral("\nPobrano: %1").arg(sizeText(received));
    m_dialog->setLabelText(label);
    if (total > 0) {
        m_dialog->setMaximum(int(qMax(total, received) / Unit));
        m_dialog->setValue(int(qMin(received, total) / Unit));
    } else {
        m_dialog->setMaximum(0); // a busy bar: the end is not known
    }
    // Only the dialog takes input while it is up: a click on Cancel lands here.
    if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= EventsEveryMs) {
        QCoreApplication::processEvents();
        m_sinceEvents.start();
    }
}

void AttachmentDownloadProgress::finished()
{
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
}
