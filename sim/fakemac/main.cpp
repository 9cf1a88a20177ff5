// The simulated Mac's network tools in one executable, called by small sandbox scripts as
//   harborly_fakemac <tool> <state file> <sandbox folder> <the tool's own arguments...>
// Their output follows what the real tools print on macOS 13 to 15 (errors on standard output
// where networksetup puts them, padding around " : " in scutil, right-aligned keys in route).

#include "FakeMacState.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <optional>

namespace {

struct Out {
    QByteArray out;
    QByteArray err;
    int status = 0;
};

const QByteArray notValid = "** Error: The parameters were not valid.\n";
const QByteArray asteriskHeader = "An asterisk (*) denotes that a network service is disabled.\n";

Out networksetup(FakeMacState &state, const QStringList &args, const QString &statePath)
{
    Out r;
    const QString verb = args.value(0);
    if (verb == "-listallnetworkservices") {
        r.out = asteriskHeader;
        for (const FakeNetworkService &s : state.services)
            r.out += (s.enabled ? "" : "*") + s.name.toUtf8() + '\n';
        return r;
    }
    if (verb == "-listnetworkserviceorder") {
        r.out = asteriskHeader + '\n';
        int n = 0;
        for (const FakeNetworkService *s : state.ordered()) {
            const QByteArray mark = s->enabled ? QByteArray::number(++n) : QByteArray("*");
            r.out += "(" + mark + ") " + s->name.toUtf8() + '\n';
            r.out += "(Hardware Port: " + (s->port.isEmpty() ? s->name : s->port).toUtf8() +
                ", Device: " + s->device.toUtf8() + ")\n\n";
        }
        return r;
    }
    if (verb == "-getdnsservers" && args.size() == 2) {
        const FakeNetworkService *s = state.find(args[1]);
        if (!s || s->unreadable)
            return {notValid, {}, 4};
        if (s->servers.isEmpty())
            r.out = "There aren't any DNS Servers set on " + s->name.toUtf8() + ".\n";
        for (const QString &server : s->servers)
            r.out += server.toUtf8() + '\n';
        return r;
    }
    if (verb == "-setdnsservers" && args.size() >= 3) {
        FakeNetworkService *s = state.find(args[1]);
        if (!s)
            return {notValid, {}, 4};
        if (!s->managed) {
            const QStringList servers = args.mid(2);
            s->servers = servers == QStringList{"Empty"} ? QStringList{} : servers;
            if (!state.save(statePath))
                return {"** Error: Unable to commit changes to network database.\n", {}, 14};
        }
        return r;
    }
    return {notValid, {}, 4};
}

QByteArray resolver(int number, const QStringList &lines)
{
    QByteArray text = "resolver #" + QByteArray::number(number) + '\n';
    for (const QString &line : lines)
        text += "  " + line.toUtf8() + '\n';
    return text + '\n';
}

QStringList nameservers(const QStringList &servers)
{
    QStringList lines;
    for (int i = 0; i < servers.size(); ++i)
        lines << QString("nameserver[%1] : %2").arg(i).arg(servers[i]);
    return lines;
}

Out scutil(const FakeMacState &state, const QStringList &args)
{
    if (args != QStringList{"--dns"})
        return {{}, "usage: scutil --dns\n", 1};

    // The service that carries the default route, and its index as if_index shows it.
    const qsizetype index = state.primary();
    const FakeNetworkService *primary = index < 0 ? nullptr : &state.services[index];
    const qsizetype primaryIndex = 6 + index;
    const QStringList used = primary ? primary->inUse() : QStringList{};

    QByteArray out = "DNS configuration\n\n";
    int n = 0;
    if (state.vpn) {
        QStringList lines;
        if (!state.vpn->domain.isEmpty())
            lines << "domain   : " + state.vpn->domain;
        lines << nameservers(state.vpn->servers);
        lines << "if_index : 17 (utun3)";
        lines << (state.vpn->domain.isEmpty() ? "flags    : Supplemental, Request A records"
                                              : "flags    : Request A records");
        lines << "reach    : 0x00000003 (Reachable,Transient Connection)";
        lines << "order    : 102400";
        out += resolver(++n, lines);
    }
    {
        QStringList lines;
        if (primary && !used.isEmpty()) {
            lines << "search domain[0] : home";
            lines << nameservers(used);
            lines << QString("if_index : %1 (%2)").arg(primaryIndex).arg(primary->device);
            lines << "flags    : Request A records, Request AAAA records";
            lines << "reach    : 0x00020002 (Reachable,Directly Reachable Address)";
        } else {
            lines << "flags    : Request A records, Request AAAA records";
            lines << "reach    : 0x00000000 (Not Reachable)";
        }
        out += resolver(++n, lines);
    }
    int order = 300000;
    for (const char *domain :
         {"local", "254.169.in-addr.arpa", "8.e.f.ip6.arpa", "9.e.f.ip6.arpa"}) {
        out += resolver(++n,
                        {QString("domain   : ") + domain, "options  : mdns", "timeout  : 5",
                         "flags    : Request A records, Request AAAA records",
                         "reach    : 0x00000000 (Not Reachable)",
                         QString("order    : %1").arg(order)});
        order += 200;
    }

    out += "DNS configuration (for scoped queries)\n\n";
    n = 0;
    for (int i = 0; i < state.services.size(); ++i) {
        const FakeNetworkService &s = state.services[i];
        const QStringList &servers = s.inUse();
        if (!s.enabled || s.device.isEmpty() || servers.isEmpty())
            continue;
        QStringList lines{"search domain[0] : home"};
        lines << nameservers(servers);
        lines << QString("if_index : %1 (%2)").arg(6 + i).arg(s.device);
        lines << "flags    : Scoped, Request A records, Request AAAA records";
        lines << "reach    : 0x00020002 (Reachable,Directly Reachable Address)";
        out += resolver(++n, lines);
    }
    return {out, {}, 0};
}

Out route(const FakeMacState &state, const QStringList &args)
{
    if (args != QStringList{"-n", "get", "default"})
        return {{}, "usage: route [-dnqtv] command [[modifiers] args]\n", 64};
    if (state.defaultDevice.isEmpty())
        return {{}, "route: writing to routing socket: not in table\n", 1};
    const bool tunnel =
        state.defaultDevice.startsWith("utun") || state.defaultDevice.startsWith("ipsec");
    QByteArray out = "   route to: default\ndestination: default\n       mask: default\n";
    if (!tunnel)
        out += "    gateway: " + state.gateway.toUtf8() + '\n';
    out += "  interface: " + state.defaultDevice.toUtf8() + '\n';
    out += tunnel ? "      flags: <UP,DONE,STATIC,PRCLONING>\n"
                  : "      flags: <UP,GATEWAY,DONE,STATIC,PRCLONING>\n";
    out += " recvpipe  sendpipe  ssthresh  rtt,msec    rttvar  hopcount      mtu     expire\n"
           "       0         0         0         0         0         0      1500         0 \n";
    return {out, {}, 0};
}

// Puts the sandbox folder in front of every absolute path that starts a word outside quotes, the
// way a command line names its programs; quoted text (a service name) is left exactly as it is.
QString mapPaths(const QString &line, const QString &sandbox)
{
    QString out;
    enum { plain, single, dbl } quote = plain;
    bool wordStart = true;
    const QString separators = QStringLiteral(" \t\n;&|()");
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quote == single) {
            out += c;
            if (c == '\'')
                quote = plain;
            continue;
        }
        if (quote == dbl) {
            out += c;
            if (c == '\\' && i + 1 < line.size())
                out += line[++i];
            else if (c == '"')
                quote = plain;
            continue;
        }
        if (wordStart && c == '/')
            out += sandbox;
        out += c;
        wordStart = separators.contains(c);
        if (c == '\\' && i + 1 < line.size()) {
            out += line[++i];
        } else if (c == '\'') {
            quote = single;
        } else if (c == '"') {
            quote = dbl;
        }
    }
    return out;
}

