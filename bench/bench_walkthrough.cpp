// The whole walkthrough of a fresh Mac (the script ./scripts/run uses), run by harborly-sim at
// the real pace and again with the application's waits sped up. The waits on purpose (a
// container turning healthy, the pauses between test lookups, the query log's lag) shrink with
// the time scale; what our code and the fakes cost does not. From the two medians:
//   T(1) = W + R and T(f) = W / f + R, so W = (T(1) - T(f)) * f / (f - 1) and R = T(1) - W.
// Usage: bench_walkthrough [runs] [fast scale]   (default 3, 50)

#include "Median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Seconds of wall time for one whole walkthrough, or a negative number when it failed.
double walkthrough(double scale)
{
    QTemporaryDir shots;
    QProcess sim;
    // Without a display the windows are drawn offscreen, as in the tests.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        sim.setProcessEnvironment(environment);
    }
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    sim.start(QStringLiteral(HARBORLY_SIM),
              {QStringLiteral("--time-scale"), QString::number(scale), QStringLiteral("--script"),
               QStringLiteral(WALKTHROUGH), QStringLiteral("--shots"), shots.path()});
    // Far beyond any walkthrough at the real pace.
    if (!sim.waitForFinished(30 * 60 * 1000) || sim.exitStatus() != QProcess::NormalExit ||
        sim.exitCode() != 0)
        return -1;
    return clock.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double fast = argc > 2 ? std::max(2.0, std::atof(argv[2])) : 50;
    std::vector<double> real, quick;
    for (int i = 0; i < runs; ++i) {
        // Taking turns, so that a noisy machine slows both alike.
        for (const double scale : {1.0, fast}) {
            const double seconds = walkthrough(scale);
            if (seconds < 0) {
                std::fprintf(stderr, "the walkthrough failed at time scale %g\n", scale);
                return 1;
            }
            std::printf("run %d, time scale %g: %.2f s\n", i + 1, scale, seconds);
            std::fflush(stdout);
            (scale == 1.0 ? real : quick).push_back(seconds);
        }
    }
    const double t1 = median(real), tf = median(quick);
    const double waiting = (t1 - tf) * fast / (fast - 1);
    const double rest = t1 - waiting;
    std::printf("median wall time at time scale 1: %.2f s; at %g: %.2f s\n", t1, fast, tf);
    std::printf("waiting on purpose: %.2f s; the rest (our code, the fakes, the script): %.2f s "
                "(%.1f %%)\n",
                waiting, rest, 100 * rest / t1);
    return 0;
}
