#include "ExpectedRun.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "commands/Timeouts.h"
#include "container/DockerCLI.h"
#include "container/PiholeController.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString notRunning = "Docker is not running. Start Colima first (step 3).";
const QString diskFull = "The Colima disk is full. Free some space (for example 'docker system "
                         "prune') or recreate Colima with a bigger disk.";
const QString portInUse = "A port that Pi-hole needs is already in use. Pick another web port "
                          "(8081 to 8090) or stop whatever uses port 53.";
const QString noInternet = "Docker could not reach the internet to download Pi-hole. Check your "
                           "connection (and any VPN) and try again.";
const QString refused = "Docker refused access (permission denied). Check that your user can use "
                        "Colima's Docker socket.";
const QString noSuchVersion = "That Pi-hole version does not exist on Docker Hub.";
const QString pullLimit =
    "Docker Hub's download limit for this network is used up. Wait a few hours, or sign in to "
    "Docker Hub (run 'docker login' in Terminal) and try again; trying again at once does not "
    "help.";
const QString helperGone =
    "Docker's settings name a sign-in helper that is no longer on this Mac (often left behind by "
    "Docker Desktop). Remove the \"credsStore\" line from ~/.docker/config.json, then try again.";
const QString fallback = "Docker reported an error. Open 'Show details' to read it.";

const QString brewDocker = "/opt/homebrew/bin/docker";
const QString localDocker = "/usr/local/bin/docker";
const QString appDocker = "/Applications/Docker.app/Contents/Resources/bin/docker";

