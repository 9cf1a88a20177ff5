/*
 * Checks how the container probes turn the output and exit status of dig and docker into results.
 * The table tests come in pairs: a slot ending in _data fills rows, and Qt Test runs the slot of
 * the same name once per row. parseDig works on a hand-built command result; the tests that start
 * a tool first create TestSeams, register scripted answers under the tool's path, wait for the
 * coroutine, and then compare the result and often the recorded arguments. The last test links the
 * real docker client into the same place, so it depends on the machine it runs on.
 */
#include "RealTools.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "commands/Timeouts.h"
#include "container/DockerCLI.h"
#include "container/PiholeProbes.h"

#include <QCoro/QCoroTask>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Lets a test table carry a FakeAnswer in a column, which logs_data needs. The macro specialises a
// Qt template, so it has to stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(FakeAnswer)

namespace {

// Serves both as the path where answers are registered and as the key for reading back the calls,
// so it must match the path at which the probes look for docker.
const QString docker = "/usr/local/bin/docker";
const QString daemonDown = "Cannot connect to the Docker daemon at "
                           "unix:///Users/me/.colima/default/docker.sock. Is the docker daemon "
                           "running?\n";

// What dig 9.18 printed with +noall +comments +answer against dnsmasq and as Mac users posted it.
const QString noErrorHeader =
    ";; Got answer:\n"
    ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 65445\n"
    ";; flags: qr aa rd ra; QUERY: 1, ANSWER: 1, AUTHORITY: 0, ADDITIONAL: 1\n"
    "\n"
    ";; OPT PSEUDOSECTION:\n"
    "; EDNS: version: 0, flags:; udp: 1232\n";

// Derives other headers from the captured one. The copy is needed because replace() edits in place
// and the source is const. For example, header("NXDOMAIN", 0) yields "status: NXDOMAIN" and
// "ANSWER: 0", while header("NOERROR", 2) changes only the count.
QString header(const QString &status, int answers)
{
    return QString(noErrorHeader)
        .replace("NOERROR", status)
        .replace("ANSWER: 1", QString("ANSWER: %1").arg(answers));
}

// Builds a finished command without starting a process. The defaults describe a clean run: exit
// status 0, no time-out, nothing on standard error.
CommandResult ran(const QString &out, int status = 0, bool timedOut = false,
                  const QString &err = {})
{
    CommandResult r;
    r.stdout = out;
    r.stderr = err;
    r.status = status;
    r.timedOut = timedOut;
    return r;
}

} // namespace

