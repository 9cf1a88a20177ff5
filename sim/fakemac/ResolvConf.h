#pragma once

// The simulated Mac's system resolver: a resolv.conf whose name servers are those macOS would use
// (FakeMacState::resolverServers), each sent where it may be reached (OutsideWorld). The file
// lives beside the state file; whoever makes it there (MacResolver, which bind-mounts it over
// /etc/resolv.conf) makes it follow the state, since every save of the state rewrites it.

#include "FakeMacState.h"

#include <QByteArray>
#include <QString>

namespace ResolvConf {

QString pathFor(const QString &statePath);

QByteArray render(const FakeMacState &state);

// Rewrites the file, when there is one, from the state file as it is now; true when there is none
// or it was rewritten. In place, since a bind mount holds on to the file itself.
bool sync(const QString &statePath);

} // namespace ResolvConf
