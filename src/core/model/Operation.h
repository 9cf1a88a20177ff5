#pragma once

#include <QCoro/QCoroTask>
#include <QMetaType>

#include <memory>

// What an operation of the model returns: a coroutine that C++ callers await and that QML calls
// and leaves to run, the one way from a view to a coroutine. QML drops its copy at once; the task
// then runs on by itself, as a QCoro task does once its handle is gone.
//
//     Q_INVOKABLE Operation applyDNS(); // defined as a coroutine: co_await, co_return
class Operation {
    Q_GADGET

public:
    using promise_type = QCoro::Task<>::promise_type;

    Operation() = default; // for the meta-type system only: awaiting it is an error
    Operation(QCoro::Task<> &&task) // NOLINT(google-explicit-constructor): the coroutine's return
        : m_task(std::make_shared<QCoro::Task<>>(std::move(task)))
    { }

    auto operator co_await() const noexcept
    {
        Q_ASSERT(m_task);
        return m_task->operator co_await();
    }

    // For a caller that keeps its tasks as QCoro tasks.
    operator QCoro::Task<>() const { return awaited(*this); } // NOLINT(google-explicit-constructor)

private:
    static QCoro::Task<> awaited(Operation operation) { co_await operation; }

    std::shared_ptr<QCoro::Task<>> m_task;
};

Q_DECLARE_METATYPE(Operation)
