#include "platform/async/MainLoopTask.h"

#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using voxlet::platform::cancellableSleep;
using voxlet::platform::CancellationToken;
using voxlet::platform::spawnOnMainLoop;
using voxlet::platform::TaskHandle;
using voxlet::test::ManualClock;
using voxlet::test::runTask;
using voxlet::test::waitUntil;

namespace {
struct Owner {
    TaskHandle task;
};
} // namespace

TEST(MainLoopTask, BodyStartsOnTheNextTurnSoTheHandleIsStoredFirst) {
    Owner owner;
    bool ran = false;
    bool sawStoredHandle = false;
    ManualClock clock;
    auto captured = std::make_shared<QString>("kept alive");
    QString readAfterSuspension;
    owner.task = spawnOnMainLoop(
        [&, captured](CancellationToken token) -> QCoro::Task<> {
            ran = true;
            sawStoredHandle = owner.task.token() == token && !owner.task.isFinished();
            co_await cancellableSleep(5s, token, clock);
            // The body's captures outlive its first suspension.
            readAfterSuspension = *captured;
        },
        "stored");
    EXPECT_FALSE(ran);
    EXPECT_FALSE(owner.task.isFinished());

    ASSERT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_TRUE(sawStoredHandle);
    clock.advance(5s);
    runTask(owner.task.finished());
    EXPECT_TRUE(owner.task.isFinished());
    EXPECT_FALSE(owner.task.isCancelled());
    EXPECT_EQ(readAfterSuspension, "kept alive");
}

TEST(MainLoopTask, CancelWakesTheBodyWhichMayCancelItselfAndGoOn) {
    ManualClock clock;
    QStringList steps;
    TaskHandle task = spawnOnMainLoop(
        [&](CancellationToken token) -> QCoro::Task<> {
            const bool slept = co_await cancellableSleep(1h, token, clock);
            steps << (slept ? "slept" : "woken");
            token.cancel();
            steps << "went on after cancelling itself";
        },
        "cancelled");
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimerCount() == 1; }));

    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    // Awaited by several at once.
    auto first = task.finished();
    auto second = task.finished();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(task.finished());
    EXPECT_EQ(steps, QStringList({"woken", "went on after cancelling itself"}));
}

TEST(MainLoopTask, TaskCancelledBeforeItStartsRunsWithACancelledToken) {
    bool sawCancelled = false;
    TaskHandle task = spawnOnMainLoop(
        [&](CancellationToken token) -> QCoro::Task<> {
            sawCancelled = token.isCancelled();
            co_return;
        },
        "early cancel");
    task.cancel();
    runTask(task.finished());
    EXPECT_TRUE(sawCancelled);
}

TEST(MainLoopTask, EscapingExceptionIsLoggedUnderTheTaskNameAndTheTaskStillFinishes) {
    voxlet::test::LogCapture capture;
    TaskHandle task = spawnOnMainLoop(
        [](CancellationToken) -> QCoro::Task<> {
            throw std::runtime_error("body failed");
            co_return;
        },
        "failing body");
    runTask(task.finished());
    EXPECT_TRUE(capture.contains("Unhandled exception in task failing body: body failed", "Async"));
}

TEST(MainLoopTask, EmptyHandleReadsAsFinished) {
    TaskHandle none;
    none.cancel();
    EXPECT_TRUE(none.isFinished());
    EXPECT_TRUE(none.token().isCancelled());
    runTask(none.finished());
}
