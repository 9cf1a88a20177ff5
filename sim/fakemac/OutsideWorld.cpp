#include "OutsideWorld.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace OutsideWorld {

namespace {

const QList<StandIn> &standIns()
{
    static const QList<StandIn> all{router(), publicResolver()};
    return all;
}

bool isLoopback(const QString &address)
{
    const QByteArray text = address.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

const StandIn &router()
{
    static const StandIn r{QStringLiteral("192.168.1.1"), QStringLiteral("127.0.0.2")};
    return r;
}

const StandIn &publicResolver()
{
    static const StandIn r{QStringLiteral("1.1.1.1"), QStringLiteral("127.0.0.3")};
    return r;
}

QString nowhere() { return QStringLiteral("127.0.0.254"); }

std::optional<QString> reachable(const QString &server)
{
    for (const StandIn &s : standIns()) {
        if (s.outside == server)
            return s.loopback;
    }
    if (isLoopback(server))
        return server;
    return std::nullopt;
}

} // namespace OutsideWorld