class TestPiholeProbes : public QObject {
    Q_OBJECT
private slots:
    // "status" is dig's exit status, while "dnsStatus" is the word expected from the header line.
    // The rows expect "replied" only when the exit status is 0, the run did not time out and a
    // status word was read; a DNS failure such as SERVFAIL still counts as a reply.
    void parseDig_data()
    {
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("replied");
        QTest::addColumn<QString>("dnsStatus");
        QTest::addColumn<QStringList>("answers");

        QTest::newRow("NOERROR with an address")
            << noErrorHeader + ";; ANSWER SECTION:\nexample.com.\t\t0\tIN\tA\t93.184.215.14\n\n"
            << 0 << false << true << "NOERROR" << QStringList{"93.184.215.14"};
        QTest::newRow("NXDOMAIN, no answer section")
            << header("NXDOMAIN", 0) << 0 << false << true << "NXDOMAIN" << QStringList{};
        QTest::newRow("blocked as 0.0.0.0, with an EDE line")
            << noErrorHeader +
                "; EDE: 15 (Blocked): (gravity)\n;; ANSWER "
                "SECTION:\ndoubleclick.net.\t2\tIN\tA\t0.0.0.0\n"
            << 0 << false << true << "NOERROR" << QStringList{"0.0.0.0"};
        // Each record adds its last field in the order printed, so the alias target comes before
        // the address and keeps its trailing dot.
        QTest::newRow("CNAME, then A")
            << header("NOERROR", 2) +
                ";; ANSWER SECTION:\nalias.example.com.\t0\tIN\tCNAME\twww.example.com.\n"
                "www.example.com.\t0\tIN\tA\t93.184.215.14\n"
            << 0 << false << true << "NOERROR" << QStringList{"www.example.com.", "93.184.215.14"};
        QTest::newRow("SERVFAIL") << header("SERVFAIL", 0) << 0 << false << true << "SERVFAIL"
                                  << QStringList{};
        QTest::newRow("REFUSED") << header("REFUSED", 0) + "; EDE: 14 (Not Ready)\n"
                                 << 0 << false << true << "REFUSED" << QStringList{};
        // Here dig gave up by itself and ended with 9, so timedOut stays false. Without a header
        // there is no status word either.
        QTest::newRow("time-out, no server")
            << ";; connection timed out; no servers could be reached\n"
            << 9 << false << false << "" << QStringList{};
        QTest::newRow("connection refused")
            << ";; communications error to 127.0.0.1#53: connection refused\n;; no servers could "
               "be reached\n"
            << 9 << false << false << "" << QStringList{};
        QTest::newRow("a four-piece line does not count") << noErrorHeader +
                ";; ANSWER SECTION:\nexample.com.\tIN\tA\t93.184.215.14\nexample.com. 60 IN A "
                "10.0.0.1\n" << 0 << false << true << "NOERROR"
                                                          << QStringList{"10.0.0.1"};
        // Splitting must discard empty pieces, or the trailing blanks would make the last piece
        // empty. The row also has no ANSWER SECTION heading, so records have to be recognised
        // without one.
        QTest::newRow("runs of spaces and blanks around a line")
            << noErrorHeader + "  example.com.      300   IN    A     93.184.215.14   \n"
            << 0 << false << true << "NOERROR" << QStringList{"93.184.215.14"};
        // Quotes do not hold words together: the text splits at its blank, which gives six pieces,
        // and the last one keeps its closing quote. More than five pieces are therefore accepted.
        QTest::newRow("a text record gives its last word")
            << noErrorHeader + "example.com.\t300\tIN\tTXT\t\"v=spf1 -all\"\n"
            << 0 << false << true << "NOERROR" << QStringList{"-all\""};
        // Status word and answers are still read from a run that was cut short; only "replied"
        // tells that they cannot be relied on.
        QTest::newRow("header printed, then timed out")
            << noErrorHeader + "example.com.\t0\tIN\tA\t93.184.215.14\n"
            << -1 << true << false << "NOERROR" << QStringList{"93.184.215.14"};
        QTest::newRow("header printed, then dig failed")
            << noErrorHeader + ";; communications error to 127.0.0.1#53: end of file\n"
            << 9 << false << false << "NOERROR" << QStringList{};
        QTest::newRow("timed out although dig ended with 0")
            << noErrorHeader << 0 << true << false << "NOERROR" << QStringList{};
        // The status word is matched in capitals only. With none read, the run is no reply even
        // though dig ended with 0 in time.
        QTest::newRow("status word not in capitals")
            << ";; ->>HEADER<<- opcode: QUERY, status: noerror, id: 1\n"
            << 0 << false << false << "" << QStringList{};
    }

    void parseDig()
    {
        QFETCH(QString, out);
        QFETCH(int, status);
        QFETCH(bool, timedOut);
        // The text on standard error makes the last comparison meaningful: without it, an output
        // holding only standard output would pass too.
        const CommandResult run = ran(out, status, timedOut, "dig: a warning on standard error");
        const DigResult result = PiholeController::parseDig(run);
        QTEST(result.replied, "replied");
        QTEST(result.status, "dnsStatus");
        QTEST(result.answers, "answers");
        QCOMPARE(result.output, run.combined());
    }

