/*
 * Runs context gathering against scripted providers on a clock that moves only when a test
 * advances it. Each provider answers with a fixed fragment after a set delay, so a test decides
 * exactly who beats the time budget. The fixture steps the clock while the gathering runs and
 * collects the merged context with one report per provider. Work that outlives its budget is
 * driven to its end before the fixture goes, since it still waits on the same clock.
 */
#include "context/ContextGathering.h"

#include "context/ContextRedactor.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace voxlet;
using namespace std::chrono_literals;
using Status = ContextProviderReport::Status;

namespace {

// Resumes after `delay` on `clock`.
QCoro::Task<> sleepOn(std::shared_ptr<platform::Clock> clock, std::chrono::milliseconds delay) {
    // The timer callback and the waiting coroutine share ownership of the one-shot, so neither
    // depends on the other living longer.
    auto shot = std::make_shared<platform::detail::OneShot<bool>>();
    auto wake = [shot] { shot->trySet(true, platform::detail::Resume::NextTurn); };
    auto timer = clock->startTimer(delay, false, platform::detail::currentThreadContext(), wake);
    co_await shot->wait();
}

// Counts how often a provider was asked; atomic, so the counts hold whichever thread asks.
struct Calls {
    std::atomic<int> isEnabled{0};
    std::atomic<int> gather{0};
};

// Gives the same fragment on every call, after its delay on the test clock. A delay of zero
// answers without suspending.
class ScriptedProvider final : public ContextProvider {
public:
    ScriptedProvider(QString name, std::optional<ContextFragment> fragment,
                     std::shared_ptr<platform::Clock> clock, std::chrono::milliseconds delay = 0ms,
                     bool enabled = true)
        : m_name(std::move(name)), m_fragment(std::move(fragment)), m_clock(std::move(clock)),
          m_delay(delay), m_enabled(enabled) {}

    QString name() const override { return m_name; }
    bool isEnabled(const ContextTarget&) const override {
        ++calls->isEnabled;
        return m_enabled;
    }
    QCoro::Task<std::optional<ContextFragment>> gather(ContextTarget) const override {
        // Counted before the wait, so a call shows up even when its answer comes too late to be
        // used.
        ++calls->gather;
        // Copies, so a late answer touches nothing of a provider that went.
        auto fragment = m_fragment;
        auto clock = m_clock;
        const auto delay = m_delay;
        if (delay > 0ms)
            co_await sleepOn(clock, delay);
        co_return fragment;
    }

    // Held through a pointer so that the const methods can raise the counts.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();

private:
    QString m_name;
    std::optional<ContextFragment> m_fragment;
    std::shared_ptr<platform::Clock> m_clock;
    std::chrono::milliseconds m_delay;
    bool m_enabled;
};

ContextFragment replyFragment(const QString& text) {
    ContextFragment fragment;
    fragment.replyTo = text;
    return fragment;
}

ContextFragment beforeCursorFragment(const QString& text) {
    ContextFragment fragment;
    fragment.beforeCursor = text;
    return fragment;
}

// Everything is taken by value because the coroutine may still be suspended after its caller has
// returned.
QCoro::Task<WindowTextSnapshot> snapshotAfter(std::shared_ptr<platform::Clock> clock,
                                              std::chrono::milliseconds delay,
                                              WindowTextSnapshot snapshot) {
    if (delay > 0ms)
        co_await sleepOn(clock, delay);
    co_return snapshot;
}

// The secure flag becomes known only when the delay has passed, as with a real window that is slow
// to answer.
std::shared_ptr<WindowTextRead> windowRead(std::shared_ptr<platform::Clock> clock,
                                           std::chrono::milliseconds delay, bool secure) {
    WindowTextSnapshot snapshot;
    snapshot.focusedIsSecure = secure;
    return std::make_shared<WindowTextRead>(
        platform::SharedResult<WindowTextSnapshot>(snapshotAfter(clock, delay, snapshot)));
}

class ContextGatheringTest : public ::testing::Test {
protected:
    // Runs a gathering to its end while the clock moves on in steps of 10 ms.
    GatheredContext gatherStepping(ContextTarget target, ContextProviders providers,
                                   std::chrono::milliseconds budget = 150ms) {
        // Shared with the collecting coroutine, which could otherwise write into a dead local if
        // the gathering ended after this function gave up.
        auto done = std::make_shared<std::optional<GatheredContext>>();
        ContextGathering gathering(std::move(target), std::move(providers), budget, clock);
        // The lambda captures nothing and takes its state as parameters. Parameters are kept in
        // the coroutine's frame, whereas captures would die with the lambda object.
        auto collect = [](platform::SharedResult<GatheredContext> result,
                          std::shared_ptr<std::optional<GatheredContext>> into) -> QCoro::Task<> {
            GatheredContext gathered = co_await result.get();
            *into = std::move(gathered);
        };
        collect(gathering.task, done);
        // At most 100 steps, or one second of clock time, far beyond the budgets used here; the
        // loop stops as soon as the result is in.
        for (int step = 0; step < 100 && !*done; ++step) {
            // The condition is never true, so this is a pause of about 1 ms that lets started work
            // reach its next wait before the clock moves.
            test::waitUntil([] { return false; }, 1);
            clock->advance(10ms);
        }
        test::waitUntil([&] { return done->has_value(); }, 1000);
        EXPECT_TRUE(done->has_value());
        // If nothing arrived, the check above has already failed the test, and an empty context
        // avoids reading an absent value.
        return done->value_or(GatheredContext{});
    }

