#include "base/OutsideWait.h"

namespace OutsideWait {

namespace {
Watcher *current = nullptr;
quint64 lastId = 0;
} // namespace

void watch(Watcher *watcher) { current = watcher; }

Watcher *watcher() { return current; }

Mark Mark::fresh() { return Mark(++lastId); }

void Mark::ended(quint64 id)
{
    if (current)
        current->ended(id);
}

Mark noted(Kind kind, const QString &what)
{
    if (!current)
        return Mark();
    Mark mark = Mark::fresh();
    current->begins(mark.id(), kind, what, {});
    return mark;
}

bool Begin::await_suspend(std::coroutine_handle<> waiting)
{
    m_id = ++lastId;
    static const QString nothing;
    // False goes on at once, unheld.
    return current->begins(m_id, m_kind, m_what ? *m_what : nothing,
                           [waiting] { waiting.resume(); });
}

} // namespace OutsideWait
