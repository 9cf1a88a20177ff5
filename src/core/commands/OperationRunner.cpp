#include "commands/OperationRunner.h"

#include "base/QmlValue.h"
#include "commands/CriticalStretch.h"
#include "commands/OutputBounds.h"
#include "commands/ProcessWait.h"
#include "commands/SleepWhileAlive.h"
#include "commands/Timeouts.h"

#include <QFileInfo>

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {

bool isContinuation(uchar byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte starts; 0 for a byte that starts none (ASCII counts as 1).
int sequenceLength(uchar lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The second byte is where overlong forms, surrogates and code points past U+10FFFF show.
bool secondByteFits(uchar lead, uchar second)
{
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return isContinuation(second);
    }
}

// How many trailing bytes are the start of a character that the next chunk completes; 0 when
// the data ends on a whole character or on bytes that can never become one.
qsizetype unfinishedTail(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype size = data.size();
    qsizetype lead = size - 1;
    while (lead >= 0 && size - lead <= 3 && isContinuation(bytes[lead]))
        --lead;
    if (lead < 0 || size - lead > 3)
        return 0;
    const qsizetype have = size - lead;
    const int need = sequenceLength(bytes[lead]);
    if (need < 2 || have >= need)
        return 0;
    if (have >= 2 && !secondByteFits(bytes[lead], bytes[lead + 1]))
        return 0;
    return have;
}

bool isLineEnd(char16_t c)
{
    // Everything above CR but NEL and the two separators is ordinary text: one compare for most.
    if (c > 0x0D)
        return c == 0x85 || c == 0x2028 || c == 0x2029;
    return c >= 0x0A;
}

bool isBlank(const char16_t *begin, const char16_t *end)
{
    for (const char16_t *p = begin; p != end; ++p) {
        if (*p != u' ' && *p != u'\t')
            return false;
    }
    return true;
}

} // namespace

// --- LineSplitter

LineSplitter::LineSplitter(std::function<void(const QString &)> emitLine)
    : m_emit(std::move(emitLine))
{ }

void LineSplitter::feed(const QByteArray &data)
{
    QByteArray bytes = m_partial.isEmpty() ? data : m_partial + data;
    const qsizetype carry = unfinishedTail(bytes);
    m_partial = bytes.right(carry);
    bytes.chop(carry);
    const QString decoded = QString::fromUtf8(bytes);

    // Only the new text is looked at: what is pending holds no line end.
    const QStringView text(decoded);
    m_scanned += text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isLineEnd(c))
            continue;
        endLine(text.sliced(start, i - start));
        // A CR at the very end may have its LF in the next chunk; that LF then ends an empty
        // line, which is dropped as blank.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    keep(text.sliced(start));
}

void LineSplitter::flush()
{
    // An unfinished character becomes U+FFFD.
    endLine(QString::fromUtf8(std::exchange(m_partial, {})));
}

void LineSplitter::keep(QStringView text)
{
    if (m_dropped)
        return;
    const qsizetype room = OutputBounds::lineCharacters - m_pending.size();
    if (text.size() <= room) {
        m_pending += text;
        return;
    }
    qsizetype cut = room;
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut; // a character outside the BMP stays whole or goes whole
    m_pending += text.first(cut);
    m_dropped = true;
}

void LineSplitter::endLine(QStringView rest)
{
    keep(rest);
    QString line = std::exchange(m_pending, {});
    const auto *chars = reinterpret_cast<const char16_t *>(line.constData());
    if (std::exchange(m_dropped, false)) {
        // Even a blank start is shown: what was dropped may not have been.
        m_emit(line + QLatin1Char(' ') + QLatin1String(OutputBounds::droppedMarker));
    } else if (!isBlank(chars, chars + line.size())) {
        m_emit(line);
    }
}

// --- StreamingCommand

namespace {

// Used only once the child has ended (or never started): a QProcess destroyed while its child
// runs kills the child, and one destroyed inside its own signal would pull the rug from Qt.
struct LaterDelete {
    void operator()(QProcess *process) const { process->deleteLater(); }
};

} // namespace

StreamingCommand::StreamingCommand()
    : m_cancelBell(std::make_unique<ProcessWait::Bell>())
    , m_ending(std::make_unique<ProcessWait::Ending>())
{ }

StreamingCommand::~StreamingCommand() = default;

