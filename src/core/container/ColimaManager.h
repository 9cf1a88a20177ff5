#pragma once

#include "commands/OperationRunner.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <optional>

// Colima runs the VM that hosts the Docker engine; Homebrew installs it and can run it as a
// login service. This builds the command sequences for an OperationRunner and runs none of them,
// except the one-shot probe of the forwarder option.
namespace ColimaManager {

inline constexpr auto colimaName = "colima";
inline constexpr auto brewName = "brew";

// Where `colima` and `brew` are looked for, first match wins.
const QStringList &searchDirs();

// Where `colima` is, or will be once `brew` has installed it next to itself; absent without either.
std::optional<QString> expectedColimaPath();

// Install Colima and the Docker client, then start Colima; empty without `brew`.
QList<CommandStep> installSteps();

// Start Colima by hand ("colima start"); empty without `colima`.
QList<CommandStep> startSteps();

// Switch Colima's start at login on or off; `colimaRunning`: the engine answers now.
// Empty without `brew` or `colima`.
QList<CommandStep> autostartSteps(bool enable, bool colimaRunning);

// Whether this Colima knows "--port-forwarder" (its start help mentions it on either stream,
// whatever the exit status). False without `colima`.
QCoro::Task<bool> supportsPortForwarderFlag();

// Stop Colima and start it with the gRPC port forwarder, which also carries UDP; empty without `colima`.
QList<CommandStep> restartWithGrpcSteps();

// The one place that spells every `colima` and `brew` command line; step labels come from them.
namespace Lines {
QStringList start(); // start --cpu 2 --memory 2 --disk 10
QStringList startWithGrpc(); // the same, then --port-forwarder grpc
QStringList stop(); // stop
QStringList startHelp(); // start --help
QStringList install(); // install colima docker (brew)
QStringList servicesStart(); // services start colima (brew)
QStringList servicesStop(); // services stop colima (brew)
Environment installEnvironment(); // HOMEBREW_NO_ENV_HINTS=1, for the install only

inline constexpr auto forwarderOption = "--port-forwarder";

// Whether a label shows the sizes of the start arguments: only the first start after the install.
enum class Sizes { hidden, shown };

// The log label of a step that runs `program` (colimaName or brewName) with `args`; a `note`
// follows in parentheses.
QString stepLabel(const char *program, const QStringList &args, Sizes sizes = Sizes::hidden,
                  const QString &note = {});
} // namespace Lines

} // namespace ColimaManager