    // With no program to start, the task must still finish and give an empty result. That differs
    // from NXDOMAIN, which has no answers either but counts as a reply.
    void digMissing()
    {
        TestSeams seams; // nothing at /usr/bin/dig in the sandbox
        const DigResult result =
            waitTask(PiholeController::dig("example.com", "A", false, "127.0.0.1"));
        QVERIFY(!result.replied);
        QVERIFY(result.status.isEmpty());
        QVERIFY(result.answers.isEmpty());
    }

    void digArguments()
    {
        TestSeams seams;
        seams.fake.addTool("/usr/bin/dig",
                           FakeAnswer{noErrorHeader + "example.com. 1 IN A 1.2.3.4\n", "", 0});
        const DigResult udp =
            waitTask(PiholeController::dig("example.com", "A", false, "127.0.0.1"));
        QVERIFY(udp.answered());
        // Only the arguments of this call matter, so its result is dropped. The third parameter
        // selects TCP.
        waitTask(PiholeController::dig("pi.hole", "AAAA", true, "10.0.0.2"));
        const QList<QStringList> calls = seams.fake.calls("/usr/bin/dig");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0],
                 (QStringList{"@127.0.0.1", "-p", "53", "+time=3", "+tries=1", "+noall",
                              "+comments", "+answer", "example.com", "A"}));
        // The exact order is pinned: +tcp goes after the output options and before the name and
        // type. Without TCP the option is simply left out, as in the first call.
        QCOMPARE(calls[1],
                 (QStringList{"@10.0.0.2", "-p", "53", "+time=3", "+tries=1", "+noall", "+comments",
                              "+answer", "+tcp", "pi.hole", "AAAA"}));
    }

    // The engine columns script the first docker call and the inspect columns the second.
    // Inspection prints state and health separated by a bar; health matters only for "running",
    // and a missing health part becomes "none".
    void containerState_data()
    {
        QTest::addColumn<int>("engineStatus");
        QTest::addColumn<QString>("engineErr");
        QTest::addColumn<QString>("inspectOut");
        QTest::addColumn<int>("inspectStatus");
        QTest::addColumn<ContainerState>("expected");

        QTest::newRow("running|healthy and a line end") << 0 << ""
                                                        << "running|healthy\n"
                                                        << 0 << ContainerState::running("healthy");
        QTest::newRow("running|none") << 0 << ""
                                      << "running|none\n"
                                      << 0 << ContainerState::running("none");
        QTest::newRow("running|starting") << 0 << ""
                                          << "running|starting\n"
                                          << 0 << ContainerState::running("starting");
        QTest::newRow("running without a bar") << 0 << ""
                                               << "running\n"
                                               << 0 << ContainerState::running("none");
        QTest::newRow("exited|none") << 0 << ""
                                     << "exited|none\n"
                                     << 0 << ContainerState::stopped("exited");
        QTest::newRow("exited|unhealthy: health ignored") << 0 << ""
                                                          << "exited|unhealthy\n"
                                                          << 0 << ContainerState::stopped("exited");
        // The state is compared with case, so any other spelling lands in the stopped branch with
        // the word kept as printed.
        QTest::newRow("Running is not running") << 0 << ""
                                                << "Running|healthy\n"
                                                << 0 << ContainerState::stopped("Running");
        // Success with no text is a stopped container with an empty state word. It takes a failing
        // exit status, as in the next row, to get missing.
        QTest::newRow("empty output") << 0 << ""
                                      << "" << 0 << ContainerState::stopped("");
        QTest::newRow("no such object") << 0 << ""
                                        << "" << 1 << ContainerState::missing();
        // The scripted inspection claims a healthy container on purpose: if the failed engine
        // probe were ignored, the result would be running instead of dockerDown.
        QTest::newRow("engine down") << 1 << daemonDown << "running|healthy\n"
                                     << 0 << ContainerState::dockerDown();
        // Captured from Debian's docker.io 20.10.24 with DOCKER_HOST at a missing socket.
        QTest::newRow("engine down, Debian's 20.10 client")
            << 1
            << "template: :1:2: executing \"\" at <.ServerVersion>: reflect: indirection through "
               "nil pointer to embedded struct field Info\n"
            << "running|healthy\n"
            << 0 << ContainerState::dockerDown();
        // "pihole" names an image or a network, whose inspection has no State to print.
        QTest::newRow("not a container") << 0 << ""
                                         << "<no value>|none\n"
                                         << 0 << ContainerState::missing();
        QTest::newRow("not a container, no health either") << 0 << ""
                                                           << "<no value>|<no value>\n"
                                                           << 0 << ContainerState::missing();
    }

    void containerState()
    {
        QFETCH(int, engineStatus);
        QFETCH(QString, engineErr);
        QFETCH(QString, inspectOut);
        QFETCH(int, inspectStatus);
        QFETCH(ContainerState, expected);
        TestSeams seams;
        const FakeAnswer engine = engineStatus == 0 ? FakeAnswer{"24.0.7\n", "", 0}
                                                    : FakeAnswer{"\n", engineErr, engineStatus};
        const FakeAnswer inspect{inspectOut, inspectStatus ? "Error: No such object: pihole\n" : "",
                                 inspectStatus};
        // The list order is the call order: the engine probe takes the first answer, the
        // inspection the second.
        seams.fake.addTool(docker, QList<FakeAnswer>{engine, inspect});

        QCOMPARE(waitTask(PiholeController::containerState()), expected);

        const QList<QStringList> calls = seams.fake.calls(docker);
        // value(0) gives an empty list when docker was never called, so the comparison fails
        // cleanly where calls[0] would index out of range.
        QCOMPARE(calls.value(0), DockerCLI::Lines::engineProbe());
        if (engineStatus != 0) {
            QCOMPARE(calls.size(), 1); // no inspection after a failed engine probe
        } else {
            QCOMPARE(calls.size(), 2);
            QCOMPARE(calls[1], DockerCLI::Lines::inspectState());
        }
    }

    // Three outcomes are told apart: a release tag is returned as it stands, an image that is no
    // plain release gives an empty string, and a failed inspection gives no value at all.
    void containerTag_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tag"); // "?": absent
        QTest::newRow("a release") << "pihole/pihole:2026.09.0\n" << 0 << "2026.09.0";
        QTest::newRow("a moving tag") << "pihole/pihole:latest\n" << 0 << "";
        QTest::newRow("another repository") << "example/pihole:2026.09.0\n" << 0 << "";
        QTest::newRow("no tag") << "pihole/pihole\n" << 0 << "";
        QTest::newRow("with a digest") << "pihole/pihole:2026.09.0@sha256:0123456789abcdef\n"
                                       << 0 << "";
        QTest::newRow("not a container") << "<no value>\n" << 0 << "";
        QTest::newRow("no such object") << "" << 1 << "?";
    }

    // Only a Pi-hole release counts as a version; a failed inspection says nothing.
    void containerTag()
    {
        QFETCH(QString, output);
        QFETCH(int, status);
        QFETCH(QString, tag);
        TestSeams seams;
        seams.fake.addTool(
            docker, FakeAnswer{output, status ? "Error: No such object: pihole\n" : "", status});
        const std::optional<QString> read = waitTask(PiholeController::containerTag());
        // The column holds plain strings and cannot express an absent value, so "?" stands in for
        // it and is turned into nullopt here.
        QCOMPARE(read, tag == "?" ? std::nullopt : std::optional(tag));
        // Exactly one call is expected: unlike containerState, this probe does not ask the engine
        // first.
        QCOMPARE(seams.fake.calls(docker), QList<QStringList>{DockerCLI::Lines::inspectImage()});
    }

    // A missing client is reported the same way as an engine that does not answer.
    void containerStateWithoutDocker()
    {
        TestSeams seams;
        QCOMPARE(waitTask(PiholeController::containerState()), ContainerState::dockerDown());
    }

    // "shown" is the text meant for display. It is trimmed at both ends, so a lone line end counts
    // as empty and gets the placeholder; standard output comes before standard error. In the first
    // row the answer is never registered.
    void logs_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("docker missing")
            << false << FakeAnswer{"", "", 0} << "docker was not found.";
        QTest::newRow("empty log") << true << FakeAnswer{"\n", "", 0} << "(no log output)";
        QTest::newRow("log on both streams")
            << true << FakeAnswer{"  [i] Starting FTL\n", "[✓] FTL started\n", 0}
            << "[i] Starting FTL\n[✓] FTL started";
        QTest::newRow("no container: docker's own words")
            << true << FakeAnswer{"", "Error response from daemon: No such container: pihole\n", 1}
            << "Error response from daemon: No such container: pihole";
    }

    void logs()
    {
        QFETCH(bool, present);
        QFETCH(FakeAnswer, answer);
        TestSeams seams;
        if (present)
            seams.fake.addTool(docker, answer);
        QTEST(waitTask(PiholeController::logs(300)), "shown");
        if (present)
            QCOMPARE(seams.fake.calls(docker),
                     (QList<QStringList>{{"logs", "--tail", "300", "pihole"}}));
    }

    // The real client with no engine behind its socket.
    void realDockerWithoutEngine()
    {
        const QString real = QStandardPaths::findExecutable("docker");
        if (real.isEmpty())
            QSKIP("no docker client on PATH: this test runs the real one");
        QTemporaryDir scratch;
        // qgetenv returns a null array for an unset variable and an empty one for a variable set
        // to nothing, which is what lets the guard below restore either case.
        const QByteArray oldHost = qgetenv("DOCKER_HOST"), oldConfig = qgetenv("DOCKER_CONFIG"),
                         oldContext = qgetenv("DOCKER_CONTEXT");
        // The socket path lies in a fresh temporary directory where nothing creates it, so
        // connecting must fail. The empty config directory hides contexts saved by the user, and
        // DOCKER_CONTEXT is removed because it would override DOCKER_HOST.
        qputenv("DOCKER_HOST", "unix://" + QFile::encodeName(scratch.path()) + "/no-engine.sock");
        qputenv("DOCKER_CONFIG", QFile::encodeName(scratch.path()));
        qunsetenv("DOCKER_CONTEXT");
        // A failing QCOMPARE returns from the slot early, so the environment is put back by a
        // scope guard. Otherwise the changed variables would leak into whatever runs later in this
        // process.
        auto restore = qScopeGuard([&] {
            auto put = [](const char *name, const QByteArray &value) {
                value.isNull() ? qunsetenv(name) : qputenv(name, value);
            };
            put("DOCKER_HOST", oldHost);
            put("DOCKER_CONFIG", oldConfig);
            put("DOCKER_CONTEXT", oldContext);
        });
        TestSeams seams;
        // Makes the real client answer at the path the probes use, so they run unchanged.
        linkRealTool(seams.fake, docker, real);

        QCOMPARE(waitTask(PiholeController::containerState()), ContainerState::dockerDown());
        // containerState reduces the failure to dockerDown and loses the text, so the probe is run
        // again directly to check that the real client's wording is recognised by friendlyError.
        const CommandResult probe =
            waitTask(DockerCLI::run(DockerCLI::Lines::engineProbe(), Timeouts::shortProbe));
        QCOMPARE(DockerCLI::friendlyError(probe.combined()),
                 QString("Docker is not running. Start Colima first (step 3)."));
        // logs passes on the client's own message here, not the friendly sentence checked above.
        const QString log = waitTask(PiholeController::logs(300));
        QVERIFY2(log.contains("Is the docker daemon running?"), qPrintable(log));
    }
};

// The class is defined in a source file and uses Q_OBJECT, so the generated moc code has to be
// included after it.
HARBORLY_TEST_MAIN(QCoreApplication, TestPiholeProbes)
#include "test_piholeprobes.moc"
