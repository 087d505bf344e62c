#include "platform/async/CancellationToken.h"

#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using voxlet::platform::cancellableSleep;
using voxlet::platform::CancellationToken;
using voxlet::test::ManualClock;
using voxlet::test::runTask;

TEST(CancellationToken, RunsEachRegisteredCallbackOnceAndSharesItsFlagWithCopies) {
    CancellationToken token;
    const CancellationToken copy = token;
    QStringList calls;
    auto kept = token.onCancel([&] { calls << "kept"; });
    {
        auto dropped = token.onCancel([&] { calls << "dropped"; });
    }
    auto reset = token.onCancel([&] { calls << "reset"; });
    reset.reset();
    auto moved = token.onCancel([&] { calls << "moved"; });
    auto target = std::move(moved);

    EXPECT_FALSE(copy.isCancelled());
    copy.cancel();
    copy.cancel();

    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, QStringList({"kept", "moved"}));
    auto late = token.onCancel([&] { calls << "late"; });
    EXPECT_EQ(calls, QStringList({"kept", "moved", "late"}));
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(CancellationToken, ARegistrationResetByAnEarlierCallbackIsNotCalled) {
    CancellationToken token;
    QStringList calls;
    CancellationToken::Registration second;
    auto first = token.onCancel([&] {
        calls << "first";
        second.reset();
    });
    second = token.onCancel([&] { calls << "second"; });
    auto third = token.onCancel([&] { calls << "third"; });
    token.cancel();
    EXPECT_EQ(calls, QStringList({"first", "third"}));
}

TEST(CancellationToken, AResetFromInsideItsOwnCallbackReturnsAtOnce) {
    CancellationToken token;
    int calls = 0;
    CancellationToken::Registration self;
    self = token.onCancel([&] {
        ++calls;
        self.reset(); // would never return if it waited for this very callback
    });
    token.cancel();
    EXPECT_EQ(calls, 1);
}

// A reset on another thread either wins (the callback never runs) or waits for the running
// callback to end: once reset() returns, the callback is not running and never will be. Odd
// rounds reset while the callback is surely running; even ones race the reset with cancel().
TEST(CancellationToken, AResetOnAnotherThreadWaitsForItsRunningCallback) {
    for (int round = 0; round < 400; ++round) {
        const bool whileRunning = round % 2 == 1;
        CancellationToken token;
        std::atomic<bool> running = false;
        std::atomic<bool> resetting = false;
        std::atomic<int> calls = 0;
        auto registration = token.onCancel([&] {
            running = true;
            while (whileRunning && !resetting)
                std::this_thread::yield();
            for (int spin = 0; spin < 100; ++spin)
                std::this_thread::yield();
            ++calls;
            running = false;
        });
        std::thread canceller([&] { token.cancel(); });
        while (whileRunning && !running)
            std::this_thread::yield();
        resetting = true;
        registration.reset();
        const bool runningAfterReset = running;
        const int callsAfterReset = calls;
        canceller.join();
        ASSERT_FALSE(runningAfterReset) << "round " << round;
        ASSERT_EQ(calls.load(), callsAfterReset) << "round " << round;
        if (whileRunning) {
            ASSERT_EQ(callsAfterReset, 1) << "round " << round;
        }
    }
}

TEST(CancellationToken, SleepEndsAtItsTimeOrEarlyOnCancel) {
    struct Case {
        const char* name;
        std::chrono::milliseconds advanceBeforeCancel;
        bool cancel;
        bool expected;
    };
    const Case cases[] = {
        {"full time elapses", 10s, false, true},
        {"cancelled midway", 3s, true, false},
        {"cancelled at once", 0s, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        CancellationToken token;
        auto sleep = cancellableSleep(10s, token, clock);
        clock.advance(c.advanceBeforeCancel);
        if (c.cancel)
            token.cancel();
        // Never resumed inside the clock's advance or inside cancel().
        EXPECT_FALSE(sleep.isReady());
        EXPECT_EQ(runTask(std::move(sleep)), c.expected);
        EXPECT_EQ(clock.pendingTimerCount(), 0);
    }
}

TEST(CancellationToken, SleepOnAnAlreadyCancelledTokenReturnsFalseAtOnce) {
    ManualClock clock;
    CancellationToken token;
    token.cancel();
    auto sleep = cancellableSleep(1h, token, clock);
    EXPECT_TRUE(sleep.isReady());
    EXPECT_FALSE(runTask(std::move(sleep)));
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(CancellationToken, SleepUsesTheSystemClockByDefault) {
    CancellationToken token;
    EXPECT_TRUE(runTask(cancellableSleep(1ms, token)));
}
