// What one CommandRunner::run costs over starting the same program by hand.
// Usage: bench_commandrunner [rounds] [runs per round]   (default 100 x 3)
//
// The ways to run /bin/true take turns, round after round, in a shuffled order, so that
// a noisy machine slows all of them alike and none always follows the same one. Each run is
// timed on its own; medians are compared.

#include "Median.h"

#include "commands/CommandRunner.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTask>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

const char *const program = "/bin/true";

bool spawnOnce()
{
    char *argv[] = {const_cast<char *>(program), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool qprocessOnce()
{
    QProcess p;
    p.start(QString::fromLatin1(program), {});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The same QProcess, awaited through the event loop as the runner is: what QProcess costs
// there before the runner adds anything.
QCoro::Task<bool> awaitedBatch(int runs, std::vector<double> &times)
{
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        QProcess p;
        p.start(QString::fromLatin1(program), {});
        co_await qCoro(p).waitForFinished(-1);
        times.push_back(micros(Clock::now() - start));
        ok = ok && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    co_return ok;
}

// Awaited from a task, as the application does; one event loop around the whole batch.
QCoro::Task<bool> runnerBatch(int runs, std::vector<double> &times)
{
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const CommandResult r = co_await CommandRunner::run(QString::fromLatin1(program), {}, 10s);
        times.push_back(micros(Clock::now() - start));
        ok = ok && r.succeeded();
    }
    co_return ok;
}

bool plainBatch(const std::function<bool()> &once, int runs, std::vector<double> &times)
{
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        ok = once() && ok;
        times.push_back(micros(Clock::now() - start));
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    enum { runner, spawn, qprocess, awaited, kinds };
    const char *names[kinds] = {"CommandRunner::run", "posix_spawn + waitpid",
                                "QProcess start + waitForFinished", "QProcess awaited (QCoro)"};
    std::vector<double> times[kinds];

    // Warm up: first runs pay for page faults and lazy initialisation.
    std::vector<double> discard;
    QCoro::waitFor(runnerBatch(5, discard));
    plainBatch(spawnOnce, 5, discard);
    plainBatch(qprocessOnce, 5, discard);
    QCoro::waitFor(awaitedBatch(5, discard));

    bool ok = true;
    std::mt19937 shuffler(20261218);
    int order[kinds] = {runner, spawn, qprocess, awaited};
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(std::begin(order), std::end(order), shuffler);
        for (const int kind : order) {
            switch (kind) {
            case runner:
                ok = QCoro::waitFor(runnerBatch(runs, times[runner])) && ok;
                break;
            case spawn:
                ok = plainBatch(spawnOnce, runs, times[spawn]) && ok;
                break;
            case qprocess:
                ok = plainBatch(qprocessOnce, runs, times[qprocess]) && ok;
                break;
            case awaited:
                ok = QCoro::waitFor(awaitedBatch(runs, times[awaited])) && ok;
                break;
            }
        }
    }
    if (!ok) {
        std::fprintf(stderr, "a run of %s failed\n", program);
        return 1;
    }

    const double base = median(times[spawn]);
    std::printf("%s, %d rounds x %d runs each, medians:\n", program, rounds, runs);
    for (int k = 0; k < kinds; ++k)
        std::printf("  %-34s %8.1f us   ratio %.3f\n", names[k], median(times[k]),
                    median(times[k]) / base);
    return 0;
}
