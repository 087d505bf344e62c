/*
 * Supplies the live time source: UTC wall time, steady-clock nanoseconds and timers built on
 * QTimer. Each startTimer call wraps one QTimer in a handle, and the callback fires from the event
 * loop of the context's thread, so that loop must be running. The handle and the context may go in
 * either order, since the handle checks that its timer still exists before touching it.
 */
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace voxlet::platform {

namespace {

// A QTimer that lives as a child of the context, so a context destroyed first takes the timer
// with it and leaves the handle inert.
class SystemClockTimer final : public ClockTimer {
public:
    SystemClockTimer(std::chrono::milliseconds delay, bool repeating, QObject* context,
                     std::function<void()> callback)
        : m_timer(new QTimer(context)) {
        // Qt's default coarse timers may be off by about 5% of the interval; precise ones aim at
        // the millisecond.
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeating);
        // A negative delay counts as 0, so the timer fires on the next pass of the event loop.
        m_timer->setInterval(std::max(delay, std::chrono::milliseconds(0)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer,
                         [callback = std::move(callback)] { callback(); });
        m_timer->start();
    }

    ~SystemClockTimer() override {
        if (m_timer) {
            m_timer->stop();
            // The QTimer outlives this destructor until its deferred deletion, so the connection
            // is cut now to keep the callback from running in between.
            QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
            // Deferred: the handle may be dropped inside the timer's own callback.
            m_timer->deleteLater();
        }
    }

    void cancel() override {
        if (m_timer)
            m_timer->stop();
    }

    bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    // Becomes null by itself when the context deletes its child timer.
    QPointer<QTimer> m_timer;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    std::chrono::nanoseconds monotonic() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, bool repeating,
                                           QObject* context,
                                           std::function<void()> callback) override {
        return std::make_unique<SystemClockTimer>(delay, repeating, context, std::move(callback));
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace voxlet::platform
