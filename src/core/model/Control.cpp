/*
 * Turns Pi-hole's counters and blocking state into screen texts, and pauses or resumes blocking.
 * The coroutines fetch through m_api after configureAPI and hand the results to the model's
 * setters; the text getters pass m_summary and m_blocking to ControlRules. Failures of a refresh
 * go to the API message, those of a pause or resume to the notice.
 */
#include "model/Control.h"

#include "api/PiholeAPI.h"
#include "model/AppModel.h"

#include <cmath>

QString ControlRules::count(std::optional<qint64> value)
{
    // Only an absent value shows as unknown; a real zero shows as "0".
    return value ? QString::number(*value) : unknown;
}

QString ControlRules::percent(std::optional<double> value)
{
    // The value is already a percentage and is not multiplied: 12.34 becomes "12.3%".
    return value ? QString::number(*value, 'f', 1) + QLatin1Char('%') : unknown;
}

QString ControlRules::blocking(const std::optional<PiholeBlocking> &state)
{
    if (!state)
        return unknown;
    if (state->enabled)
        return QStringLiteral("On");
    // Disabled without a timer means that no end is known, so no minutes can be shown.
    if (!state->timerSeconds)
        return QStringLiteral("Off");
    // Whole minutes plus one, so the last minute reads 1 instead of 0: 30 seconds give 0 + 1 = 1,
    // 299 give 4 + 1 = 5, and a full 300 give 6.
    const qint64 minutes = qint64(std::trunc(*state->timerSeconds / 60)) + 1;
    return QStringLiteral("Paused (%1 min left)").arg(minutes);
}

QString ControlRules::pauseTitle(const std::optional<PiholeBlocking> &state)
{
    // An unknown state offers the pause. togglePause makes the same test, and the two must stay
    // alike or the button would do something other than its title says.
    return state && !state->enabled ? QStringLiteral("Resume blocking")
                                    : QStringLiteral("Pause blocking 5 minutes");
}

QString AppModel::queriesText() const
{
    return ControlRules::count(m_summary ? std::optional(m_summary->total) : std::nullopt);
}

QString AppModel::blockedText() const
{
    return ControlRules::count(m_summary ? std::optional(m_summary->blocked) : std::nullopt);
}

QString AppModel::percentBlockedText() const
{
    return ControlRules::percent(m_summary ? std::optional(m_summary->percentBlocked)
                                           : std::nullopt);
}

QString AppModel::blockingText() const { return ControlRules::blocking(m_blocking); }

QString AppModel::pauseTitle() const { return ControlRules::pauseTitle(m_blocking); }

QCoro::Task<> AppModel::refreshStats()
{
    const Alive alive(this);
    co_await configureAPI();
    if (!alive)
        co_return;
    const PiholeResult<PiholeSummary> summary = co_await m_api->summary();
    if (!alive)
        co_return;
    if (!summary) {
        // Ends before the blocking state is requested, so the earlier summary and state both stay
        // on screen.
        setApiMessage(summary.error().description());
        co_return;
    }
    setSummary(summary.value());
    const PiholeResult<PiholeBlocking> blocking = co_await m_api->blocking();
    if (!alive)
        co_return;
    if (!blocking) {
        // The new summary stays.
        setApiMessage(blocking.error().description());
        co_return;
    }
    setBlocking(blocking.value());
    // Cleared only after both reads succeeded, so an old message remains until a complete refresh.
    setApiMessage(std::nullopt);
}

// Shared by pause and resume, which differ only in the arguments. The texts are taken by value, so
// they live in the coroutine frame across the suspensions.
QCoro::Task<> AppModel::changeBlocking(bool enabled, std::optional<qint64> timerSeconds,
                                       QString success, QString failurePrefix)
{
    const Alive alive(this);
    co_await configureAPI();
    if (!alive)
        co_return;
    const PiholeDone changed = co_await m_api->setBlocking(enabled, timerSeconds);
    if (!alive)
        co_return;
    if (!changed) {
        setNotice(failurePrefix + changed.error().description());
        co_return;
    }
    // Read back, so that the screens show the real remaining time. A failed read-back is reported
    // as a failure although Pi-hole has switched.
    const PiholeResult<PiholeBlocking> state = co_await m_api->blocking();
    if (!alive)
        co_return;
    if (!state) {
        setNotice(failurePrefix + state.error().description());
        co_return;
    }
    // Stored before the notice, so the texts and the pause title already match when the success is
    // announced.
    setBlocking(state.value());
    setNotice(success);
}

QCoro::Task<> AppModel::pauseBlocking()
{
    co_await changeBlocking(false, pauseSeconds,
                            QStringLiteral("Blocking is paused for 5 minutes."),
                            QStringLiteral("Could not pause blocking: "));
}

QCoro::Task<> AppModel::resumeBlocking()
{
    // No timer is passed, since blocking is to stay on.
    co_await changeBlocking(true, std::nullopt, QStringLiteral("Blocking is back on."),
                            QStringLiteral("Could not resume blocking: "));
}

QCoro::Task<> AppModel::togglePause()
{
    // Decides by the last stored state without asking Pi-hole first; when none was read yet, it
    // pauses.
    if (m_blocking && !m_blocking->enabled)
        co_await resumeBlocking();
    else
        co_await pauseBlocking();
}

void AppModel::launchPauseBlocking() { [[maybe_unused]] QCoro::Task<> task = pauseBlocking(); }

void AppModel::launchResumeBlocking() { [[maybe_unused]] QCoro::Task<> task = resumeBlocking(); }

void AppModel::launchTogglePause() { [[maybe_unused]] QCoro::Task<> task = togglePause(); }

QCoro::Task<> AppModel::runTestsAgain()
{
    const Alive alive(this);
    // The three tests run one after another, and only the model's destruction stops the sequence:
    // a failed test does not keep the next from running.
    co_await runPiholeTests(false);
    if (!alive)
        co_return;
    co_await runBlockingTest();
    if (!alive)
        co_return;
    co_await runSystemTest();
}

void AppModel::launchRunTestsAgain() { [[maybe_unused]] QCoro::Task<> task = runTestsAgain(); }
