#pragma once

#include "platform/Clock.h"
#include "platform/async/CancellationError.h"
#include "platform/async/CancellationToken.h"
#include "platform/async/LockedState.h"
#include "platform/async/MainLoopTask.h"
#include "platform/async/OneShot.h"
#include "realtime/StartConnection.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace voxlet {

// A first attempt to open a realtime session that does not answer within a delay is hedged by
// a second request on new connections; whichever succeeds first supplies the session, and a
// session of the slower one is cancelled on the backend.
namespace RealtimeSessionStart {

enum class WaitOutcome { ready, timedOut };

// What the caller supplies, over any session type.
template <typename Session> struct StartTransport {
    // Starts a session on the given connection; cancelling `token` cancels the request.
    std::function<QCoro::Task<Session>(StartConnection, platform::CancellationToken token)> send;
    // Replaces the backend client's shared connections; requests on the old ones run on.
    std::function<void()> resetSharedConnections;
    // Cancels a session on the backend in the background; returns at once.
    std::function<void(const Session&)> cancelSession;
};

// The race of a first request against a hedge sent after a delay. Its state lives behind one
// lock; callbacks run and the caller resumes only after the lock is released, and the caller
// always resumes on a later turn of the event loop. Lives until its last task has ended.
template <typename Session>
class StartRace : public std::enable_shared_from_this<StartRace<Session>> {
public:
    using Request = std::function<QCoro::Task<Session>(platform::CancellationToken)>;

    struct Outcome {
        Session session;
        bool byHedge = false;
    };

    // Races `first` against `hedge`, started (after `onHedge`) once `after` has passed without a
    // decision. Every session that arrives after the decision or a cancellation goes to
    // `discard`. Cancelling `caller` cancels the requests and the timer; the race then ends with
    // CancellationError once every launched request has ended.
    static QCoro::Task<Outcome> run(Request first, Request hedge, std::chrono::milliseconds after,
                                    std::function<void()> onHedge,
                                    std::function<void(const Session&)> discard,
                                    platform::CancellationToken caller,
                                    std::shared_ptr<platform::Clock> clock) {
        auto race = std::shared_ptr<StartRace>(new StartRace(
            std::move(first), std::move(hedge), std::move(onHedge), std::move(discard)));
        auto continuation = std::make_shared<Shot>();
        const platform::CancellationToken::Registration registration =
            caller.onCancel([weak = std::weak_ptr<StartRace>(race)] {
                if (const auto alive = weak.lock())
                    alive->cancelAll();
            });
        const bool launch = race->m_state.withLock([&continuation](State& state) {
            if (state.cancelled)
                return false;
            state.continuation = continuation;
            state.launched = 1;
            return true;
        });
        if (!launch) {
            Result cancelled;
            cancelled.error = std::make_exception_ptr(platform::CancellationError());
            continuation->trySet(std::move(cancelled), platform::detail::Resume::NextTurn);
        } else {
            race->launch(race->m_first, false);
            race->startTimer(std::max(after, std::chrono::milliseconds(0)), std::move(clock));
        }
        co_await continuation->wait();
        Result result = continuation->take();
        if (result.error)
            std::rethrow_exception(result.error);
        co_return std::move(*result.value);
    }

private:
    using Result = platform::detail::Outcome<Outcome>;
    using Shot = platform::detail::OneShot<Result>;

    struct State {
        std::shared_ptr<Shot> continuation;
        bool decided = false;
        bool cancelled = false;
        bool hedgeSent = false;
        int launched = 0;
        int finished = 0;
        std::vector<platform::TaskHandle> tasks;
        std::optional<platform::TaskHandle> timer;
    };

    // What a finished request leaves to do once the lock is released.
    struct Next {
        std::optional<Session> discard;
        std::shared_ptr<Shot> resume;
        Result result;
        std::vector<platform::TaskHandle> cancel;
    };

    StartRace(Request first, Request hedge, std::function<void()> onHedge,
              std::function<void(const Session&)> discard)
        : m_first(std::move(first)), m_hedge(std::move(hedge)), m_onHedge(std::move(onHedge)),
          m_discard(std::move(discard)) {}

    void launch(const Request& request, bool isHedge) {
        auto body = [race = this->shared_from_this(), request,
                     isHedge](platform::CancellationToken token) -> QCoro::Task<> {
            platform::detail::Outcome<Session> outcome =
                co_await platform::detail::captureOutcome(request(token));
            race->finish(std::move(outcome), isHedge);
        };
        platform::TaskHandle task =
            platform::spawnOnMainLoop(std::move(body), QStringLiteral("realtime start request"));
        const bool stale = m_state.withLock([&task](State& state) {
            state.tasks.push_back(task);
            return state.decided || state.cancelled;
        });
        if (stale)
            task.cancel();
    }

    void startTimer(std::chrono::milliseconds after, std::shared_ptr<platform::Clock> clock) {
        auto body = [weak = this->weak_from_this(), after,
                     clock = std::move(clock)](platform::CancellationToken token) -> QCoro::Task<> {
            const bool elapsed = co_await platform::cancellableSleep(after, token, *clock);
            if (!elapsed || token.isCancelled())
                co_return;
            if (const auto race = weak.lock())
                race->hedgeTimerFired();
        };
        platform::TaskHandle timer = platform::spawnOnMainLoop(
            std::move(body), QStringLiteral("realtime start hedge timer"));
        // A decided or cancelled race cancels the timer at once (a cancel only sets its flag).
        m_state.withLock([&timer](State& state) {
            if (state.decided || state.cancelled)
                timer.cancel();
            else
                state.timer = timer;
        });
    }

