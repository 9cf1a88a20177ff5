#pragma once

// Shared by the one-shot and the streaming runner.

#include "commands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QProcess>

#include <chrono>
#include <optional>

namespace ProcessWait {

// Prepares `process` the way every child of Harborly starts: null standard input and
// Tools::environment(env).
void prepare(QProcess &process, const QString &executable, const QStringList &arguments,
             const Environment &env);

// Starts the prepared process; false (with process.errorString()) when it could not start.
QCoro::Task<bool> start(QProcess &process);

// True once the process has ended (or failed to start: see error()), false when `timeout`
// passed first (precise timer). Without a time-out it waits for the end.
QCoro::Task<bool> waitForExit(QProcess &process, std::optional<std::chrono::milliseconds> timeout);

// The status as the platform reports it: the exit code, or the signal number after a signal.
int terminationStatus(const QProcess &process);

// Lets a child that outlived us run on: the QProcess is kept (destroying it would kill the
// child) and deletes itself at the child's end; output that still comes is thrown away.
void abandon(QProcess *process);

} // namespace ProcessWait
