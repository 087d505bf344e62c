#include "platform/async/Deadline.h"

#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using voxlet::platform::withDeadline;
using voxlet::platform::detail::OneShot;
using voxlet::platform::detail::Resume;
using voxlet::test::LogCapture;
using voxlet::test::ManualClock;
using voxlet::test::runTask;

namespace {

// A work the test releases by hand; `afterRelease` runs inside the work right before it ends.
struct Work {
    std::shared_ptr<OneShot<int>> gate = std::make_shared<OneShot<int>>();
    std::function<void()> afterRelease = [] {};
    bool ended = false;

    QCoro::Task<int> run() {
        auto gate = this->gate;
        co_await gate->wait();
        afterRelease();
        ended = true;
        if (gate->value() < 0)
            throw std::runtime_error("work failed");
        co_return gate->value();
    }
    void release(int value) { gate->trySet(value, Resume::InlineOnSameThread); }
};

// Counts how often the caller of withDeadline is resumed.
QCoro::Task<std::optional<int>> awaitCounted(QCoro::Task<std::optional<int>> race, int& resumed) {
    auto result = co_await race;
    ++resumed;
    co_return result;
}

} // namespace

TEST(Deadline, TheFirstToEndDecidesOnce) {
    struct Case {
        const char* name;
        std::function<void(Work&, ManualClock&)> drive;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"work first", [](Work& w, ManualClock&) { w.release(7); }, 7},
        {"timer first", [](Work&, ManualClock& c) { c.advance(5s); }, std::nullopt},
        {"work released, then the clock passes the deadline in the same callback",
         [](Work& w, ManualClock& c) {
             w.release(7);
             c.advance(5s);
         },
         7},
        {"the work passes the deadline itself right before it ends",
         [](Work& w, ManualClock& c) {
             w.afterRelease = [&c] { c.advance(5s); };
             w.release(7);
         },
         std::nullopt},
        {"the clock passes the deadline, then the work ends in the same callback",
         [](Work& w, ManualClock& c) {
             c.advance(5s);
             w.release(7);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        Work work;
        int resumed = 0;
        auto race = awaitCounted(withDeadline(work.run(), 5s, clock), resumed);
        QMetaObject::invokeMethod(
            qApp, [&] { c.drive(work, clock); }, Qt::QueuedConnection);

        EXPECT_EQ(runTask(std::move(race)), c.expected);
        QCoreApplication::processEvents();
        EXPECT_EQ(resumed, 1);
        // The loser runs on to its end, its result dropped.
        work.release(0);
        EXPECT_TRUE(work.ended);
        QCoreApplication::processEvents();
        EXPECT_EQ(resumed, 1);
        EXPECT_EQ(clock.pendingTimerCount(), 0);
    }
}

TEST(Deadline, WorkThatThrowsBeforeTheDeadlineRethrows) {
    ManualClock clock;
    Work work;
    auto race = withDeadline(work.run(), 5s, clock);
    work.release(-1);
    EXPECT_THROW(runTask(std::move(race)), std::runtime_error);
}

TEST(Deadline, WorkThatThrowsAfterTheDeadlineIsDroppedAndLoggedAsAnError) {
    LogCapture capture;
    ManualClock clock;
    Work work;
    auto race = withDeadline(work.run(), 5s, clock);
    clock.advance(5s);
    EXPECT_EQ(runTask(std::move(race)), std::nullopt);
    work.release(-1);
    EXPECT_TRUE(work.ended);
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, voxlet::platform::LogLevel::Error);
    EXPECT_EQ(entries[0].category, "Async");
    EXPECT_EQ(entries[0].text(), "Task failed after its deadline: work failed");
}

TEST(Deadline, WorkThatEndedBeforeTheRaceStartsNeedsNoTimer) {
    ManualClock clock;
    auto ready = []() -> QCoro::Task<int> { co_return 3; };
    auto race = withDeadline(ready(), 0ms, clock);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    EXPECT_EQ(runTask(std::move(race)), 3);
}

TEST(Deadline, VoidWorkTellsWhetherItFinishedInTime) {
    for (const bool inTime : {true, false}) {
        SCOPED_TRACE(inTime ? "in time" : "too late");
        ManualClock clock;
        Work work;
        auto voidWork = [](Work& w) -> QCoro::Task<> { co_await w.run(); };
        auto race = withDeadline(voidWork(work), 1s, clock);
        if (inTime)
            work.release(1);
        else
            clock.advance(1s);
        EXPECT_EQ(runTask(std::move(race)), inTime);
        work.release(1);
    }
}

TEST(Deadline, UsesTheSystemClockByDefault) {
    auto never = std::make_shared<OneShot<int>>();
    auto hang = [](std::shared_ptr<OneShot<int>> gate) -> QCoro::Task<int> {
        co_await gate->wait();
        co_return 0;
    };
    EXPECT_EQ(runTask(withDeadline(hang(never), 1ms)), std::nullopt);
    never->trySet(0, Resume::InlineOnSameThread);
}
