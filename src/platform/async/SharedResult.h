#pragma once

#include "platform/async/OneShot.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>

namespace voxlet::platform {

// The result of one task, computed once and awaited by any number of callers (a
// QCoro::Task itself can be awaited only once). The task runs from construction to its end,
// whether or not anyone awaits. Each get() yields a copy of the value, or rethrows the
// task's exception, for every awaiter. Copies share one result.
template <typename T> class SharedResult {
public:
    explicit SharedResult(QCoro::Task<T> task)
        : m_state(std::make_shared<detail::OutcomeShot<T>>()) {
        compute(std::move(task), m_state);
    }

    // Resumes with the value once the task has ended (at once when it has).
    QCoro::Task<T> get() const { return awaitResult(m_state); }
    // True once the task has ended.
    bool isReady() const { return m_state->isSet(); }
    // The value of a task that has ended with one; null while it runs or when it threw.
    // Main thread, like the task.
    template <typename U = T>
    requires(!std::is_void_v<U>) const U* readyValue() const {
        if (!m_state->isSet() || m_state->value().error)
            return nullptr;
        return &*m_state->value().value;
    }

private:
    using State = detail::OutcomeShot<T>;

    static QCoro::Task<> compute(QCoro::Task<T> task, std::shared_ptr<State> state) {
        detail::Outcome<T> outcome = co_await detail::captureOutcome(std::move(task));
        state->trySet(std::move(outcome), detail::Resume::InlineOnSameThread);
    }

    static QCoro::Task<T> awaitResult(std::shared_ptr<State> state) {
        co_await state->wait();
        const auto& outcome = state->value();
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<T>)
            co_return *outcome.value;
    }

    std::shared_ptr<State> m_state;
};

} // namespace voxlet::platform