// Sets (or, with an empty value, removes) environment variables, and puts them back afterwards.
class EnvOverride {
public:
    explicit EnvOverride(const QList<std::pair<const char *, QByteArray>> &values)
    {
        for (const auto &[name, value] : values) {
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    ~EnvOverride()
    {
        for (const Saved &s : m_saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

} // namespace

class TestDockerCLI : public QObject {
    Q_OBJECT
private slots:
    void lookup_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("ran"); // empty: none
        QTest::newRow("/usr/local/bin before the app bundle")
            << QStringList{localDocker, appDocker} << localDocker;
        QTest::newRow("Homebrew first")
            << QStringList{appDocker, localDocker, brewDocker} << brewDocker;
        QTest::newRow("app bundle alone") << QStringList{appDocker} << appDocker;
        // /usr/bin and /bin are on every child's PATH, but docker is never looked for there.
        QTest::newRow("none in the three folders")
            << QStringList{"/usr/bin/docker", "/bin/docker"} << "";
    }

    void lookup()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, ran);
        TestSeams seams;
        for (const QString &path : present)
            seams.fake.addTool(path, FakeAnswer{path + "\n", "", 0});
        // A plain file named docker is not a docker.
        if (!present.contains(brewDocker))
            seams.fake.addFile(brewDocker, "#!/bin/sh\necho plain\n");

        const QStringList args{"inspect", "--format",  DockerCLI::Lines::stateFormat(),
                               "",        "two words", "Grüße"};
        QElapsedTimer clock;
        clock.start();
        const CommandResult r = waitTask(DockerCLI::run(args, 10s));

        for (const QString &path : present)
            QCOMPARE(seams.fake.calls(path),
                     path == ran ? QList<QStringList>{args} : QList<QStringList>{});
        QVERIFY(!r.timedOut);
        if (ran.isEmpty()) {
            QCOMPARE(r.status, -1);
            QCOMPARE(r.launchError, std::optional<QString>("docker was not found"));
            QVERIFY(r.stdout.isEmpty());
            QVERIFY(r.stderr.isEmpty());
            QVERIFY(clock.elapsed() < 10000); // at once, not at the time-out
        } else {
            QCOMPARE(r.status, 0);
            QVERIFY(!r.launchError);
            QCOMPARE(r.stdout, ran + "\n");
        }
    }

    void runKeepsTimeoutAndStatus()
    {
        TestSeams seams;
        seams.fake.addTool(localDocker,
                           FakeAnswer{"partial\n", "Error response from daemon: boom\n", 1});
        CommandResult r = waitTask(DockerCLI::run({"start", "pihole"}, 10s));
        QCOMPARE(r.status, 1);
        QCOMPARE(r.combined(), QStringLiteral("partial\nError response from daemon: boom"));

        seams.fake.addScript(localDocker, "exec sleep 30");
        r = waitTask(DockerCLI::run({"stop", "pihole"}, 300ms));
        QVERIFY(r.timedOut);
    }

    void friendlyError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sentence");

        // Every fragment, embedded without word boundaries.
        const QList<std::pair<const char *, QString>> rows{
            {"cannot connect to the docker daemon", notRunning},
            {"is the docker daemon running", notRunning},
            {"no space left on device", diskFull},
            {"address already in use", portInUse},
            {"port is already allocated", portInUse},
            {"ports are not available", portInUse},
            {"no such host", noInternet},
            {"tls handshake timeout", noInternet},
            {"i/o timeout", noInternet},
            {"network is unreachable", noInternet},
            {"temporary failure in name resolution", noInternet},
            {"dial tcp", noInternet},
            {"toomanyrequests", pullLimit},
            {"pull rate limit", pullLimit},
            {"429 too many requests", pullLimit},
            {"failed to resolve", noInternet},
            {"permission denied", refused},
            {"manifest unknown", noSuchVersion},
            {"not found: manifest", noSuchVersion},
            {"client.timeout exceeded", noInternet},
            {"eaddrinuse", portInUse},
            {"indirection through nil pointer to embedded struct", notRunning},
            {"error getting credentials - err: exec:", helperGone},
            {"error listing credentials - err: exec:", helperGone},
            {"docker-credential-desktop not installed", helperGone},
            {"docker-credential-osxkeychain not installed", helperGone},
        };
        for (const auto &[fragment, sentence] : rows)
            QTest::addRow("row: %s", fragment)
                << QStringLiteral("xx%1yy").arg(fragment) << sentence;

        QTest::newRow("upper case daemon") << "Cannot connect to the Docker daemon at "
                                              "unix:///Users/me/.colima/default/docker.sock. "
                                              "Is the docker daemon running?"
                                           << notRunning;
        QTest::newRow("all upper case") << "CANNOT CONNECT TO THE DOCKER DAEMON" << notRunning;
        QTest::newRow("manifest after other words")
            << "Error response from daemon: manifest for pihole/pihole:2099.01.0 not found: "
               "manifest unknown: "
               "manifest unknown"
            << noSuchVersion;
        QTest::newRow("dial tcp and no such host")
            << "Error response from daemon: Get \"https://registry-1.docker.io/v2/\": dial tcp: "
               "lookup "
               "registry-1.docker.io on 192.168.5.3:53: no such host"
            << noInternet;
        QTest::newRow("disk full before permission denied")
            << "open /x: permission denied\nwrite /var/lib/docker/tmp/x: no space left on device"
            << diskFull;
        QTest::newRow("daemon before permission denied")
            << "permission denied\nCannot connect to the Docker daemon at "
               "unix:///var/run/docker.sock"
            << notRunning;
        QTest::newRow("socket permission")
            << "Got permission denied while trying to connect to the Docker daemon "
               "socket at unix:///var/run/docker.sock: connect: permission denied"
            << refused;
        QTest::newRow("port taken")
            << "Error response from daemon: driver failed programming external connectivity: "
               "Bind for 127.0.0.1:53 failed: port is already allocated"
            << portInUse;
        QTest::newRow("registry time-out")
            << "Error response from daemon: Get \"https://registry-1.docker.io/v2/\": net/http: "
               "request canceled while waiting for connection (Client.Timeout exceeded while "
               "awaiting headers)"
            << noInternet;
        QTest::newRow("registry time-out, Go 1.23 wording")
            << "Error response from daemon: Head "
               "\"https://registry-1.docker.io/v2/pihole/pihole/manifests/2026.09.0\": Get "
               "\"https://auth.docker.io/token?scope=repository%3Apihole%2Fpihole%3Apull&service="
               "registry.docker.io\": context deadline exceeded (Client.Timeout exceeded while "
               "awaiting headers)"
            << noInternet;
        QTest::newRow("port taken, older Docker Desktop")
            << "docker: Error response from daemon: driver failed programming external "
               "connectivity on endpoint pihole "
               "(9fa34dc7084b7bd42e7b884cb091927ba1dff532ed2c0b484778cd6c7070d3ee): Error starting "
               "userland proxy: Bind for 127.0.0.1:53: unexpected error (Failure EADDRINUSE)."
            << portInUse;
        QTest::newRow("port taken, older Docker Desktop through compose")
            << "ERROR: for pihole  Cannot start service pihole: driver failed programming "
               "external connectivity on endpoint pihole (317af9848b16): Error starting userland "
               "proxy: Bind for 127.0.0.1:8080: unexpected error (Failure \"Failed to bind: "
               "EADDRINUSE\")"
            << portInUse;
        // Captured from Debian's docker.io 20.10.24 with DOCKER_HOST at a missing socket.
        QTest::newRow("Debian's 20.10 client without an engine")
            << "template: :1:2: executing \"\" at <.ServerVersion>: reflect: indirection through "
               "nil pointer to embedded struct field Info"
            << notRunning;
        QTest::newRow("an older client's panic without an engine")
            << "panic: reflect: indirection through nil pointer to embedded struct [recovered]\n"
               "\tpanic: reflect: indirection through nil pointer to embedded struct\n\n"
               "goroutine 1 [running]:\ntext/template.errRecover(0xc0007972e8)"
            << notRunning;
        // Docker Hub's pull limit as users have posted it: docker's client, the 2025 wording,
        // the bare refusal of 2025, through compose, and from the containerd image store.
        QTest::newRow("pull limit")
            << "Error response from daemon: toomanyrequests: You have reached your pull rate "
               "limit. You may increase the limit by authenticating and upgrading: "
               "https://www.docker.com/increase-rate-limit"
            << pullLimit;
        QTest::newRow("pull limit, 2025 wording")
            << "Error response from daemon: toomanyrequests: You have reached your "
               "unauthenticated pull rate limit. https://www.docker.com/increase-rate-limit"
            << pullLimit;
        QTest::newRow("pull limit, bare")
            << "Error response from daemon: toomanyrequests: Too Many Requests" << pullLimit;
        QTest::newRow("pull limit through compose")
            << " pihole Pulling \n pihole Error context canceled\nError response from daemon: "
               "Head \"https://registry-1.docker.io/v2/pihole/pihole/manifests/2026.09.0\": "
               "toomanyrequests: You have reached your unauthenticated pull rate limit. "
               "https://www.docker.com/increase-rate-limit"
            << pullLimit;
        QTest::newRow("pull limit, containerd image store")
            << "Error response from daemon: failed to resolve reference "
               "\"docker.io/pihole/pihole:2026.09.0\": failed to authorize: failed to fetch oauth "
               "token: unexpected status from POST request to https://auth.docker.io/token: 429 "
               "Too Many Requests"
            << pullLimit;
        QTest::newRow("pull limit, containerd with the server's message")
            << "failed to copy: httpReadSeeker: failed open: unexpected status code "
               "https://registry-1.docker.io/v2/pihole/pihole/manifests/sha256:9538e0c4fd55: 429 "
               "Too Many Requests - Server message: toomanyrequests: You have reached your pull "
               "rate limit. You may increase the limit by authenticating and upgrading: "
               "https://www.docker.com/increase-rate-limit"
            << pullLimit;
        QTest::newRow("resolving that is not a refusal")
            << "Error response from daemon: failed to resolve reference "
               "\"docker.io/pihole/pihole:2026.09.0\": failed to do request: Head "
               "\"https://registry-1.docker.io/v2/pihole/pihole/manifests/2026.09.0\": EOF"
            << noInternet;
        // A Mac that once had Docker Desktop: its helper named in ~/.docker/config.json.
        QTest::newRow("helper gone, compose")
            << "[+] Running 0/1\n ⠋ pihole Pulling 0.0s\nerror getting credentials - err: exec: "
               "\"docker-credential-desktop\": executable file not found in $PATH, out: ``"
            << helperGone;
        QTest::newRow("helper gone, keychain helper")
            << "error getting credentials - err: exec: \"docker-credential-osxkeychain\": "
               "executable file not found in $PATH, out: ``"
            << helperGone;
        QTest::newRow("helper gone, listing")
            << "1 error occurred:\n\t* error listing credentials - err: exec: "
               "\"docker-credential-desktop\": executable file not found in $PATH, out: ``"
            << helperGone;
        QTest::newRow("helper gone, Python compose")
            << "docker.credentials.errors.InitializationError: docker-credential-desktop not "
               "installed or not available in PATH"
            << helperGone;
        // The helper is there but fails: not the missing helper.
        QTest::newRow("helper that fails")
            << "error getting credentials - err: exit status 1, out: `keychain cannot be "
               "accessed because the current session does not allow user interaction.`"
            << fallback;
        QTest::newRow("fragment across a line break") << "no such\nhost" << fallback;
        QTest::newRow("unrelated") << "Error: No such container: pihole" << fallback;
        QTest::newRow("empty") << "" << fallback;
    }