    // Lets every late work end.
    void drain() {
        // Sixty steps of 10 ms make 600 ms, more than the longest delay in these tests, 400 ms.
        for (int step = 0; step < 60; ++step) {
            clock->advance(10ms);
            test::waitUntil([] { return false; }, 1);
        }
    }

    void TearDown() override { drain(); }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
};

} // namespace

// The window read reports a field that is not secure, so the refusal can come only from the app's
// identifier. The run is reported under the name of the rule, and the provider is not even asked
// whether it is enabled.
TEST_F(ContextGatheringTest, NeverReadAppIsRefusedWithoutAskingAnyProvider) {
    auto provider = std::make_shared<ScriptedProvider>(QStringLiteral("focused_field"),
                                                       replyFragment(QStringLiteral("x")), clock);
    ContextTarget target;
    target.bundleIdentifier = QStringLiteral(" com.1password.1password ");
    target.windowText = windowRead(clock, 0ms, false);
    const GatheredContext gathered = gatherStepping(target, {provider});
    EXPECT_EQ(gathered.context, ContextFragment{});
    EXPECT_EQ(gathered.reports,
              (std::vector<ContextProviderReport>{{"never_read_app", Status::skipped, 0}}));
    EXPECT_EQ(provider->calls->isEnabled.load(), 0);
    EXPECT_EQ(provider->calls->gather.load(), 0);
}

TEST_F(ContextGatheringTest, SlowProviderTimesOutAtTheBudget) {
    auto terminal = std::make_shared<ScriptedProvider>(
        QStringLiteral("terminal"), replyFragment(QStringLiteral("late")), clock, 400ms);
    auto focused = std::make_shared<ScriptedProvider>(
        QStringLiteral("focused_field"), beforeCursorFragment(QStringLiteral("hi")), clock);
    const auto started = clock->monotonic();
    const GatheredContext gathered = gatherStepping({}, {focused, terminal});
    // The budget is 150 ms and the clock moves in steps of 10, so one step of slack is allowed.
    EXPECT_LE(clock->monotonic() - started, 160ms);
    EXPECT_EQ(gathered.reports,
              (std::vector<ContextProviderReport>{{"focused_field", Status::contributed, 2},
                                                  {"terminal", Status::timedOut, 0}}));
    EXPECT_EQ(gathered.context.beforeCursor, QStringLiteral("hi"));
    EXPECT_FALSE(gathered.context.replyTo);
}

// Providers answer out of order on purpose: "first" needs 50 ms and "second" none, yet the first
// one's reply wins, because the order of the list decides and not the order of arrival.
TEST_F(ContextGatheringTest, FoldKeepsProviderOrderAndTheFirstValueOfEachField) {
    auto slowFirst = std::make_shared<ScriptedProvider>(
        QStringLiteral("first"), replyFragment(QStringLiteral("first reply")), clock, 50ms);
    auto disabled =
        std::make_shared<ScriptedProvider>(QStringLiteral("off"), std::nullopt, clock, 0ms, false);
    auto fastSecond = std::make_shared<ScriptedProvider>(
        QStringLiteral("second"), replyFragment(QStringLiteral("second")), clock);
    auto nothing =
        std::make_shared<ScriptedProvider>(QStringLiteral("nothing"), std::nullopt, clock);
    auto secret = std::make_shared<ScriptedProvider>(
        QStringLiteral("secret"),
        beforeCursorFragment(QStringLiteral("Bearer ") + QString(20, u'x')), clock, 20ms);
    auto blank = std::make_shared<ScriptedProvider>(
        QStringLiteral("blank"), beforeCursorFragment(QStringLiteral(" \n\t ")), clock);
    const GatheredContext gathered =
        gatherStepping({}, {slowFirst, disabled, fastSecond, nothing, secret, blank});
    // The figure is the length of the text after redaction: "Bearer [redacted]" is 17 units. The
    // second provider still counts as contributing although its reply lost, while a text of white
    // space counts as empty.
    EXPECT_EQ(gathered.reports,
              (std::vector<ContextProviderReport>{{"first", Status::contributed, 11},
                                                  {"off", Status::skipped, 0},
                                                  {"second", Status::contributed, 6},
                                                  {"nothing", Status::empty, 0},
                                                  {"secret", Status::contributed, 17},
                                                  {"blank", Status::empty, 0}}));
    EXPECT_EQ(gathered.context.replyTo, QStringLiteral("first reply"));
    EXPECT_EQ(gathered.context.beforeCursor, QStringLiteral("Bearer [redacted]"));
    EXPECT_EQ(disabled->calls->gather.load(), 0);
}

