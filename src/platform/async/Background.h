#pragma once

#include "platform/async/OneShot.h"

#include <qcoro/qcorotask.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace voxlet::platform {

// Runs blocking `work` on the global thread pool and resumes the awaiting coroutine on its
// own thread (through its event loop) with the work's value, or rethrows whatever the work
// threw. `work` is moved into the job; captures must stay valid until it ends. Name a
// capturing closure before awaiting (g++ 12 destroys one written inside the co_await twice):
//   auto hash = [path] { return hashFile(path); };
//   const auto digest = co_await runInBackground(std::move(hash));
template <typename F, typename R = std::invoke_result_t<F&>>
QCoro::Task<R> runInBackground(F work) {
    auto done = std::make_shared<detail::OutcomeShot<R>>();
    [[maybe_unused]] auto future =
        QtConcurrent::run(QThreadPool::globalInstance(), [work = std::move(work), done]() mutable {
            detail::Outcome<R> outcome;
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    outcome.value.emplace();
                } else {
                    outcome.value.emplace(work());
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            done->trySet(std::move(outcome), detail::Resume::NextTurn);
        });
    co_await done->wait();
    auto outcome = done->take();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}

} // namespace voxlet::platform
