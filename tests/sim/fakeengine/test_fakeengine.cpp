// The fake container engine, driven by the very command lines Harborly runs: the install puts
// real fakes in place, the engine comes and goes, and the container it starts is a stand-in
// Pi-hole that the real dig and the API client can talk to. In a private network namespace of
// this test's own, since the stand-in takes 127.0.0.1:53.

#include "FakeEngine.h"
#include "FakeProcesses.h"
#include "ProcessOutput.h"
#include "RealPeers.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "api/PiholeAPI.h"
#include "commands/CommandRunner.h"
#include "commands/Tools.h"
#include "container/ColimaManager.h"
#include "container/DockerCLI.h"
#include "container/PiholeController.h"
#include "container/PiholeProbes.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString tag = QStringLiteral("2025.11.0");
// Drawn afresh each run: the check that no command line holds it looks at every process of the
// machine, where another suite may be running this very test.
const QString password =
    QStringLiteral("Harbor-test.") + QString::number(QRandomGenerator::system()->generate64(), 36);
constexpr int webPort = 8081;
const QString exampleAddress = QStringLiteral("93.184.215.14");
const QStringList trackers{"doubleclick.net", "googleadservices.com", "google-analytics.com",
                           "googlesyndication.com"};

struct StepsRun {
    bool succeeded = true;
    QString log; // every step's output
    QString failedOutput; // the output of the step that stopped the run
};

// Runs the steps as an operation does: in order, stopping at a failure that is not allowed.
StepsRun runSteps(const QList<CommandStep> &steps)
{
    StepsRun run;
    for (const CommandStep &step : steps) {
        const CommandResult r =
            waitTask(CommandRunner::run(step.exe, step.args, 30s, step.env), 40s);
        run.log += r.combined() + QLatin1Char('\n');
        if (!r.succeeded() && !step.allowFailure) {
            run.succeeded = false;
            run.failedOutput = r.combined();
            break;
        }
    }
    return run;
}

CommandResult docker(const QStringList &args) { return waitTask(DockerCLI::run(args, 30s), 40s); }

// One of the engine's tools by its name, found where Harborly looks for it.
CommandResult tool(const char *name, const QStringList &args, Environment env = {},
                   std::chrono::milliseconds timeout = 30s)
{
    const auto path = Tools::find(QString::fromLatin1(name), ColimaManager::searchDirs());
    if (!path)
        return {};
    return waitTask(CommandRunner::run(*path, args, timeout, env), timeout + 10s);
}

DigResult dig(const QString &name, const QString &type = QStringLiteral("A"), bool tcp = false)
{
    return waitTask(PiholeController::dig(name, type, tcp, QStringLiteral("127.0.0.1")));
}

// A socket that holds a port as another program would.
class Holder {
public:
    Holder(int port, bool udp)
        : m_fd(::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1; // past connections to the port may linger in TIME_WAIT
        if (!udp)
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 &&
            (udp || ::listen(m_fd, 1) == 0);
    }
    ~Holder() { ::close(m_fd); }
    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

} // namespace

