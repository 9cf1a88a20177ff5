// The longest the main thread's event loop goes without a turn while a child floods its output:
// a one-shot command (CommandRunner::run) and a command sequence (OperationRunner), for 64 MiB
// and 1 GiB, in lines and as one line without end.
// Usage: bench_stall [runs]   (default 5; prints the median of the runs)

#include "Median.h"

#include "commands/CommandRunner.h"
#include "commands/OperationRunner.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Ticks on every turn of the event loop and keeps the longest gap between two ticks.
class StallMeter {
public:
    StallMeter()
    {
        m_ticker.setInterval(0);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_last = 0;
        m_ticker.start();
    }
    double longestMs()
    {
        tick(); // the gap up to the end counts too
        return m_longest / 1e6;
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

QStringList shell(qint64 bytes, bool lines)
{
    const QString source = lines ? QStringLiteral("yes 'Extracting [=====>     ]  12.3MB/45.6MB'")
                                 : QStringLiteral("tr '\\000' x < /dev/zero");
    return {QStringLiteral("-c"), source + QStringLiteral(" | head -c %1").arg(bytes)};
}

QCoro::Task<double> oneShot(qint64 bytes, bool lines)
{
    StallMeter meter;
    const CommandResult r =
        co_await CommandRunner::run(QStringLiteral("/bin/sh"), shell(bytes, lines), 600s);
    const double stall = meter.longestMs();
    if (r.status != 0)
        std::fprintf(stderr, "the child failed: status %d\n", r.status);
    co_return stall;
}

QCoro::Task<double> sequence(qint64 bytes, bool lines)
{
    OperationRunner runner([](const StepFailure &) { return QStringLiteral("failed"); });
    StallMeter meter;
    runner.start(
        QStringLiteral("flood"),
        {CommandStep{
            QStringLiteral("flood"), QStringLiteral("/bin/sh"), shell(bytes, lines), {}, false}});
    co_await qCoro(&runner, &OperationRunner::finished);
    const double stall = meter.longestMs();
    if (runner.succeeded() != std::optional<bool>(true))
        std::fprintf(stderr, "the sequence failed\n");
    co_return stall;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    struct Case {
        const char *name;
        std::function<QCoro::Task<double>(qint64, bool)> run;
        bool lines;
    };
    const Case cases[] = {
        {"one-shot, lines", oneShot, true},
        {"one-shot, one line", oneShot, false},
        {"sequence, lines", sequence, true},
        {"sequence, one line", sequence, false},
    };
    const qint64 sizes[] = {qint64(64) << 20, qint64(1) << 30};

    std::printf("longest event-loop stall, median of %d runs (peak RSS of the process so far)\n",
                runs);
    for (const Case &c : cases) {
        for (const qint64 bytes : sizes) {
            std::vector<double> stalls;
            for (int i = 0; i < runs; ++i)
                stalls.push_back(QCoro::waitFor(c.run(bytes, c.lines)));
            std::printf("  %-20s %5lld MiB: %8.1f ms   (peak RSS %.0f MiB)\n", c.name,
                        qlonglong(bytes >> 20), median(stalls), peakMiB());
            std::fflush(stdout);
        }
    }
    return 0;
}
