#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace voxlet::platform {

// A running timer of a Clock. Dropping the handle cancels the timer.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Wall time, monotonic time and timers behind one interface, so that time-outs and
// intervals are driven by hand in tests.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time (UTC).
    virtual QDateTime now() const = 0;
    // Time since an arbitrary fixed origin; never goes back.
    virtual std::chrono::nanoseconds monotonic() const = 0;

    // Runs `callback` on `context`'s thread after `delay`, once or, when `repeating`, every
    // `delay`, until cancelled, the handle dropped or `context` destroyed. Call it and drop
    // the handle on `context`'s thread.
    virtual std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, bool repeating,
                                                   QObject* context,
                                                   std::function<void()> callback) = 0;

    // The live clock, shared by the whole process.
    static std::shared_ptr<Clock> system();
};

} // namespace voxlet::platform
