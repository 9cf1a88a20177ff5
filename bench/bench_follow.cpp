// The live log under a flood: a `docker logs --follow` that pours lines at a fixed rate into
// AppModel's follower (followOp), with a view that reads the runner's 400-line tail at every
// change, as the logs panel does. Reports, per run and as medians: the lines per second that
// reached the runner, whether any was lost, the peak memory of the process, and the longest time
// the main thread went without a turn of its event loop (goal: under 16 ms, one frame).
// Usage: bench_follow [runs] [lines per second] [seconds]   (default 3, 50000, 10)

#include "Median.h"

#include "TaskWait.h"
#include "TestSeams.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/Lifecycle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

// Pi-hole's log lines look like this; each carries its number so that the far end can count.
constexpr char linePattern[] =
    "2026-12-18 20:39:35.123 UTC [213M] INFO: query[A] tracker.example.com from 127.0.0.1 #%lld\n";

// The pourer, run as the fake `docker logs --follow`: `rate` lines a second for `seconds`, in
// batches of one millisecond, on an absolute clock so that a slow batch is caught up.
int pour(long long rate, double seconds)
{
    const long long total = (long long)(double(rate) * seconds);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    char line[256];
    long long written = 0;
    for (long long ms = 0; written < total; ++ms) {
        const long long due = std::min(total, (ms + 1) * rate / 1000);
        for (; written < due; ++written) {
            const int n = std::snprintf(line, sizeof line, linePattern, written);
            if (std::fwrite(line, 1, size_t(n), stdout) != size_t(n))
                return 1;
        }
        std::fflush(stdout);
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return 0;
}

// Ticks on every turn of the event loop and keeps the longest gap between two ticks.
class StallMeter {
public:
    StallMeter()
    {
        m_ticker.setInterval(0);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_ticker.start();
    }
    double longestMs()
    {
        tick();
        return double(m_longest) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

long long numberOf(const QString &line)
{
    static const QRegularExpression number(QStringLiteral("#(\\d+)$"));
    const QRegularExpressionMatch m = number.match(line);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

struct Run {
    double linesPerSecond = 0;
    long long lost = 0;
    double stallMs = 0;
    double peakMiB = 0;
};

Run once(AppModel &model, long long rate, double seconds)
{
    OperationRunner *follow = model.followOp();
    QElapsedTimer clock;
    qint64 firstAt = -1;
    qint64 lastAt = -1;
    long long last = -1;
    long long gaps = 0;
    qsizetype viewed = 0;
    // The logs panel: the runner's tail, read at every change.
    const auto view = QObject::connect(follow, &OperationRunner::linesChanged, [&] {
        viewed += follow->tailText().size();
        const QStringList tail = follow->tail(1);
        const long long n = tail.isEmpty() ? -1 : numberOf(tail.first());
        if (n < 0 || n == last)
            return;
        if (firstAt < 0)
            firstAt = clock.elapsed();
        lastAt = clock.elapsed();
        last = n;
    });

    StallMeter meter;
    clock.start();
    model.lifecycle()->setFollowing(true);
    QEventLoop loop;
    const auto ended =
        QObject::connect(model.lifecycle(), &LifecycleArea::followingChanged, &loop, [&] {
            if (!model.lifecycle()->following())
                loop.quit();
        });
    QTimer::singleShot(int(seconds * 1000) + 30000, &loop, &QEventLoop::quit);
    loop.exec();
    Run run;
    run.stallMs = meter.longestMs();
    QObject::disconnect(view);
    QObject::disconnect(ended);

    // The kept lines follow each other without a gap: nothing was lost on the way.
    long long previous = -1;
    for (const QString &line : follow->lines()) {
        const long long n = numberOf(line);
        if (n < 0)
            continue;
        if (previous >= 0 && n != previous + 1)
            gaps += n - previous - 1;
        previous = n;
    }
    const long long expected = (long long)(double(rate) * seconds);
    run.lost = gaps + (expected - 1 - last);
    const double spanSeconds = double(std::max<qint64>(1, lastAt - firstAt)) / 1000.0;
    run.linesPerSecond = double(last + 1) / std::max(spanSeconds, seconds);
    run.peakMiB = peakMiB();
    if (viewed == 0)
        std::fprintf(stderr, "the view saw nothing\n");
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--pour") == 0)
        return pour(argc > 2 ? atoll(argv[2]) : 50000, argc > 3 ? atof(argv[3]) : 10);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const long long rate = argc > 2 ? std::max(1LL, atoll(argv[2])) : 50000;
    const double seconds = argc > 3 ? std::max(0.1, atof(argv[3])) : 10;

    TestSeams seams;
    Seams s = Seams::current();
    s.clock = std::make_shared<ScaledClock>(0.0001); // the poll loop stays asleep
    Seams::install(s);
    const QString self = QCoreApplication::applicationFilePath();
    seams.fake.addScript(QStringLiteral("/opt/homebrew/bin/docker"),
                         QStringLiteral("case \"$1\" in\n"
                                        "  info) echo 27.3.1 ;;\n"
                                        "  compose) echo 'Docker Compose version v2.29.7' ;;\n"
                                        "  inspect) echo 'running|healthy' ;;\n"
                                        "  logs) exec %1 --pour %2 %3 ;;\n"
                                        "esac\n")
                             .arg(FakeRoot::shellQuote(self))
                             .arg(rate)
                             .arg(seconds));
    AppModel model;
    waitTask(model.ready());
    const double before = peakMiB();

    std::printf("docker logs --follow pouring %lld lines/s for %.1f s into followOp, %d runs "
                "(peak RSS before following: %.1f MiB)\n",
                rate, seconds, runs, before);
    std::vector<double> kept, stalls, peaks;
    long long lost = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = once(model, rate, seconds);
        std::printf("  run %d: %9.0f lines/s kept, %lld lost, longest main-thread stretch %6.2f "
                    "ms, peak RSS %.1f MiB\n",
                    i + 1, run.linesPerSecond, run.lost, run.stallMs, run.peakMiB);
        std::fflush(stdout);
        kept.push_back(run.linesPerSecond);
        stalls.push_back(run.stallMs);
        peaks.push_back(run.peakMiB);
        lost += run.lost;
    }
    std::printf("median: %.0f lines/s kept (%lld lost in all), longest main-thread stretch "
                "%.2f ms (goal < 16), peak RSS %.1f MiB\n",
                median(kept), lost, median(stalls), median(peaks));
    return 0;
}