// The text inside `do shell script "…" with administrator privileges`, unescaped.
std::optional<QString> shellLine(const QString &script)
{
    const QString head = QStringLiteral("do shell script \"");
    const QString tail = QStringLiteral("\" with administrator privileges");
    if (!script.startsWith(head) || !script.endsWith(tail) ||
        script.size() < head.size() + tail.size())
        return std::nullopt;
    const QString body = script.mid(head.size(), script.size() - head.size() - tail.size());
    QString line;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == '"')
            return std::nullopt; // the string ended early: the rest is not AppleScript
        if (c != '\\') {
            line += c;
            continue;
        }
        if (++i == body.size())
            return std::nullopt;
        const QChar e = body[i];
        line += e == 'n' ? QChar('\n') : e == 't' ? QChar('\t') : e == 'r' ? QChar('\r') : e;
    }
    return line;
}

Out osascript(FakeMacState &state, const QStringList &args, const QString &statePath,
              const QString &sandbox)
{
    if (args.size() != 2 || args[0] != "-e")
        return {{},
                "usage: osascript [-l language] [-e script] [-i] [-s {ehso}] [programfile] "
                "[argument ...]\n",
                1};
    const QString &script = args[1];
    const QByteArray range = "0:" + QByteArray::number(script.size()) + ": ";
    {
        // Not held while the shell line runs: it may well call networksetup.
        const MacStateLock lock(statePath);
        state = FakeMacState::load(statePath);
        if (state.cancelNextPrompt) {
            state.cancelNextPrompt = false;
            state.save(statePath);
            return {{}, range + "execution error: User canceled. (-128)\n", 1};
        }
    }
    const std::optional<QString> line = shellLine(script);
    if (!line)
        return {{},
                range +
                    "syntax error: Expected end of line but found \xe2\x80\x9c\"\xe2\x80\x9d. "
                    "(-2741)\n",
                1};

    QProcess sh;
    sh.setWorkingDirectory(sandbox);
    sh.setStandardInputFile(QProcess::nullDevice());
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), mapPaths(*line, sandbox)});
    sh.waitForFinished(-1);
    auto chomp = [](QByteArray text) {
        while (text.endsWith('\n'))
            text.chop(1);
        return text;
    };
    const QByteArray out = chomp(sh.readAllStandardOutput());
    const QByteArray err = chomp(sh.readAllStandardError());
    const int status = sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : 1;
    if (status == 0)
        return {out.isEmpty() ? QByteArray() : out + '\n', {}, 0};
    return {{},
            range + "execution error: " + (err.isEmpty() ? out : err) + " (" +
                QByteArray::number(status) + ")\n",
            1};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fputs("usage: harborly_fakemac tool state-file sandbox [arguments]\n", stderr);
        return 2;
    }
    const QString tool = args.takeFirst();
    const QString statePath = args.takeFirst();
    const QString sandbox = args.takeFirst();
    // A change of networksetup reads, changes and writes the state: one at a time.
    std::optional<MacStateLock> lock;
    if (tool == "networksetup")
        lock.emplace(statePath);
    FakeMacState state = FakeMacState::load(statePath);

    Out r;
    if (tool == "networksetup")
        r = networksetup(state, args, statePath);
    else if (tool == "scutil")
        r = scutil(state, args);
    else if (tool == "route")
        r = route(state, args);
    else if (tool == "osascript")
        r = osascript(state, args, statePath, sandbox);
    else
        r = {{}, "harborly_fakemac: unknown tool\n", 2};
    std::fwrite(r.out.constData(), 1, size_t(r.out.size()), stdout);
    std::fwrite(r.err.constData(), 1, size_t(r.err.size()), stderr);
    return r.status;
}
