#pragma once

#include "platform/Clock.h"
#include "platform/async/OneShot.h"
#include "platform/async/StartTask.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace voxlet::platform {

namespace detail {
void logLateFailure(std::exception_ptr error);

// Awaits `work` to its end and offers its outcome to the race. Holding the task here keeps
// the work alive after it lost the race, until it ends on its own.
template <typename T>
QCoro::Task<> offerOutcome(QCoro::Task<T> work, std::shared_ptr<OutcomeShot<T>> race) {
    Outcome<T> outcome = co_await captureOutcome(std::move(work));
    auto error = outcome.error;
    if (!race->trySet(std::move(outcome), Resume::InlineOnSameThread) && error)
        logLateFailure(error);
}

// Races `work` against a one-shot timer on `clock`; the first to end decides, once. The
// empty outcome means the timer won.
template <typename T>
QCoro::Task<Outcome<T>> race(QCoro::Task<T> work, std::chrono::milliseconds limit, Clock& clock) {
    auto shot = std::make_shared<OutcomeShot<T>>();
    offerOutcome(std::move(work), shot);
    std::unique_ptr<ClockTimer> timer;
    if (!shot->isSet()) {
        timer = clock.startTimer(limit, false, currentThreadContext(),
                                 [shot] { shot->trySet(Outcome<T>{}, Resume::NextTurn); });
    }
    co_await shot->wait();
    co_return shot->take();
}
} // namespace detail

// Races `work` against `limit` on `clock`: its value when it ends first, nullopt when the
// time runs out first. Decided exactly once; the winner resumes the caller outside any lock
// (a time-out on a later turn of the event loop). A work that throws before the deadline
// rethrows here; a work that loses runs on to its end, its result dropped and an exception it
// throws then logged as "Task failed after its deadline: <message>" (error level).
template <typename T>
requires(!std::is_void_v<T>) QCoro::Task<std::optional<T>> withDeadline(
    QCoro::Task<T> work, std::chrono::milliseconds limit, Clock& clock = *Clock::system()) {
    auto outcome = co_await detail::race(std::move(work), limit, clock);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.value);
}

// As above for work without a value: true when it finished in time.
QCoro::Task<bool> withDeadline(QCoro::Task<> work, std::chrono::milliseconds limit,
                               Clock& clock = *Clock::system());

} // namespace voxlet::platform
