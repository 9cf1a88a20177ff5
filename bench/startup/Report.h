#pragma once

// What a start-up child tells the benchmark on its standard output, one fact a line:
//   frame <ns>          CLOCK_MONOTONIC when the window's first frame was shown
//   idle <ms> <ms> ...  CPU time of each 15-second window of an idle run

#include <QCoreApplication>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace StartupReport {

inline double cpuMillis()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// After the first frame: exits `settleMs` later, or with `windows`, reports that many 15-second
// windows of CPU time begun `settleMs` after it.
inline void afterFirstFrame(long long ns, int windows, int settleMs)
{
    std::printf("frame %lld\n", ns);
    std::fflush(stdout);
    if (windows == 0) {
        // Long enough for the start-up work behind the first frame to reach its peak.
        QTimer::singleShot(settleMs, qApp, [] { QCoreApplication::exit(0); });
        return;
    }
    QTimer::singleShot(settleMs, qApp, [windows] {
        auto *tick = new QTimer(qApp);
        tick->setTimerType(Qt::PreciseTimer);
        std::printf("idle");
        QObject::connect(tick, &QTimer::timeout, qApp,
                         [tick, left = windows, last = cpuMillis()]() mutable {
                             const double now = cpuMillis();
                             std::printf(" %.1f", now - last);
                             last = now;
                             if (--left == 0) {
                                 tick->stop();
                                 std::printf("\n");
                                 std::fflush(stdout);
                                 QCoreApplication::exit(0);
                             }
                         });
        tick->start(15000);
    });
}

// Arguments: none for the first frame, or "--idle WINDOWS".
inline void watch(QQuickWindow *window, const QStringList &arguments, int settleMs)
{
    const int windows =
        arguments.size() == 3 && arguments[1] == QLatin1String("--idle") ? arguments[2].toInt() : 0;
    // Emitted on the render thread where there is one: the time is taken there, the rest runs
    // on the main thread.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [=] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
            QMetaObject::invokeMethod(qApp, [=] { afterFirstFrame(ns, windows, settleMs); });
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
}

} // namespace StartupReport
