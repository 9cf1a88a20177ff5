#include "StandInClock.h"

#include <QTimer>

#include <algorithm>

namespace {

class RealClock final : public StandInClock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void after(std::chrono::milliseconds delay, QObject *context,
               std::function<void()> then) override
    {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(then));
    }
};

} // namespace

std::shared_ptr<StandInClock> StandInClock::real()
{
    static const std::shared_ptr<StandInClock> clock = std::make_shared<RealClock>();
    return clock;
}

void ManualClock::after(std::chrono::milliseconds delay, QObject *context,
                        std::function<void()> then)
{
    const qint64 at = m_now + std::max<qint64>(0, delay.count());
    m_due.emplace(at, Due{context, std::move(then)});
    if (m_autoAdvance)
        QMetaObject::invokeMethod(
            this,
            [this, at] { advance(std::chrono::milliseconds(std::max<qint64>(0, at - m_now))); },
            Qt::QueuedConnection);
}

void ManualClock::advance(std::chrono::milliseconds span)
{
    const qint64 target = m_now + std::max<qint64>(0, span.count());
    // The map's front is read afresh each turn, so a wait that a callback adds within the span
    // runs too. From 0, with waits at 30 and 50, advance(40) runs the first at 30 and stops at 40.
    while (!m_due.empty() && m_due.begin()->first <= target) {
        auto next = m_due.begin();
        m_now = std::max(m_now, next->first);
        // Taken out of the map before it runs, since the callback may itself change the map.
        const Due due = std::move(next->second);
        m_due.erase(next);
        if (due.context)
            due.then();
    }
    m_now = target;
}
