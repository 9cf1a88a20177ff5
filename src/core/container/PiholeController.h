#pragma once

#include "commands/OperationRunner.h"
#include "container/ContainerDefinition.h"

#include <QList>
#include <QString>

#include <optional>

// The one container Harborly runs, as two files in the support folder and the steps that
// download its image and (re)create it. The probes of the running container live beside this.
namespace PiholeController {

inline constexpr auto composeFileName = "docker-compose.yml";
inline constexpr auto envFileName = "pihole.env";

// Absolute paths of the two files in AppPaths::supportDir().
QString composeFilePath();
QString envFilePath();

// Why writeFiles failed. `description` is shown after the caller's own lead-in.
struct WriteError {
    QString domain;
    int code = 0;
    QString description;
};

// The Mac's time zone identifier, or "UTC" when it is empty or holds anything but letters,
// digits, "/", "_", "+" and "-": the result goes between double quotes and into one argument.
QString safeTimeZone();

// The Pi-hole container for `tag` with the admin page on `webPort`, its environment file named
// as `envFile`.
ContainerDefinition definition(const QString &tag, int webPort, const QString &timeZone,
                               const QString &envFile);

// The compose file, with the environment file named beside it; nothing is escaped or checked.
QString composeText(const QString &tag, int webPort, const QString &timeZone);

// Whether `password` can go into "pihole.env" unchanged: `docker run --env-file` takes the value
// verbatim, while compose reads the same file with quotes, comments and `$` expansion. Only
// letters, digits and "-_.@+" mean the same to both.
bool passwordFitsEnvFile(const QString &password);

// Writes "docker-compose.yml" atomically and "pihole.env" (owner-only from the moment it exists).
// The password goes into "pihole.env" only. A tag that is no release version
// (ReleaseService::isReleaseTag), an empty password or one the file cannot carry is refused
// before anything is written. Absent on success.
std::optional<WriteError> writeFiles(const QString &tag, int webPort, const QString &password);

// Download the image; with `compose` from the compose file (which carries the tag), so
// writeFiles must run first. Empty without `docker`.
QList<CommandStep> pullSteps(const QString &tag, bool compose);

// Remove any old container (its volumes stay), then create and start the new one.
// Empty without `docker`.
QList<CommandStep> upSteps(const QString &tag, int webPort, bool compose);

} // namespace PiholeController
