#pragma once

// The fake container engine's shared state: one small JSON file in the sandbox that the fake
// `brew`, `colima` and `docker` read and change under a lock (they run concurrently), so that
// what one of them does, the others report.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A process the engine started, known by pid and start time so that a reused pid is never taken
// for it.
struct FakeProcess {
    QString role; // "dns", "relay" or "api"
    qint64 pid = 0;
    qint64 startTime = 0; // field 22 of /proc/<pid>/stat
    friend bool operator==(const FakeProcess &, const FakeProcess &) = default;
};

// What the test or the simulated Mac switches on to make the tools misbehave.
struct FakeEngineScenario {
    bool engineHangs = false; // every command that asks the engine waits until it is killed
    bool noCompose = false; // `docker compose` is not a docker command
    bool offline = false; // downloads (brew install, pulls) fail: no such host
    QStringList unknownTags; // pihole/pihole tags the registry does not have
    bool pullLimit = false; // Docker Hub refuses every pull: this address's allowance is spent
    bool oldColima = false; // Colima before 0.9.0: no --port-forwarder
    bool tcpOnlyForwarding = false; // the ssh forwarder carries TCP only; grpc carries UDP too
    bool colimaStartFails = false; // `colima start` ends with a fatal line
    bool brewAsRoot = false; // Homebrew refuses to run
    bool brewNotWritable = false; // `brew install` finds its prefix owned by another user
    bool serviceBootstrapFails =
        false; // launchd refuses the service `brew services start` hands it
    bool serviceStaysDown = false; // `brew services start` says so, but the engine stays down
    double serviceDelaySeconds = 1; // from `brew services start` until the engine answers
    double healthyAfterSeconds = 0; // health "starting" this long after the container starts
    bool unhealthy = false; // after that, "unhealthy" instead of "healthy"
    double timeScale = 1; // multiplies every delay above, as the scaled clock of the app does
    // The container's upstream DNS servers answer, on their loopback stand-ins (OutsideWorld):
    // names Pi-hole does not block are forwarded there. Off, they get REFUSED.
    bool upstreamsReachable = false;
    friend bool operator==(const FakeEngineScenario &, const FakeEngineScenario &) = default;
};

struct FakeContainer {
    QString id; // 64 hexadecimal digits
    QString name;
    QString image; // pihole/pihole:<tag>
    QString project; // the compose project; empty when made by `docker run`
    QString restart; // restart policy: "no", "unless-stopped", "always"
    QStringList ports; // as published: 127.0.0.1:53:53/tcp
    QStringList environment; // KEY=value from -e and compose's environment (not the env file)
    QString envFile; // the file named at creation; its contents are copied then, as Docker does
    QStringList volumes; // name:/path
    QString status = QStringLiteral("created"); // "created", "running", "exited"
    bool everStarted = false; // a health status exists from the first start on
    qint64 startedAt = 0; // ms since the epoch
    QList<FakeProcess> processes; // while its stand-in runs

    // The named volumes among its mounts, which its creation makes.
    QStringList namedVolumes() const;
    friend bool operator==(const FakeContainer &, const FakeContainer &) = default;
};

struct FakeEngineState {
    QString brewPrefix = QStringLiteral("/opt/homebrew");
    bool installed = false; // colima and docker poured into <brewPrefix>/bin
    QString engine = QStringLiteral("stopped"); // "stopped", "starting", "running"
    qint64 engineUpAt = 0; // while "starting": ms since the epoch when it answers
    QString forwarder = QStringLiteral("ssh"); // kept across starts, as Colima keeps its config
    bool service = false; // Homebrew's login service for colima is registered
    QStringList images; // pulled, repository:tag
    QStringList volumes; // existing named volumes
    std::optional<FakeContainer> container; // the one container, if any
    QList<FakeProcess> unreaped; // every process started and not yet waited for
    FakeEngineScenario scenario;

    QByteArray toJson() const;
    static FakeEngineState fromJson(const QByteArray &json);
    friend bool operator==(const FakeEngineState &, const FakeEngineState &) = default;
};

// The state file held under an exclusive lock (flock on "<state>.lock") for the life of the
// object: read at construction, written back by save().
class LockedEngineState {
public:
    explicit LockedEngineState(const QString &statePath);
    ~LockedEngineState();
    LockedEngineState(const LockedEngineState &) = delete;
    LockedEngineState &operator=(const LockedEngineState &) = delete;

    FakeEngineState state;
    bool save(); // atomic replace

private:
    QString m_path;
    int m_lock = -1;
};

// Where the engine keeps its files beside the state: the container's own folder, the volumes,
// the record of calls.
namespace FakeEnginePaths {
QString runtimeDir(const QString &statePath); // <state dir>/engine
QString containerDir(const QString &statePath);
QString volumeDir(const QString &statePath, const QString &volume);
// dnsmasq's query log, in the volume mounted at /etc/pihole (where Pi-hole keeps its query
// database), so that it outlives the container as that database does.
QString queryLog(const QString &statePath, const FakeContainer &container);
QString containerLog(const QString &statePath); // what `docker logs` shows
QString callLog(const QString &statePath); // one JSON array per call: tool, then its arguments

// Writes the script at <sandbox><macPath> that runs `helper` as `tool` on `statePath`.
bool writeTool(const QString &sandbox, const QString &macPath, const QString &helper,
               const QString &tool, const QString &statePath);
} // namespace FakeEnginePaths
