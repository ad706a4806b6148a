/*
 * Shows a batch's text, bar and cancel button, but only once the batch has outlived a delay.
 * begin() arms a single-shot timer that shows the strip, advance() updates the count, and end()
 * stops the timer and hides it, so a batch that ends sooner is not seen.
 */
#include "browser/ui/WorkProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

WorkProgress::WorkProgress(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("A&nuluj"), this))
{
    setObjectName(QStringLiteral("WorkProgress"));
    setAccessibleName(QStringLiteral("Postęp operacji"));
    m_label->setObjectName(QStringLiteral("WorkProgressText"));
    m_bar->setObjectName(QStringLiteral("WorkProgressBar"));
    m_bar->setAccessibleName(QStringLiteral("Postęp operacji"));
    m_bar->setTextVisible(false);
    m_cancel->setObjectName(QStringLiteral("WorkProgressCancel"));
    m_cancel->setAccessibleName(QStringLiteral("Anuluj operację"));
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
    connect(&m_showTimer, &QTimer::timeout, this, &QWidget::show);
    // The local copy keeps the callable alive while it runs: end() clears m_stop.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The batch ends through end(); the call may come back here.
        if (const std::function<void()> stop = m_stop)
            stop();
    });
}

void WorkProgress::begin(const QString& what, std::function<void()> cancel)
{
    m_what = what;
    m_stop = std::move(cancel);
    m_running = true;
    m_label->setText(what);
    m_cancel->setAccessibleName(QStringLiteral("Anuluj: ") + what);
    // An empty range makes the bar a busy indicator until advance() brings a total.
    m_bar->setRange(0, 0);
    m_showTimer.start();
}

void WorkProgress::advance(int done, int total)
{
    if (!m_running)
        return;
    // QProgressBar ignores a value outside its range, so 7 done of 5 widens the range to 0..7.
    m_bar->setRange(0, qMax(total, done));
    m_bar->setValue(done);
    m_label->setText(QStringLiteral("%1: %2 z %3").arg(m_what).arg(done).arg(total));
    m_label->setAccessibleName(m_label->text());
}

void WorkProgress::end()
{
    m_running = false;
    // Drops whatever the callable captured, and a late click on the button then does nothing.
    m_stop = nullptr;
    m_showTimer.stop();
    hide();
}
