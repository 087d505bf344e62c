#pragma once

#include "platform/Clock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace voxlet::platform {

// A copyable handle to one cancellation flag. Cancelling only sets the flag and runs the
// registered callbacks once; it never destroys or interrupts a running coroutine, so a task
// may cancel its own token and go on. Thread-safe.
class CancellationToken {
    struct State;

public:
    // Keeps a callback registered; destroying (or resetting) it unregisters the callback. Once
    // reset() returns, the callback is never called. A reset on another thread while the
    // callback runs waits for it to end; a reset from inside the callback itself returns at
    // once.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();
        void reset();

    private:
        friend class CancellationToken;
        Registration(std::weak_ptr<State> state, std::uint64_t id);
        std::weak_ptr<State> m_state;
        std::uint64_t m_id = 0;
    };

    // A fresh, not cancelled token.
    CancellationToken();

    // Sets the flag and runs the registered callbacks, in order, on the calling thread,
    // outside any lock; a callback whose registration was reset before its turn is skipped.
    // Later calls do nothing.
    void cancel() const;
    bool isCancelled() const;

    // Runs `callback` once when the token is cancelled: at once when it already is (and then
    // returns an empty registration). Callbacks run inside cancel(): keep them short, e.g.
    // post a wake-up.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    // True when both handles share one flag.
    bool operator==(const CancellationToken& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<State> m_state;
};

// Waits `duration` on `clock`: true when the full time elapsed, false when `token` was
// cancelled first (or already was). Resumes on a later turn of the calling thread's event
// loop, never inside the timer or cancel() call, so with a manual clock the wake-up follows
// the clock's advance on the next turn.
QCoro::Task<bool> cancellableSleep(std::chrono::milliseconds duration, CancellationToken token,
                                   Clock& clock = *Clock::system());

} // namespace voxlet::platform
