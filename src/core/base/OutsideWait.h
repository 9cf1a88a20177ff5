#pragma once

#include <QString>
#include <QtGlobal>

#include <coroutine>
#include <functional>
#include <utility>

// The points where the model's operations wait on the world outside Harborly: a command, a
// request, a name lookup, a pause. A test watches them to end the model while an operation waits
// at each one in turn; unwatched, a point costs the test of one pointer.
namespace OutsideWait {

enum class Kind { command, request, lookup, sleep };

class Watcher {
public:
    virtual ~Watcher() = default;
    // Wait `id` of `kind` on `what` (a program, a path, a host name, the class of the pause's
    // owner; may be empty) begins. True holds it back until `go` runs, once, from the event loop:
    // a held command, request or lookup starts then, and a held pause ends then as if its time
    // had passed. `go` is empty where the wait cannot be held: a request of the API client, which
    // ends its calls itself when it goes.
    virtual bool begins(quint64 id, Kind kind, const QString &what, std::function<void()> go) = 0;
    // The wait is over, whatever ended it.
    virtual void ended(quint64 id) = 0;
};

// The watcher of every point from now on; nullptr for none. Tests only, main thread only.
void watch(Watcher *watcher);
Watcher *watcher();

// One wait, from its beginning to the end of the mark's life; empty when nothing watched it.
class Mark {
public:
    Mark() = default;
    Mark(Mark &&other) noexcept
        : m_id(std::exchange(other.m_id, 0))
    { }
    Mark &operator=(Mark &&other) noexcept
    {
        if (this != &other) {
            end();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    Mark(const Mark &) = delete;
    Mark &operator=(const Mark &) = delete;
    ~Mark() { end(); }

    // A fresh mark, for a watched wait.
    static Mark fresh();
    quint64 id() const { return m_id; }

private:
    explicit Mark(quint64 id)
        : m_id(id)
    { }
    void end()
    {
        if (m_id)
            ended(std::exchange(m_id, 0));
    }
    static void ended(quint64 id);
    friend class Begin;

    quint64 m_id = 0;
};

// A wait that cannot be held, marked while a watcher looks on.
Mark noted(Kind kind, const QString &what = {});

// Awaited first thing in a coroutine that waits outside; the mark it gives is kept until the wait
// is over. Trivially destructible, as an awaited temporary had better be under g++ 12.
//
//     const OutsideWait::Mark waiting = co_await OutsideWait::Begin(Kind::command, &executable);
class Begin {
public:
    Begin(Kind kind, const QString *what)
        : m_kind(kind)
        , m_what(what)
    { }
    bool await_ready() const noexcept { return !watcher(); }
    bool await_suspend(std::coroutine_handle<> waiting);
    Mark await_resume() noexcept { return Mark(std::exchange(m_id, 0)); }

private:
    Kind m_kind;
    const QString *m_what;
    quint64 m_id = 0;
};

} // namespace OutsideWait
