#pragma once

// The fake tools of the helper, each answering one call with what the real one prints.

#include "Engine.h"

#include <QStringList>

namespace FakeTools {

Out brew(const Context &context, const QStringList &args);
Out colima(const Context &context, const QStringList &args);
// `docker logs --follow` prints as it goes and returns when the container stops.
Out docker(const Context &context, const QStringList &args);
// A TCP relay from address:port to target:targetPort, until it is killed.
int relay(const QStringList &args);

} // namespace FakeTools
