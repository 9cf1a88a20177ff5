// The fake `colima`: starts and stops the engine's VM, with the log lines Colima writes when its
// output is not a terminal.

#include "Tools.h"

#include <QDateTime>

namespace FakeTools {

namespace {

QByteArray logLine(const QString &level, const QString &message, const QString &context = {})
{
    const QDateTime now = QDateTime::currentDateTime();
    QString text =
        QStringLiteral("time=\"%1\" level=%2 msg=\"%3\"")
            .arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate), level, message);
    if (!context.isEmpty())
        text += QStringLiteral(" context=") + context;
    return (text + QLatin1Char('\n')).toUtf8();
}

QByteArray help(bool withForwarder)
{
    QByteArray text =
        "Start Colima with the specified container runtime and optional kubernetes.\n"
        "\n"
        "Colima can also be configured with a YAML file. Run 'colima template' to set the "
        "default configurations or 'colima start --edit' to customize before startup.\n"
        "\n"
        "Usage:\n"
        "  colima start [profile] [flags]\n"
        "\n"
        "Examples:\n"
        "  colima start\n"
        "  colima start --edit\n"
        "  colima start --runtime containerd\n"
        "  colima start --cpu 4 --memory 8 --disk 100\n"
        "\n"
        "Flags:\n"
        "  -a, --arch string                 architecture (aarch64, x86_64) (default \"aarch64\")\n"
        "  -c, --cpu int                     number of CPUs (default 2)\n"
        "  -d, --disk int                    disk size in GiB (default 100)\n"
        "  -e, --edit                        edit the configuration file before starting\n"
        "  -f, --foreground                  Keep colima in the foreground\n"
        "  -h, --help                        help for start\n"
        "  -m, --memory float                memory in GiB (default 2)\n"
        "      --mount-type string           volume driver for the mount (sshfs, 9p, virtiofs) "
        "(default \"virtiofs\")\n";
    if (withForwarder)
        text += "      --port-forwarder string       port forwarder to use (ssh, grpc, none) "
                "(default \"ssh\")\n";
    text += "  -r, --runtime string              container runtime (docker, containerd, incus) "
            "(default \"docker\")\n"
            "      --vm-type string              virtual machine type (qemu, vz) (default "
            "\"vz\")\n"
            "\n"
            "Global Flags:\n"
            "      --profile string     profile name, for multiple instances (default "
            "\"default\")\n"
            "  -v, --verbose            enable verbose log\n";
    return text;
}

Out usageError(const QString &message)
{
    return Out{{},
               ("Error: " + message +
                "\nUsage:\n  colima start [profile] [flags]\n\n"
                "Run 'colima start --help' for the flags.\n")
                   .toUtf8(),
               1};
}