TEST_F(ContextGatheringTest, SecretSplitByAFormatCharacterIsStillRedacted) {
    // The zero width space cuts the key in two for a plain pattern match. Neither half may remain
    // in the result.
    const QString split = QStringLiteral("key sk-abcd1234\u200Befgh5678ijkl9012 ok");
    auto provider = std::make_shared<ScriptedProvider>(QStringLiteral("focused_field"),
                                                       replyFragment(split), clock);
    const GatheredContext gathered = gatherStepping({}, {provider});
    EXPECT_EQ(gathered.context.replyTo, QStringLiteral("key [redacted] ok"));
}

TEST_F(ContextGatheringTest, SecureFocusRefusesTheRunAndASlowReadDoesNot) {
    auto provider = std::make_shared<ScriptedProvider>(
        QStringLiteral("focused_field"), beforeCursorFragment(QStringLiteral("hi")), clock);
    ContextTarget secure;
    // The read answers after 10 ms, well within the budget, and its finding discards the whole
    // run.
    secure.windowText = windowRead(clock, 10ms, true);
    EXPECT_EQ(gatherStepping(secure, {provider}).reports,
              (std::vector<ContextProviderReport>{{"secure_field", Status::skipped, 0}}));
    // One call shows that providers start without waiting for the window read. It is checked
    // before the next run, which would add another.
    EXPECT_EQ(provider->calls->gather.load(), 1);

    ContextTarget slow;
    // At 300 ms this read comes after the 150 ms budget, so the gathering ends without it and
    // keeps the provider's answer.
    slow.windowText = windowRead(clock, 300ms, true);
    EXPECT_EQ(gatherStepping(slow, {provider}).reports,
              (std::vector<ContextProviderReport>{{"focused_field", Status::contributed, 2}}));
    EXPECT_TRUE(gatherStepping({}, {}).reports.empty());
}

TEST_F(ContextGatheringTest, RaceDecidesOnceAndAZeroBudgetTimesOutUnlessTheWorkIsDone) {
    auto ready = []() -> QCoro::Task<std::optional<bool>> { co_return true; };
    // The clock is not advanced here, so finished work has to win without any timer firing.
    auto finished = test::runTask(ContextBudget::race(0ms, ready(), clock));
    EXPECT_FALSE(finished.timedOut);
    EXPECT_EQ(finished.value, true);

    auto slowWork = [](std::shared_ptr<platform::Clock> c) -> QCoro::Task<std::optional<bool>> {
        co_await sleepOn(c, 20ms);
        co_return true;
    };
    auto outcome = std::make_shared<std::optional<ContextBudget::Outcome<bool>>>();
    auto collect =
        [](QCoro::Task<ContextBudget::Outcome<bool>> race,
           std::shared_ptr<std::optional<ContextBudget::Outcome<bool>>> into) -> QCoro::Task<> {
        *into = co_await std::move(race);
    };
    // A negative budget is treated as already spent. The work needs 20 ms and the clock moves by
    // 1, so the time-out is the only possible outcome.
    collect(ContextBudget::race(-5ms, slowWork(clock), clock), outcome);
    clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->has_value(); }, 1000));
    EXPECT_TRUE((*outcome)->timedOut);
}

// The gathering is destroyed after 10 ms, while the provider still has 390 ms to wait. Its
// coroutine works on its own copies, so it can finish after both objects are gone.
TEST_F(ContextGatheringTest, GatheringDroppedMidFlightLetsTheLateAnswerEnd) {
    auto provider = std::make_shared<ScriptedProvider>(
        QStringLiteral("terminal"), replyFragment(QStringLiteral("late")), clock, 400ms);
    {
        ContextGathering gathering({}, {provider}, 150ms, clock);
        clock->advance(10ms);
    }
    provider.reset();
    drain();
    // No timer may be left, neither the provider's nor one set for the budget.
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}
