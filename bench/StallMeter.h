/*
 * Measures how much later than its 5 ms period a repeating timer fires on the event loop: start()
 * drops earlier samples, each tick after the first adds one, and summary() sorts a copy of them.
 */
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>

// How late the event loop serves a 5 ms timer: the window's stalls while work runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(Period);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // The first tick after start() has no predecessor and only sets the reference, so n
            // ticks give n - 1 samples.
            if (m_last >= 0)
                m_lateMs.append(double(now - m_last) / 1e6 - Period);
            m_last = now;
        });
    }
    void start()
    {
        m_lateMs.clear();
        m_last = -1;
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    QString summary() const
    {
        QList<double> sorted = m_lateMs;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.isEmpty())
            return QStringLiteral("no samples");
        // With 150 samples the index is 148, the second largest; qMin keeps the index inside the
        // list.
        const double p99 = sorted.at(qMin(sorted.size() - 1, qsizetype(sorted.size() * 0.99)));
        return QStringLiteral("longest stall %1 ms, 99th percentile %2 ms over %3 ticks (target: none over 50 ms)")
            .arg(sorted.last(), 0, 'f', 1)
            .arg(p99, 0, 'f', 1)
            .arg(sorted.size());
    }

private:
    static constexpr int Period = 5;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    QList<double> m_lateMs;
};
