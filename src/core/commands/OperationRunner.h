#pragma once

#include "commands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// One command of a sequence.
struct CommandStep {
    QString label; // as shown in the log, e.g. "docker compose pull"
    QString exe; // absolute path on this machine
    QStringList args;
    Environment env; // laid over Tools::environment
    bool allowFailure = false;
    // Must not be cut off by quitting: from this step's start until a step without it starts or
    // the sequence ends, a CriticalStretch is held.
    bool critical = false;
};

// What a failure summariser is told of a sequence that failed other than by a cancel.
struct StepFailure {
    QString title; // the sequence's
    CommandStep step; // the step that failed
    QString output; // what that step printed, and the runner's line about its end
    QString log; // the whole log
};

// Turns a byte stream into lines, looking at each character once.
// Line ends: LF, VT, FF, CR, NEL, U+2028, U+2029 (CR LF counts as one). Lines that are blank
// after trimming spaces and tabs are dropped; the others are delivered untrimmed. A character
// whose bytes are split across two chunks is decoded whole; invalid bytes become U+FFFD. Of a
// line longer than OutputBounds::lineCharacters the start is kept and delivered with
// OutputBounds::droppedMarker at its end.
class LineSplitter {
public:
    explicit LineSplitter(std::function<void(const QString &)> emitLine);
    void feed(const QByteArray &data);
    void flush();
    // How many decoded characters have been looked at for a line end.
    qsizetype scanned() const { return m_scanned; }

private:
    void keep(QStringView text);
    void endLine(QStringView rest);

    QString m_pending; // the start of the unfinished line, at most lineCharacters long
    bool m_dropped = false; // the unfinished line has lost characters beyond the bound
    QByteArray m_partial; // the bytes of a character cut off at the end of the last chunk
    qsizetype m_scanned = 0;
    std::function<void(const QString &)> m_emit;
};

namespace ProcessWait {
class Bell;
class Ending;
} // namespace ProcessWait

// Runs one command with standard output and error merged, handing every line to a callback.
// No time-out; cancel() ends it: one SIGTERM, and a child that is still there
// Timeouts::terminateGrace later is left running while the command ends as cancelled.
class StreamingCommand {
public:
    StreamingCommand();
    ~StreamingCommand();
    StreamingCommand(const StreamingCommand &) = delete;
    StreamingCommand &operator=(const StreamingCommand &) = delete;

    // The exit status; absent when cancelled before the start, when the start failed, or when
    // the child outlived the grace period after a cancel.
    QCoro::Task<std::optional<int>> run(QString executable, QStringList arguments, Environment env,
                                        std::function<void(const QString &)> onLine);
    void cancel();
    // For an owner that goes, when no event loop may run any more: a cancel that is over when
    // this returns, the grace period waited out here (blocking), and run() has returned before
    // this does.
    void endNow();

private:
    QProcess *m_process = nullptr;
    bool m_cancelled = false;
    std::unique_ptr<ProcessWait::Bell> m_cancelBell; // wakes a run that waits for its child
    std::unique_ptr<ProcessWait::Ending> m_ending;
};

// A titled sequence of commands with a live log of at most maxLines lines. Main thread only.
class OperationRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
    // The last tailLines lines joined with line feeds: what the screens show.
    Q_PROPERTY(QString tailText READ tailText NOTIFY linesChanged)
    // Lines appended since the last reset, those dropped from a full log included: unlike the
    // number of lines it keeps growing once the log is full, so a pane can follow the end.
    Q_PROPERTY(qint64 received READ received NOTIFY linesChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QVariant failureSummary READ failureSummaryValue NOTIFY failureSummaryChanged)
    Q_PROPERTY(QVariant succeeded READ succeededValue NOTIFY succeededChanged)

public:
    static constexpr int maxLines = 3000;
    static constexpr int tailLines = 400;

    // Makes the one sentence for the user after a failure other than a cancel; logs and outputs
    // are lines joined with line feeds.
    using FailureSummariser = std::function<QString(const StepFailure &failure)>;

    explicit OperationRunner(FailureSummariser summarise, QObject *parent = nullptr);
    ~OperationRunner() override;

    // A copy of the whole log. Views bind to tailText instead: a copy held while lines keep
    // coming makes the next append copy the whole log.
    QStringList lines() const;
    Q_INVOKABLE QStringList tail(int count) const;
    QString tailText() const;
    qint64 received() const { return m_received; }
    bool running() const { return m_running; }
    QString title() const { return m_title; }
    std::optional<QString> failureSummary() const { return m_failureSummary; }
    std::optional<bool> succeeded() const { return m_succeeded; }

    // Returns at once; ignored while a sequence runs.
    void start(const QString &title, const QList<CommandStep> &steps,
               std::function<void(bool)> onFinish = {});
    Q_INVOKABLE void cancel();
    void append(const QString &line);
    Q_INVOKABLE void reset();

signals:
    // Coalesced: a burst of appended lines gives one notification.
    void linesChanged();
    void runningChanged();
    void titleChanged();
    void failureSummaryChanged();
    void succeededChanged();
    void finished(bool succeeded);

private:
    QVariant failureSummaryValue() const;
    QVariant succeededValue() const;
    QCoro::Task<> runSteps(QList<CommandStep> steps, std::function<void(bool)> onFinish);
    void scheduleLinesChanged();
    // Sets the end state and tells everyone; false when the runner was destroyed meanwhile.
    // `failed`: the step that failed, and the count of lines received when it began.
    bool finishSequence(bool ok, const std::optional<std::pair<CommandStep, qint64>> &failed);
    // The lines received since the count `from`, those still kept.
    QString linesSince(qint64 from) const;

    FailureSummariser m_summarise;
    QStringList m_lines; // never shared for long: appends stay O(1)
    qint64 m_received = 0;
    bool m_running = false;
    QString m_title;
    std::optional<QString> m_failureSummary;
    std::optional<bool> m_succeeded;
    std::shared_ptr<StreamingCommand> m_current;
    bool m_cancelRequested = false;
    QTimer m_linesTimer; // coalesces linesChanged
    QCoro::Task<> m_sequence; // the running (or last) sequence
};
