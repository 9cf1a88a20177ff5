#pragma once

// The one way tests wait for a coroutine: bounded, so that a task that never resumes fails the
// test in seconds, naming the place that waited, rather than at ctest's time-out.

#include <QEventLoop>
#include <QTimer>

#include "model/Operation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <source_location>
#include <utility>

namespace TaskWait {

inline constexpr std::chrono::milliseconds defaultLimit{20000};

[[noreturn]] void hung(const std::source_location &where, std::chrono::milliseconds limit);

template <typename T>
QCoro::Task<> relay(QCoro::Task<T> &task, std::optional<T> &result, QEventLoop &loop)
{
    result.emplace(co_await task);
    loop.quit();
}

inline QCoro::Task<> relay(QCoro::Task<> &task, bool &done, QEventLoop &loop)
{
    co_await task;
    done = true;
    loop.quit();
}

} // namespace TaskWait

// Runs the event loop until the task ends and returns its result; aborts the test binary (with
// the caller's file and line) when the task has not ended within the limit.
template <typename T>
T waitTask(QCoro::Task<T> &task, std::chrono::milliseconds limit = TaskWait::defaultLimit,
           std::source_location where = std::source_location::current())
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { TaskWait::hung(where, limit); });
    if constexpr (std::is_void_v<T>) {
        bool done = false;
        auto relayed = TaskWait::relay(task, done, loop);
        if (!done) {
            deadline.start(limit);
            loop.exec();
        }
    } else {
        std::optional<T> result;
        auto relayed = TaskWait::relay(task, result, loop);
        if (!result) {
            deadline.start(limit);
            loop.exec();
        }
        return std::move(*result);
    }
}

template <typename T>
T waitTask(QCoro::Task<T> &&task, std::chrono::milliseconds limit = TaskWait::defaultLimit,
           std::source_location where = std::source_location::current())
{
    return waitTask(task, limit, where);
}

// The same for one of the model's operations.
inline void waitTask(const Operation &operation,
                     std::chrono::milliseconds limit = TaskWait::defaultLimit,
                     std::source_location where = std::source_location::current())
{
    QCoro::Task<> task = operation;
    waitTask(task, limit, where);
}
