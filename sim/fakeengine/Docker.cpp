// The fake `docker` client with its compose plugin, talking to the fake engine's state.

#include "ComposeFile.h"
#include "FakeProcesses.h"
#include "Tools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace FakeTools {

namespace {

constexpr auto serverVersion = "27.3.1";
constexpr auto composeVersion = "v2.29.7";
const QString stateTemplate = QStringLiteral(
    "{{.State.Status}}|{{if .State.Health}}{{.State.Health.Status}}{{else}}none{{end}}");

QByteArray line(const QString &text) { return (text + QLatin1Char('\n')).toUtf8(); }

Out fail(const QString &text, int status = 1) { return Out{{}, line(text), status}; }

QByteArray noSuchContainer(const QString &name)
{
    return line(QStringLiteral("Error response from daemon: No such container: ") + name);
}

[[noreturn]] void hang()
{
    for (;;)
        QThread::sleep(1); // until the caller's time-out ends us
}

// The one container, when it has this name (or id, or an id's first 12 or more digits).
const FakeContainer *named(const FakeEngineState &state, const QString &name)
{
    if (state.container &&
        (state.container->name == name || state.container->id == name ||
         (name.size() >= 12 && state.container->id.startsWith(name))))
        return &*state.container;
    return nullptr;
}
FakeContainer *named(FakeEngineState &state, const QString &name)
{
    return const_cast<FakeContainer *>(named(std::as_const(state), name));
}

QString withTag(QString image)
{
    if (!image.section(QLatin1Char('/'), -1).contains(QLatin1Char(':')))
        image += QStringLiteral(":latest");
    return image;
}

// The registry's refusal, or nothing when the image can be downloaded.
std::optional<QString> registryError(const FakeEngineState &state, const QString &image)
{
    if (state.scenario.offline)
        return QStringLiteral("Get \"https://registry-1.docker.io/v2/\": dial tcp: lookup "
                              "registry-1.docker.io: no such host");
    // Docker Hub's words for an anonymous allowance spent, as of 2025.
    if (state.scenario.pullLimit)
        return QStringLiteral("toomanyrequests: You have reached your unauthenticated pull rate "
                              "limit. https://www.docker.com/increase-rate-limit");
    if (state.scenario.unknownTags.contains(image.section(QLatin1Char(':'), -1)))
        return QStringLiteral("manifest for %1 not found: manifest unknown: manifest unknown")
            .arg(image);
    return std::nullopt;
}

QByteArray pullProgress(const QString &image)
{
    const QString tag = image.section(QLatin1Char(':'), -1);
    const QString repository = image.section(QLatin1Char(':'), 0, -2);
    QByteArray out = line(tag + QStringLiteral(": Pulling from ") + repository);
    for (const char *layer : {"a2318d6c47ec", "5f3b2c1d9e8a", "c0ffee123456"}) {
        out += line(QLatin1StringView(layer) + QStringLiteral(": Pulling fs layer"));
        out += line(QLatin1StringView(layer) + QStringLiteral(": Pull complete"));
    }
    out += line(QStringLiteral("Digest: sha256:") + Engine::newId());
    out += line(QStringLiteral("Status: Downloaded newer image for ") + image);
    out += line(QStringLiteral("docker.io/") + image);
    return out;
}

void removeContainer(const Context &context, FakeEngineState &state)
{
    Engine::stop(context, *state.container);
    state.container.reset();
    QDir(FakeEnginePaths::containerDir(context.statePath)).removeRecursively();
}

// Creates the container (status "created"), its named volumes and the copy of its env file,
// which Docker reads at creation and never again.
void create(const Context &context, FakeEngineState &state, FakeContainer container)
{
    container.id = Engine::newId();
    for (const QString &volume : container.namedVolumes()) {
        if (state.volumes.contains(volume))
            continue;
        state.volumes << volume;
        QDir().mkpath(FakeEnginePaths::volumeDir(context.statePath, volume));
    }
    const QString dir = FakeEnginePaths::containerDir(context.statePath);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    if (!container.envFile.isEmpty()) {
        QFile::copy(container.envFile, dir + QStringLiteral("/env"));
        QFile::setPermissions(dir + QStringLiteral("/env"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    state.container = container;
}

QString healthOf(const FakeEngineState &state, const FakeContainer &c)
{
    if (c.status == QLatin1String("running"))
        return Engine::health(state, c);
    // Docker keeps the last health of a container that ran, and marks it unhealthy at its end.
    return c.everStarted ? QStringLiteral("unhealthy") : QStringLiteral("none");
}

QString ago(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(1, (Engine::nowMs() - ms) / 1000);
    if (seconds < 60)
        return QStringLiteral("%1 seconds").arg(seconds);
    return QStringLiteral("%1 minutes").arg(seconds / 60);
}

Out ps(const FakeEngineState &state, const QStringList &args)
{
    const bool all = args.contains(QStringLiteral("-a")) || args.contains(QStringLiteral("--all"));
    Out r;
    r.out =
        "CONTAINER ID   IMAGE                     COMMAND      CREATED          STATUS          "
        "         PORTS                                                                    "
        "NAMES\n";
    if (!state.container)
        return r;
    const FakeContainer &c = *state.container;
    const bool running = c.status == QLatin1String("running");
    if (!running && !all)
        return r;
    QString status = QStringLiteral("Created");
    if (running)
        status = QStringLiteral("Up %1 (%2)").arg(ago(c.startedAt), Engine::health(state, c));
    else if (c.everStarted)
        status = QStringLiteral("Exited (0) %1 ago").arg(ago(c.startedAt));
    QStringList ports;
    if (running) {
        for (const QString &p : c.ports) {
            const QStringList parts = p.section(QLatin1Char('/'), 0, 0).split(QLatin1Char(':'));
            ports << QStringLiteral("%1:%2->%3/%4")
                         .arg(parts.size() > 2 ? parts[0] : QStringLiteral("0.0.0.0"),
                              parts.value(parts.size() - 2), parts.last(),
                              p.contains(QLatin1Char('/')) ? p.section(QLatin1Char('/'), 1)
                                                           : QStringLiteral("tcp"));
        }
    }
    r.out += QStringLiteral("%1   %2 %3 %4 %5 %6 %7\n")
                 .arg(c.id.left(12), c.image.leftJustified(25), QStringLiteral("\"start.sh\"  "),
                      (ago(c.startedAt) + QStringLiteral(" ago")).leftJustified(16),
                      status.leftJustified(24), ports.join(QStringLiteral(", ")).leftJustified(72),
                      c.name)
                 .toUtf8();
    return r;
}

Out inspect(const FakeEngineState &state, const QStringList &args)
{
    QString format;
    QStringList names;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if ((args[i] == QLatin1String("--format") || args[i] == QLatin1String("-f")) &&
            i + 1 < args.size())
            format = args[++i];
        else
            names << args[i];
    }
    if (names.isEmpty())
        return fail(QStringLiteral("\"docker inspect\" requires at least 1 argument."));
    const FakeContainer *c = named(state, names.first());
    if (!c)
        return fail(QStringLiteral("Error: No such object: ") + names.first());
    if (format == stateTemplate)
        return Out{line(c->status + QLatin1Char('|') + healthOf(state, *c)), {}, 0};
    if (format == QLatin1String("{{.State.Status}}"))
        return Out{line(c->status), {}, 0};
    if (format == QLatin1String("{{.Config.Image}}"))
        return Out{line(c->image), {}, 0};
    return fail(QStringLiteral("template: :1: the fake engine knows only the state and image "
                               "templates, not ") +
                format);
}

Out logs(const Context &context, const QStringList &args)
{
    bool follow = false;
    int tail = -1;
    QString name;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--follow") || args[i] == QLatin1String("-f"))
            follow = true;
        else if ((args[i] == QLatin1String("--tail") || args[i] == QLatin1String("-n")) &&
                 i + 1 < args.size())
            tail = args[++i] == QLatin1String("all") ? -1 : args[i].toInt();
        else
            name = args[i];
    }
    QString id;
    {
        LockedEngineState locked(context.statePath);
        Engine::settle(locked.state, context);
        locked.save();
        if (locked.state.engine != QLatin1String("running"))
            return Out{{}, Engine::daemonDown(), 1};
        const FakeContainer *c = named(locked.state, name);
        if (!c)
            return Out{{}, noSuchContainer(name), 1};
        id = c->id;
    }
    QFile log(FakeEnginePaths::containerLog(context.statePath));
    log.open(QIODevice::ReadOnly);
    QByteArray text = log.readAll();
    qint64 offset = text.size();
    if (tail >= 0) {
        QList<QByteArray> lines = text.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        lines = lines.mid(std::max<qsizetype>(0, lines.size() - tail));
        text = lines.isEmpty() ? QByteArray() : lines.join('\n') + '\n';
    }
    if (!follow)
        return Out{text, {}, 0};

    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    for (;;) {
        bool runs = false;
        {
            LockedEngineState locked(context.statePath);
            const FakeContainer *c = named(locked.state, id);
            runs = locked.state.engine == QLatin1String("running") && c &&
                c->status == QLatin1String("running");
        }
        log.seek(offset);
        const QByteArray more = log.readAll();
        offset += more.size();
        std::fwrite(more.constData(), 1, size_t(more.size()), stdout);
        std::fflush(stdout);
        if (!runs)
            return Out{};
        QThread::msleep(100);
    }
}

Out volumes(const Context &context, FakeEngineState &state, const QStringList &args)
{
    if (args.value(0) == QLatin1String("ls")) {
        Out r{"DRIVER    VOLUME NAME\n", {}, 0};
        for (const QString &v : state.volumes)
            r.out += line(QStringLiteral("local     ") + v);
        return r;
    }
    if (args.value(0) != QLatin1String("rm") || args.size() < 2)
        return fail(
            QStringLiteral("docker: 'volume %1' is not a docker command.").arg(args.value(0)));
    Out r;
    for (const QString &name : args.mid(1)) {
        bool used = false;
        if (state.container) {
            for (const QString &v : state.container->volumes)
                used = used || v.section(QLatin1Char(':'), 0, 0) == name;
        }
        if (used) {
            r.err +=
                line(QStringLiteral("Error response from daemon: remove %1: volume is in use - "
                                    "[%2]")
                         .arg(name, state.container->id));
            r.status = 1;
        } else if (!state.volumes.contains(name)) {
            r.err += line(
                QStringLiteral("Error response from daemon: get %1: no such volume").arg(name));
            r.status = 1;
        } else {
            state.volumes.removeAll(name);
            QDir(FakeEnginePaths::volumeDir(context.statePath, name)).removeRecursively();
            r.out += line(name);
        }
    }
    return r;
}

Out pull(FakeEngineState &state, const QStringList &args)
{
    if (args.size() != 1)
        return fail(QStringLiteral("\"docker pull\" requires exactly 1 argument."));
    const QString image = withTag(args[0]);
    if (const auto error = registryError(state, image))
        return fail(QStringLiteral("Error response from daemon: ") + *error);
    if (state.images.contains(image)) {
        return Out{line(image.section(QLatin1Char(':'), -1) + QStringLiteral(": Pulling from ") +
                        image.section(QLatin1Char(':'), 0, -2)) +
                       line(QStringLiteral("Digest: sha256:") + Engine::newId()) +
                       line(QStringLiteral("Status: Image is up to date for ") + image) +
                       line(QStringLiteral("docker.io/") + image),
                   {},
                   0};
    }
    state.images << image;
    return Out{pullProgress(image), {}, 0};
}

Out run(const Context &context, FakeEngineState &state, const QStringList &args)
{
    FakeContainer c;
    c.restart = QStringLiteral("no");
    bool detach = false;
    qsizetype i = 0;
    for (; i < args.size() && args[i].startsWith(QLatin1Char('-')); ++i) {
        const QString &option = args[i];
        if (option == QLatin1String("-d") || option == QLatin1String("--detach")) {
            detach = true;
            continue;
        }
        if (i + 1 >= args.size())
            return fail(QStringLiteral("flag needs an argument: ") + option, 125);
        const QString value = args[++i];
        if (option == QLatin1String("--name"))
            c.name = value;
        else if (option == QLatin1String("--restart"))
            c.restart = value;
        else if (option == QLatin1String("-p") || option == QLatin1String("--publish"))
            c.ports << value;
        else if (option == QLatin1String("-e") || option == QLatin1String("--env"))
            c.environment << value;
        else if (option == QLatin1String("--env-file"))
            c.envFile = value;
        else if (option == QLatin1String("-v") || option == QLatin1String("--volume"))
            c.volumes << value;
        else
            return fail(QStringLiteral("unknown flag: ") + option +
                            QStringLiteral("\nSee 'docker "
                                           "run --help'."),
                        125);
    }
    if (i >= args.size())
        return fail(QStringLiteral("docker: 'docker run' requires at least 1 argument."), 125);
    if (!detach)
        return fail(QStringLiteral("the fake engine runs containers detached only (-d)"), 125);
    c.image = withTag(args[i]);
    if (!c.envFile.isEmpty() && !QFileInfo(c.envFile).isFile())
        return fail(QStringLiteral("docker: open %1: no such file or directory.").arg(c.envFile),
                    125);
    if (c.name.isEmpty())
        c.name = QStringLiteral("container");
    if (state.container && state.container->name == c.name)
        return fail(QStringLiteral("docker: Error response from daemon: Conflict. The container "
                                   "name \"/%1\" is already in use by container \"%2\". You have "
                                   "to remove (or rename) that container to be able to reuse "
                                   "that name.")
                        .arg(c.name, state.container->id),
                    125);
    Out r;
    if (!state.images.contains(c.image)) {
        r.err += line(QStringLiteral("Unable to find image '%1' locally").arg(c.image));
        if (const auto error = registryError(state, c.image))
            return Out{{},
                       r.err +
                           line(QStringLiteral("docker: Error response from daemon: ") + *error +
                                QLatin1Char('.')),
                       125};
        r.err += pullProgress(c.image);
        state.images << c.image;
    }
    create(context, state, c);
    if (const auto error = Engine::start(state, *state.container, context)) {
        r.err += line(QStringLiteral("docker: Error response from daemon: ") + *error +
                      QLatin1Char('.'));
        r.status = 125;
        return r;
    }
    r.out += line(state.container->id);
    return r;
}

Out startStop(const Context &context, FakeEngineState &state, const QString &verb,
              const QStringList &names)
{
    Out r;
    for (const QString &name : names) {
        FakeContainer *c = named(state, name);
        if (!c) {
            r.err += noSuchContainer(name);
            r.status = 1;
            continue;
        }
        const bool running = c->status == QLatin1String("running");
        if ((verb == QLatin1String("stop") || verb == QLatin1String("restart")) && running) {
            Engine::stop(context, *c);
            c->status = QStringLiteral("exited");
        }
        if (verb != QLatin1String("stop") && c->status != QLatin1String("running")) {
            if (const auto error = Engine::start(state, *c, context)) {
                r.err += line(verb == QLatin1String("start")
                                  ? QStringLiteral("Error response from daemon: ") + *error
                                  : QStringLiteral("Error response from daemon: Cannot restart "
                                                   "container %1: %2")
                                        .arg(name, *error));
                r.status = 1;
                continue;
            }
        }
        r.out += line(name);
    }
    if (r.status != 0 && verb == QLatin1String("start"))
        r.err += line(QStringLiteral("Error: failed to start containers: ") +
                      names.join(QStringLiteral(", ")));
    return r;
}

Out rm(const Context &context, FakeEngineState &state, const QStringList &args)
{
    const bool force =
        args.contains(QStringLiteral("-f")) || args.contains(QStringLiteral("--force"));
    Out r;
    for (const QString &name : args) {
        if (name.startsWith(QLatin1Char('-')))
            continue;
        FakeContainer *c = named(state, name);
        if (!c) {
            r.err += noSuchContainer(name);
            r.status = 1;
        } else if (c->status == QLatin1String("running") && !force) {
            r.err += line(QStringLiteral("Error response from daemon: cannot remove container "
                                         "\"/%1\": container is running: stop the container "
                                         "before removing or force remove")
                              .arg(c->name));
            r.status = 1;
        } else {
            removeContainer(context, state);
            r.out += line(name);
        }
    }
    return r;
}

// `docker compose -f <file> pull | up -d | down`
Out compose(const Context &context, FakeEngineState &state, const QStringList &args)
{
    QString path;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if ((args[i] == QLatin1String("-f") || args[i] == QLatin1String("--file")) &&
            i + 1 < args.size())
            path = args[++i];
        else
            rest << args[i];
    }
    if (path.isEmpty())
        return fail(QStringLiteral("no configuration file provided: not found"));
    QString error;
    const auto file = readComposeFile(QFileInfo(path).absoluteFilePath(), &error);
    if (!file)
        return fail(error);
    const ComposeService &service = file->services.first();
    const QString verb = rest.value(0);
    auto progress = [](const QString &what, const QString &word) {
        return line(QLatin1Char(' ') + what + QStringLiteral("  ") + word);
    };

    if (verb == QLatin1String("pull")) {
        const QString image = withTag(service.image);
        Out r{{}, line(QLatin1Char(' ') + service.key + QStringLiteral(" Pulling")), 0};
        if (const auto failure = registryError(state, image)) {
            r.err += line(QLatin1Char(' ') + service.key + QStringLiteral(" Error ") + *failure);
            r.err += line(QStringLiteral("Error response from daemon: ") + *failure);
            r.status = 1;
            return r;
        }
        if (!state.images.contains(image))
            state.images << image;
        r.err += line(QLatin1Char(' ') + service.key + QStringLiteral(" Pulled"));
        return r;
    }

    const QString container = QStringLiteral("Container ") + service.containerName;
    if (verb == QLatin1String("down")) {
        Out r;
        if (state.container && state.container->project == file->project) {
            r.err += progress(container, QStringLiteral("Stopping"));
            r.err += progress(container, QStringLiteral("Stopped"));
            r.err += progress(container, QStringLiteral("Removing"));
            removeContainer(context, state);
            r.err += progress(container, QStringLiteral("Removed"));
        }
        return r;
    }

    if (verb != QLatin1String("up") || !rest.contains(QStringLiteral("-d")))
        return fail(QStringLiteral("the fake engine knows compose pull, up -d and down only"));
    for (const QString &envFile : service.envFiles) {
        if (!QFileInfo(envFile).isFile())
            return fail(QStringLiteral("env file %1 not found: stat %1: no such file or directory")
                            .arg(envFile));
    }
    FakeContainer c = composedContainer(*file, service);
    c.image = withTag(c.image);

    Out r;
    if (!state.images.contains(c.image)) {
        r.err += line(QLatin1Char(' ') + service.key + QStringLiteral(" Pulling"));
        if (const auto failure = registryError(state, c.image)) {
            r.err += line(QLatin1Char(' ') + service.key + QStringLiteral(" Error ") + *failure);
            r.err += line(QStringLiteral("Error response from daemon: ") + *failure);
            r.status = 1;
            return r;
        }
        state.images << c.image;
        r.err += line(QLatin1Char(' ') + service.key + QStringLiteral(" Pulled"));
    }
    if (state.container && state.container->name == c.name) {
        if (state.container->project != c.project)
            return fail(QStringLiteral("Error response from daemon: Conflict. The container name "
                                       "\"/%1\" is already in use by container \"%2\". You have "
                                       "to remove (or rename) that container to be able to reuse "
                                       "that name.")
                            .arg(c.name, state.container->id));
        r.err += progress(container, QStringLiteral("Recreate"));
        removeContainer(context, state);
        r.err += progress(container, QStringLiteral("Recreated"));
    } else {
        r.err += progress(container, QStringLiteral("Creating"));
        r.err += progress(container, QStringLiteral("Created"));
    }
    create(context, state, c);
    r.err += progress(container, QStringLiteral("Starting"));
    if (const auto failure = Engine::start(state, *state.container, context)) {
        r.err += line(QStringLiteral("Error response from daemon: ") + *failure);
        r.status = 1;
        return r;
    }
    r.err += progress(container, QStringLiteral("Started"));
    return r;
}

} // namespace

