/*
 * Drives a TokenRefreshCoalescer with refresh operations that stay suspended until the test
 * settles them. Runs supplies the operations and keeps a gate for each started run; call starts a
 * caller whose outcome lands in a shared Caller. The tests let callers pile up, settle a run by
 * its index, then turn the event loop until the outcome arrives. They pin down who shares a run,
 * when a forced caller needs a second one, and what becomes of waiters when the coalescer is
 * destroyed.
 */
#include "auth/TokenRefreshCoalescer.h"
#include "auth/AuthError.h"

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace voxlet {
namespace {

using platform::detail::OneShot;
using platform::detail::Resume;

// Refresh operations that run until the test settles them, one gate per run.
class Runs {
public:
    // Settles with a Boolean result, or with an error when `error` is set.
    struct Settle {
        bool refreshed = true;
        std::exception_ptr error;
    };

    // The operation holds a pointer to this Runs, which therefore has to outlive its use by the
    // coalescer.
    TokenRefreshCoalescer::Operation operation() {
        return [this] { return run(); };
    }
    int count() const { return static_cast<int>(m_gates.size()); }
    void finish(int index, bool refreshed) {
        // Waiters resume on a later turn, so a test has to wait for the outcome after settling.
        // at() throws if no run with that index has started.
        m_gates.at(index)->trySet({refreshed, {}}, Resume::NextTurn);
    }
    void fail(int index, const AuthError& error) {
        m_gates.at(index)->trySet({false, std::make_exception_ptr(error)}, Resume::NextTurn);
    }

private:
    // The gate is stored before the first suspension, so count() rises as soon as the operation is
    // called. After the wait the coroutine uses only its own shared gate.
    QCoro::Task<bool> run() {
        auto gate = std::make_shared<OneShot<Settle>>();
        m_gates.push_back(gate);
        co_await gate->wait();
        // The error takes precedence; the false that fail() stores beside it is not read.
        if (gate->value().error)
            std::rethrow_exception(gate->value().error);
        co_return gate->value().refreshed;
    }
    std::vector<std::shared_ptr<OneShot<Settle>>> m_gates;
};

// A caller's outcome: nullopt while it waits, then the error it got (or none).
struct Caller {
    // Shared by the copy the test holds and the one inside callInto, so both see the same outcome.
    std::shared_ptr<std::optional<std::optional<AuthError>>> outcome =
        std::make_shared<std::optional<std::optional<AuthError>>>();
    bool done() const { return outcome->has_value(); }
};

QCoro::Task<> callInto(TokenRefreshCoalescer& coalescer, bool forced,
                       TokenRefreshCoalescer::Operation op, Caller caller) {
    try {
        co_await coalescer.refresh(forced, std::move(op));
        *caller.outcome = std::optional<AuthError>();
    } catch (const AuthError& e) {
        *caller.outcome = std::optional<AuthError>(e);
    }
}

// Drops the task and leaves callInto running with its own copy of the Caller. The coalescer is
// passed by reference, not kept alive.
Caller call(TokenRefreshCoalescer& coalescer, bool forced, TokenRefreshCoalescer::Operation op) {
    Caller caller;
    callInto(coalescer, forced, std::move(op), caller);
    return caller;
}

TEST(TokenRefreshCoalescerTest, CallersArrivingTogetherShareOneRunAndItsOutcome) {
    for (const bool fails : {false, true}) {
        TokenRefreshCoalescer coalescer;
        Runs runs;
        std::vector<Caller> callers;
        for (int i = 0; i < 3; ++i)
            callers.push_back(call(coalescer, false, runs.operation()));
        EXPECT_EQ(runs.count(), 1);
        // The caller that starts the run does not count as a join: 3 callers, 2 joins.
        EXPECT_EQ(coalescer.joinCount(), 2);
        if (fails)
            runs.fail(0, AuthError::serverError("HTTP 500"));
        else
            runs.finish(0, true);
        ASSERT_TRUE(test::waitUntil([&] { return callers.back().done(); }));
        for (const Caller& c : callers) {
            // The wait above was for the last caller only, and an unset outcome must not be
            // dereferenced below.
            ASSERT_TRUE(c.done());
            EXPECT_EQ(**c.outcome,
                      fails ? std::optional(AuthError::serverError("HTTP 500")) : std::nullopt);
        }
        EXPECT_FALSE(coalescer.hasRefreshInFlight());

        // The next request starts a new run.
        const Caller later = call(coalescer, false, runs.operation());
        EXPECT_EQ(runs.count(), 2);
        runs.finish(1, false);
        ASSERT_TRUE(test::waitUntil([&] { return later.done(); }));
    }
}

TEST(TokenRefreshCoalescerTest, UnforcedCallerJoinsARunningForcedRefresh) {
    TokenRefreshCoalescer coalescer;
    Runs runs;
    const Caller forced = call(coalescer, true, runs.operation());
    const Caller unforced = call(coalescer, false, runs.operation());
    EXPECT_EQ(runs.count(), 1);
    runs.fail(0, AuthError::noRefreshToken());
    ASSERT_TRUE(test::waitUntil([&] { return forced.done() && unforced.done(); }));
    EXPECT_EQ(**unforced.outcome, AuthError::noRefreshToken());
}

TEST(TokenRefreshCoalescerTest, ForcedCallerBehindAnUnforcedRunNeedsARealRefresh) {
    struct Case {
        const char* name;
        bool unforcedFails;
        bool unforcedRefreshed;
        // 2 when the unforced run brought no new token, so that the forced caller has to start its
        // own.
        int expectedRuns;
    } const cases[] = {
        {"unforced refreshed", false, true, 1},
        {"unforced found nothing to do", false, false, 2},
        {"unforced failed", true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenRefreshCoalescer coalescer;
        Runs runs;
        const Caller unforced = call(coalescer, false, runs.operation());
        const Caller forced = call(coalescer, true, runs.operation());
        if (c.unforcedFails)
            runs.fail(0, AuthError::serverError("HTTP 503"));
        else
            runs.finish(0, c.unforcedRefreshed);
        ASSERT_TRUE(test::waitUntil([&] { return unforced.done(); }));
        if (c.expectedRuns == 2) {
            ASSERT_TRUE(test::waitUntil([&] { return runs.count() == 2; }));
            EXPECT_FALSE(forced.done());
            // An error other than the first run's 503 shows that the forced caller got its outcome
            // from the second run.
            runs.fail(1, AuthError::invalidResponse());
            ASSERT_TRUE(test::waitUntil([&] { return forced.done(); }));
            EXPECT_EQ(**forced.outcome, AuthError::invalidResponse());
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return forced.done(); }));
            EXPECT_EQ(**forced.outcome, std::nullopt);
        }
        EXPECT_EQ(runs.count(), c.expectedRuns);
    }
}

