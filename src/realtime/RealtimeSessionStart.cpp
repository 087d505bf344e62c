/*
 * Holds the non-template part of the session start: the log messages of the hedged race, kept here
 * so that the header's templates need not include the logger, and the wait for the start task to
 * end.
 */
#include "realtime/RealtimeSessionStart.h"

#include "app/Log.h"
#include "platform/async/Deadline.h"

namespace voxlet::RealtimeSessionStart {

namespace detail {

void logHedgeSent(std::chrono::milliseconds delay) {
    logError(QStringLiteral("Realtime session start has not answered after %1 ms; sending a "
                            "second request on a new connection")
                 .arg(delay.count()),
             Logger::api());
}

void logSlowerSessionDiscarded() {
    logDebug(QStringLiteral("Realtime session start: the slower request came back with a "
                            "session; cancelling it"),
             Logger::api());
}

void logHedgeAnsweredFirst() {
    logInfo(QStringLiteral("Realtime session start: the second request answered first"),
            Logger::api());
}

} // namespace detail

QCoro::Task<WaitOutcome> waitForStart(platform::TaskHandle startTask, bool hasFallbackFile,
                                      std::chrono::milliseconds limit,
                                      std::shared_ptr<platform::Clock> clock) {
    if (!hasFallbackFile) {
        co_await startTask.finished();
        co_return WaitOutcome::ready;
    }
    const std::chrono::milliseconds bounded = std::max(limit, std::chrono::milliseconds(0));
    QCoro::Task<> ended = startTask.finished();
    // False means the limit passed before the task ended.
    const bool inTime = co_await platform::withDeadline(std::move(ended), bounded, *clock);
    if (inTime)
        co_return WaitOutcome::ready;
    // Cancellation is requested but not awaited, so the task may still be winding down when the
    // caller sees `timedOut`.
    startTask.cancel();
    co_return WaitOutcome::timedOut;
}

} // namespace voxlet::RealtimeSessionStart
