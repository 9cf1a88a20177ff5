#pragma once

#include "commands/CommandResult.h"
#include "container/ContainerDefinition.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

// Every container action is a run of the `docker` client. This is the one place that spells
// its command lines; callers take them from DockerCLI::Lines rather than writing arguments.
namespace DockerCLI {

inline constexpr auto programName = "docker";

// Where `docker` is looked for, first match wins.
const QStringList &searchDirs();
// The `docker` that run() would start, absent when there is none.
std::optional<QString> find();

// Runs the `docker` found in searchDirs(); without one, returns at once with status -1 and
// the launch error "docker was not found", starting nothing.
QCoro::Task<CommandResult> run(QStringList args, std::chrono::milliseconds timeout);

// One sentence for the user from whatever `docker` (or a whole operation log) printed.
QString friendlyError(const QString &text);

// Fixed names that no setting changes.
inline constexpr auto containerName = "pihole";
inline constexpr auto imageRepository = "pihole/pihole";
inline constexpr auto etcVolume = "pihole_etc";
inline constexpr auto dnsmasqVolume = "pihole_dnsmasq";

// The argument vectors after `docker`, and the log labels derived from the ones run as steps.
namespace Lines {
QStringList engineProbe(); // info --format {{.ServerVersion}}
QStringList composeProbe(); // compose version
QString stateFormat(); // the inspect template: state|health or none
QStringList inspectState(); // inspect --format <stateFormat> pihole
QStringList inspectImage(); // inspect --format {{.Config.Image}} pihole
QStringList logSnapshot(int count); // logs --tail <count> pihole
QStringList followLogs(); // logs --follow --tail 100 pihole
QStringList startContainer(); // start pihole
QStringList stopContainer(); // stop pihole
QStringList restartContainer(); // restart pihole
QStringList removeContainer(); // rm -f pihole (also the step before creating anew)
QStringList removeVolumes(); // volume rm pihole_etc pihole_dnsmasq
QStringList composePull(const QString &composeFile);
QStringList pull(const QString &image);
QStringList composeUp(const QString &composeFile);
// The plain `docker run` that creates `container`, the same one the compose file describes.
QStringList runContainer(const ContainerDefinition &container);

// "pihole/pihole:" + tag
QString image(const QString &tag);

// The log label of a step that runs `docker` with `args`: compose lines leave out their file,
// `run` shows its first four arguments, and the removal before creating anew says that the
// volumes are kept.
QString stepLabel(const QStringList &args);

inline constexpr auto followTitle = "Following logs";
} // namespace Lines

} // namespace DockerCLI
