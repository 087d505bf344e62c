/*
 * Exercises the hand-driven clock used by tests and the real system clock through the same
 * startTimer interface. With ManualClock, time moves when the test calls advance, which runs the
 * callbacks that fall due on the way, so exact times and counts can be checked. With the system
 * clock the tests wait for conditions and compare lower bounds only. On both, the returned handle
 * owns the timer: cancelling or dropping it, or destroying the context object, stops further
 * callbacks.
 */
#include "platform/Clock.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace voxlet;
using namespace voxlet::platform;
using namespace std::chrono_literals;

TEST(ManualClock, FiresDueTimersInOrderAtTheirDueTime) {
    test::ManualClock clock;
    const QDateTime start = clock.now();
    const auto origin = clock.monotonic();
    QStringList fired;
    std::vector<std::chrono::nanoseconds> firedAt;
    auto timer = [&](std::chrono::milliseconds delay, const char* name) {
        // The name is captured by value because the parameter is gone by the time the callback
        // runs; the rest are locals of the test and outlive the timers.
        return clock.startTimer(delay, false, nullptr, [&, name] {
            fired << QString::fromLatin1(name);
            // Reading the clock inside the callback shows that advance stops at each due time. If
            // it jumped straight to the end, the first entry would be 30 ms instead of 10 ms.
            firedAt.push_back(clock.monotonic() - origin);
            EXPECT_EQ(clock.now(),
                      start.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         clock.monotonic() - origin)
                                         .count()));
        });
    };
    // Started out of due order on purpose. The expected order is by due time and, for a1 and a2,
    // which are both due at 10 ms, by order of starting.
    auto c = timer(30ms, "c");
    auto a1 = timer(10ms, "a1");
    auto b = timer(20ms, "b");
    auto a2 = timer(10ms, "a2");
    auto late = timer(100ms, "late");
    EXPECT_EQ(clock.pendingTimerCount(), 5);

    clock.advance(30ms);
    EXPECT_EQ(fired, (QStringList{"a1", "a2", "b", "c"}));
    EXPECT_EQ(firedAt, (std::vector<std::chrono::nanoseconds>{10ms, 10ms, 20ms, 30ms}));
    EXPECT_EQ(clock.monotonic() - origin, 30ms);
    // A one-shot timer turns inactive by firing, even while its handle is still held.
    EXPECT_FALSE(c->isActive());
    EXPECT_TRUE(late->isActive());
    EXPECT_EQ(clock.pendingTimerCount(), 1);

    late.reset(); // dropping the handle cancels
    clock.advance(1s);
    EXPECT_EQ(fired.size(), 4);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(ManualClock, RepeatingTimersFireAsOftenAsTheyFallDue) {
    test::ManualClock clock;
    int ticks = 0;
    auto timer = clock.startTimer(10ms, true, nullptr, [&] { ++ticks; });
    clock.advance(35ms);
    EXPECT_EQ(ticks, 3);
    // Due times count from the start of the timer: after 35 ms the fourth tick is still due at 40
    // ms. Counting anew from the end of the advance would put it at 45 ms and miss it.
    clock.advance(5ms);
    EXPECT_EQ(ticks, 4);
    timer->cancel();
    EXPECT_FALSE(timer->isActive());
    clock.advance(100ms);
    EXPECT_EQ(ticks, 4);
}

TEST(ManualClock, CallbacksMayCancelAndStartTimers) {
    test::ManualClock clock;
    QStringList fired;
    // Declared ahead of the callbacks that capture them by reference. The handle in "started" must
    // also outlive the callback that fills it, since dropping it would cancel the new timer.
    std::unique_ptr<ClockTimer> second, started, repeating;
    int repeats = 0;
    auto first = clock.startTimer(10ms, false, nullptr, [&] {
        fired << QStringLiteral("first");
        second->cancel();
        // Started at 10 ms with a delay of 5 ms, this falls due at 15 ms and so must still fire
        // within the single advance to 50 ms.
        started =
            clock.startTimer(5ms, false, nullptr, [&] { fired << QStringLiteral("started"); });
    });
    second = clock.startTimer(20ms, false, nullptr, [&] { fired << QStringLiteral("second"); });
    repeating = clock.startTimer(4ms, true, nullptr, [&] {
        if (++repeats == 2)
            repeating.reset(); // dropped inside its own callback
    });
    // The repeating timer ticks at 4 and 8 ms and then drops itself; the ten ticks it would still
    // have had, from 12 to 48 ms, must not happen.
    clock.advance(50ms);
    EXPECT_EQ(fired, (QStringList{"first", "started"}));
    EXPECT_EQ(repeats, 2);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(ManualClock, ATimerOfADestroyedContextNeverFires) {
    test::ManualClock clock;
    auto context = std::make_unique<QObject>();
    bool fired = false;
    auto timer = clock.startTimer(10ms, false, context.get(), [&] { fired = true; });
    // The handle is still held here, so it is the context's end alone that deactivates the timer.
    context.reset();
    EXPECT_FALSE(timer->isActive());
    clock.advance(20ms);
    EXPECT_FALSE(fired);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(ManualClock, SetNowMovesWallTimeOnly) {
    test::ManualClock clock;
    const auto origin = clock.monotonic();
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2030-06-01T12:00:00Z"), Qt::ISODate);
    clock.setNow(when);
    EXPECT_EQ(clock.now(), when);
    EXPECT_EQ(clock.monotonic(), origin);
    clock.advance(1500ms);
    EXPECT_EQ(clock.now(), when.addMSecs(1500));
}

TEST(SystemClock, TimersFireOnTheContextsThreadUntilCancelled) {
    const auto clock = Clock::system();
    EXPECT_EQ(clock, Clock::system());
    const auto before = clock->monotonic();
    QObject context;

    bool once = false;
    auto single = clock->startTimer(5ms, false, &context, [&] { once = true; });
    int ticks = 0;
    // Declared before it is assigned because the callback resets this very variable.
    std::unique_ptr<ClockTimer> repeating;
    repeating = clock->startTimer(1ms, true, &context, [&] {
        if (++ticks == 3)
            repeating.reset(); // dropped inside its own callback
    });
    ASSERT_TRUE(test::waitUntil([&] { return once && ticks == 3; }, 2000));
    EXPECT_FALSE(single->isActive());
    // Just a lower bound can be checked, since a real timer may fire late.
    EXPECT_GE(clock->monotonic() - before, 5ms);

    bool cancelledFired = false;
    auto cancelled = clock->startTimer(1ms, false, &context, [&] { cancelledFired = true; });
    cancelled->cancel();
    bool sentinel = false;
    // Due well after the cancelled timer, so once this one has fired the other has had ample time
    // to show itself.
    auto later = clock->startTimer(20ms, false, &context, [&] { sentinel = true; });
    ASSERT_TRUE(test::waitUntil([&] { return sentinel; }, 2000));
    EXPECT_FALSE(cancelledFired);
    EXPECT_EQ(ticks, 3);
}

TEST(SystemClock, AHandleOutlivingItsContextIsInert) {
    auto context = std::make_unique<QObject>();
    auto timer = Clock::system()->startTimer(1ms, true, context.get(), [] {});
    EXPECT_TRUE(timer->isActive());
    // From here the handle outlives its context; asking, cancelling and destroying it must all
    // cope with the missing object.
    context.reset();
    EXPECT_FALSE(timer->isActive());
    timer->cancel();
    timer.reset();
}
