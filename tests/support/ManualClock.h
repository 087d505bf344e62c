#pragma once

#include "platform/Clock.h"

#include <memory>
#include <vector>

namespace voxlet::test {

// A clock driven by hand. Wall time starts at 2025-01-01T00:00:00Z and monotonic time at 1000 s;
// both move only through advance(). Timers fire inside advance(), synchronously on the calling
// thread, in due order (equal times in the order they were started), repeating ones as often as
// they fall due; a callback may start or cancel timers. A timer whose context has been
// destroyed never fires.
class ManualClock final : public platform::Clock {
public:
    ManualClock();
    ~ManualClock() override;

    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    std::unique_ptr<platform::ClockTimer> startTimer(std::chrono::milliseconds delay,
                                                     bool repeating, QObject* context,
                                                     std::function<void()> callback) override;

    // Sets wall time only; fires nothing.
    void setNow(const QDateTime& now);
    // Moves wall and monotonic time forward, firing every timer that falls due on the way.
    void advance(std::chrono::nanoseconds by);
    // Timers started and neither fired (one-shot), cancelled nor dropped.
    int pendingTimerCount() const;
    // The delay of every timer started so far, in order (sleeps included).
    std::vector<std::chrono::milliseconds> startedDelays() const;

private:
    struct State;
    class Timer;
    std::shared_ptr<State> m_state;
};

} // namespace voxlet::test