TEST(TokenRefreshCoalescerTest, JoinWaitersResumeWhenTheirCountIsReached) {
    TokenRefreshCoalescer coalescer;
    Runs runs;
    bool twoSeen = false;
    bool fiveSeen = false;
    const auto waitFor = [&](int target, bool& flag) -> QCoro::Task<> {
        co_await coalescer.waitForJoins(target);
        flag = true;
    };
    waitFor(2, twoSeen);
    waitFor(5, fiveSeen);
    std::vector<Caller> callers;
    for (int i = 0; i < 3; ++i)
        callers.push_back(call(coalescer, false, runs.operation()));
    // Three callers make two joins, enough for the target 2 but not for 5. The flag is read
    // without turning the event loop, so the waiter has to resume during the join itself.
    EXPECT_TRUE(twoSeen);
    EXPECT_FALSE(fiveSeen);
    runs.finish(0, true);
    ASSERT_TRUE(test::waitUntil([&] { return callers.back().done(); }));
    EXPECT_FALSE(fiveSeen);
}

TEST(TokenRefreshCoalescerTest, JoinWaitersEndAsCancelledWhenTheCoalescerGoes) {
    auto coalescer = std::make_unique<TokenRefreshCoalescer>();
    Runs runs;
    // A lone refresh starts a run and joins nothing, so the target 1 is not reached before the
    // coalescer goes.
    auto late = coalescer->waitForJoins(1);
    auto refresh = coalescer->refresh(false, runs.operation());
    coalescer.reset();
    try {
        test::runTask(std::move(late));
        ADD_FAILURE() << "the waiter saw a join that never came";
    } catch (const AuthError& error) {
        EXPECT_EQ(error, AuthError::cancelled());
    }
    // The refresh that was running goes on to its end.
    runs.finish(0, true);
    test::runTask(std::move(refresh));
}

} // namespace
} // namespace voxlet
