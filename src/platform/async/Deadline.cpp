/*
 * Holds the non-template side of the deadline race: the yes-or-no withDeadline and the logging of
 * late failures.
 */
#include "platform/async/Deadline.h"

namespace voxlet::platform {

namespace detail {
void logLateFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        asyncLog().error("Task failed after its deadline: {}", QString::fromUtf8(e.what()));
    } catch (...) {
        asyncLog().error("Task failed after its deadline: {}", logPublic("unknown exception"));
    }
}
} // namespace detail

QCoro::Task<bool> withDeadline(QCoro::Task<> work, std::chrono::milliseconds limit, Clock& clock) {
    auto outcome = co_await detail::race(std::move(work), limit, clock);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Work that ended in time left a std::monostate in `value`; the timer's outcome is empty, so
    // this gives false.
    co_return outcome.value.has_value();
}

} // namespace voxlet::platform
