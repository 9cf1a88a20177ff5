#include "commands/CommandRunner.h"

#include "base/OutsideWait.h"
#include "commands/OutputBounds.h"
#include "commands/ProcessWait.h"
#include "commands/Timeouts.h"

#include <QProcess>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

std::atomic<qsizetype> mostHeld{0};

ProcessWait::Ending &runsEnding()
{
    static ProcessWait::Ending ending;
    return ending;
}

void noteHeld(qsizetype bytes)
{
    qsizetype seen = mostHeld.load(std::memory_order_relaxed);
    while (bytes > seen && !mostHeld.compare_exchange_weak(seen, bytes, std::memory_order_relaxed))
        ;
}

// One output stream, read while the child runs so that its pipe never fills, and kept up to
// the bound.
class KeptOutput {
public:
    void take(const QByteArray &chunk)
    {
        noteHeld(m_data.size() + chunk.size());
        if (m_dropped || chunk.isEmpty())
            return;
        m_data += chunk;
        if (m_data.size() <= OutputBounds::commandBytes)
            return;
        // Cut before a character whose bytes straddle the bound rather than through it.
        qsizetype cut = OutputBounds::commandBytes;
        while (cut > OutputBounds::commandBytes - 3 && (uchar(m_data.at(cut)) & 0xC0) == 0x80)
            --cut;
        m_data.truncate(cut);
        m_dropped = true;
    }

    QString text() const
    {
        QString text = QString::fromUtf8(m_data);
        if (m_dropped) {
            if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            text += QLatin1String(OutputBounds::droppedMarker);
        }
        return text;
    }

private:
    QByteArray m_data;
    bool m_dropped = false;
};

} // namespace

namespace CommandRunner {

qsizetype mostOutputHeld() { return mostHeld.load(std::memory_order_relaxed); }

void endAll() { runsEnding().end(); }

void resetMostOutputHeld() { mostHeld.store(0, std::memory_order_relaxed); }

QCoro::Task<CommandResult> run(QString executable, QStringList arguments,
                               std::chrono::milliseconds timeout, Environment env)
{
    ProcessWait::Ending &ending = runsEnding();
    if (ending.ending()) {
        CommandResult ended;
        ended.ended = true;
        co_return ended;
    }
    // Owned here until the end; handed to ProcessWait::abandon if the child outlives the grace period.
    auto process = std::make_unique<QProcess>();
    ProcessWait::prepare(*process, executable, arguments, env);

    // Each signal brings what one read of the pipe gave, so a flood is taken a slice per turn
    // of the event loop and never piles up in QProcess.
    KeptOutput out;
    KeptOutput err;
    QProcess *child = process.get();
    const auto outReader =
        QObject::connect(child, &QProcess::readyReadStandardOutput, child,
                         [child, &out] { out.take(child->readAllStandardOutput()); });
    const auto errReader =
        QObject::connect(child, &QProcess::readyReadStandardError, child,
                         [child, &err] { err.take(child->readAllStandardError()); });

    const OutsideWait::Mark waiting =
        co_await OutsideWait::Begin(OutsideWait::Kind::command, &executable);
    // No wait of its own for the start: a failed start ends the same wait as the child's end
    // does, which saves a trip through the event loop on every run.
    process->start(QIODevice::ReadOnly);

    CommandResult result;
    using ProcessWait::Outcome;
    Outcome exit = co_await ProcessWait::waitForExit(*process, std::max(timeout, 0ms), &ending);
    if (exit == Outcome::timedOut) {
        result.timedOut = true;
        process->terminate();
        exit = co_await ProcessWait::waitForExit(*process, Timeouts::terminateGrace, &ending);
    }
    if (exit == Outcome::cut) {
        result.ended = true;
        ProcessWait::waitAfterCut(*process, ending);
    }
    QObject::disconnect(outReader);
    QObject::disconnect(errReader);
    if (process->error() == QProcess::FailedToStart) {
        CommandResult failed;
        failed.launchError = process->errorString();
        co_return failed;
    }

    out.take(process->readAllStandardOutput());
    err.take(process->readAllStandardError());
    result.stdout = out.text();
    result.stderr = err.text();
    if (process->state() != QProcess::NotRunning) {
        result.status = -1;
        ProcessWait::abandon(process.release());
    } else {
        result.status = ProcessWait::terminationStatus(*process);
    }
    co_return result;
}

} // namespace CommandRunner