    void hedgeTimerFired() {
        const bool send = m_state.withLock([](State& state) {
            if (state.decided || state.cancelled || state.hedgeSent)
                return false;
            state.hedgeSent = true;
            ++state.launched;
            return true;
        });
        if (!send)
            return;
        if (m_onHedge)
            m_onHedge();
        launch(m_hedge, true);
    }

    void finish(platform::detail::Outcome<Session> outcome, bool isHedge) {
        Next next = m_state.withLock([&](State& state) { return settle(state, outcome, isHedge); });
        if (next.discard && m_discard)
            m_discard(*next.discard);
        for (const platform::TaskHandle& task : next.cancel)
            task.cancel();
        if (next.resume)
            next.resume->trySet(std::move(next.result), platform::detail::Resume::NextTurn);
    }

    static Next settle(State& state, platform::detail::Outcome<Session>& outcome, bool isHedge) {
        Next next;
        ++state.finished;
        if (!outcome.value) {
            if (state.decided || state.finished != state.launched)
                return next;
            Result failure;
            failure.error = state.cancelled ? std::make_exception_ptr(platform::CancellationError())
                                            : outcome.error;
            decide(state, next, std::move(failure));
            return next;
        }
        if (state.decided) {
            next.discard = std::move(*outcome.value);
            return next;
        }
        if (state.cancelled) {
            next.discard = std::move(*outcome.value);
            if (state.finished == state.launched) {
                Result failure;
                failure.error = std::make_exception_ptr(platform::CancellationError());
                decide(state, next, std::move(failure));
            }
            return next;
        }
        Result success;
        success.value.emplace(Outcome{std::move(*outcome.value), isHedge});
        decide(state, next, std::move(success));
        return next;
    }

    static void decide(State& state, Next& next, Result result) {
        state.decided = true;
        if (state.timer) {
            state.timer->cancel();
            state.timer.reset();
        }
        next.cancel = std::exchange(state.tasks, {});
        if (state.continuation) {
            next.resume = std::exchange(state.continuation, nullptr);
            next.result = std::move(result);
        }
    }

    // The caller's cancellation: flags the race and cancels what runs; the last request to end
    // resumes the caller.
    void cancelAll() {
        std::vector<platform::TaskHandle> running;
        m_state.withLock([&running](State& state) {
            state.cancelled = true;
            running = state.tasks;
            if (state.timer)
                running.push_back(*std::exchange(state.timer, std::nullopt));
        });
        for (const platform::TaskHandle& task : running)
            task.cancel();
    }

    const Request m_first;
    const Request m_hedge;
    const std::function<void()> m_onHedge;
    const std::function<void(const Session&)> m_discard;
    platform::LockedState<State> m_state;
};

namespace detail {
void logHedgeSent(std::chrono::milliseconds delay);
void logSlowerSessionDiscarded();
void logHedgeAnsweredFirst();
} // namespace detail

// Opens the recording's realtime session. `attempts` is the caller's counter: the first
// attempt (counter 0) runs the hedged race on the shared connections, any later one sends one
// plain request on `connection`. `hedged` is set when the race sent its hedge. Cancelling
// `token` cancels the requests (a cancelled race throws CancellationError).
template <typename Session>
QCoro::Task<Session> start(StartConnection connection, qint64& attempts,
                           StartTransport<Session> transport,
                           std::shared_ptr<platform::LockedState<bool>> hedged,
                           std::chrono::milliseconds delay, platform::CancellationToken token,
                           std::shared_ptr<platform::Clock> clock = platform::Clock::system()) {
    const qint64 attempt = attempts++;
    if (attempt != 0) {
        QCoro::Task<Session> single = transport.send(connection, token);
        co_return co_await std::move(single);
    }
    auto send = transport.send;
    typename StartRace<Session>::Request first = [send](platform::CancellationToken t) {
        return send(StartConnection::shared, std::move(t));
    };
    typename StartRace<Session>::Request hedge = first;
    std::function<void()> onHedge = [hedged, delay, reset = transport.resetSharedConnections] {
        hedged->set(true);
        detail::logHedgeSent(delay);
        if (reset)
            reset();
    };
    std::function<void(const Session&)> discard =
        [cancel = transport.cancelSession](const Session& session) {
            detail::logSlowerSessionDiscarded();
            if (cancel)
                cancel(session);
        };
    QCoro::Task<typename StartRace<Session>::Outcome> race =
        StartRace<Session>::run(std::move(first), std::move(hedge), delay, std::move(onHedge),
                                std::move(discard), std::move(token), std::move(clock));
    typename StartRace<Session>::Outcome outcome = co_await std::move(race);
    if (outcome.byHedge)
        detail::logHedgeAnsweredFirst();
    co_return std::move(outcome.session);
}

// Waits for the end of `startTask` (which never fails): without a file to fall back on for as
// long as it takes, else for at most `limit` (a negative one counts as 0), after which the
// start is cancelled and the wait reports `timedOut`. Main thread.
QCoro::Task<WaitOutcome>
waitForStart(platform::TaskHandle startTask, bool hasFallbackFile, std::chrono::milliseconds limit,
             std::shared_ptr<platform::Clock> clock = platform::Clock::system());

} // namespace RealtimeSessionStart

} // namespace voxlet
