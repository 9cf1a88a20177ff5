// The operation box, offscreen, while its command prints about 50 000 lines a second: the time
// between two frames shown (median and longest; the busy bar asks for a frame every 16 ms), and
// what one log update of a full pane costs (median and longest of 50).
// With --floor, the same flood runs under a bare busy bar instead of the box: what the machine
// and the command's output alone cost the frames, for comparison.
// Usage: bench_operationbox [seconds] [--floor]   (default 10)

#include "Median.h"

#include "QmlTypes.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "commands/OperationRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    // A QApplication: QtTest's key and mouse events take one when Widgets is linked.
    QApplication app(argc, argv);
    registerQmlTypes();
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    const bool floor = argc > 2 && QByteArray(argv[2]) == "--floor";

    TestSeams seams;
    // 1000 lines of the kind docker prints, written 50 times a second.
    const QString chunk = seams.fake.folder() + QStringLiteral("/chunk.txt");
    {
        QFile out(chunk);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= 1000; ++i)
            out.write(QStringLiteral("%1: Extracting [=====>        ] %2MB/45.6MB\n")
                          .arg(QString::number(0x3f4ca61aafcdLL + i, 16))
                          .arg(i % 45)
                          .toUtf8());
    }
    seams.fake.addScript(
        QStringLiteral("/usr/local/bin/flood"),
        QStringLiteral("while :; do cat %1; sleep 0.015; done").arg(FakeRoot::shellQuote(chunk)));

    OperationRunner runner([](const StepFailure &) { return QString(); });
    QElapsedTimer clock;
    clock.start();
    const QString box = floor ? QStringLiteral("ProgressBar { indeterminate: true }")
                              : QStringLiteral("OperationLogView { op: screen.runner }");
    UiScene scene(QStringLiteral("StepScaffold { id: screen; title: \"Start Pi-hole\"\n"
                                 "required property OperationRunner runner\n%1 }")
                      .arg(box),
                  {{"runner", QVariant::fromValue(&runner)}}, QSize(609, 420));
    if (!scene.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(scene.error()));
        return 1;
    }

    std::vector<double> frames;
    qint64 lastFrame = -1;
    const auto frameMeter = QObject::connect(scene.window(), &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastFrame >= 0)
            frames.push_back((now - lastFrame) / 1e6);
        lastFrame = now;
    });

    CommandStep step;
    step.label = QStringLiteral("docker compose pull");
    step.exe = seams.fake.path(QStringLiteral("/usr/local/bin/flood"));
    runner.start(QStringLiteral("Starting Pi-hole"), {step});
    // A plain event loop, as the application runs; QTest::qWait sleeps between its rounds.
    const auto run = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    };
    run(500); // the box appears and the first lines arrive
    frames.clear();
    const qint64 received = runner.received();
    const qint64 begin = clock.nsecsElapsed();
    run(seconds * 1000);
    const double elapsed = (clock.nsecsElapsed() - begin) / 1e9;
    QObject::disconnect(frameMeter);
    const qint64 lines = runner.received() - received;
    // What one log update costs the view with a full pane: a line more, and the notification
    // the runner sends, handled at once.
    std::vector<double> updates;
    for (int k = 0; k < 50; ++k) {
        runner.append(QStringLiteral("one more line %1").arg(k));
        QElapsedTimer update;
        update.start();
        QMetaObject::invokeMethod(&runner, "linesChanged");
        updates.push_back(update.nsecsElapsed() / 1e6);
    }
    runner.cancel();
    QSignalSpy finished(&runner, &OperationRunner::finished);
    if (runner.running() && !finished.wait(5000))
        std::fprintf(stderr, "the command did not end\n");

    if (frames.empty()) {
        std::fprintf(stderr, "no frames\n");
        return 1;
    }
    std::printf("lines per second        %.0f\n", lines / elapsed);
    const auto late =
        std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 17; });
    std::printf("frames                  %zu in %.1f s, %td more than 17 ms apart\n", frames.size(),
                elapsed, late);
    std::printf("frame interval median   %.2f ms\n", median(frames));
    std::printf("frame interval longest  %.2f ms\n",
                *std::max_element(frames.begin(), frames.end()));
    std::printf("log update median       %.2f ms\n", median(updates));
    std::printf("log update longest      %.2f ms\n",
                *std::max_element(updates.begin(), updates.end()));
    return 0;
}
