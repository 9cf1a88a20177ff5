#include "Engine.h"

#include "FakeProcesses.h"
#include "OutsideWorld.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#ifndef HARBORLY_STANDIN
#error "HARBORLY_STANDIN (the stand-in API's path) comes from sim/fakeengine/CMakeLists.txt"
#endif

namespace Engine {

namespace {

constexpr auto dnsmasq = "/usr/sbin/dnsmasq";
// Where the container's DNS server listens when the port forwarder carries only TCP: the relay
// takes the published TCP port and hands connections on to it.
constexpr auto innerAddress = "127.0.0.1";
constexpr int innerPort = 10053;

// What Pi-hole's default block list blocks, and a record for the name Harborly asks for.
const QStringList &blocked()
{
    static const QStringList names{
        QStringLiteral("doubleclick.net"),
        QStringLiteral("googleadservices.com"),
        QStringLiteral("google-analytics.com"),
        QStringLiteral("googlesyndication.com"),
    };
    return names;
}
constexpr auto exampleRecord = "example.com,93.184.215.14";

QString ftlStamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
        QStringLiteral(" UTC");
}

QString userName()
{
    // dnsmasq changes to this user after binding; root in a user namespace has no "dip" group.
    const passwd *user = ::getpwuid(::getuid());
    return QString::fromLocal8Bit(user ? user->pw_name : "root");
}

// The blocked names as a hosts file, which dnsmasq reads again on SIGHUP: the stand-in API empties
// it while blocking is off, as FTL stops blocking then. Exact names, as gravity matches them.
QByteArray blockedHosts()
{
    QByteArray text;
    for (const QString &name : blocked())
        text += "0.0.0.0 " + name.toUtf8() + "\n:: " + name.toUtf8() + '\n';
    return text;
}

// The container's upstream servers (Pi-hole's FTLCONF_dns_upstreams, ";"-separated), each where
// it may be reached.
QStringList upstreams(const FakeContainer &container)
{
    const QString key = QStringLiteral("FTLCONF_dns_upstreams=");
    QStringList out;
    // A value such as "one;; two" yields "one" and "two". A server for which reachable() returns
    // nothing is left out, so the list may be shorter than the setting, or empty.
    for (const QString &item : container.environment) {
        if (!item.startsWith(key))
            continue;
        for (const QString &server :
             item.mid(key.size()).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (const auto to = OutsideWorld::reachable(server.trimmed()))
                out << *to;
        }
    }
    return out;
}

// no-resolv and no-hosts cut dnsmasq off from the machine's own resolv.conf and hosts file, so
// answers come from the record, the block list and the given servers. With an empty server list
// nothing is forwarded.
QString dnsConfig(const QString &address, int port, const QString &log, const QString &hosts,
                  const QStringList &servers)
{
    QStringList lines{
        QStringLiteral("no-resolv"),
        QStringLiteral("no-hosts"),
        QStringLiteral("port=%1").arg(port),
        QStringLiteral("user=") + userName(),
        QStringLiteral("group="),
        QStringLiteral("log-queries"),
        QStringLiteral("log-facility=") + log,
        QStringLiteral("host-record=") + QLatin1StringView(exampleRecord),
    };
    if (address != QLatin1String("0.0.0.0"))
        lines << QStringLiteral("listen-address=") + address << QStringLiteral("bind-interfaces");
    lines << QStringLiteral("addn-hosts=") + hosts;
    for (const QString &server : servers)
        lines << QStringLiteral("server=") + server;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

qint64 scaledMs(const FakeEngineState &state, double seconds)
{
    // The cast drops fractions of a millisecond. 30 seconds at a time scale of 0.5 give 15000.
    return qint64(seconds * state.scenario.timeScale * 1000);
}

void settle(FakeEngineState &state, const Context &context)
{
    state.unreaped = FakeProcesses::reap(state.unreaped); // forgets the ones long gone
    // No timer completes a pending start: the first call at or after engineUpAt does the work of
    // up(), including start()'s wait for the container.
    if (state.engine == QLatin1String("starting") && nowMs() >= state.engineUpAt)
        up(state, context);
}

void up(FakeEngineState &state, const Context &context)
{
    state.engine = QStringLiteral("running");
    state.engineUpAt = 0;
    FakeContainer *c = state.container ? &*state.container : nullptr;
    // down() leaves a container marked running without processes when its policy is not "no", and
    // that is the one to bring back. One that still lists processes is left alone, since a second
    // start would collide on its ports.
    if (!c || c->status != QLatin1String("running") || !c->processes.isEmpty())
        return;
    if (start(state, *c, context))
        c->status = QStringLiteral("exited");
}

void down(FakeEngineState &state, const Context &context)
{
    state.engine = QStringLiteral("stopped");
    state.engineUpAt = 0;
    if (!state.container)
        return;
    stop(context, *state.container);
    // stop() does not touch the status, so under another policy "running" stays and the next up()
    // starts the container again.
    if (state.container->restart == QLatin1String("no"))
        state.container->status = QStringLiteral("exited");
}

QByteArray daemonDown()
{
    const QString user = qEnvironmentVariable("USER", QStringLiteral("me"));
    return QStringLiteral("Cannot connect to the Docker daemon at unix:///Users/%1/.colima/default/"
                          "docker.sock. Is the docker daemon running?\n")
        .arg(user)
        .toUtf8();
}

QString newId()
{
    QString id;
    // Eight 32-bit numbers of eight digits each make 64. Without the zero padding 0x1f would add
    // two digits instead of 0000001f, and the id would be too short.
    for (int i = 0; i < 8; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                       QLatin1Char('0'));
    return id;
}

std::optional<Published> published(const FakeContainer &container, const QString &inside)
{
    for (const QString &item : container.ports) {
        // [ip:]hostPort:containerPort[/proto], proto tcp when missing
        QString mapping = item;
        QString proto = QStringLiteral("tcp");
        if (const qsizetype slash = mapping.indexOf(QLatin1Char('/')); slash >= 0) {
            proto = mapping.mid(slash + 1);
            mapping = mapping.left(slash);
        }
        const QStringList parts = mapping.split(QLatin1Char(':'));
        if (parts.size() < 2 || parts.last() + QLatin1Char('/') + proto != inside)
            continue;
        Published p;
        p.port = parts[parts.size() - 2].toInt();
        p.address = parts.size() > 2 && !parts[0].isEmpty() ? parts[0] : QStringLiteral("0.0.0.0");
        return p;
    }
    return std::nullopt;
}

// The container's fields change only after everything answers, so a failure leaves them as they
// were. state.unreaped does keep the processes launched until then, so that a later reap can wait
// for them.
std::optional<QString> start(FakeEngineState &state, FakeContainer &container,
                             const Context &context)
{
    const auto dnsTcp = published(container, QStringLiteral("53/tcp"));
    const auto dnsUdp = published(container, QStringLiteral("53/udp"));
    const auto web = published(container, QStringLiteral("80/tcp"));
    const bool udpForwarded =
        !state.scenario.tcpOnlyForwarding || state.forwarder == QLatin1String("grpc");
    // In the direct case dnsmasq listens on the published address itself. With tcpOnlyForwarding
    // set, that takes the "grpc" forwarder; under "ssh" dnsmasq moves to the inner address and the
    // relay serves the published TCP port.
    const bool direct = dnsUdp && udpForwarded;

    struct Claim {
        Published at;
        bool udp;
    };
    QList<Claim> claims;
    if (dnsTcp)
        claims << Claim{*dnsTcp, false};
    // A UDP port that is not forwarded is not claimed, so another program holding it does not fail
    // the start.
    if (direct)
        claims << Claim{*dnsUdp, true};
    if (web)
        claims << Claim{*web, false};
    // Ports are checked before the first file is written or process launched, so a taken one needs
    // no cleanup.
    for (const Claim &claim : claims) {
        if (!FakeProcesses::portFree(claim.at.address, claim.at.port, claim.udp))
            return QStringLiteral("driver failed programming external connectivity on endpoint "
                                  "%1 (%2): Bind for %3:%4 failed: port is already allocated")
                .arg(container.name, newId(), claim.at.address)
                .arg(claim.at.port);
    }

    const QString dir = FakeEnginePaths::containerDir(context.statePath);
    QDir().mkpath(dir);
    const QString queryLog = FakeEnginePaths::queryLog(context.statePath, container);
    QDir().mkpath(QFileInfo(queryLog).absolutePath());
    // Created only when missing: writeFile() truncates, and queries logged before a restart must
    // survive.
    if (!QFile::exists(queryLog))
        writeFile(queryLog, {});
    const QString conf = dir + QStringLiteral("/dnsmasq.conf");
    const QString hosts = dir + QStringLiteral("/blocked.hosts");
    // Rewritten at each start, so a container restarted while blocking was off has its full block
    // list again.
    writeFile(hosts, blockedHosts());
    const QStringList servers =
        state.scenario.upstreamsReachable ? upstreams(container) : QStringList{};
    if (direct)
        writeFile(conf,
                  dnsConfig(dnsUdp->address, dnsUdp->port, queryLog, hosts, servers).toUtf8());
    else if (dnsTcp)
        writeFile(
            conf,
            dnsConfig(QLatin1String(innerAddress), innerPort, queryLog, hosts, servers).toUtf8());

    QList<FakeProcess> started;
    QString error;
    // A launched process goes into two lists: `started`, which becomes the container's record or
    // is stopped on failure, and state.unreaped, which keeps it until it has been waited for. The
    // role also names its output file, such as dns.out.
    auto launch = [&](const QString &role, const QString &exe, const QStringList &args) {
        const QString output = dir + QLatin1Char('/') + role + QStringLiteral(".out");
        const auto p = FakeProcesses::spawn(role, exe, args, output, &error);
        if (p) {
            started << *p;
            state.unreaped << *p;
        }
        return p.has_value();
    };
    bool ok = true;
    if (direct || dnsTcp)
        ok = launch(QStringLiteral("dns"), QLatin1String(dnsmasq),
                    {QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=") + conf,
                     QStringLiteral("--pid-file=")});
    if (ok && dnsTcp && !direct)
        ok = launch(QStringLiteral("relay"), context.helper,
                    {QStringLiteral("relay"), dnsTcp->address, QString::number(dnsTcp->port),
                     QLatin1String(innerAddress), QString::number(innerPort)});
    if (ok && web) {
        // The password travels in the env file only, never on a command line.
        QStringList args{QStringLiteral("--port"), QString::number(web->port),
                         QStringLiteral("--dnsmasq-log"), queryLog};
        // The API needs the hosts file and dnsmasq's pid to switch blocking, which is why dnsmasq
        // is launched before it. Without a dns process both options are left out.
        for (const FakeProcess &p : started) {
            if (p.role == QLatin1String("dns"))
                args << QStringLiteral("--blocked-hosts") << hosts
                     << QStringLiteral("--dnsmasq-pid") << QString::number(p.pid);
        }
        // The scenario's scale multiplies delays, while this option gets the reciprocal: 0.1 is
        // passed as 10. Zero is excluded because of the division.
        if (state.scenario.timeScale > 0 && state.scenario.timeScale != 1)
            args << QStringLiteral("--time-scale") << QString::number(1 / state.scenario.timeScale);
        if (QFile::exists(dir + QStringLiteral("/env")))
            args << QStringLiteral("--env-file") << dir + QStringLiteral("/env");
        ok = launch(QStringLiteral("api"), QStringLiteral(HARBORLY_STANDIN), args);
    }

    // Docker returns once the processes run; waiting until they answer spares every caller a
    // retry loop.
    QList<Published> answering;
    if (dnsTcp)
        answering << *dnsTcp;
    if (web)
        answering << Published{QStringLiteral("127.0.0.1"), web->port};
    // One deadline covers both ports together. It is in real time, untouched by the time scale,
    // because real processes have to come up within it.
    const qint64 deadline = nowMs() + 10000;
    for (Published at : answering) {
        if (at.address == QLatin1String("0.0.0.0"))
            at.address = QStringLiteral("127.0.0.1");
        while (ok && !FakeProcesses::acceptsTcp(at.address, at.port)) {
            // Looking at the processes in each round reports one that ended at once, with its
            // output file, instead of waiting for the deadline. Once ok is false, the remaining
            // ports are not probed.
            for (const FakeProcess &p : started) {
                if (!FakeProcesses::alive(p)) {
                    error = QStringLiteral("container %1 exited at start: its %2 ended, see %3")
                                .arg(container.name, p.role,
                                     dir + QLatin1Char('/') + p.role + QStringLiteral(".out"));
                    ok = false;
                }
            }
            if (ok && nowMs() > deadline) {
                error = QStringLiteral("container %1 did not answer on %2:%3 within 10 s")
                            .arg(container.name, at.address)
                            .arg(at.port);
                ok = false;
            }
            QThread::msleep(10);
        }
    }
    // Reached after a failed launch as well as a failed wait: whatever did start is ended, so that
    // no part of the container keeps a port.
    if (!ok) {
        for (const FakeProcess &p : started)
            FakeProcesses::stop(p);
        return error;
    }
    container.processes = started;
    container.status = QStringLiteral("running");
    container.everStarted = true;
    // Taken after the wait, so health() counts its "starting" period from the moment the ports
    // answered.
    container.startedAt = nowMs();
    const QString tag = started.isEmpty() ? QString() : QString::number(started.first().pid);
    appendLog(context,
              {QStringLiteral("  [i] Setting up user & group for the pihole user"),
               QStringLiteral("  [i] PIHOLE_UID not set in environment, using default (1000)"),
               QStringLiteral("  [i] PIHOLE_GID not set in environment, using default (1000)"),
               QString(), QStringLiteral("  [i] Starting FTL configuration"),
               QFile::exists(dir + QStringLiteral("/env"))
                   ? QStringLiteral("  [i] Assigning password defined by Environment Variable")
                   : QStringLiteral("  [i] Password already set in config file"),
               QStringLiteral("  [i] Starting crond for scheduled scripts. Randomizing times for "
                              "gravity and update checker"),
               QString(), QStringLiteral("  [i] Gravity migration checks"),
               QStringLiteral("  [i] Existing gravity database found - schema will be upgraded "
                              "if necessary"),
               QString(), QStringLiteral("  [i] pihole-FTL pre-start checks"),
               QStringLiteral("  [i] Starting pihole-FTL (no-daemon) as pihole"),
               ftlStamp() +
                   QStringLiteral(" [%1M] INFO: ########## FTL started on pihole! "
                                  "##########")
                       .arg(tag),
               ftlStamp() + QStringLiteral(" [%1M] INFO: Blocking status is enabled").arg(tag)});
    return std::nullopt;
}

void stop(const Context &context, FakeContainer &container)
{
    if (container.processes.isEmpty())
        return;
    appendLog(context,
              {QStringLiteral("  [i] Container stop requested..."),
               QStringLiteral("  [i] pihole-FTL is running - Attempting to shut it down cleanly")});
    for (const FakeProcess &p : container.processes)
        FakeProcesses::stop(p);
    // An empty list is what up() looks for before a restart, and it makes a second stop() return
    // without logging again.
    container.processes.clear();
    appendLog(context,
              {ftlStamp() +
                   QStringLiteral(" INFO: ########## FTL terminated after 1m (code 0)! "
                                  "##########"),
               QStringLiteral("  [i] pihole-FTL exited with status 0"),
               QStringLiteral("  [i] Container will now stop or restart depending on your restart "
                              "policy")});
}

QString health(const FakeEngineState &state, const FakeContainer &container)
{
    // With healthyAfterSeconds at 30 and a time scale of 0.1 the word is "starting" for 3000 ms.
    // After that only a live dns process counts; the relay and the API are not looked at.
    if (nowMs() < container.startedAt + scaledMs(state, state.scenario.healthyAfterSeconds))
        return QStringLiteral("starting");
    bool dnsRuns = false;
    for (const FakeProcess &p : container.processes)
        dnsRuns = dnsRuns || (p.role == QLatin1String("dns") && FakeProcesses::alive(p));
    return dnsRuns && !state.scenario.unhealthy ? QStringLiteral("healthy")
                                                : QStringLiteral("unhealthy");
}

void appendLog(const Context &context, const QStringList &lines)
{
    // The folder may not exist yet when the first line is logged. Appending keeps the lines of
    // earlier runs, and the closing newline puts the next call's text on a line of its own.
    QDir().mkpath(FakeEnginePaths::containerDir(context.statePath));
    QFile file(FakeEnginePaths::containerLog(context.statePath));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace Engine
