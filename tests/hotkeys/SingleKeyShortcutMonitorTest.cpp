/*
 * Runs the monitor against a fake event source, a fake key state and a manual clock, and compares
 * the handler calls collected in outcomes. Input reaches the monitor in two ways: as events sent
 * through the event source, and as key state it polls while a watched key is down. change() keeps
 * the two in agreement; tests about lost events or polled keys write to the key state alone. Time
 * stands still until a test advances the clock, so polls and confirmations happen at exact points.
 */
#include "hotkeys/SingleKeyShortcutMonitor.h"

#include "support/FakeKeyEventSource.h"
#include "support/FakeKeyState.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace voxlet {
namespace {

using namespace std::chrono_literals;
using Bindings = SingleKeyShortcutMonitor::Bindings;

// The log text in the first test shows the raw values: hold is 1 and doublePress is 2.
// ModifierKeyGestures{3} in later tests therefore carries both bits, and {0} none.
constexpr ModifierKeyGestures hold{ModifierKeyGestures::hold};
constexpr ModifierKeyGestures doublePress{ModifierKeyGestures::doublePress};
constexpr quint16 keyK = 40;

// Sets both the device bit and the generic bit of each key, as the flags of a real change would
// hold them. A key without a generic bit adds only its device bit, and an empty list gives 0,
// which means everything is released.
quint64 flagsOf(std::initializer_list<ModifierKey> keys) {
    quint64 flags = 0;
    for (const ModifierKey key : keys)
        flags |= deviceBit(key) | genericBit(key).value_or(0);
    return flags;
}

class SingleKeyShortcutMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each handler appends its own name, so one comparison checks which handlers ran, in what
        // order and how often.
        monitor.handlers.startHold = [this] { outcomes.append("startHold"); };
        monitor.handlers.endHold = [this] { outcomes.append("endHold"); };
        monitor.handlers.cancelHold = [this] { outcomes.append("cancelHold"); };
        monitor.handlers.toggle = [this] { outcomes.append("toggle"); };
    }

    // Event times come from the clock the monitor was given, in seconds, so they line up with its
    // timers.
    double now() const { return std::chrono::duration<double>(clock->monotonic()).count(); }

    // The key state and the event agree: `down` are the modifier keys down after the change.
    void change(ModifierKey key, std::initializer_list<ModifierKey> down) {
        // The polled state is updated before the event goes out, so a monitor that reads it while
        // handling the event already sees the new flags.
        keys->flags = flagsOf(down);
        events->flagsChanged(keyCode(key), keys->flags, now());
    }

    test::LogCapture log;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<test::FakeKeyEventSource> events = std::make_shared<test::FakeKeyEventSource>();
    std::shared_ptr<test::FakeKeyState> keys = std::make_shared<test::FakeKeyState>();
    // Members are initialised in declaration order, so the three fakes must stay above the monitor
    // that receives them.
    SingleKeyShortcutMonitor monitor{events, keys, clock};
    QStringList outcomes;
};

TEST_F(SingleKeyShortcutMonitorTest, LogsItsSortedBindingsAndRestartsOnlyWhenTheyChange) {
    // Bound with Right Option first, yet logged with Left Shift first: the log sorts by the
    // displayed names.
    const Bindings bindings{{ModifierKey::rightOption, hold},
                            {ModifierKey::leftShift, doublePress}};
    monitor.start(bindings, false);
    EXPECT_EQ(log.texts("HotKey"),
              QStringList{R"(SingleKeyShortcutMonitor: watching ["Left Shift=2", "Right Alt=1"])"});
    // Only the second argument changes from false to true. starts stays at 1 while includesKeyDown
    // turns true, so the running source takes the new value without a restart or a second log
    // line.
    monitor.start(bindings, true);
    monitor.start(bindings, true);
    EXPECT_EQ(events->starts, 1);
    EXPECT_TRUE(events->includesKeyDown());
    EXPECT_EQ(log.texts("HotKey").size(), 1);

    monitor.start({{ModifierKey::fn, ModifierKeyGestures{3}}}, true);
    EXPECT_EQ(events->starts, 2);
    EXPECT_EQ(log.texts("HotKey").last(), R"(SingleKeyShortcutMonitor: watching ["Fn=3"])");

    // A binding without gestures is dropped; as it was the only one, the event source stops too.
    monitor.start({{ModifierKey::fn, ModifierKeyGestures{0}}}, true);
    EXPECT_FALSE(events->isRunning());
    EXPECT_TRUE(monitor.bindings().empty());
}

