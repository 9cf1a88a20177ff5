// The dashboard's log section following a fast log, offscreen: a `docker logs --follow` that
// pours 50 000 lines a second into the model's follower, shown by the logs panel beside a busy
// bar that asks for a frame every 16 ms. Reports, per run and as medians of the runs: the time
// between two frames shown (median and longest) and what one log update of a full pane costs.
// With --floor the same flood runs under the busy bar alone, for comparison.
// Usage: bench_logspanel [runs] [seconds] [--floor]   (default 3, 10)

#include "Median.h"

#include "QmlTypes.h"
#include "TaskWait.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/Lifecycle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr long long rate = 50000;

// The pourer, run as the fake `docker logs --follow`: `rate` lines a second, in batches of one
// millisecond on an absolute clock, until it is ended.
int pour()
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    long long written = 0;
    for (long long ms = 0;; ++ms) {
        for (const long long due = (ms + 1) * rate / 1000; written < due; ++written)
            if (std::printf("2026-12-18 20:39:35.123 UTC [213M] INFO: query[A] "
                            "tracker.example.com from 127.0.0.1 #%lld\n",
                            written) < 0)
                return 1;
        std::fflush(stdout);
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

void run(int ms)
{
    // A plain event loop, as the application runs; QTest::qWait sleeps between its rounds.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Run {
    double linesPerSecond = 0;
    double medianFrame = 0;
    double longestFrame = 0;
    double update = 0;
    long late = 0; // frames more than 17 ms apart
};

Run once(AppModel &model, int seconds, bool floor)
{
    const QString panel = floor
        ? QString()
        : QStringLiteral("LogsPanel { Layout.fillWidth: true; model: root.model }");
    UiScene scene(QStringLiteral("ColumnLayout { id: root\n"
                                 "required property AppModel model\n"
                                 "ProgressBar { indeterminate: true; Layout.fillWidth: true }\n"
                                 "%1\n"
                                 "Item { Layout.fillHeight: true } }")
                      .arg(panel),
                  {{"model", QVariant::fromValue(&model)}}, QSize(820, 340));
    Run result;
    if (!scene.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(scene.error()));
        return result;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<double> frames;
    qint64 last = -1;
    const auto meter = QObject::connect(scene.window(), &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            frames.push_back((now - last) / 1e6);
        last = now;
    });
    model.lifecycle()->setFollowing(true);
    run(500); // the follower starts and the pane fills
    frames.clear();
    OperationRunner *follow = model.followOp();
    const qint64 received = follow->received();
    const qint64 begin = clock.nsecsElapsed();
    run(seconds * 1000);
    const double elapsed = (clock.nsecsElapsed() - begin) / 1e9;
    QObject::disconnect(meter);
    result.linesPerSecond = (follow->received() - received) / elapsed;

    // One update of a full pane: a line more, and the notification, handled at once.
    model.lifecycle()->setFollowing(false);
    QEventLoop ended;
    QTimer::singleShot(5000, &ended, &QEventLoop::quit);
    QObject::connect(follow, &OperationRunner::finished, &ended, &QEventLoop::quit);
    if (follow->running())
        ended.exec();
    // Shows the runner's lines again; the new run starts from the loop.
    model.lifecycle()->setFollowing(true);
    for (int k = 0; k < OperationRunner::tailLines; ++k)
        follow->append(QStringLiteral("a line to fill the pane %1").arg(k));
    QMetaObject::invokeMethod(follow, "linesChanged");
    std::vector<double> updates;
    for (int k = 0; k < 50; ++k) {
        follow->append(QStringLiteral("one more line %1").arg(k));
        QElapsedTimer update;
        update.start();
        QMetaObject::invokeMethod(follow, "linesChanged");
        updates.push_back(update.nsecsElapsed() / 1e6);
    }
    model.lifecycle()->setFollowing(false);
    if (follow->running()) {
        QEventLoop stopped;
        QTimer::singleShot(5000, &stopped, &QEventLoop::quit);
        QObject::connect(follow, &OperationRunner::finished, &stopped, &QEventLoop::quit);
        stopped.exec();
    }
    if (!frames.empty()) {
        result.medianFrame = median(frames);
        result.longestFrame = *std::max_element(frames.begin(), frames.end());
        result.late =
            long(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 17; }));
    }
    result.update = median(updates);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--pour") == 0)
        return pour();

    // A QApplication: QtTest's key and mouse events take one when Widgets is linked.
    QApplication app(argc, argv);
    registerQmlTypes();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const bool floor = argc > 3 && std::strcmp(argv[3], "--floor") == 0;

    TestSeams seams;
    Seams s = Seams::current();
    s.clock = std::make_shared<ScaledClock>(0.0001); // the poll loop stays asleep
    Seams::install(s);
    seams.fake.addScript(QStringLiteral("/opt/homebrew/bin/docker"),
                         QStringLiteral("case \"$1 $2\" in\n"
                                        "  'logs --follow') exec %1 --pour ;;\n"
                                        "esac\n")
                             .arg(FakeRoot::shellQuote(QCoreApplication::applicationFilePath())));
    AppModel model;
    waitTask(model.ready());

    std::printf("logs panel following %lld lines/s for %d s, %d runs%s\n", rate, seconds, runs,
                floor ? " (floor: busy bar only)" : "");
    std::vector<double> medians, longest, updates;
    for (int i = 0; i < runs; ++i) {
        const Run r = once(model, seconds, floor);
        std::printf("  run %d: %7.0f lines/s, frame interval median %5.2f ms, longest %6.2f ms, "
                    "%ld more than 17 ms apart, log update %5.2f ms\n",
                    i + 1, r.linesPerSecond, r.medianFrame, r.longestFrame, r.late, r.update);
        std::fflush(stdout);
        medians.push_back(r.medianFrame);
        longest.push_back(r.longestFrame);
        updates.push_back(r.update);
    }
    std::printf("median of the runs: frame interval median %.2f ms, longest %.2f ms (goal: no "
                "frame over 16 ms), log update %.2f ms\n",
                median(medians), median(longest), median(updates));
    return 0;
}
