#include "model/AppModel.h"

#include "api/PiholeAPI.h"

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
    setApiMessage(std::nullopt);
}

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
    co_await changeBlocking(true, std::nullopt, QStringLiteral("Blocking is back on."),
                            QStringLiteral("Could not resume blocking: "));
}

QCoro::Task<> AppModel::togglePause()
{
    if (m_blocking && !m_blocking->enabled)
        co_await resumeBlocking();
    else
        co_await pauseBlocking();
}

void AppModel::launchPauseBlocking() { [[maybe_unused]] QCoro::Task<> task = pauseBlocking(); }

void AppModel::launchResumeBlocking() { [[maybe_unused]] QCoro::Task<> task = resumeBlocking(); }

void AppModel::launchTogglePause() { [[maybe_unused]] QCoro::Task<> task = togglePause(); }
