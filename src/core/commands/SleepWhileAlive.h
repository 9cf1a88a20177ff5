#pragma once

#include "base/OutsideWait.h"
#include "platform/Seams.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

// Waits `span` of real time, or less when `owner` is destroyed first. Then the waiting coroutine
// resumes at once, inside the owner's destruction, so that a loop parked here ends even when no
// event loop runs any more (the application quitting) and leaves nothing behind.
class SleepWhileAlive {
public:
    SleepWhileAlive(const QObject *owner, std::chrono::milliseconds span)
        : m_state(std::make_unique<State>())
    {
        m_state->owner = owner;
        m_state->span = span;
    }

    // `span` of the application's time, on the clock seam: how the model's operations pause.
    static SleepWhileAlive onClock(const QObject *owner, std::chrono::milliseconds span)
    {
        return SleepWhileAlive(owner, Seams::current().clock->realSpan(span));
    }

    bool await_ready() const noexcept { return !m_state->owner; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        State *state = m_state.get();
        state->waiting = waiting;
        state->timer.setSingleShot(true);
        state->timer.setTimerType(Qt::PreciseTimer);
        // Posted, so that the timer is not destroyed inside its own signal.
        QObject::connect(&state->timer, &QTimer::timeout, &state->context, [state] {
            QMetaObject::invokeMethod(
                &state->context, [state] { state->wake(true); }, Qt::QueuedConnection);
        });
        QObject::connect(state->owner, &QObject::destroyed, &state->context,
                         [state] { state->wake(false); });
        if (OutsideWait::watcher() && held(*state))
            return;
        state->timer.start(state->span);
    }
    // False when the owner went first.
    bool await_resume() const noexcept { return m_state->slept; }

private:
    struct State {
        QPointer<const QObject> owner;
        std::chrono::milliseconds span{};
        std::coroutine_handle<> waiting;
        bool slept = false;
        QObject context; // ends the connections with the wait
        QTimer timer;
        OutsideWait::Mark mark;

        void wake(bool whole)
        {
            if (!waiting)
                return;
            slept = whole;
            timer.stop();
            std::exchange(waiting, {}).resume();
        }
    };
    // A watcher may hold the pause: it ends with the owner, or when the watcher lets it go.
    static bool held(State &state)
    {
        state.mark = OutsideWait::Mark::fresh();
        const QPointer<QObject> context(&state.context);
        const QString owner = QString::fromLatin1(state.owner->metaObject()->className());
        return OutsideWait::watcher()->begins(state.mark.id(), OutsideWait::Kind::sleep, owner,
                                              [context, state = &state] {
                                                  if (context)
                                                      state->wake(true);
                                              });
    }

    std::unique_ptr<State> m_state;
};
