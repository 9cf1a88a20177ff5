#pragma once

// The engine's own processes (the container's DNS server, relay and API): started in a session
// of their own so that they outlive the fake that started them, ended by pid and waited for.

#include "FakeEngineState.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace FakeProcesses {

// Starts `exe` with stdin on the null device and stdout and stderr appended to `output`.
// Absent when it could not be started; `error` then says why.
std::optional<FakeProcess> spawn(const QString &role, const QString &exe, const QStringList &args,
                                 const QString &output, QString *error);

// The pid still names this process, running or a zombie nobody has waited for yet.
bool exists(const FakeProcess &process);
// Still running: it exists and is not a zombie.
bool alive(const FakeProcess &process);

// SIGTERM, then SIGKILL after `grace`; returns once it no longer runs. Whoever adopted it
// (see adoptOrphans) still has to reap it.
void stop(const FakeProcess &process, std::chrono::milliseconds grace = std::chrono::seconds(3));

// Makes this process the one that orphans of its descendants are handed to, so that it can
// wait for them: this machine's pid 1 does not.
bool adoptOrphans();

// Waits for those of `processes` that have ended and are children of this process; returns the
// ones that may still need it.
QList<FakeProcess> reap(const QList<FakeProcess> &processes);

// Whether 127.0.0.1-style `address`:`port` can be bound now (TCP or UDP), as Docker's own
// bind of a published port would.
bool portFree(const QString &address, int port, bool udp);

// Whether a TCP connection to `address`:`port` is accepted.
bool acceptsTcp(const QString &address, int port);

} // namespace FakeProcesses
