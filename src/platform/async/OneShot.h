#pragma once

#include <QObject>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// Building blocks shared by the async helpers; not meant for direct use elsewhere.
namespace voxlet::platform::detail {

// A QObject living on the calling thread (the application object on the main thread), used
// as the context of timers and queued calls that must run there.
QObject* currentThreadContext();

// Runs `fn` on `context`'s thread on a later turn of its event loop.
void postTo(QObject* context, std::function<void()> fn);

// How a waiter resumes once a OneShot is set.
enum class Resume {
    // Inline when set from the waiter's own thread, else queued to that thread.
    InlineOnSameThread,
    // Always queued to the waiter's thread, on a later turn of its event loop.
    NextTurn,
};

// The result of a task: a value (std::monostate for void), an exception, or neither when
// it was never produced (a race lost to a timer).
template <typename T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
};

// A value set once, from any thread, and awaited by any number of coroutines through
// `co_await shot->wait()`. Each waiter resumes on the thread it suspended on. Hold it in a
// std::shared_ptr: waiters and setters keep it alive.
template <typename T> class OneShot : public std::enable_shared_from_this<OneShot<T>> {
public:
    // Stores `value` and wakes every waiter; false (value dropped) when already set. The lock
    // is released before any waiter resumes.
    bool trySet(T value, Resume mode) {
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                return false;
            m_value.emplace(std::move(value));
            waiters.swap(m_waiters);
        }
        for (const Waiter& waiter : waiters) {
            if (mode == Resume::InlineOnSameThread &&
                waiter.context->thread() == QThread::currentThread()) {
                waiter.handle.resume();
            } else {
                const auto handle = waiter.handle;
                postTo(waiter.context, [handle] { handle.resume(); });
            }
        }
        return true;
    }

    bool isSet() const {
        std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }

    // The stored value; only once set (it never changes afterwards).
    const T& value() const { return *m_value; }
    // Moves the stored value out; only once set, for a single consumer.
    T take() { return std::move(*m_value); }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<OneShot> shot) : m_shot(std::move(shot)) {}
        bool await_ready() const { return m_shot->isSet(); }
        bool await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(m_shot->m_mutex);
            if (m_shot->m_value)
                return false;
            m_shot->m_waiters.push_back({handle, currentThreadContext()});
            return true;
        }
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<OneShot> m_shot;
    };

    // Resumes once the value is set; read it with value() or take() afterwards.
    Awaiter wait() { return Awaiter(this->shared_from_this()); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QObject* context;
    };

    mutable std::mutex m_mutex;
    std::optional<T> m_value;
    std::vector<Waiter> m_waiters;
};

template <typename T> using OutcomeShot = OneShot<Outcome<T>>;

// Awaits `task` to its end and returns its value or its exception; never throws.
template <typename T> QCoro::Task<Outcome<T>> captureOutcome(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await task);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace voxlet::platform::detail