    void friendlyError()
    {
        QFETCH(QString, text);
        QFETCH(QString, sentence);
        QCOMPARE(DockerCLI::friendlyError(text), sentence);
    }

    void lines_data()
    {
        using namespace DockerCLI::Lines;
        QTest::addColumn<QStringList>("actual");
        QTest::addColumn<QStringList>("expected");

        const QString format =
            "{{.State.Status}}|{{if .State.Health}}{{.State.Health.Status}}{{else}}none{{end}}";
        QTest::newRow("state format") << QStringList{stateFormat()} << QStringList{format};
        QTest::newRow("engine probe")
            << engineProbe() << QStringList{"info", "--format", "{{.ServerVersion}}"};
        QTest::newRow("compose probe") << composeProbe() << QStringList{"compose", "version"};
        QTest::newRow("inspect") << inspectState()
                                 << QStringList{"inspect", "--format", format, "pihole"};
        QTest::newRow("inspect image")
            << inspectImage() << QStringList{"inspect", "--format", "{{.Config.Image}}", "pihole"};
        QTest::newRow("log snapshot")
            << logSnapshot(300) << QStringList{"logs", "--tail", "300", "pihole"};
        QTest::newRow("follow logs")
            << followLogs() << QStringList{"logs", "--follow", "--tail", "100", "pihole"};
        QTest::newRow("start") << startContainer() << QStringList{"start", "pihole"};
        QTest::newRow("stop") << stopContainer() << QStringList{"stop", "pihole"};
        QTest::newRow("restart") << restartContainer() << QStringList{"restart", "pihole"};
        QTest::newRow("remove") << removeContainer() << QStringList{"rm", "-f", "pihole"};
        QTest::newRow("remove volumes")
            << removeVolumes() << QStringList{"volume", "rm", "pihole_etc", "pihole_dnsmasq"};
        QTest::newRow("compose pull")
            << composePull("/s p/docker-compose.yml")
            << QStringList{"compose", "-f", "/s p/docker-compose.yml", "pull"};
        QTest::newRow("pull") << pull(image("2026.09.0"))
                              << QStringList{"pull", "pihole/pihole:2026.09.0"};
        QTest::newRow("compose up")
            << composeUp("/s p/docker-compose.yml")
            << QStringList{"compose", "-f", "/s p/docker-compose.yml", "up", "-d"};
        QTest::newRow("run") << runContainer(PiholeController::definition(
                                    "2026.09.0", 8085, "Europe/Berlin", "/s p/pihole.env"))
                             << expectedRunArguments("Europe/Berlin", "/s p/pihole.env");
    }

