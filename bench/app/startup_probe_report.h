#pragma once

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

// Shared by the two probes: once the window is shown and the event loop has
// gone idle, print the monotonic time (ns) and, after a short settle, the
// resident memory (kB), then quit.
inline long long monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline long resident_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline int report_when_shown(QApplication& application, QWidget& window)
{
    window.show();
    long long shown_at = 0;
    QTimer::singleShot(0, &application, [&] { shown_at = monotonic_ns(); });
    QTimer::singleShot(500, &application, [&] {
        std::printf("%lld %ld\n", shown_at, resident_kb());
        std::fflush(stdout);
        application.quit();
    });
    return application.exec();
}
