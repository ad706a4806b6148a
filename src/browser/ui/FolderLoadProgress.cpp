/*
 * Shows how far a message list load has come, driven by the list's load signals. A start clears
 * the text and arms a single-shot timer, progress fills the label and the bar even while the strip
 * is hidden, and the end stops the timer and hides the strip. A load that ends before the timer
 * fires therefore shows nothing.
 */
#include "browser/ui/FolderLoadProgress.h"

#include "browser/MessageList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
QString progressText(int loaded, int total, bool search)
{
    // Tested first, so a search shows its hits without a total even when one is known.
    if (search)
        return QStringLiteral("Wyszukiwanie wiadomości: znaleziono %1").arg(loaded);
    if (total < 0)
        return QStringLiteral("Wczytywanie listy wiadomości: %1").arg(loaded);
    return QStringLiteral("Wczytywanie listy wiadomości: %1 z %2").arg(loaded).arg(total);
}
} // namespace

FolderLoadProgress::FolderLoadProgress(MessageList& list, QWidget* parent)
    : QWidget(parent), m_list(list), m_label(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("&Anuluj"), this))
{
    setObjectName(QStringLiteral("FolderLoadProgress"));
    setAccessibleName(QStringLiteral("Wczytywanie listy wiadomości"));
    m_label->setObjectName(QStringLiteral("FolderLoadText"));
    m_bar->setObjectName(QStringLiteral("FolderLoadBar"));
    m_bar->setAccessibleName(QStringLiteral("Postęp wczytywania listy wiadomości"));
    m_bar->setTextVisible(false);
    m_cancel->setObjectName(QStringLiteral("FolderLoadCancel"));
    m_cancel->setAccessibleName(QStringLiteral("Anuluj wczytywanie listy wiadomości"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel);
    hide();

    m_showTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; "not within the first half second" is a promise.
    m_showTimer.setTimerType(Qt::PreciseTimer);
    m_showTimer.setInterval(ShowAfterMs);
    connect(&m_showTimer, &QTimer::timeout, this, [this] {
        // Still empty when no progress has come since started() cleared it; otherwise the newer
        // text stays.
        if (m_label->text().isEmpty())
            m_label->setText(progressText(0, -1, m_list.showsSearch()));
        show();
    });
    // The strip does not hide itself on the click; it goes when the list emits loadFinished.
    connect(m_cancel, &QPushButton::clicked, &list, &MessageList::cancelLoad);
    connect(&list, &MessageList::loadStarted, this, &FolderLoadProgress::started);
    connect(&list, &MessageList::loadProgress, this, &FolderLoadProgress::progressed);
    connect(&list, &MessageList::loadFinished, this, &FolderLoadProgress::finished);
}

void FolderLoadProgress::started()
{
    m_label->clear();
    m_bar->setRange(0, 0); // busy until the first page says how many there are
    m_showTimer.start();
}

void FolderLoadProgress::progressed(int loaded, int total)
{
    if (total >= 0) {
        // QProgressBar ignores a value beyond its range, so the range grows with the count: loaded
        // 103 of 100 gives 0 to 103.
        m_bar->setRange(0, qMax(total, loaded));
        m_bar->setValue(loaded);
    }
    m_label->setText(progressText(loaded, total, m_list.showsSearch()));
    m_label->setAccessibleName(m_label->text());
}

void FolderLoadProgress::finished()
{
    m_showTimer.stop();
    hide();
}
