#pragma once

#include "platform/async/OneShot.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace voxlet::test {

// Thrown by runTask when the task did not finish in time (the test is already marked failed).
class TaskTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Spins the event loop until `condition` holds or `timeoutMs` passes; true when it held.
// The condition is checked before each turn and at least every few milliseconds.
bool waitUntil(std::function<bool()> condition, int timeoutMs = 5000);

namespace detail {
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<platform::detail::OutcomeShot<T>> into) {
    platform::detail::Outcome<T> outcome =
        co_await platform::detail::captureOutcome(std::move(task));
    into->trySet(std::move(outcome), platform::detail::Resume::InlineOnSameThread);
}

[[noreturn]] void failTimeout(int timeoutMs);
} // namespace detail

// Runs `task` to its end, spinning the event loop, and returns its value or rethrows its
// exception. When it has not ended within `timeoutMs` the test fails and TaskTimeout is
// thrown instead of hanging.
template <typename T> T runTask(QCoro::Task<T>&& task, int timeoutMs = 5000) {
    auto done = std::make_shared<platform::detail::OutcomeShot<T>>();
    detail::collect(std::move(task), done);
    if (!waitUntil([&done] { return done->isSet(); }, timeoutMs))
        detail::failTimeout(timeoutMs);
    auto outcome = done->take();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace voxlet::test
