#include "browser/ui/AttachmentDownloadProgress.h"

#include "browser/AttachmentDownloader.h"

#include <QLocale>

namespace {
// The bar counts in kilobytes: a QProgressDialog holds an int.
constexpr qint64 Unit = 1024;
} // namespace

AttachmentDownloadProgress::AttachmentDownloadProgress(AttachmentDownloader& downloader, QWidget* window)
    : QObject(window), m_downloader(downloader), m_window(window)
{
    m_showTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; "not within the first half second" is a promise.
    m_showTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_showTimer, &QTimer::timeout, this, &AttachmentDownloadProgress::showDialog);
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
    m_received = 0;
    m_total = -1;
    m_showTimer.start(m_showAfterMs);
}

void AttachmentDownloadProgress::showDialog()
{
    m_dialog = new QProgressDialog(m_window);
    m_dialog->setObjectName(QStringLiteral("AttachmentDownloadProgress"));
    m_dialog->setWindowTitle(QStringLiteral("Skrytex"));
    m_dialog->setAccessibleName(QStringLiteral("Pobieranie załącznika"));
    m_dialog->setCancelButtonText(QStringLiteral("Anuluj"));
    // The window stays usable behind it; commands that would clash wait for the gate.
    m_dialog->setWindowModality(Qt::NonModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setMinimumWidth(420);
    connect(m_dialog, &QProgressDialog::canceled, &m_downloader, &AttachmentDownloader::cancel);
    update();
    m_dialog->show();
}

void AttachmentDownloadProgress::progressed(qint64 received, qint64 total)
{
    m_received = received;
    m_total = total;
    if (m_dialog)
        update();
}

void AttachmentDownloadProgress::update()
{
    const QString name = m_attachment.filename;
    // An archive of the service comes without an attachment id.
    QString label = (m_attachment.attachmentId.isEmpty() ? QStringLiteral("Pobieranie pliku %1")
                                                         : QStringLiteral("Pobieranie załącznika %1"))
                        .arg(name);
    if (m_attachment.size > 0)
        label += QStringLiteral(" (%1)").arg(sizeText(m_attachment.size));
    label += QStringLiteral("\nPobrano: %1").arg(sizeText(m_received));
    m_dialog->setLabelText(label);
    if (m_total > 0) {
        m_dialog->setMaximum(int(qMax(m_total, m_received) / Unit));
        m_dialog->setValue(int(qMin(m_received, m_total) / Unit));
    } else {
        m_dialog->setMaximum(0); // a busy bar: the end is not known
    }
}

void AttachmentDownloadProgress::finished()
{
    m_showTimer.stop();
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
}
