#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

// The stand-in's time: session expiry, the pause timer, the rate limit's second and every delay
// read it. By default it is the real clock; a test hands the stand-in a ManualClock and moves it on
// itself, so that nothing in the stand-in sleeps.
class StandInClock {
public:
    virtual ~StandInClock() = default;
    virtual qint64 nowMs() const = 0; // since the epoch
    // Runs `then` once `delay` of this clock's time has passed, unless `context` is gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject *context,
                       std::function<void()> then) = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }
    static std::shared_ptr<StandInClock> real();
};

// Time that moves only when told to. It starts at the real time of its making.
class ManualClock final : public QObject, public StandInClock {
public:
    explicit ManualClock(qint64 startMs = QDateTime::currentMSecsSinceEpoch())
        : m_now(startMs)
    { }

    qint64 nowMs() const override { return m_now; }
    void after(std::chrono::milliseconds delay, QObject *context,
               std::function<void()> then) override;

    // Moves the time on, running what falls due on the way, each at its own time.
    void advance(std::chrono::milliseconds span);
    // On: each wait ends as soon as the event loop runs, the clock jumping to its end, so a delay
    // shows in this clock's time and not in the test's.
    void setAutoAdvance(bool on) { m_autoAdvance = on; }

private:
    struct Due {
        QPointer<QObject> context;
        std::function<void()> then;
    };
    qint64 m_now;
    bool m_autoAdvance = false;
    std::multimap<qint64, Due> m_due; // equal times keep the order they were asked in
};
