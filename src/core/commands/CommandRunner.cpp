#include "commands/CommandRunner.h"

#include "commands/ProcessWait.h"

#include <QProcess>

#include <memory>

using namespace std::chrono_literals;

namespace CommandRunner {

QCoro::Task<CommandResult> run(QString executable, QStringList arguments, double timeout, Environment env)
{
    // Owned here until the end; handed to ProcessWait::abandon if the child outlives the grace period.
    auto process = std::make_unique<QProcess>();
    ProcessWait::prepare(*process, executable, arguments, env);

    CommandResult result;
    if (!co_await ProcessWait::start(*process)) {
        result.launchError = process->errorString();
        co_return result;
    }

    const auto limit = std::chrono::milliseconds(qint64(std::max(0.0, timeout) * 1000.0));
    if (!co_await ProcessWait::waitForExit(*process, limit)) {
        result.timedOut = true;
        process->terminate();
        co_await ProcessWait::waitForExit(*process, 2000ms);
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