QCoro::Task<std::optional<int>> StreamingCommand::run(QString executable, QStringList arguments,
                                                      Environment env,
                                                      std::function<void(const QString &)> onLine)
{
    if (m_cancelled)
        co_return std::nullopt;

    std::unique_ptr<QProcess, LaterDelete> process(new QProcess);
    ProcessWait::prepare(*process, executable, arguments, env);
    process->setProcessChannelMode(
        QProcess::MergedChannels); // one pipe keeps the order of the two streams

    auto splitter = std::make_shared<LineSplitter>(onLine);
    QProcess *child = process.get();
    const auto reader =
        QObject::connect(child, &QProcess::readyReadStandardOutput, child,
                         [child, splitter] { splitter->feed(child->readAllStandardOutput()); });
    m_process = child;

    using ProcessWait::Outcome;
    Outcome outcome = co_await ProcessWait::start(*child, m_ending.get());
    if (outcome == Outcome::failed) {
        QObject::disconnect(reader);
        m_process = nullptr;
        onLine(QStringLiteral("Could not start ") + QFileInfo(executable).fileName() +
               QStringLiteral(": ") + child->errorString());
        co_return std::nullopt;
    }
    if (outcome == Outcome::done) {
        if (m_cancelled)
            child->terminate(); // the cancel came while the child was starting: nothing to end then
        else
            outcome = co_await ProcessWait::waitForExit(*child, std::nullopt, m_ending.get(),
                                                        m_cancelBell.get());
    }
    // Cancelled, and the SIGTERM is on its way.
    if (outcome != Outcome::cut && child->state() != QProcess::NotRunning)
        outcome =
            co_await ProcessWait::waitForExit(*child, Timeouts::terminateGrace, m_ending.get());
    const bool cut = outcome == Outcome::cut;
    if (cut)
        ProcessWait::waitAfterCut(*child, *m_ending);

    QObject::disconnect(reader);
    m_process = nullptr;
    if (child->state() != QProcess::NotRunning) {
        splitter->flush();
        ProcessWait::abandon(process.release());
        co_return std::nullopt;
    }
    splitter->feed(child->readAllStandardOutput());
    splitter->flush();
    if (cut) {
        delete process.release(); // no event loop may run any more to delete it later
        co_return std::nullopt;
    }
    co_return ProcessWait::terminationStatus(*child);
}

void StreamingCommand::cancel()
{
    if (m_cancelled)
        return; // one SIGTERM, one grace period
    m_cancelled = true;
    if (m_process && m_process->state() == QProcess::Running)
        m_process->terminate();
    m_cancelBell->ring();
}

void StreamingCommand::endNow()
{
    m_cancelled = true;
    m_ending->end();
}

// --- OperationRunner

OperationRunner::OperationRunner(FailureSummariser summarise, QObject *parent)
    : QObject(parent)
    , m_summarise(std::move(summarise))
{
    Q_ASSERT(m_summarise);
    m_linesTimer.setSingleShot(true);
    m_linesTimer.setInterval(50ms);
    connect(&m_linesTimer, &QTimer::timeout, this, &OperationRunner::linesChanged);
}

OperationRunner::~OperationRunner()
{
    // Its command ends here and the sequence goes on to its pause after it, which ends with us:
    // nothing is left waiting for an event loop that may not run any more.
    if (m_current)
        m_current->endNow();
}

QStringList OperationRunner::lines() const { return m_lines; }

QStringList OperationRunner::tail(int count) const
{
    if (count <= 0)
        return {};
    const qsizetype size = m_lines.size();
    return m_lines.mid(size - std::min<qsizetype>(count, size));
}

QString OperationRunner::tailText() const
{
    const qsizetype size = m_lines.size();
    const qsizetype first = size - std::min<qsizetype>(tailLines, size);
    qsizetype length = 0;
    for (qsizetype i = first; i < size; ++i)
        length += m_lines.at(i).size() + 1;
    QString text;
    text.reserve(length);
    for (qsizetype i = first; i < size; ++i) {
        if (i > first)
            text += QLatin1Char('\n');
        text += m_lines.at(i);
    }
    return text;
}

QVariant OperationRunner::failureSummaryValue() const { return qmlValue(m_failureSummary); }

QVariant OperationRunner::succeededValue() const { return qmlValue(m_succeeded); }

void OperationRunner::append(const QString &line)
{
    if (m_lines.size() >= maxLines)
        m_lines.removeFirst();
    m_lines.append(line);
    ++m_received;
    scheduleLinesChanged();
}

