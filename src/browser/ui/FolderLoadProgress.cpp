#include "browser/ui/FolderLoadProgress.h"

#include "browser/MessageList.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {
QString progressText(int loaded, int total)
{
    if (total < 0)
        return QStringLiteral("Wczytywanie listy wiadomości: %1").arg(loaded);
    return QStringLiteral("Wczytywanie listy wiadomości: %1 z %2").arg(loaded).arg(total);
}
} // namespace

FolderLoadProgress::FolderLoadProgress(MessageList& list, QWidget* window)
    : QObject(window), m_list(list), m_window(window)
{
    connect(&list, &MessageList::loadStarted, this, &FolderLoadProgress::started);
    connect(&list, &MessageList::loadProgress, this, &FolderLoadProgress::progressed);
    connect(&list, &MessageList::loadFinished, this, &FolderLoadProgress::finished);
}

void FolderLoadProgress::started()
{
    m_clock.start();
}

void FolderLoadProgress::progressed(int loaded, int total)
{
    if (!m_dialog) {
        if (m_clock.elapsed() < ShowAfterMs)
            return;
        m_dialog = new QProgressDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("FolderLoadProgress"));
        m_dialog->setWindowTitle(QStringLiteral("Skrytex"));
        m_dialog->setAccessibleName(QStringLiteral("Wczytywanie listy wiadomości"));
        m_dialog->setCancelButtonText(QStringLiteral("Anuluj"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        connect(m_dialog, &QProgressDialog::canceled, &m_list, &MessageList::cancelLoad);
        m_dialog->show();
    }
    m_dialog->setMaximum(qMax(total, loaded));
    m_dialog->setLabelText(progressText(loaded, total));
    m_dialog->setValue(loaded);
    // Only the dialog takes input while it is up: a click on Cancel lands here.
    QCoreApplication::processEvents();
}

void FolderLoadProgress::finished()
{
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
}