Out docker(const Context &context, const QStringList &args)
{
    const QString verb = args.value(0);
    const QStringList rest = args.mid(1);
    if (verb == QLatin1String("--version"))
        return Out{line(QStringLiteral("Docker version %1, build 4b8e1ce")
                            .arg(QLatin1StringView(serverVersion))),
                   {},
                   0};
    FakeEngineState peek = LockedEngineState(context.statePath).state;
    if (verb == QLatin1String("compose")) {
        if (peek.scenario.noCompose)
            return fail(QStringLiteral("docker: 'compose' is not a docker command.\nSee 'docker "
                                       "--help'"));
        if (rest.value(0) == QLatin1String("version"))
            return Out{
                line(QStringLiteral("Docker Compose version ") + QLatin1StringView(composeVersion)),
                {},
                0};
    }
    static const QStringList known{
        QStringLiteral("info"), QStringLiteral("ps"),      QStringLiteral("inspect"),
        QStringLiteral("pull"), QStringLiteral("run"),     QStringLiteral("start"),
        QStringLiteral("stop"), QStringLiteral("restart"), QStringLiteral("rm"),
        QStringLiteral("logs"), QStringLiteral("volume"),  QStringLiteral("compose"),
    };
    if (!known.contains(verb))
        return fail(
            QStringLiteral("docker: '%1' is not a docker command.\nSee 'docker --help'").arg(verb));
    // Everything from here asks the engine.
    if (peek.scenario.engineHangs)
        hang();
    if (verb == QLatin1String("logs"))
        return logs(context, rest);

    LockedEngineState locked(context.statePath);
    FakeEngineState &state = locked.state;
    Engine::settle(state, context);
    Out r;
    if (state.engine != QLatin1String("running"))
        r = Out{{}, Engine::daemonDown(), 1};
    else if (verb == QLatin1String("info"))
        r = rest == QStringList{QStringLiteral("--format"), QStringLiteral("{{.ServerVersion}}")}
            ? Out{line(QLatin1StringView(serverVersion)), {}, 0}
            : Out{line(QStringLiteral("Server:\n Containers: %1\n Server Version: %2\n Operating "
                                      "System: Ubuntu 24.04 LTS\n Name: colima")
                           .arg(state.container ? 1 : 0)
                           .arg(QLatin1StringView(serverVersion))),
                  {},
                  0};
    else if (verb == QLatin1String("ps"))
        r = ps(state, rest);
    else if (verb == QLatin1String("inspect"))
        r = inspect(state, rest);
    else if (verb == QLatin1String("pull"))
        r = pull(state, rest);
    else if (verb == QLatin1String("run"))
        r = run(context, state, rest);
    else if (verb == QLatin1String("start") || verb == QLatin1String("stop") ||
             verb == QLatin1String("restart"))
        r = startStop(context, state, verb, rest);
    else if (verb == QLatin1String("rm"))
        r = rm(context, state, rest);
    else if (verb == QLatin1String("volume"))
        r = volumes(context, state, rest);
    else
        r = compose(context, state, rest);
    locked.save();
    return r;
}

} // namespace FakeTools