    void lines()
    {
        QFETCH(QStringList, actual);
        QFETCH(QStringList, expected);
        QCOMPARE(actual, expected);
    }

    // The labels the log shows, each derived from the vector the step runs.
    void stepLabels_data()
    {
        using namespace DockerCLI::Lines;
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("label");
        const QString file = "/Users/me/Library/Application Support/Harborly/docker-compose.yml";
        QTest::newRow("follow") << followLogs() << "docker logs --follow --tail 100 pihole";
        QTest::newRow("remove before creating")
            << removeContainer() << "docker rm -f pihole (volumes are kept)";
        QTest::newRow("compose pull") << composePull(file) << "docker compose pull";
        QTest::newRow("pull") << pull(image("2026.09.0")) << "docker pull pihole/pihole:2026.09.0";
        QTest::newRow("compose up") << composeUp(file) << "docker compose up -d";
        QTest::newRow("run") << runContainer(PiholeController::definition("2026.09.0", 8080, "UTC",
                                                                          "/x/pihole.env"))
                             << "docker run -d --name pihole ...";
    }

    void stepLabels()
    {
        QFETCH(QStringList, args);
        QTEST(DockerCLI::Lines::stepLabel(args), "label");
    }

    void realClientWithoutEngine()
    {
        const QString client = QStandardPaths::findExecutable("docker");
        if (client.isEmpty())
            QSKIP("no docker client on PATH: this test runs the real one");

        TestSeams seams;
        QVERIFY(QDir().mkpath(seams.fake.path("/usr/local/bin")));
        QVERIFY(QFile::link(client, seams.fake.path(localDocker)));
        // No engine anywhere: a socket that does not exist, no context, a private configuration.
        const QString config = seams.state.path() + "/docker-config";
        EnvOverride env(
            {{"DOCKER_HOST", QFile::encodeName("unix://" + seams.state.path() + "/no-engine.sock")},
             {"DOCKER_CONTEXT", {}},
             {"DOCKER_CONFIG", QFile::encodeName(config)}});

        const CommandResult r =
            waitTask(DockerCLI::run(DockerCLI::Lines::engineProbe(), Timeouts::shortProbe));

        QVERIFY2(!r.launchError, qPrintable(r.launchError.value_or(QString())));
        QVERIFY(!r.timedOut);
        QVERIFY2(r.status != 0, qPrintable(r.combined()));
        QCOMPARE(DockerCLI::friendlyError(r.combined()), notRunning);
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestDockerCLI)
#include "test_dockercli.moc"
