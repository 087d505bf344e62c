#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace voxlet::platform {

// A value behind a std::mutex, shared between threads. The lock is held only while the value
// is read, replaced or handed to withLock's function; never call out (signals, callbacks,
// other locks) from inside that function. A replaced value is destroyed after the lock is
// released.
template <typename T> class LockedState {
public:
    LockedState() = default;
    explicit LockedState(T initial) : m_value(std::move(initial)) {}
    LockedState(const LockedState&) = delete;
    LockedState& operator=(const LockedState&) = delete;

    T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value) {
        {
            std::lock_guard lock(m_mutex);
            std::swap(m_value, value);
        }
        // `value` now holds the old value, destroyed here, unlocked.
    }

    // Runs `fn(T&)` under the lock and returns its result: for read-modify-write steps.
    template <typename F> auto withLock(F&& fn) -> std::invoke_result_t<F, T&> {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(fn)(m_value);
    }

    template <typename F> auto withLock(F&& fn) const -> std::invoke_result_t<F, const T&> {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(fn)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace voxlet::platform
