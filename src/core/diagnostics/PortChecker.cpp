#include "diagnostics/PortChecker.h"
#include "commands/Timeouts.h"

#include "commands/CommandRunner.h"
#include "commands/ShownText.h"
#include "platform/Platform.h"
#include "platform/Seams.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PortChecker {

namespace {

// -1 when no socket could be made, else the errno of the bind (0 on success).
int tryBind(quint16 port, bool udp)
{
    const int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // TCP binds as the port's publisher will (its listeners ask for reuse): a connection of a
    // stopped container in TIME_WAIT does not hold the port, a listener still does. Not for
    // UDP, where it would share the port with a holder that asked for it too. Linux only: a BSD
    // kernel lets a reusing bind to 127.0.0.1 share the port with a listener on every address,
    // which would then read as free.
    if (!udp && !Platform::mac) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    // No sin_len on a Mac either: its kernel sets that from bind's length argument.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    const int error = bound == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Clamps first because a bare cast would wrap: 70000 becomes 65535 here, not 4464.
quint16 clampedPort(int port) { return quint16(std::clamp(port, 0, 65535)); }

} // namespace

PortProbe probeFromErrno(int error)
{
    switch (error) {
    case EADDRINUSE:
        return PortProbe::inUse;
    case EPERM:
    case EACCES:
        return PortProbe::denied;
    default:
        return PortProbe::failed;
    }
}

PortProbe probe(quint16 port, bool udp)
{
    const int error = tryBind(port, udp);
    if (error == 0)
        return PortProbe::free;
    if (error < 0)
        return PortProbe::failed;
    return probeFromErrno(error);
}

QStringList holderArguments(int port, bool udp)
{
    if (udp)
        return {QStringLiteral("-nP"), QStringLiteral("-iUDP:%1").arg(port)};
    // Without the LISTEN filter, lsof would also show clients connected to that port elsewhere.
    return {QStringLiteral("-nP"), QStringLiteral("-iTCP:%1").arg(port),
            QStringLiteral("-sTCP:LISTEN")};
}

QCoro::Task<QString> holder(int port, bool udp)
{
    const QStringList args = holderArguments(port, udp);
    const CommandResult run = co_await CommandRunner::run(macPath(QStringLiteral("/usr/sbin/lsof")),
                                                          args, Timeouts::shortProbe, {});
    const QString text = ShownText::bounded(run.stdout);
    co_return text.isEmpty() ? QString::fromLatin1(noVisibleHolder) : text;
}

QCoro::Task<QList<PortReport>> checkAll(int webPort)
{
    // The probes run here, before the first suspension. The report keeps webPort as given; only
    // the bind and lsof get the clamped value.
    QList<PortReport> reports{
        PortReport{QStringLiteral("53u"),
                   QStringLiteral("UDP 53 on 127.0.0.1"),
                   53,
                   true,
                   probe(53, true),
                   {}},
        PortReport{QStringLiteral("53t"),
                   QStringLiteral("TCP 53 on 127.0.0.1"),
                   53,
                   false,
                   probe(53, false),
                   {}},
        PortReport{QStringLiteral("web"),
                   QStringLiteral("TCP %1 on 127.0.0.1").arg(webPort),
                   webPort,
                   false,
                   probe(clampedPort(webPort), false),
                   {}},
    };
    for (PortReport &report : reports) {
        if (report.probe == PortProbe::inUse)
            report.holder = co_await holder(clampedPort(report.port), report.udp);
    }
    co_return reports;
}

QList<int> freeWebPorts(int excluding)
{
    QList<int> ports;
    for (int port = 8081; port <= 8090; ++port) {
        // An excluded port is skipped without a bind, so it is missing even when free.
        if (port != excluding && tryBind(quint16(port), false) == 0)
            ports << port;
    }
    return ports;
}

} // namespace PortChecker
