// What one status refresh costs over running its probes from a shell script, and what the poll
// loop costs while it waits. Usage: bench_status [runs] [seconds]   (default 50 and 60)
//
// 1. One refreshStatus (a fake docker answering as a running container: "info", then
//    "inspect"; the real dig asking a local dnsmasq on 127.0.0.1:53 in a private network
//    namespace; the fake Mac's scutil), against /bin/sh running the same four commands back to
//    back. The two take turns run after run; medians are compared.
// 2. The poll loop at its real 15 s period for `seconds` of real time: this process's CPU time
//    as a share of one core, over the whole span and over the sleeps alone (from the end of a
//    pass to a second before the next one starts), and the probes' own CPU time apart.

#include "Median.h"

#include "FakeMac.h"
#include "RealPeers.h"
#include "TestSeams.h"
#include "container/DockerCLI.h"
#include "container/PiholeProbes.h"
#include "model/AppModel.h"
#include "model/Status.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using Steady = std::chrono::steady_clock;

double millis(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpuMillis(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

QString shellWords(const QStringList &words)
{
    QStringList quoted;
    for (const QString &w : words)
        quoted << FakeRoot::shellQuote(w);
    return quoted.join(QLatin1Char(' '));
}

bool runScript(const QByteArray &script)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    const char *args[] = {"/bin/sh", script.constData(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, "/bin/sh", &files, nullptr, const_cast<char **>(args), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void useClock(std::shared_ptr<Clock> clock)
{
    Seams s = Seams::current();
    s.clock = std::move(clock);
    Seams::install(s);
}

} // namespace

int main(int argc, char **argv)
{
    const QString noNamespace = PrivateNetwork::enter(argc, argv);
    if (!noNamespace.isEmpty()) {
        std::fprintf(stderr, "bench_status: %s\n", qPrintable(noNamespace));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50;
    const int seconds = argc > 2 ? std::max(16, QByteArray(argv[2]).toInt()) : 60;

    LocalDnsServer dns;
    const QString failure = dns.start();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "bench_status: %s\n", qPrintable(failure));
        return 1;
    }

    TestSeams seams;
    FakeMac mac(seams.fake);
    FakeMacState state = FakeMac::typical();
    state.find(QStringLiteral("Wi-Fi"))->servers = QStringList{QStringLiteral("127.0.0.1")};
    mac.setState(state);
    const QString docker = QStringLiteral("/usr/local/bin/docker");
    seams.fake.addScript(docker,
                         QStringLiteral("case \"$1\" in\n"
                                        "  info) echo 24.0.7 ;;\n"
                                        "  inspect) echo 'running|healthy' ;;\n"
                                        "esac"));
    linkRealTool(seams.fake, QStringLiteral("/usr/bin/dig"), QStringLiteral("/usr/bin/dig"));

    const QStringList digArgs = PiholeController::digArguments(
        QStringLiteral("example.com"), QStringLiteral("A"), false, QStringLiteral("127.0.0.1"));
    const QByteArray script = QFile::encodeName(seams.fake.folder() + QStringLiteral("/status.sh"));
    {
        QFile out(QFile::decodeName(script));
        out.open(QIODevice::WriteOnly);
        out.write(QStringLiteral("a=$(%1 %2) || exit 1\nb=$(%1 %3) || exit 1\nc=$(%4 %5) || exit "
                                 "1\nd=$(%6 --dns) || exit 1\n")
                      .arg(FakeRoot::shellQuote(seams.fake.path(docker)),
                           shellWords(DockerCLI::Lines::engineProbe()),
                           shellWords(DockerCLI::Lines::inspectState()),
                           FakeRoot::shellQuote(seams.fake.path(QStringLiteral("/usr/bin/dig"))),
                           shellWords(digArgs),
                           FakeRoot::shellQuote(seams.fake.path(FakeMac::scutil)))
                      .toUtf8());
    }

    {
        // The poll loop parks for days after its first pass: only the benchmark refreshes.
        useClock(std::make_shared<ScaledClock>(1e-4));
        AppModel model;
        QCoro::waitFor(model.ready());
        auto ours = [&] {
            QCoro::waitFor(model.status()->refreshStatus(false));
            return model.status()->icon() == MenuIcon::protecting;
        };
        for (int i = 0; i < 3; ++i) {
            if (!ours() || !runScript(script)) {
                std::fprintf(stderr,
                             "bench_status: a warm-up run did not give the expected "
                             "answers\n");
                return 1;
            }
        }

        std::vector<double> layer, shell;
        for (int i = 0; i < runs; ++i) {
            // Alternate which goes first, so that neither always runs on a warmer machine.
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (turn == 0) == (i % 2 == 0);
                const auto start = Steady::now();
                const bool ok = oursNow ? ours() : runScript(script);
                const double spent = millis(Steady::now() - start);
                if (!ok) {
                    std::fprintf(stderr, "bench_status: run %d failed\n", i);
                    return 1;
                }
                (oursNow ? layer : shell).push_back(spent);
            }
        }
        const double a = median(layer), b = median(shell);
        std::printf("refreshStatus against its probes, %d runs each, interleaved (medians):\n",
                    runs);
        std::printf("  StatusArea::refreshStatus: %8.2f ms\n", a);
        std::printf("  /bin/sh back to back:      %8.2f ms\n", b);
        std::printf("  ratio:                     %8.2f\n", a / b);
    }

    // The loop at its real period; each pass ends with statusRefreshed.
    useClock(std::make_shared<RealClock>());
    const double selfStart = cpuMillis(RUSAGE_SELF);
    const double childrenStart = cpuMillis(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    int passes = 0;
    double sleepCpu = 0, sleepWall = 0;
    AppModel model;
    QObject::connect(model.status(), &StatusArea::statusRefreshed, &app, [&] {
        ++passes;
        const double cpu = cpuMillis(RUSAGE_SELF);
        const qint64 at = wall.elapsed();
        // A second before the next pass: only the sleep lies between the two readings.
        QTimer::singleShot(14000, Qt::PreciseTimer, &app, [&, cpu, at] {
            sleepCpu += cpuMillis(RUSAGE_SELF) - cpu;
            sleepWall += double(wall.elapsed() - at);
        });
    });
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    const double span = double(wall.elapsed());
    const double self = cpuMillis(RUSAGE_SELF) - selfStart;
    const double children = cpuMillis(RUSAGE_CHILDREN) - childrenStart;
    std::printf("poll loop, 15 s period, %.0f s of real time, %d passes:\n", span / 1e3, passes);
    std::printf("  this process:             %8.3f %% of one core (%.1f ms)\n", 100 * self / span,
                self);
    std::printf("  while asleep:             %8.4f %% of one core (%.2f ms in %.0f s)\n",
                sleepWall > 0 ? 100 * sleepCpu / sleepWall : 0.0, sleepCpu, sleepWall / 1e3);
    std::printf("  the probes (children):    %8.3f %% of one core (%.1f ms)\n",
                100 * children / span, children);
    return 0;
}