TEST_F(SingleKeyShortcutMonitorTest, PollsOnlyWhileAWatchedKeyIsDownAndFindsAMissedRelease) {
    monitor.start({{ModifierKey::rightOption, hold}}, true);
    EXPECT_FALSE(monitor.isPolling());
    change(ModifierKey::rightOption, {ModifierKey::rightOption});
    EXPECT_TRUE(monitor.isPolling());
    EXPECT_TRUE(monitor.isAnyKeyDown());
    clock->advance(400ms);
    // Only the polled state changes, so a poll is the sole way to notice the release.
    keys->flags = 0; // the release event was lost
    clock->advance(20ms);
    EXPECT_EQ(outcomes, QStringList({"startHold", "endHold"}));
    EXPECT_FALSE(monitor.isPolling());
    // A timer left behind would keep polling with no key to watch.
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(SingleKeyShortcutMonitorTest, KeysHeldAtThePressAreNotOtherInputButAFreshPressIs) {
    monitor.start({{ModifierKey::leftCommand, hold}}, false); // no key presses from other apps
    // K is down before the modifier, so it belongs to the keys the monitor ignores for this press.
    keys->down = {keyK};
    change(ModifierKey::leftCommand, {ModifierKey::leftCommand});
    clock->advance(200ms);
    EXPECT_EQ(outcomes, QStringList{"startHold"}); // K was already down
    // The release needs a poll of its own. Without this 20 ms step the monitor would see K down
    // before and after, and could not tell that it was pressed anew.
    keys->down = {};
    clock->advance(20ms);
    keys->down = {keyK};
    clock->advance(20ms);
    EXPECT_EQ(outcomes, QStringList({"startHold", "cancelHold"}));
    // The hold has already ended with cancelHold, so the release must not add endHold.
    change(ModifierKey::leftCommand, {});
    EXPECT_EQ(outcomes, QStringList({"startHold", "cancelHold"}));
    EXPECT_FALSE(monitor.isPolling());
}

TEST_F(SingleKeyShortcutMonitorTest, KeyStateIsReadOnlyWhileAWatcherExists) {
    monitor.start({{ModifierKey::rightOption, hold}}, true);
    clock->advance(100ms);
    EXPECT_EQ(keys->pressedKeysReads, 0);
    change(ModifierKey::rightOption, {ModifierKey::rightOption});
    // The press itself costs one read, which records the keys that are already down.
    const int atPress = keys->pressedKeysReads;
    EXPECT_EQ(atPress, 1);
    // Polls come every 20 ms, so 100 ms adds five reads.
    clock->advance(100ms);
    EXPECT_EQ(keys->pressedKeysReads, atPress + 5);
}

TEST_F(SingleKeyShortcutMonitorTest, OtherModifiersCapsLockAndKeyPressesCountAsOtherInput) {
    monitor.start({{ModifierKey::rightOption, hold}, {ModifierKey::leftCommand, hold}}, true);
    // Caps Lock matches no key: other input for every detector.
    change(ModifierKey::rightOption, {ModifierKey::rightOption});
    // Right Option's own bits stay set, so this is not its release. No clock step is needed before
    // it: under the standard policy Right Option reports startHold at the press, and the other
    // input then cancels it.
    events->flagsChanged(57, flagsOf({ModifierKey::rightOption}) | 0x10000, now());
    EXPECT_EQ(outcomes, QStringList({"startHold", "cancelHold"}));
    change(ModifierKey::rightOption, {});
    outcomes.clear();
    // Left Shift pressed while Left Command waits for its confirmation drops the hold.
    change(ModifierKey::leftCommand, {ModifierKey::leftCommand});
    // Sent without change(), so the polled state still shows Left Command alone and the event has
    // to drop the hold.
    events->flagsChanged(keyCode(ModifierKey::leftShift),
                         flagsOf({ModifierKey::leftCommand, ModifierKey::leftShift}), now());
    // In the test with K already down, 200 ms is enough for Left Command to start, so an empty
    // list proves that the hold was dropped and not merely late.
    clock->advance(200ms);
    EXPECT_TRUE(outcomes.isEmpty());
    change(ModifierKey::leftCommand, {});
    // A key press 0.5 s into a Right Option hold keeps it; a click changes nothing.
    change(ModifierKey::rightOption, {ModifierKey::rightOption});
    clock->advance(500ms);
    events->keyDown(keyK, now());
    events->click(now());
    change(ModifierKey::rightOption, {});
    EXPECT_EQ(outcomes, QStringList({"startHold", "endHold"}));
}

TEST_F(SingleKeyShortcutMonitorTest, HoldPoliciesAreTheOwnersAndAChangeRestarts) {
    using Policy = ModifierKeyGestureDetector::HoldPolicy;
    using Policies = SingleKeyShortcutMonitor::Policies;
    const Bindings bindings{{ModifierKey::rightOption, hold}};
    monitor.start(bindings, true);
    // A bound key that is given no policy gets the standard one.
    EXPECT_EQ(monitor.policies(), (Policies{{ModifierKey::rightOption, Policy::standard}}));
    // Only the bound keys' policies are kept.
    monitor.start(bindings, true,
                  {{ModifierKey::rightOption, Policy::discardOnAnyOtherInput},
                   {ModifierKey::leftShift, Policy::standard}});
    EXPECT_EQ(events->starts, 2);
    EXPECT_EQ(monitor.policies(),
              (Policies{{ModifierKey::rightOption, Policy::discardOnAnyOtherInput}}));
    // Left Shift is missing this time, but it was filtered out before, so the kept policies are
    // equal and nothing restarts.
    monitor.start(bindings, true, {{ModifierKey::rightOption, Policy::discardOnAnyOtherInput}});
    EXPECT_EQ(events->starts, 2);

    // Right Option under the discard policy: a letter right after the press starts nothing, a
    // letter late in the hold cancels it.
    change(ModifierKey::rightOption, {ModifierKey::rightOption});
    events->keyDown(keyK, now());
    // Under this policy startHold waits for a confirmation, unlike the standard policy, where the
    // press reports it at once. The letter arrives within that wait.
    clock->advance(200ms);
    change(ModifierKey::rightOption, {});
    EXPECT_TRUE(outcomes.isEmpty());
    change(ModifierKey::rightOption, {ModifierKey::rightOption});
    // A full second into the hold a letter still cancels it, whereas the standard policy ignored
    // one after 500 ms.
    clock->advance(1000ms);
    events->keyDown(keyK, now());
    change(ModifierKey::rightOption, {});
    EXPECT_EQ(outcomes, QStringList({"startHold", "cancelHold"}));
}

TEST_F(SingleKeyShortcutMonitorTest, NewBindingsWhileAKeyIsHeldForgetThatPress) {
    monitor.start({{ModifierKey::rightOption, hold}}, true);
    change(ModifierKey::rightOption, {ModifierKey::rightOption});
    // The new gestures restart the monitor while the key is down. The later release finds no press
    // to match, so neither endHold nor cancelHold follows the first startHold.
    monitor.start({{ModifierKey::rightOption, ModifierKeyGestures{3}}}, true);
    EXPECT_FALSE(monitor.isAnyKeyDown());
    change(ModifierKey::rightOption, {});
    EXPECT_EQ(outcomes, QStringList{"startHold"});
}

TEST_F(SingleKeyShortcutMonitorTest, DefaultPressedKeysLeaveOutModifierKeys) {
    test::FakeKeyState state;
    // 127 stays and 130 goes, so the kept codes end at 127. 54, 56, 57 and 63 lie inside that
    // range but are left out as modifier keys.
    state.down = {0, 40, 54, 56, 57, 63, 64, 127, 130};
    EXPECT_EQ(SingleKeyShortcutMonitor::defaultPressedKeys(state),
              (std::set<quint16>{0, 40, 64, 127}));
}

} // namespace
} // namespace voxlet
