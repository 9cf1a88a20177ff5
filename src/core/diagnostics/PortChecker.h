#pragma once

// Whether the ports Pi-hole publishes on 127.0.0.1 are still free, and who holds a taken one.

#include "diagnostics/PortTypes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

namespace PortChecker {

// Binds an IPv4 socket to 127.0.0.1:port for a moment, never listens; TCP with address reuse,
// so that connections in TIME_WAIT do not count.
PortProbe probe(quint16 port, bool udp);
// The outcome of a failed bind, from its errno.
PortProbe probeFromErrno(int error);

// lsof's header and process lines for the port, or noVisibleHolder when it prints nothing.
QCoro::Task<QString> holder(int port, bool udp);
QStringList holderArguments(int port, bool udp);

// "53u", "53t", "web", in that order; holders only for ports in use, looked up one by one.
QCoro::Task<QList<PortReport>> checkAll(int webPort);

// The free ports among 8081 to 8090 other than `excluding`, ascending.
QList<int> freeWebPorts(int excluding);

inline constexpr auto noVisibleHolder =
    "No process is visible to this app (it may belong to the system or another user).";

} // namespace PortChecker
