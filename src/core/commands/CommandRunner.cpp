#include "commands/CommandRunner.h"

#include "commands/ProcessWait.h"
#include "commands/Timeouts.h"

#include <QProcess>

#include <memory>

using namespace std::chrono_literals;

namespace CommandRunner {

QCoro::Task<CommandResult> run(QString executable, QStringList arguments,
                               std::chrono::milliseconds timeout, Environment env)
{
    // Owned here until the end; handed to ProcessWait::abandon if the child outlives the grace period.
    auto process = std::make_unique<QProcess>();
    ProcessWait::prepare(*process, executable, arguments, env);

    // No wait of its own for the start: a failed start ends the same wait as the child's end
    // does, which saves a trip through the event loop on every run.
    process->start(QIODevice::ReadOnly);

    CommandResult result;
    if (!co_await ProcessWait::waitForExit(*process, std::max(timeout, 0ms))) {
        result.timedOut = true;
        process->terminate();
        co_await ProcessWait::waitForExit(*process, Timeouts::terminateGrace);
    }
    if (process->error() == QProcess::FailedToStart) {
        CommandResult failed;
        failed.launchError = process->errorString();
        co_return failed;
    }

    result.stdout = QString::fromUtf8(process->readAllStandardOutput());
    result.stderr = QString::fromUtf8(process->readAllStandardError());
    if (process->state() != QProcess::NotRunning) {
        result.status = -1;
        ProcessWait::abandon(process.release());
    } else {
        result.status = ProcessWait::terminationStatus(*process);
    }
    co_return result;
}

} // namespace CommandRunner
