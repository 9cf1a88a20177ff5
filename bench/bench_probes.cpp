// What our probe layer costs over running the same programs from a shell script.
// Usage: bench_probes [runs]   (default 50)
//
// One container-state probe (a fake docker answering as a running container: "info", then
// "inspect") plus one dig against a local dnsmasq on 127.0.0.1:53, in a private network
// namespace; against /bin/sh running the same three commands back to back. The two take
// turns run after run; medians are compared.

#include "Median.h"

#include "RealPeers.h"
#include "TestSeams.h"
#include "container/DockerCLI.h"
#include "container/PiholeProbes.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using Steady = std::chrono::steady_clock;

double millis(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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

} // namespace

int main(int argc, char **argv)
{
    const QString noNamespace = PrivateNetwork::enter(argc, argv);
    if (!noNamespace.isEmpty()) {
        std::fprintf(stderr, "bench_probes: %s\n", qPrintable(noNamespace));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50;

    LocalDnsServer dns;
    const QString failure = dns.start();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "bench_probes: %s\n", qPrintable(failure));
        return 1;
    }

    TestSeams seams;
    const QString docker = QStringLiteral("/usr/local/bin/docker");
    seams.fake.addScript(docker,
                         QStringLiteral("case \"$1\" in\n"
                                        "  info) echo 24.0.7 ;;\n"
                                        "  inspect) echo 'running|healthy' ;;\n"
                                        "esac"));
    linkRealTool(seams.fake, QStringLiteral("/usr/bin/dig"), QStringLiteral("/usr/bin/dig"));

    const QString dockerPath = seams.fake.path(docker);
    const QStringList digArgs = PiholeController::digArguments(
        QStringLiteral("example.com"), QStringLiteral("A"), false, QStringLiteral("127.0.0.1"));
    const QByteArray script = QFile::encodeName(seams.fake.folder() + QStringLiteral("/probes.sh"));
    {
        QFile out(QFile::decodeName(script));
        out.open(QIODevice::WriteOnly);
        out.write(
            QStringLiteral("a=$(%1 %2) || exit 1\nb=$(%1 %3) || exit 1\nc=$(%4 %5) || exit 1\n")
                .arg(FakeRoot::shellQuote(dockerPath), shellWords(DockerCLI::Lines::engineProbe()),
                     shellWords(DockerCLI::Lines::inspectState()),
                     FakeRoot::shellQuote(seams.fake.path(QStringLiteral("/usr/bin/dig"))),
                     shellWords(digArgs))
                .toUtf8());
    }

    auto ours = [&] {
        const ContainerState state = QCoro::waitFor(PiholeController::containerState());
        const DigResult answer =
            QCoro::waitFor(PiholeController::dig(QStringLiteral("example.com"), QStringLiteral("A"),
                                                 false, QStringLiteral("127.0.0.1")));
        return state == ContainerState::running(QStringLiteral("healthy")) && answer.answered();
    };

    for (int i = 0; i < 3; ++i) {
        if (!ours() || !runScript(script)) {
            std::fprintf(stderr, "bench_probes: a warm-up run did not give the expected answers\n");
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
                std::fprintf(stderr, "bench_probes: run %d failed\n", i);
                return 1;
            }
            (oursNow ? layer : shell).push_back(spent);
        }
    }

    const double a = median(layer), b = median(shell);
    std::printf("containerState + dig, %d runs each, interleaved (medians):\n", runs);
    std::printf("  PiholeController:        %8.2f ms\n", a);
    std::printf("  /bin/sh back to back:    %8.2f ms\n", b);
    std::printf("  ratio:                   %8.2f\n", a / b);
    return 0;
}
