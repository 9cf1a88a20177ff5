/*
 * Shows Pi-hole's counters and blocking state, and pauses or resumes blocking. ControlRules turns
 * optional values into text, with one placeholder for whatever has not been read. ControlArea
 * keeps the last summary and blocking state that were read; refreshStats and changeBlocking
 * replace them from the API, and the text getters and togglePause work from these copies without
 * asking Pi-hole again.
 */
#include "model/Control.h"

#include "api/PiholeAPI.h"
#include "model/AppModel.h"
#include "model/PiholeTests.h"
#include "model/DnsStep.h"

#include <cmath>

QString ControlRules::count(std::optional<qint64> value)
{
    // Only an absent value is unknown; a real zero shows as "0".
    return value ? QString::number(*value) : unknown;
}

QString ControlRules::percent(std::optional<double> value)
{
    // The value is already a percentage and is not scaled: 12.34 gives "12.3%".
    return value ? QString::number(*value, 'f', 1) + QLatin1Char('%') : unknown;
}

QString ControlRules::blocking(const std::optional<PiholeBlocking> &state)
{
    if (!state)
        return unknown;
    if (state->enabled)
        return QStringLiteral("On");
    // Off without a timer lasts until someone resumes it; with one, it is a pause.
    if (!state->timerSeconds)
        return QStringLiteral("Off");
    // Whole minutes plus one, so that the last minute does not read as 0: 30 s gives 1, 299 s
    // gives 5, and exactly 120 s gives 3.
    const qint64 minutes = qint64(std::trunc(*state->timerSeconds / 60)) + 1;
    return QStringLiteral("Paused (%1 min left)").arg(minutes);
}

QString ControlRules::pauseTitle(const std::optional<PiholeBlocking> &state)
{
    // Must test the same condition as togglePause, or the button would do something other than its
    // title says. An unread state offers the pause.
    return state && !state->enabled ? QStringLiteral("Resume blocking")
                                    : QStringLiteral("Pause blocking 5 minutes");
}

ControlArea::ControlArea(AppModel *model)
    : ModelArea(model)
{ }

QString ControlArea::queriesText() const
{
    return ControlRules::count(m_summary ? std::optional(m_summary->total) : std::nullopt);
}

QString ControlArea::blockedText() const
{
    return ControlRules::count(m_summary ? std::optional(m_summary->blocked) : std::nullopt);
}

QString ControlArea::percentBlockedText() const
{
    return ControlRules::percent(m_summary ? std::optional(m_summary->percentBlocked)
                                           : std::nullopt);
}

QString ControlArea::blockingText() const { return ControlRules::blocking(m_blocking); }

QString ControlArea::pauseTitle() const { return ControlRules::pauseTitle(m_blocking); }

QCoro::Task<> ControlArea::refreshStats()
{
    const Alive alive = this->alive();
    co_await model()->configureAPI();
    if (!alive)
        co_return;
    const PiholeResult<PiholeSummary> summary = co_await model()->api()->summary();
    if (!alive)
        co_return;
    if (!summary) {
        // The old summary and blocking state stay on screen beside the message, and the blocking
        // state is not asked for.
        setApiMessage(summary.error().description());
        co_return;
    }
    setSummary(summary.value());
    const PiholeResult<PiholeBlocking> blocking = co_await model()->api()->blocking();
    if (!alive)
        co_return;
    if (!blocking) {
        // The new summary stays.
        setApiMessage(blocking.error().description());
        co_return;
    }
    setBlocking(blocking.value());
    // Cleared only once both reads have succeeded, so an earlier message stays until then.
    setApiMessage(std::nullopt);
}

// The texts are taken by value: they are used after several waits, when a caller's reference could
// be gone.
QCoro::Task<> ControlArea::changeBlocking(bool enabled, std::optional<qint64> timerSeconds,
                                          QString success, QString failurePrefix)
{
    const Alive alive = this->alive();
    co_await model()->configureAPI();
    if (!alive)
        co_return;
    const PiholeDone changed = co_await model()->api()->setBlocking(enabled, timerSeconds);
    if (!alive)
        co_return;
    if (!changed) {
        model()->setNotice(failurePrefix + changed.error().description());
        co_return;
    }
    // Read back, so that the screens show the real remaining time. A failed read-back is reported
    // as a failure although Pi-hole has switched.
    const PiholeResult<PiholeBlocking> state = co_await model()->api()->blocking();
    if (!alive)
        co_return;
    if (!state) {
        // m_blocking keeps its old value here, so after a pause whose read-back failed togglePause
        // may send the pause again.
        model()->setNotice(failurePrefix + state.error().description());
        co_return;
    }
    setBlocking(state.value());
    model()->setNotice(success);
}

Operation ControlArea::pauseBlocking()
{
    // The "5 minutes" here and in pauseTitle is plain text: a change of pauseSeconds has to be
    // made in both.
    co_await changeBlocking(false, pauseSeconds,
                            QStringLiteral("Blocking is paused for 5 minutes."),
                            QStringLiteral("Could not pause blocking: "));
}

Operation ControlArea::resumeBlocking()
{
    co_await changeBlocking(true, std::nullopt, QStringLiteral("Blocking is back on."),
                            QStringLiteral("Could not resume blocking: "));
}

Operation ControlArea::togglePause()
{
    if (m_blocking && !m_blocking->enabled)
        co_await resumeBlocking();
    else
        co_await pauseBlocking();
}

Operation ControlArea::runTestsAgain()
{
    // The tests run one after another, each awaited before the next starts. Nothing of this object
    // is used after the last one, so no check follows it.
    const Alive alive = this->alive();
    co_await model()->tests()->runPiholeTests(false);
    if (!alive)
        co_return;
    co_await model()->tests()->runBlockingTest();
    if (!alive)
        co_return;
    co_await model()->dns()->runSystemTest();
}
