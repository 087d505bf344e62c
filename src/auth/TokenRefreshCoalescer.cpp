/*
 * Shares one running refresh among its callers through a state object that outlives the coalescer
 * if need be. A caller either joins the run recorded in the state or starts one, records it, and
 * clears the record when it ends. Each join raises a counter, which wakes coroutines waiting for a
 * given count. Nothing is locked, so the steps between two suspension points rely on running on
 * one thread.
 */
#include "auth/TokenRefreshCoalescer.h"

#include "auth/AuthError.h"
#include "platform/async/SharedResult.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <QUuid>

#include <coroutine>
#include <optional>
#include <utility>
#include <vector>

namespace voxlet {

struct TokenRefreshCoalescer::State {
    struct InFlight {
        QUuid id;
        bool forced = false;
        platform::SharedResult<bool> task;
    };
    struct JoinWaiter {
        int target = 0;
        std::coroutine_handle<> handle;
    };

    std::optional<InFlight> inFlight;
    int joinCount = 0;
    // Set when the coalescer goes: join waiters still waiting then end as cancelled.
    bool ended = false;
    std::vector<JoinWaiter> joinWaiters;

    void recordJoin() {
        ++joinCount;
        std::vector<JoinWaiter> due;
        // Due waiters leave the list before any is resumed, because a resumed coroutine may wait
        // again and add to that list. When the count goes from 1 to 2, targets up to 2 are due.
        std::erase_if(joinWaiters, [&](const JoinWaiter& w) {
            if (w.target > joinCount)
                return false;
            due.push_back(w);
            return true;
        });
        for (const JoinWaiter& w : due)
            w.handle.resume();
    }

    // The id check protects a newer run: a forced caller may resume and record its own run before
    // the owner of the old one gets here.
    void clearInFlight(const QUuid& id) {
        if (inFlight && inFlight->id == id)
            inFlight.reset();
    }
};

struct TokenRefreshCoalescer::JoinAwaiter {
    std::shared_ptr<State> state;
    int target;

    bool await_ready() const { return state->joinCount >= target || state->ended; }
    void await_suspend(std::coroutine_handle<> handle) {
        state->joinWaiters.push_back({target, handle});
    }
    // A waiter whose target was reached succeeds even if the coalescer has ended since.
    void await_resume() const {
        if (state->joinCount < target)
            throw AuthError::cancelled();
    }
};

QCoro::Task<> TokenRefreshCoalescer::refreshIn(std::shared_ptr<State> state, bool forced,
                                               Operation operation) {
    std::optional<QUuid> lastSeen;
    // A new id means another caller started a run meanwhile, so it is judged afresh. The same id
    // again means the finished run has not been cleared yet, and the loop ends.
    while (state->inFlight && state->inFlight->id != lastSeen) {
        // A copy, since the state's entry may be reset or replaced during the wait.
        const auto running = *state->inFlight;
        state->recordJoin();
        if (!forced || running.forced) {
            co_await running.task.get();
            co_return;
        }
        // A forced caller behind an unforced run: only a real refresh satisfies it.
        lastSeen = running.id;
        // The unforced run's error belongs to its own callers; this one goes on to run its own
        // operation.
        try {
            if (co_await running.task.get())
                co_return;
        } catch (...) {
        }
    }

    const QUuid id = QUuid::createUuid();
    platform::SharedResult<bool> task(operation());
    state->inFlight.emplace(State::InFlight{id, forced, task});
    try {
        co_await task.get();
    } catch (...) {
        // Cleared on failure too, or later callers would join a run that has already ended.
        state->clearInFlight(id);
        throw;
    }
    state->clearInFlight(id);
}

TokenRefreshCoalescer::TokenRefreshCoalescer() : m_state(std::make_shared<State>()) {}
// Join waiters resume on a later turn of the event loop, each with the cancelled error; a
// refresh still running goes on to its end on the state it shares.
TokenRefreshCoalescer::~TokenRefreshCoalescer() {
    m_state->ended = true;
    // The handles are taken out of the state first, so no later join can resume them a second
    // time.
    for (const State::JoinWaiter& waiter : std::exchange(m_state->joinWaiters, {})) {
        const std::coroutine_handle<> handle = waiter.handle;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

// Passes the state by value, so the running coroutine never needs the coalescer itself.
QCoro::Task<> TokenRefreshCoalescer::refresh(bool forced, Operation operation) {
    return refreshIn(m_state, forced, std::move(operation));
}

int TokenRefreshCoalescer::joinCount() const {
    return m_state->joinCount;
}

QCoro::Task<> TokenRefreshCoalescer::waitForJoins(int target) {
    // The awaiter sits in the coroutine frame and holds the state, which await_resume() still
    // reads after the coalescer is gone.
    JoinAwaiter untilJoined{m_state, target};
    co_await untilJoined;
}

bool TokenRefreshCoalescer::hasRefreshInFlight() const {
    return m_state->inFlight.has_value();
}

} // namespace voxlet