void OperationRunner::scheduleLinesChanged()
{
    if (!m_linesTimer.isActive())
        m_linesTimer.start();
}

void OperationRunner::reset()
{
    m_lines.clear();
    m_received = 0;
    m_linesTimer.stop();
    const bool hadSummary = m_failureSummary.has_value();
    const bool hadResult = m_succeeded.has_value();
    m_failureSummary.reset();
    m_succeeded.reset();
    emit linesChanged();
    if (hadSummary)
        emit failureSummaryChanged();
    if (hadResult)
        emit succeededChanged();
}

void OperationRunner::start(const QString &title, const QList<CommandStep> &steps,
                            std::function<void(bool)> onFinish)
{
    if (m_running)
        return;
    reset();
    const bool newTitle = m_title != title;
    m_title = title;
    m_running = true;
    m_cancelRequested = false;
    if (newTitle)
        emit titleChanged();
    emit runningChanged();
    m_sequence = runSteps(steps, std::move(onFinish));
}

void OperationRunner::cancel()
{
    m_cancelRequested = true;
    if (m_current)
        m_current->cancel();
}

QCoro::Task<> OperationRunner::runSteps(QList<CommandStep> steps,
                                        std::function<void(bool)> onFinish)
{
    // Every co_await below may outlive the runner: after each one, `self` says whether it is there.
    QPointer<OperationRunner> self(this);

    // Begin from the event loop, as the caller expects of a start that returns at once: a
    // cancel right after start() then stops the sequence before its first command.
    co_await SleepWhileAlive(this, 0ms);
    if (!self)
        co_return;

    bool ok = true;
    std::optional<std::pair<CommandStep, qint64>> failed;
    std::optional<CriticalStretch> stretch;
    for (const CommandStep &step : std::as_const(steps)) {
        if (m_cancelRequested) {
            ok = false;
            break;
        }
        if (!step.critical)
            stretch.reset();
        else if (!stretch)
            stretch.emplace();
        append(QStringLiteral("> ") + step.label);
        const qint64 begun = m_received;
        auto command = std::make_shared<StreamingCommand>();
        m_current = command;
        // Made outside the co_await: g++ 12 destroys temporaries of an awaited call twice.
        auto run = command->run(step.exe, step.args, step.env, [self](const QString &line) {
            if (self)
                self->append(line);
        });
        const std::optional<int> status = co_await run;
        if (!self)
            co_return;
        co_await SleepWhileAlive(this, 100ms);
        if (!self)
            co_return;
        m_current.reset();

        if (m_cancelRequested) {
            ok = false;
            break;
        }
        if (!status) {
            if (step.allowFailure)
                continue;
            ok = false;
            failed.emplace(step, begun);
            break;
        }
        if (*status != 0 && !step.allowFailure) {
            append(QStringLiteral("Command ended with status %1.").arg(*status));
            ok = false;
            failed.emplace(step, begun);
            break;
        }
    }

    stretch.reset();
    if (finishSequence(ok, failed) && onFinish)
        onFinish(ok);
}

QString OperationRunner::linesSince(qint64 from) const
{
    const qsizetype count = std::min<qsizetype>(m_received - from, m_lines.size());
    return m_lines.mid(m_lines.size() - count).join(QLatin1Char('\n'));
}

bool OperationRunner::finishSequence(bool ok,
                                     const std::optional<std::pair<CommandStep, qint64>> &failed)
{
    m_running = false;
    m_succeeded = ok;
    if (!ok && m_cancelRequested) {
        m_failureSummary = QStringLiteral("Cancelled.");
    } else if (!ok) {
        // Only a step's failure ends a sequence that was not cancelled.
        Q_ASSERT(failed);
        StepFailure failure{m_title, {}, {}, m_lines.join(QLatin1Char('\n'))};
        if (failed) {
            failure.step = failed->first;
            failure.output = linesSince(failed->second);
        }
        m_failureSummary = m_summarise(failure);
    }

    // Any of the receivers may destroy us.
    QPointer<OperationRunner> self(this);
    if (m_linesTimer.isActive()) {
        m_linesTimer.stop();
        emit linesChanged();
        if (!self)
            return false;
    }
    emit runningChanged();
    if (!self)
        return false;
    emit succeededChanged();
    if (!self)
        return false;
    if (!ok) {
        emit failureSummaryChanged();
        if (!self)
            return false;
    }
    emit finished(ok);
    return true;
}
