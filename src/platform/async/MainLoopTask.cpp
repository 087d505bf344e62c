/*
 * Starts coroutines on the application's thread and lets handles follow them. spawnOnMainLoop
 * queues a job that starts runBody, which awaits the body, logs an escaping exception and then
 * sets `done`. Handles, job and coroutine share one State, so dropping every handle neither
 * cancels nor stops the task.
 */
#include "platform/async/MainLoopTask.h"

#include "platform/async/OneShot.h"
#include "platform/async/StartTask.h"

#include <QCoreApplication>
#include <QEvent>

#include <variant>

namespace voxlet::platform {

struct TaskHandle::State {
    QString name;
    CancellationToken token;
    std::shared_ptr<detail::OneShot<std::monostate>> done =
        std::make_shared<detail::OneShot<std::monostate>>();
};

namespace {

// Owns the body for as long as its coroutine runs: a lambda coroutine reads its captures
// through the lambda object.
QCoro::Task<> runBody(std::function<QCoro::Task<>(CancellationToken)> body,
                      std::shared_ptr<TaskHandle::State> state) {
    try {
        co_await body(state->token);
    } catch (...) {
        detail::logUnhandledException(state->name, std::current_exception());
    }
    // Reached after a throw as well, or awaiters of finished() would hang. Those on this thread
    // resume inside this call.
    state->done->trySet(std::monostate{}, detail::Resume::InlineOnSameThread);
}

// Takes the state by value, so a waiting coroutine doesn't depend on the TaskHandle it came from.
QCoro::Task<> awaitDone(std::shared_ptr<TaskHandle::State> state) {
    if (state)
        co_await state->done->wait();
}

} // namespace

void TaskHandle::cancel() const {
    if (m_state)
        m_state->token.cancel();
}

bool TaskHandle::isCancelled() const {
    return m_state && m_state->token.isCancelled();
}

bool TaskHandle::isFinished() const {
    return !m_state || m_state->done->isSet();
}

QCoro::Task<> TaskHandle::finished() const {
    return awaitDone(m_state);
}

CancellationToken TaskHandle::token() const {
    if (m_state)
        return m_state->token;
    // Made anew per call, so tokens from two calls on an empty handle compare unequal.
    CancellationToken none;
    none.cancel();
    return none;
}

const QString& TaskHandle::name() const {
    static const QString none;
    return m_state ? m_state->name : none;
}

TaskHandle spawnOnMainLoop(std::function<QCoro::Task<>(CancellationToken)> body, QString name) {
    TaskHandle handle;
    handle.m_state = std::make_shared<TaskHandle::State>();
    handle.m_state->name = std::move(name);
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    detail::postTo(app, [body = std::move(body), state = handle.m_state]() mutable {
        // The returned QCoro task may be dropped: the coroutine has already started and owns its
        // arguments.
        runBody(std::move(body), std::move(state));
    });
    return handle;
}

void runRemainingTurns() {
    // One turn can queue work for the next, hence the rounds; the cap ends the loop even if events
    // keep posting more.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        // Deferred deletions need naming explicitly, as processEvents() doesn't carry them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace voxlet::platform
