#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <functional>

// What the benchmarks measure alike: the best time of a few rounds, and the process's memory
// from /proc/self/status.
namespace BenchFigures {

// The best of a few rounds, in milliseconds.
inline double bestOf(const std::function<void()>& run, int rounds = 3)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = qMin(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when there is none.
inline qint64 statusBytes(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// The same, or the benchmark ends saying the figure is missing.
inline qint64 requiredStatusBytes(const char* name)
{
    const qint64 bytes = statusBytes(name);
    if (bytes < 0) {
        std::fprintf(stderr, "no %s in /proc/self/status\n", name);
        std::exit(1);
    }
    return bytes;
}

// Starts the peak (VmHWM) over from the present resident size; false where the kernel does not
// allow it.
inline bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace BenchFigures