Out start(const Context &context, FakeEngineState &state, const QStringList &args)
{
    static const QStringList valued{
        QStringLiteral("--cpu"),  QStringLiteral("-c"),        QStringLiteral("--memory"),
        QStringLiteral("-m"),     QStringLiteral("--disk"),    QStringLiteral("-d"),
        QStringLiteral("--arch"), QStringLiteral("-a"),        QStringLiteral("--runtime"),
        QStringLiteral("-r"),     QStringLiteral("--vm-type"), QStringLiteral("--mount-type"),
    };
    std::optional<QString> forwarder;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &flag = args[i];
        if (flag == QLatin1String("-f") || flag == QLatin1String("--foreground"))
            continue;
        if (flag == QLatin1String("--port-forwarder") && !state.scenario.oldColima) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("flag needs an argument: --port-forwarder"));
            forwarder = args[++i];
            if (*forwarder != QLatin1String("ssh") && *forwarder != QLatin1String("grpc") &&
                *forwarder != QLatin1String("none"))
                return Out{{},
                           logLine(QStringLiteral("fatal"),
                                   QStringLiteral("invalid port forwarder '%1'").arg(*forwarder)),
                           1};
            continue;
        }
        if (!valued.contains(flag))
            return usageError(QStringLiteral("unknown flag: ") + flag);
        if (i + 1 >= args.size())
            return usageError(QStringLiteral("flag needs an argument: ") + flag);
        ++i;
    }
    if (state.engine == QLatin1String("running"))
        return Out{
            {}, logLine(QStringLiteral("warning"), QStringLiteral("already running, ignoring")), 0};

    Out r;
    r.err += logLine(QStringLiteral("info"), QStringLiteral("starting colima"));
    r.err += logLine(QStringLiteral("info"), QStringLiteral("runtime: docker"));
    r.err += logLine(QStringLiteral("info"), QStringLiteral("starting ..."), QStringLiteral("vm"));
    if (state.scenario.colimaStartFails) {
        // lima's host agent gives up on the machine, then Colima does.
        const QString instance = QStringLiteral("/Users/%1/.colima/_lima/colima")
                                     .arg(qEnvironmentVariable("USER", QStringLiteral("me")));
        r.err += logLine(QStringLiteral("info"),
                         QStringLiteral("[hostagent] Starting VZ (hint: to watch the boot "
                                        "progress, see \\\"%1/serial*.log\\\")")
                             .arg(instance));
        r.err += logLine(QStringLiteral("fatal"),
                         QStringLiteral("exiting, status={Running:false Degraded:false "
                                        "Exiting:true Errors:[] SSHLocalPort:0} (hint: see "
                                        "\\\"%1/ha.stderr.log\\\")")
                             .arg(instance));
        r.err += logLine(QStringLiteral("fatal"),
                         QStringLiteral("error starting vm: error at 'starting': exit status 1"));
        r.status = 1;
        return r;
    }
    // Colima keeps what it was started with for later starts without the flag.
    if (forwarder)
        state.forwarder = *forwarder;
    r.err += logLine(QStringLiteral("info"), QStringLiteral("provisioning ..."),
                     QStringLiteral("docker"));
    r.err +=
        logLine(QStringLiteral("info"), QStringLiteral("starting ..."), QStringLiteral("docker"));
    Engine::up(state, context);
    r.err += logLine(QStringLiteral("info"), QStringLiteral("done"));
    return r;
}

} // namespace

Out colima(const Context &context, const QStringList &args)
{
    const QString verb = args.value(0);
    LockedEngineState locked(context.statePath);
    FakeEngineState &state = locked.state;
    if (verb == QLatin1String("version") || verb == QLatin1String("--version"))
        return Out{
            state.scenario.oldColima ? "colima version 0.8.1\n" : "colima version 0.9.1\n", {}, 0};
    Engine::settle(state, context);
    Out r;
    if (verb == QLatin1String("start") &&
        (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")))) {
        r = Out{help(!state.scenario.oldColima), {}, 0};
    } else if (verb == QLatin1String("start")) {
        r = start(context, state, args.mid(1));
    } else if (verb == QLatin1String("stop")) {
        r.err += logLine(QStringLiteral("info"), QStringLiteral("stopping colima"));
        r.err += logLine(QStringLiteral("info"), QStringLiteral("stopping ..."),
                         QStringLiteral("docker"));
        Engine::down(state, context);
        r.err +=
            logLine(QStringLiteral("info"), QStringLiteral("stopping ..."), QStringLiteral("vm"));
        r.err += logLine(QStringLiteral("info"), QStringLiteral("done"));
    } else if (verb == QLatin1String("status")) {
        if (state.engine != QLatin1String("running"))
            return Out{
                {}, logLine(QStringLiteral("fatal"), QStringLiteral("colima is not running")), 1};
        for (const QString &message :
             {QStringLiteral("colima is running using macOS Virtualization.Framework"),
              QStringLiteral("arch: aarch64"), QStringLiteral("runtime: docker"),
              QStringLiteral("mountType: virtiofs"),
              QStringLiteral("socket: unix:///Users/%1/.colima/default/docker.sock")
                  .arg(qEnvironmentVariable("USER", QStringLiteral("me")))})
            r.err += logLine(QStringLiteral("info"), message);
    } else {
        r = Out{{}, ("Error: unknown command \"" + verb + "\" for \"colima\"\n").toUtf8(), 1};
    }
    locked.save();
    return r;
}

} // namespace FakeTools
