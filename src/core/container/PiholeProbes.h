#pragma once

// The read-only probes of the Pi-hole container and of a DNS server on this Mac. They change
// nothing, keep no state and never fail: every problem comes back inside the result.

#include "commands/CommandResult.h"
#include "container/ContainerState.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace PiholeController {

// Engine probe first (dockerDown when it fails), then the inspection of "pihole" (missing
// when that fails, whatever the reason).
QCoro::Task<ContainerState> containerState();
// The state from the inspection's "state|health" output; missing when the template found no
// container's fields to print.
ContainerState stateFromInspect(const QString &output);

// The version of the image "pihole" was made from: empty for an image that is not a Pi-hole
// release, absent when the inspection failed (no container, or no engine).
QCoro::Task<std::optional<QString>> containerTag();
// The same from the inspection's output, the image's name.
QString tagFromImage(const QString &output);

// One question to `server` port 53 with /usr/bin/dig, which gives up after one 3-second try.
QCoro::Task<DigResult> dig(QString name, QString type, bool tcp, QString server);
QStringList digArguments(const QString &name, const QString &type, bool tcp, const QString &server);
// What one dig run said; pure, so that any printed form can be fed to it.
DigResult parseDig(const CommandResult &run);

// The last `tail` lines the container printed, or the text to show in their place.
QCoro::Task<QString> logs(int tail);
QString logText(const CommandResult &run);

inline constexpr auto dockerNotFoundText = "docker was not found.";
inline constexpr auto noLogOutputText = "(no log output)";

} // namespace PiholeController
