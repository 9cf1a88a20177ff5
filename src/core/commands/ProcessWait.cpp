#include "commands/ProcessWait.h"

#include "commands/Tools.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace {

// Fires once with the outcome of what is awaited: started or not, ended or not.
class Outcome : public QObject {
    Q_OBJECT
signals:
    void done(bool ok);
};

} // namespace

namespace ProcessWait {

void prepare(QProcess &process, const QString &executable, const QStringList &arguments,
             const Environment &env)
{
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setProcessEnvironment(Tools::processEnvironment(env));
    process.setStandardInputFile(QProcess::nullDevice());
}

QCoro::Task<bool> start(QProcess &process)
{
    process.start(QIODevice::ReadOnly);
    if (process.state() != QProcess::Starting)
        co_return process.state() == QProcess::Running;
    // QCoro's waitForStarted listens for `started` only: after a failed start it would wait for ever.
    Outcome outcome;
    QObject::connect(&process, &QProcess::started, &outcome,
                     [&outcome] { emit outcome.done(true); });
    QObject::connect(&process, &QProcess::errorOccurred, &outcome,
                     [&outcome](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             emit outcome.done(false);
                     });
    co_return co_await qCoro(&outcome, &Outcome::done);
}

QCoro::Task<bool> waitForExit(QProcess &process, std::optional<std::chrono::milliseconds> timeout)
{
    if (process.state() == QProcess::NotRunning)
        co_return true;
    Outcome waiter;
    QObject::connect(&process, &QProcess::finished, &waiter, [&waiter] { emit waiter.done(true); });
    QObject::connect(&process, &QProcess::errorOccurred, &waiter,
                     [&waiter](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             emit waiter.done(true); // no `finished` follows
                     });
    QTimer deadline;
    if (timeout) {
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &waiter,
                         [&waiter] { emit waiter.done(false); });
        deadline.start(*timeout);
    }
    co_return co_await qCoro(&waiter, &Outcome::done);
}

int terminationStatus(const QProcess &process)
{
    // QProcess reports the signal's number as the exit code of a child ended by a signal,
    // which is what the platform calls its termination status.
    return process.exitCode();
}

void abandon(QProcess *process)
{
    process->setParent(nullptr);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process] { process->readAllStandardError(); });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->readAllStandardOutput();
    process->readAllStandardError();
}

} // namespace ProcessWait

#include "ProcessWait.moc"
