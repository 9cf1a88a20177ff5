#pragma once

// The outside world that the fake Mac's state names (the home router, the public resolver that
// Harborly adds as second server) and the loopback addresses that stand for it, so that nothing
// the simulated Mac asks ever leaves 127.0.0.0/8. The one place where the two meet.

#include <QString>

#include <optional>

namespace OutsideWorld {

struct StandIn {
    QString outside; // as the fake state lists it
    QString loopback; // where the DNS server that stands for it listens, on port 53
};

// The router, which hands itself out as the network's DNS server.
const StandIn &router();
// The public resolver.
const StandIn &publicResolver();

// A loopback address on which nothing ever listens: where the system resolver is sent when none
// of its servers may be asked (a resolv.conf without any means 127.0.0.1 to the C library).
QString nowhere();

// Where a lookup meant for `server` goes: a loopback address stays as it is, an outside one goes
// to its stand-in; absent for an outside address that has none.
std::optional<QString> reachable(const QString &server);

} // namespace OutsideWorld