class TestFakeEngine : public QObject {
    Q_OBJECT
public:
    explicit TestFakeEngine(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        QVERIFY(FakeEngine::adoptOrphans());
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit()); // the support folder
    }

    void init()
    {
        m_seams.emplace();
        linkRealTool(m_seams->fake, "/usr/bin/dig", "/usr/bin/dig");
        FakeEngineState running;
        running.installed = true;
        running.engine = QStringLiteral("running");
        m_engine.emplace(m_seams->fake, running);
    }

    void cleanup()
    {
        const FakeEngineState last = m_engine->state();
        m_engine.reset();
        m_seams.reset();
        // Nothing the engine started outlives it, not even as a zombie.
        QList<FakeProcess> started = last.unreaped;
        if (last.container)
            started += last.container->processes;
        for (const FakeProcess &p : started)
            QVERIFY2(!FakeProcesses::exists(p), qPrintable(p.role));
    }

    // Homebrew alone, then the install: colima and docker appear beside brew and work.
    void install()
    {
        m_engine.emplace(m_seams->fake); // Homebrew present, nothing else
        QVERIFY(!Tools::find("colima", ColimaManager::searchDirs()));
        QVERIFY(!Tools::find("docker", DockerCLI::searchDirs()));

        const StepsRun run = runSteps(ColimaManager::installSteps());
        QVERIFY2(run.succeeded, qPrintable(run.log));
        QVERIFY2(!run.log.contains("HOMEBREW_NO_ENV_HINTS"), qPrintable(run.log));
        for (const char *tool : {"colima", "docker"})
            QCOMPARE(Tools::find(tool, ColimaManager::searchDirs()),
                     m_seams->fake.path(QStringLiteral("/opt/homebrew/bin/") + tool));
        QVERIFY(docker(DockerCLI::Lines::engineProbe()).succeeded());
    }

    // The engine answers only while Colima runs, or once Homebrew's service has brought it up.
    void engineUpAndDown()
    {
        const CommandResult up = docker(DockerCLI::Lines::engineProbe());
        QVERIFY(up.succeeded());
        QCOMPARE(up.stdout.trimmed(), QStringLiteral("27.3.1"));

        QVERIFY(tool("colima", ColimaManager::Lines::stop()).succeeded());
        const CommandResult down = docker(DockerCLI::Lines::engineProbe());
        QCOMPARE(down.status, 1);
        QVERIFY2(down.stderr.contains("Cannot connect to the Docker daemon at unix:///Users/"),
                 qPrintable(down.stderr));
        QCOMPARE(DockerCLI::friendlyError(down.combined()),
                 "Docker is not running. Start Colima first (step 3).");

        m_engine->update([](FakeEngineState &s) { s.scenario.serviceDelaySeconds = 0.5; });
        const StepsRun service = runSteps(ColimaManager::autostartSteps(true, false));
        QVERIFY2(service.succeeded, qPrintable(service.log));
        QVERIFY(service.log.contains("Successfully started `colima`"));
        QVERIFY(!docker(DockerCLI::Lines::engineProbe()).succeeded()); // launchd takes a moment
        QTRY_VERIFY_WITH_TIMEOUT(docker(DockerCLI::Lines::engineProbe()).succeeded(), 20000);

        // Off again; a service that says it started but never brings the engine up.
        QVERIFY(tool("brew", ColimaManager::Lines::servicesStop()).succeeded());
        QVERIFY(!docker(DockerCLI::Lines::engineProbe()).succeeded());
        m_engine->update([](FakeEngineState &s) {
            s.scenario.serviceStaysDown = true;
            s.scenario.serviceDelaySeconds = 0;
        });
        QVERIFY(runSteps(ColimaManager::autostartSteps(true, false)).succeeded);
        QVERIFY(!docker(DockerCLI::Lines::engineProbe()).succeeded());
    }

    void container_data()
    {
        QTest::addColumn<bool>("compose");
        QTest::newRow("docker compose") << true;
        QTest::newRow("docker run") << false;
    }

    // Started from the files writeFiles wrote: DNS, blocking, the API with the file's password,
    // statistics from the query log, the log, stop, start and removal.
    void container()
    {
        QFETCH(bool, compose);
        QVERIFY(!PiholeController::writeFiles(tag, webPort, password));
        const StepsRun run = runSteps(PiholeController::pullSteps(tag, compose) +
                                      PiholeController::upSteps(tag, webPort, compose));
        QVERIFY2(run.succeeded, qPrintable(run.log));
        QCOMPARE(waitTask(PiholeController::containerState()),
                 ContainerState::running(QStringLiteral("healthy")));
        QCOMPARE(waitTask(PiholeController::containerTag()), std::optional(tag));
        QVERIFY2(commandLinesWith(password).isEmpty(),
                 qPrintable(commandLinesWith(password).join('\n')));

        QCOMPARE(dig("example.com").answers, QStringList{exampleAddress});
        QCOMPARE(dig("example.com", "A", true).answers, QStringList{exampleAddress});
        for (const QString &name : trackers) {
            QCOMPARE(dig(name).answers, QStringList{"0.0.0.0"});
            QCOMPARE(dig(name, "AAAA").answers, QStringList{"::"});
        }

        PiholeAPI api;
        api.configure(webPort, password);
        auto counted = [&] {
            const auto summary = waitTask(api.summary());
            return summary.ok() ? std::pair{summary.value().total, summary.value().blocked}
                                : std::pair{qint64(-1), qint64(-1)};
        };
        QTRY_COMPARE_WITH_TIMEOUT(counted(), std::pair(qint64(10), qint64(8)), 20000);
        PiholeAPI stranger;
        stranger.configure(webPort, QStringLiteral("another-one"));
        const auto refused = waitTask(stranger.summary());
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error().kind(), PiholeAPIError::Kind::unauthorized);

        // A pause stops the blocking of the container's DNS, and its end brings it back.
        QVERIFY(waitTask(api.setBlocking(false, 2)).ok());
        QTRY_VERIFY_WITH_TIMEOUT(dig("doubleclick.net").answers.isEmpty(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(dig("doubleclick.net").answers, QStringList{"0.0.0.0"}, 20000);

        // The log follows until the container stops.
        QProcess follow;
        follow.start(m_seams->fake.path("/opt/homebrew/bin/docker"),
                     DockerCLI::Lines::followLogs());
        QByteArray followed;
        const QString following = waitForOutput(follow, followed, "FTL started", 20000);
        QVERIFY2(following.isEmpty(), qPrintable(following));
        const QList<FakeProcess> processes = m_engine->state().container->processes;
        QCOMPARE(processes.size(), 2);
        QVERIFY(docker(DockerCLI::Lines::stopContainer()).succeeded());
        // It may have seen the stop and ended while the stop itself was still being waited for.
        QVERIFY(follow.state() == QProcess::NotRunning || follow.waitForFinished(20000));
        QVERIFY((followed += follow.readAll()).contains("Container stop requested"));
        for (const FakeProcess &p : processes)
            QVERIFY2(!FakeProcesses::alive(p), qPrintable(p.role));
        QCOMPARE(waitTask(PiholeController::containerState()),
                 ContainerState::stopped(QStringLiteral("exited")));
        QVERIFY(!dig("example.com").replied);
        QVERIFY(!waitTask(api.webAnswers()));

        QVERIFY(docker(DockerCLI::Lines::startContainer()).succeeded());
        QCOMPARE(dig("doubleclick.net").answers, QStringList{"0.0.0.0"});
        // Docker read the env file when it made the container, and never again.
        QVERIFY(!PiholeController::writeFiles(tag, webPort, QStringLiteral("written-later")));
        QVERIFY(docker(DockerCLI::Lines::restartContainer()).succeeded());
        PiholeAPI again;
        again.configure(webPort, password);
        QVERIFY(waitTask(again.summary()).ok());
        QVERIFY(docker(DockerCLI::Lines::logSnapshot(300)).stdout.contains("Container stop"));

        QVERIFY(!docker(DockerCLI::Lines::removeVolumes()).succeeded()); // still in use
        const QList<FakeProcess> restarted = m_engine->state().container->processes;
        QVERIFY(docker(DockerCLI::Lines::removeContainer()).succeeded());
        for (const FakeProcess &p : restarted)
            QVERIFY2(!FakeProcesses::alive(p), qPrintable(p.role));
        QCOMPARE(waitTask(PiholeController::containerState()), ContainerState::missing());
        QCOMPARE(waitTask(PiholeController::containerTag()), std::nullopt);
        const CommandResult removed = docker(DockerCLI::Lines::removeVolumes());
        QVERIFY2(removed.succeeded(), qPrintable(removed.combined()));
        QCOMPARE(removed.stdout, "pihole_etc\npihole_dnsmasq\n");
    }

    void failures_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<bool>("compose");
        QTest::addColumn<QString>("held"); // "udp", "tcp" or "web": what another program holds
        QTest::addColumn<QString>("registry"); // "offline", "pull-limit" or empty
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("created"); // the container exists afterwards, never started

        const QString missing = "manifest for pihole/pihole:2099.01.0 not found: manifest "
                                "unknown: manifest unknown";
        const QString noVersion = "That Pi-hole version does not exist on Docker Hub.";
        const QString taken53 = "Bind for 127.0.0.1:53 failed: port is already allocated";
        const QString portSentence = "A port that Pi-hole needs is already in use. Pick another "
                                     "web port (8081 to 8090) or stop whatever uses port 53.";
        QTest::newRow("unknown tag, compose") << "2099.01.0" << true << ""
                                              << "" << missing << noVersion << false;
        QTest::newRow("unknown tag, plain pull") << "2099.01.0" << false << ""
                                                 << "" << missing << noVersion << false;
        QTest::newRow("offline") << tag << false << ""
                                 << "offline"
                                 << "dial tcp: lookup registry-1.docker.io: no such host"
                                 << "Docker could not reach the internet to download Pi-hole. "
                                    "Check your connection (and any VPN) and try again."
                                 << false;
        const QString limit = "toomanyrequests: You have reached your unauthenticated pull rate "
                              "limit. https://www.docker.com/increase-rate-limit";
        const QString limitSentence =
            "Docker Hub's download limit for this network is used up. Wait a few hours, or sign "
            "in to Docker Hub (run 'docker login' in Terminal) and try again; trying again at "
            "once does not help.";
        QTest::newRow("pull limit, compose") << tag << true << ""
                                             << "pull-limit" << limit << limitSentence << false;
        QTest::newRow("pull limit, plain pull") << tag << false << ""
                                                << "pull-limit" << limit << limitSentence << false;
        QTest::newRow("UDP 53 taken, compose") << tag << true << "udp"
                                               << "" << taken53 << portSentence << true;
        QTest::newRow("TCP 53 taken, docker run") << tag << false << "tcp"
                                                  << "" << taken53 << portSentence << true;
        QTest::newRow("web port taken, compose")
            << tag << true << "web"
            << ""
            << "Bind for 127.0.0.1:8081 failed: port is already allocated" << portSentence << true;
    }

    void failures()
    {
        QFETCH(QString, pinned);
        QFETCH(bool, compose);
        QFETCH(QString, held);
        QFETCH(QString, registry);
        m_engine->update([&](FakeEngineState &s) {
            s.scenario.unknownTags = {"2099.01.0"};
            s.scenario.offline = registry == "offline";
            s.scenario.pullLimit = registry == "pull-limit";
        });
        std::optional<Holder> holder;
        if (!held.isEmpty()) {
            holder.emplace(held == "web" ? webPort : 53, held == "udp");
            QVERIFY(holder->bound());
        }
        QVERIFY(!PiholeController::writeFiles(pinned, webPort, password));
        const StepsRun run = runSteps(PiholeController::pullSteps(pinned, compose) +
                                      PiholeController::upSteps(pinned, webPort, compose));
        QVERIFY(!run.succeeded);
        QFETCH(QString, said);
        QVERIFY2(run.failedOutput.contains(said), qPrintable(run.failedOutput));
        QTEST(DockerCLI::friendlyError(run.log), "sentence");
        QFETCH(bool, created);
        QCOMPARE(waitTask(PiholeController::containerState()),
                 created ? ContainerState::stopped(QStringLiteral("created"))
                         : ContainerState::missing());
        if (created) // nothing of the stand-in is left running
            QVERIFY(m_engine->state().container->processes.isEmpty());
    }

    void switches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");

        QTest::newRow("noCompose") << "noCompose"
                                   << "docker" << DockerCLI::Lines::composeProbe()
                                   << "docker: 'compose' is not a docker command.";
        QTest::newRow("brewAsRoot")
            << "brewAsRoot"
            << "brew" << ColimaManager::Lines::install()
            << "Error: Running Homebrew as root is extremely dangerous and no longer supported.";
        QTest::newRow("colimaStartFails")
            << "colimaStartFails"
            << "colima" << ColimaManager::Lines::start() << "level=fatal msg=\"error starting vm";
        QTest::newRow("colimaStartFails: lima's reason first")
            << "colimaStartFails"
            << "colima" << ColimaManager::Lines::start()
            << "level=fatal msg=\"exiting, status={Running:false";
        QTest::newRow("brewNotWritable")
            << "brewNotWritable"
            << "brew" << ColimaManager::Lines::install()
            << "Error: The following directories are not writable by your user:\n/opt/homebrew\n";
        QTest::newRow("serviceBootstrapFails") << "serviceBootstrapFails"
                                               << "brew" << ColimaManager::Lines::servicesStart()
                                               << "Bootstrap failed: 5: Input/output error\n";
        QTest::newRow("engineHangs") << "engineHangs"
                                     << "docker" << DockerCLI::Lines::engineProbe() << QString();
    }

    // Each scenario switch makes its tool fail as the real one does; without it the call works.
    void switches()
    {
        QFETCH(QString, name);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const QByteArray exe = program.toLatin1();
        auto attempt = [&](bool on) {
            m_engine->update([&](FakeEngineState &s) {
                FakeEngineScenario &set = s.scenario;
                for (auto [key, flag] :
                     {std::pair{"noCompose", &set.noCompose},
                      std::pair{"brewAsRoot", &set.brewAsRoot},
                      std::pair{"colimaStartFails", &set.colimaStartFails},
                      std::pair{"brewNotWritable", &set.brewNotWritable},
                      std::pair{"serviceBootstrapFails", &set.serviceBootstrapFails},
                      std::pair{"engineHangs", &set.engineHangs}})
                    *flag = on && name == QLatin1String(key);
                s.engine =
                    program == "colima" ? QStringLiteral("stopped") : QStringLiteral("running");
                s.service = false; // a service the first call started would answer "already"
            });
            return tool(exe, args, {}, 2s);
        };
        const CommandResult works = attempt(false);
        QVERIFY2(works.succeeded(), qPrintable(works.combined()));
        const CommandResult fails = attempt(true);
        QVERIFY(!fails.succeeded());
        if (said.isEmpty()) // the hang ends only by the time-out
            QVERIFY(fails.timedOut);
        else
            QVERIFY2(fails.stderr.contains(said), qPrintable(fails.combined()));
    }

    // Calls side by side each keep what they changed: the state is changed under a lock.
    void concurrentCalls()
    {
        QList<std::shared_ptr<QProcess>> pulls;
        for (int i = 0; i < 8; ++i) {
            pulls << std::make_shared<QProcess>();
            pulls.last()->start(m_seams->fake.path("/opt/homebrew/bin/docker"),
                                DockerCLI::Lines::pull(
                                    DockerCLI::Lines::image(QStringLiteral("2025.0%1.0").arg(i))));
        }
        for (const auto &pull : pulls)
            QVERIFY(pull->waitForFinished(30000) && pull->exitCode() == 0);
        QCOMPARE(m_engine->state().images.size(), 8);
    }

    void forwarderOption_data()
    {
        QTest::addColumn<bool>("old");
        QTest::newRow("Colima 0.9") << false;
        QTest::newRow("older Colima") << true;
    }

    // The help tells whether the gRPC forwarder can be asked for; an old Colima refuses it.
    void forwarderOption()
    {
        QFETCH(bool, old);
        m_engine->update([&](FakeEngineState &s) { s.scenario.oldColima = old; });
        QCOMPARE(waitTask(ColimaManager::supportsPortForwarderFlag()), !old);
        const StepsRun restart = runSteps(ColimaManager::restartWithGrpcSteps());
        QCOMPARE(restart.succeeded, !old);
        if (old)
            QVERIFY2(restart.failedOutput.contains("unknown flag: --port-forwarder"),
                     qPrintable(restart.failedOutput));
    }

    // With the ssh forwarder DNS reaches Pi-hole over TCP only; the gRPC restart brings UDP, and
    // the container back by its restart policy, "starting" until its health check passes.
    void tcpOnlyForwarding()
    {
        m_engine->update([](FakeEngineState &s) {
            s.scenario.tcpOnlyForwarding = true;
            s.scenario.healthyAfterSeconds = 20;
            s.scenario.timeScale = 0.05;
        });
        QVERIFY(!PiholeController::writeFiles(tag, webPort, password));
        QVERIFY(runSteps(PiholeController::pullSteps(tag, true) +
                         PiholeController::upSteps(tag, webPort, true))
                    .succeeded);
        const DigResult udp = dig("example.com");
        QVERIFY(!udp.replied);
        QVERIFY2(udp.output.contains("no servers could be reached"), qPrintable(udp.output));
        QCOMPARE(dig("example.com", "A", true).answers, QStringList{exampleAddress});
        QVERIFY(waitTask(api(webPort).webAnswers()));

        const StepsRun restart = runSteps(ColimaManager::restartWithGrpcSteps());
        QVERIFY2(restart.succeeded, qPrintable(restart.log));
        QCOMPARE(waitTask(PiholeController::containerState()),
                 ContainerState::running(QStringLiteral("starting")));
        QCOMPARE(dig("example.com").answers, QStringList{exampleAddress});
        QTRY_COMPARE_WITH_TIMEOUT(waitTask(PiholeController::containerState()),
                                  ContainerState::running(QStringLiteral("healthy")), 20000);
    }

private:
    PiholeAPI &api(int port)
    {
        m_api.configure(port, password);
        return m_api;
    }

    QString m_noNamespace;
    QTemporaryDir m_data;
    std::optional<TestSeams> m_seams;
    std::optional<FakeEngine> m_engine;
    PiholeAPI m_api;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestFakeEngine, enterPrivateNetwork)

#include "test_fakeengine.moc"
