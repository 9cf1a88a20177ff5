#pragma once

#include <cstdio> // `stdout` and `stderr` are macros on some C libraries: fix their meaning first

#include <QMap>
#include <QString>

#include <optional>

// Extra environment variables, laid over Tools::environment.
using Environment = QMap<QString, QString>;

// One finished (or abandoned) run of an external program. A run never throws: every problem
// is in here. Success is status 0, no time-out and no launch error.
struct CommandResult {
    int status = -1; // -1 when the child did not start or was still running when we gave up
    QString stdout;
    QString stderr;
    bool timedOut = false;
    std::optional<QString> launchError;
    bool ended = false; // cut off, or never started, by CommandRunner::endAll()

    bool succeeded() const { return status == 0 && !timedOut && !launchError && !ended; }
    // Both streams trimmed, the empty ones dropped, joined by one line feed.
    QString combined() const;
};
