#include "commands/ProcessWait.h"

#include "commands/Timeouts.h"
#include "commands/Tools.h"

#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace ProcessWait {

// One wait. What the process and the timer say comes through the event loop, so that nothing is
// destroyed inside its own signal; an Ending resumes it directly.
struct Ending::Waiter {
    Waiter(Ending *ending, QProcess &process)
        : ending(ending)
        , process(process)
    {
        if (ending)
            ending->m_waiting.push_back(this);
    }
    ~Waiter() { leave(); }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    void leave()
    {
        if (ending)
            std::erase(ending->m_waiting, this);
        ending = nullptr;
    }

    void post(Outcome outcome)
    {
        QMetaObject::invokeMethod(
            &context, [this, outcome] { settle(outcome); }, Qt::QueuedConnection);
    }

    void settle(Outcome outcome)
    {
        if (settled)
            return;
        settled = true;
        result = outcome;
        deadline.stop();
        if (waiting)
            std::exchange(waiting, {}).resume();
    }

    // co_await waiter.outcome(): resumes once settled.
    auto outcome()
    {
        struct Awaiter {
            Waiter &w;
            bool await_ready() const noexcept { return w.settled; }
            void await_suspend(std::coroutine_handle<> h) noexcept { w.waiting = h; }
            Outcome await_resume() const noexcept { return w.result; }
        };
        return Awaiter{*this};
    }

    Ending *ending;
    QProcess &process;
    std::coroutine_handle<> waiting;
    bool settled = false;
    Outcome result = Outcome::done;
    QObject context; // ends the connections with the wait
    QTimer deadline;
};

Ending::~Ending()
{
    for (Waiter *waiter : m_waiting)
        waiter->ending = nullptr;
}

void Ending::end()
{
    if (m_ending)
        return;
    m_ending = true;
    m_graceEnds = QDeadlineTimer(Timeouts::terminateGrace);
    for (Waiter *waiter : m_waiting) {
        if (waiter->process.state() != QProcess::NotRunning)
            waiter->process.terminate();
    }
    while (!m_waiting.empty()) {
        Waiter *waiter = m_waiting.front();
        waiter->leave();
        waiter->settle(Outcome::cut);
    }
    m_ending = false;
}

void prepare(QProcess &process, const QString &executable, const QStringList &arguments,
             const Environment &env)
{
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setProcessEnvironment(Tools::processEnvironment(env));
    process.setStandardInputFile(QProcess::nullDevice());
}

QCoro::Task<Outcome> start(QProcess &process, Ending *ending)
{
    if (ending && ending->ending())
        co_return Outcome::cut;
    process.start(QIODevice::ReadOnly);
    if (process.state() != QProcess::Starting)
        co_return process.state() == QProcess::Running ? Outcome::done : Outcome::failed;
    // QCoro's waitForStarted listens for `started` only: after a failed start it would wait for ever.
    Ending::Waiter waiter(ending, process);
    QObject::connect(&process, &QProcess::started, &waiter.context,
                     [&waiter] { waiter.post(Outcome::done); });
    QObject::connect(&process, &QProcess::errorOccurred, &waiter.context,
                     [&waiter](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             waiter.post(Outcome::failed);
                     });
    co_return co_await waiter.outcome();
}

QCoro::Task<Outcome> waitForExit(QProcess &process,
                                 std::optional<std::chrono::milliseconds> timeout, Ending *ending,
                                 const Bell *bell)
{
    if (process.state() == QProcess::NotRunning)
        co_return Outcome::done;
    if (ending && ending->ending())
        co_return Outcome::cut;
    Ending::Waiter waiter(ending, process);
    QObject::connect(&process, &QProcess::finished, &waiter.context,
                     [&waiter] { waiter.post(Outcome::done); });
    QObject::connect(&process, &QProcess::errorOccurred, &waiter.context,
                     [&waiter](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             waiter.post(Outcome::done); // no `finished` follows
                     });
    if (bell)
        QObject::connect(bell, &Bell::rung, &waiter.context,
                         [&waiter] { waiter.post(Outcome::rung); });
    if (timeout) {
        waiter.deadline.setTimerType(Qt::PreciseTimer);
        waiter.deadline.setSingleShot(true);
        QObject::connect(&waiter.deadline, &QTimer::timeout, &waiter.context,
                         [&waiter] { waiter.post(Outcome::timedOut); });
        waiter.deadline.start(*timeout);
    }
    co_return co_await waiter.outcome();
}

bool waitAfterCut(QProcess &process, const Ending &ending)
{
    return process.state() == QProcess::NotRunning ||
        process.waitForFinished(int(ending.m_graceEnds.remainingTime()));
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
