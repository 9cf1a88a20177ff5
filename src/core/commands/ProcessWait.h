#pragma once

// Shared by the one-shot and the streaming runner.

#include "commands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QProcess>

#include <chrono>
#include <optional>
#include <vector>

namespace ProcessWait {

class Ending;
bool waitAfterCut(QProcess &process, const Ending &ending);

// Ends waits from outside, at once: what quitting needs, when no event loop runs any more to
// deliver a child's end. Every wait given one resumes inside end() with Outcome::cut, and a wait
// that begins while end() runs (a resumed caller that went on to its next command) returns
// Outcome::cut at once. Main thread only.
class Ending {
public:
    Ending() = default;
    ~Ending();
    Ending(const Ending &) = delete;
    Ending &operator=(const Ending &) = delete;

    // Every child waited for gets SIGTERM first, all at once, so that one grace period
    // (Timeouts::terminateGrace) serves them all; then the waits resume, in the order they began.
    void end();
    bool ending() const { return m_ending; }

    struct Waiter;

private:
    friend struct Waiter;
    friend bool waitAfterCut(QProcess &process, const Ending &ending);
    std::vector<Waiter *> m_waiting;
    bool m_ending = false;
    QDeadlineTimer m_graceEnds;
};

enum class Outcome {
    done, // started (start) or ended (waitForExit)
    failed, // start only: the program could not start (see errorString())
    timedOut, // waitForExit only
    rung, // waitForExit only: its Bell rang
    cut, // an Ending ended the wait
};

// Rung by hand, it ends a wait of waitForExit through the event loop, never inside ring().
class Bell : public QObject {
    Q_OBJECT
public:
    void ring() { emit rung(); }
signals:
    void rung();
};

// Prepares `process` the way every child of Harborly starts: null standard input and
// Tools::environment(env).
void prepare(QProcess &process, const QString &executable, const QStringList &arguments,
             const Environment &env);

// Starts the prepared process: done once it runs, failed when it could not start.
QCoro::Task<Outcome> start(QProcess &process, Ending *ending = nullptr);

// Done once the process has ended (or failed to start: see error()), timedOut when `timeout`
// passed first (precise timer), rung when `bell` rang first. Without a time-out it waits for the
// end.
QCoro::Task<Outcome> waitForExit(QProcess &process,
                                 std::optional<std::chrono::milliseconds> timeout,
                                 Ending *ending = nullptr, const Bell *bell = nullptr);

// After a wait that `ending` cut: waits, blocking (no event loop may run any more), for the
// child to go within the grace period that end() began with its SIGTERM. True once it has ended;
// one that lives on is left running, as after a time-out.
bool waitAfterCut(QProcess &process, const Ending &ending);

// The status as the platform reports it: the exit code, or the signal number after a signal.
int terminationStatus(const QProcess &process);

// Lets a child that outlived us run on: the QProcess is kept (destroying it would kill the
// child) and deletes itself at the child's end; output that still comes is thrown away.
void abandon(QProcess *process);

} // namespace ProcessWait
