#include "container/DockerCLI.h"

#include "commands/CommandRunner.h"
#include "commands/Tools.h"
#include "container/StepLabel.h"

#include <array>

namespace DockerCLI {

const QStringList &searchDirs() { return Tools::dockerDirs(); }

std::optional<QString> find()
{
    return Tools::find(QString::fromLatin1(programName), searchDirs());
}

QCoro::Task<CommandResult> run(QStringList args, std::chrono::milliseconds timeout)
{
    const auto docker = find();
    if (!docker) {
        CommandResult missing;
        missing.launchError = QStringLiteral("docker was not found");
        co_return missing;
    }
    co_return co_await CommandRunner::run(*docker, args, timeout, {});
}

namespace {

const QString notRunning = QStringLiteral("Docker is not running. Start Colima first (step 3).");
const QString diskFull =
    QStringLiteral("The Colima disk is full. Free some space (for example 'docker system prune') "
                   "or recreate Colima with a bigger disk.");
const QString portInUse =
    QStringLiteral("A port that Pi-hole needs is already in use. Pick another web port (8081 to "
                   "8090) or stop whatever uses port 53.");
const QString noInternet =
    QStringLiteral("Docker could not reach the internet to download Pi-hole. Check your connection "
                   "(and any VPN) and try again.");
const QString refused = QStringLiteral("Docker refused access (permission denied). Check that your "
                                       "user can use Colima's Docker socket.");
const QString noSuchVersion = QStringLiteral("That Pi-hole version does not exist on Docker Hub.");
// Docker Hub counts anonymous pulls per internet address over hours: an immediate retry only
// counts against the same spent allowance.
const QString pullLimit = QStringLiteral(
    "Docker Hub's download limit for this network is used up. Wait a few hours, or sign in to "
    "Docker Hub (run 'docker login' in Terminal) and try again; trying again at once does not "
    "help.");
// Docker Desktop leaves its helper's name behind when it is removed; the client then fails
// before it asks the registry anything.
const QString credentialHelperGone = QStringLiteral(
    "Docker's settings name a sign-in helper that is no longer on this Mac (often left behind by "
    "Docker Desktop). Remove the \"credsStore\" line from ~/.docker/config.json, then try again.");

struct Row {
    QLatin1StringView fragment;
    const QString &sentence;
};

// Tried in this order; the first fragment found decides.
const std::array<Row, 26> &table()
{
    static const std::array<Row, 26> rows{{
        {QLatin1StringView("cannot connect to the docker daemon"), notRunning},
        {QLatin1StringView("is the docker daemon running"), notRunning},
        {QLatin1StringView("no space left on device"), diskFull},
        {QLatin1StringView("address already in use"), portInUse},
        {QLatin1StringView("port is already allocated"), portInUse},
        {QLatin1StringView("ports are not available"), portInUse},
        {QLatin1StringView("no such host"), noInternet},
        {QLatin1StringView("tls handshake timeout"), noInternet},
        {QLatin1StringView("i/o timeout"), noInternet},
        {QLatin1StringView("network is unreachable"), noInternet},
        {QLatin1StringView("temporary failure in name resolution"), noInternet},
        {QLatin1StringView("dial tcp"), noInternet},
        // Docker Hub's refusal: the registry's error code, its pull-limit wording (before and
        // after 2025, "unauthenticated pull rate limit") and the bare status. Ahead of "failed to
        // resolve", which the containerd image store puts in front of a refusal too.
        {QLatin1StringView("toomanyrequests"), pullLimit},
        {QLatin1StringView("pull rate limit"), pullLimit},
        {QLatin1StringView("429 too many requests"), pullLimit},
        {QLatin1StringView("failed to resolve"), noInternet},
        {QLatin1StringView("permission denied"), refused},
        {QLatin1StringView("manifest unknown"), noSuchVersion},
        {QLatin1StringView("not found: manifest"), noSuchVersion},
        // Go's HTTP client giving up on the registry, in the older and the Go 1.23 wording.
        {QLatin1StringView("client.timeout exceeded"), noInternet},
        // Docker Desktop's older port forwarder: "unexpected error (Failure EADDRINUSE)".
        {QLatin1StringView("eaddrinuse"), portInUse},
        // A client that cannot reach the engine fails on the info template rather than saying so
        // (Debian's 20.10 client).
        {QLatin1StringView("indirection through nil pointer to embedded struct"), notRunning},
        // The helper named by "credsStore" cannot be started (docker's client and compose), and
        // the older Python compose's wording.
        {QLatin1StringView("error getting credentials - err: exec:"), credentialHelperGone},
        {QLatin1StringView("error listing credentials - err: exec:"), credentialHelperGone},
        {QLatin1StringView("docker-credential-desktop not installed"), credentialHelperGone},
        {QLatin1StringView("docker-credential-osxkeychain not installed"), credentialHelperGone},
    }};
    return rows;
}

} // namespace

QString friendlyError(const QString &text)
{
    const QString lower = text.toLower();
    for (const Row &row : table()) {
        if (lower.contains(row.fragment))
            return row.sentence;
    }
    return QStringLiteral("Docker reported an error. Open 'Show details' to read it.");
}

namespace Lines {

namespace {
QString name() { return QString::fromLatin1(containerName); }
} // namespace

QStringList engineProbe()
{
    return {QStringLiteral("info"), QStringLiteral("--format"),
            QStringLiteral("{{.ServerVersion}}")};
}
QStringList composeProbe() { return {QStringLiteral("compose"), QStringLiteral("version")}; }

QString stateFormat()
{
    return QStringLiteral(
        "{{.State.Status}}|{{if .State.Health}}{{.State.Health.Status}}{{else}}none{{end}}");
}

QStringList inspectState()
{
    return {QStringLiteral("inspect"), QStringLiteral("--format"), stateFormat(), name()};
}

QStringList inspectImage()
{
    return {QStringLiteral("inspect"), QStringLiteral("--format"),
            QStringLiteral("{{.Config.Image}}"), name()};
}

QStringList logSnapshot(int count)
{
    return {QStringLiteral("logs"), QStringLiteral("--tail"), QString::number(count), name()};
}

QStringList followLogs()
{
    return {QStringLiteral("logs"), QStringLiteral("--follow"), QStringLiteral("--tail"),
            QStringLiteral("100"), name()};
}

QStringList startContainer() { return {QStringLiteral("start"), name()}; }
QStringList stopContainer() { return {QStringLiteral("stop"), name()}; }
QStringList restartContainer() { return {QStringLiteral("restart"), name()}; }
QStringList removeContainer() { return {QStringLiteral("rm"), QStringLiteral("-f"), name()}; }

QStringList removeVolumes()
{
    return {QStringLiteral("volume"), QStringLiteral("rm"), QString::fromLatin1(etcVolume),
            QString::fromLatin1(dnsmasqVolume)};
}

QStringList composePull(const QString &composeFile)
{
    return {QStringLiteral("compose"), QStringLiteral("-f"), composeFile, QStringLiteral("pull")};
}

QStringList pull(const QString &image) { return {QStringLiteral("pull"), image}; }

QStringList composeUp(const QString &composeFile)
{
    return {QStringLiteral("compose"), QStringLiteral("-f"), composeFile, QStringLiteral("up"),
            QStringLiteral("-d")};
}

QStringList runContainer(const ContainerDefinition &container)
{
    QStringList args{QStringLiteral("run"), QStringLiteral("-d"),        QStringLiteral("--name"),
                     container.name,        QStringLiteral("--restart"), container.restartPolicy};
    for (const QString &port : container.ports)
        args << QStringLiteral("-p") << port;
    for (const auto &[name, value] : container.environment)
        args << QStringLiteral("-e") << name + QLatin1Char('=') + value;
    args << QStringLiteral("--env-file") << container.envFile;
    for (const auto &[volume, mountPoint] : container.volumes)
        args << QStringLiteral("-v") << volume + QLatin1Char(':') + mountPoint;
    args << container.image;
    return args;
}

QString image(const QString &tag)
{
    return QString::fromLatin1(imageRepository) + QLatin1Char(':') + tag;
}

QString stepLabel(const QStringList &args)
{
    LabelForm form;
    const QString command = args.value(0);
    if (command == QLatin1String("compose"))
        form.hiddenOptions = QStringList{QStringLiteral("-f")}; // the file's path says nothing new
    else if (command == QLatin1String("run"))
        form.shownArgs = 4;
    else if (args == removeContainer())
        form.note = QStringLiteral("volumes are kept");
    return ::stepLabel(QString::fromLatin1(programName), args, form);
}

} // namespace Lines

} // namespace DockerCLI
