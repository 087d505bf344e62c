#pragma once

#include "platform/async/CancellationToken.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>

namespace voxlet::platform {

// A handle to a task started with spawnOnMainLoop. Copies share the task. A
// default-constructed handle has no task: it reads as finished and cancel() does nothing.
class TaskHandle {
public:
    TaskHandle() = default;

    // Cancels the task's token; the body sees it and ends at its own pace.
    void cancel() const;
    bool isCancelled() const;
    // True once the body has returned or thrown.
    bool isFinished() const;
    // Resumes once the body has ended (at once when it has); may be awaited by many, and
    // never throws (the body's exception is logged).
    QCoro::Task<> finished() const;
    // The token handed to the body (a cancelled one for an empty handle).
    CancellationToken token() const;
    const QString& name() const;

    // True when both handles refer to the same task.
    bool operator==(const TaskHandle& other) const { return m_state == other.m_state; }

    struct State;

private:
    friend TaskHandle spawnOnMainLoop(std::function<QCoro::Task<>(CancellationToken)> body,
                                      QString name);
    std::shared_ptr<State> m_state;
};

// Starts `body` on the main thread on the next turn of its event loop (never inline, so the
// returned handle can be stored before the body runs), passing it the handle's token. A
// task cancelled before it starts still runs, with its token cancelled. The body is kept
// alive until its coroutine ends; an exception escaping it is logged under `name`, as
// startTask does. May be called from any thread.
TaskHandle spawnOnMainLoop(std::function<QCoro::Task<>(CancellationToken)> body, QString name);

// Runs the calling thread's pending turns (queued calls, posted events, deferred deletions) a
// bounded number of times. Objects that go away resume what they hold suspended on a later turn
// (with a cancelled error); calling this after the event loop ended and those objects were
// destroyed lets those coroutines end, so no frame is left behind at exit.
void runRemainingTurns();

} // namespace voxlet::platform
