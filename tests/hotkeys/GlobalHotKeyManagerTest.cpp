/*
 * Drives GlobalHotKeyManager through fake key events and checks the order of calls that reach a
 * recorder. Key combinations arrive through an event tap whose verdict decides whether the key is
 * swallowed, while single modifier keys arrive through a separate event monitor. The fixture's
 * fakes for permission, session, layout, key state and time are set first, then a key is sent and
 * time is advanced by hand. Work that the manager posts shows up only after the fixture has run
 * it, so the order of events, advance() and settle() is part of what is tested.
 */
#include "HotKeyTestFixture.h"

#include <QStringList>

namespace voxlet {
namespace {

using test::HotKeyTestFixture;
using Verdict = platform::KeyEventTap::Verdict;
using namespace std::chrono_literals;
namespace Tap = platform::TapEventType;

constexpr quint16 space = 49;
constexpr quint16 keyK = 40;
// Modifiers come in two encodings here: event flags such as 0x80000 for Option, and the small
// numbers stored in chords, where 2 is Option and 12 is Shift with Command. Passing one where the
// other is expected would make a chord fail to match.
constexpr quint64 optionFlag = 0x80000;
constexpr quint64 shiftFlag = 0x20000;
constexpr quint64 commandFlag = 0x100000;
constexpr quint64 capsLockFlag = 0x10000;

const ShortcutTrigger rightOption = ShortcutTrigger::key(ModifierKey::rightOption);
const ShortcutTrigger optionSpace = ShortcutTrigger::chord(KeyChord{space, KeyChord::Modifiers(2)});
const ShortcutTrigger shiftCommandSpace = ShortcutTrigger::chord(KeyChord::shiftCommandSpace());
// Filled by one arg() call with three strings; a chord is written as chord:keycode:modifiers, so
// Option-Space reads chord:49:2.
const QString startedLine =
    QStringLiteral("GlobalHotKeyManager: started (push to talk=%1, hands-free=%2, tap=%3)");
const QString failedLine =
    QStringLiteral("GlobalHotKeyManager: failed to create event tap (trying again in 30 s)");

// GoogleTest builds a new fixture object for each test, so switches such as granted,
// controllerAlive or tap->refuse can be flipped without being put back.
class GlobalHotKeyManagerTest : public HotKeyTestFixture {};

// With Right Option in both roles there is no chord to match, so no tap is created. The 3 in the
// log is a mask of roles: 1 for push to talk plus 2 for hands-free.
TEST_F(GlobalHotKeyManagerTest, DefaultTriggersWatchRightOptionWithoutATap) {
    manager->start();
    EXPECT_FALSE(manager->hasTap());
    EXPECT_TRUE(tap->installs.isEmpty());
    EXPECT_TRUE(events->isRunning());
    EXPECT_TRUE(events->includesKeyDown());
    EXPECT_EQ(log.texts(QStringLiteral("HotKey")),
              QStringList({QStringLiteral("SingleKeyShortcutMonitor: watching [\"Right Alt=3\"]"),
                           startedLine.arg("rightOption", "rightOption", "false")}));
}

TEST_F(GlobalHotKeyManagerTest, UpdateBeforeStartOnlyStoresTheTriggers) {
    manager->update(optionSpace, shiftCommandSpace);
    EXPECT_FALSE(events->isRunning());
    EXPECT_TRUE(tap->installs.isEmpty());
    manager->start();
    ASSERT_EQ(tap->installs.size(), 1);
    // Push to talk comes first in the list, hands-free second.
    EXPECT_EQ(tap->installs[0], (QList<platform::TapChord>{{space, 2}, {space, 12}}));
    EXPECT_FALSE(events->isRunning()); // no single-key trigger
    EXPECT_TRUE(log.contains(startedLine.arg("chord:49:2", "chord:49:12", "true"), "HotKey"));
    EXPECT_TRUE(log.contains("GlobalHotKeyManager: key combination tap installed", "HotKey"));
}

TEST_F(GlobalHotKeyManagerTest, ChordPushToTalkRecordsWhileHeldAndSwallowsRepeats) {
    startWith(optionSpace, rightOption);
    // The watchdog reads this fake key state while time advances. Without space in it, the first
    // tick would take the key for released and end the hold before the key-up below.
    keys.down = {space};
    EXPECT_EQ(tapKey(Tap::keyDown, space, optionFlag), Verdict::swallow);
    EXPECT_EQ(recorder.calls, QStringList{"start(false)"}); // no pre-check on the chord path
    EXPECT_TRUE(manager->holdWatchdog().isRunning());
    EXPECT_EQ(manager->holdWatchdog().keyCode(), std::optional<quint16>(space));
    // The last argument marks an auto-repeat. Repeats must still be swallowed, or the held chord
    // would type into the focused application, but they must not start a second recording.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tapKey(Tap::keyDown, space, optionFlag, 1), Verdict::swallow);
    // Takes the hold past the 300 ms tap limit, so the release stops the recording instead of
    // cancelling it as a quick tap.
    advance(500ms);
    keys.down.clear();
    // The modifiers were released first: the key code alone ends the hold.
    EXPECT_EQ(tapKey(Tap::keyUp, space, 0), Verdict::swallow);
    EXPECT_EQ(recorder.calls, QStringList({"start(false)", "stop"}));
    EXPECT_FALSE(manager->holdWatchdog().isRunning());
    EXPECT_EQ(manager->chordHold(), ChordHold{});
}

TEST_F(GlobalHotKeyManagerTest, ChordMatchingReadsOnlyTheFourModifierBits) {
    startWith(optionSpace, rightOption);
    keys.down = {space};
    struct Row {
        quint64 flags;
        Verdict verdict;
    };
    const Row rows[] = {
        {optionFlag | shiftFlag, Verdict::pass},          // 0xA0000: an extra Shift
        {optionFlag | capsLockFlag, Verdict::swallow},    // 0x90000: Caps Lock does not count
        {optionFlag | 0x800000 | 0x40, Verdict::swallow}, // fn and device bits do not count
        {commandFlag, Verdict::pass},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tapKey(Tap::keyDown, space, row.flags), row.verdict) << std::hex << row.flags;
        // Has an effect on the two matching rows only: their holds outlast the tap limit, so each
        // adds a start and a stop to the final list.
        advance(500ms);
        tapKey(Tap::keyUp, space, row.flags);
    }
    // The right modifier with another key code is no match either.
    EXPECT_EQ(tapKey(Tap::keyDown, keyK, optionFlag), Verdict::pass);
    EXPECT_EQ(recorder.calls, QStringList({"start(false)", "stop", "start(false)", "stop"}));
}

TEST_F(GlobalHotKeyManagerTest, RefusedChordStartForgetsTheKey) {
    recorder.startSucceeds = false;
    startWith(optionSpace, rightOption);
    EXPECT_EQ(tapKey(Tap::keyDown, space, optionFlag), Verdict::swallow);
    EXPECT_EQ(manager->chordHold(), ChordHold{});
    EXPECT_FALSE(manager->holdWatchdog().isRunning());
    // The key-down was swallowed, so its key-up is swallowed too even though no hold is left;
    // otherwise the focused application would see a release without a press. No stop follows,
    // because nothing was started.
    EXPECT_EQ(tapKey(Tap::keyUp, space, optionFlag), Verdict::swallow);
    EXPECT_EQ(recorder.calls, QStringList{"start(false)"});
}

TEST_F(GlobalHotKeyManagerTest, HandsFreeChordTogglesOnEachFreshPress) {
    startWith(rightOption, shiftCommandSpace);
    const quint64 flags = shiftFlag | commandFlag;
    // A fresh press toggles: the first starts with true, for hands-free, and the one after the
    // key-up stops. The repeat and the key-up in between are swallowed without reaching the
    // recorder.
    EXPECT_EQ(tapKey(Tap::keyDown, space, flags), Verdict::swallow);
    EXPECT_EQ(tapKey(Tap::keyDown, space, flags, 1), Verdict::swallow);
    EXPECT_EQ(tapKey(Tap::keyUp, space, flags), Verdict::swallow);
    EXPECT_EQ(tapKey(Tap::keyDown, space, flags), Verdict::swallow);
    EXPECT_EQ(recorder.calls, QStringList({"start(true)", "stop"}));
}

// A chord shared by both roles is installed once and push to talk wins: the start carries false
// and the release ends the recording, where a hands-free chord would have kept it going.
TEST_F(GlobalHotKeyManagerTest, SameChordForBothActsAsPushToTalk) {
    startWith(optionSpace, optionSpace);
    EXPECT_EQ(tap->installs.value(0), (QList<platform::TapChord>{{space, 2}}));
    keys.down = {space};
    tapKey(Tap::keyDown, space, optionFlag);
    advance(500ms);
    tapKey(Tap::keyUp, space, optionFlag);
    EXPECT_EQ(recorder.calls, QStringList({"start(false)", "stop"}));
}

TEST_F(GlobalHotKeyManagerTest, RightOptionHoldTurnsHandsFreeWithOptionSpace) {
    startWith(rightOption, optionSpace);
    modifier(ModifierKey::rightOption, true);
    // The single-key path asks canStart before starting, unlike the chord path, which calls start
    // directly.
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)"}));
    EXPECT_TRUE(manager->singleKeyHoldIsRecording());
    advance(500ms);
    // The held Option is part of this chord, so the press hands the running recording over to
    // hands-free. The recorder gets no call for it; the manager merely lets go of the hold and its
    // watchdog.
    EXPECT_EQ(tapKey(Tap::keyDown, space, optionFlag | 0x40), Verdict::swallow);
    EXPECT_FALSE(manager->singleKeyHoldIsRecording());
    EXPECT_FALSE(manager->holdWatchdog().isRunning());
    tapKey(Tap::keyUp, space, optionFlag | 0x40);
    modifier(ModifierKey::rightOption, false);
    EXPECT_TRUE(recorder.recording); // releasing Right Option no longer stops it
    // The next Option-Space (with Left Option) stops it.
    EXPECT_EQ(tapKey(Tap::keyDown, space, optionFlag | 0x20), Verdict::swallow);
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)", "stop"}));
}

// Fn is not among the modifiers of Shift-Command-Space, so the chord is not taken as an extension
// of the hold. It acts as an ordinary hands-free toggle, finds a recording running and stops it.
TEST_F(GlobalHotKeyManagerTest, FnHoldIsNotTurnedHandsFreeByACommandChord) {
    startWith(ShortcutTrigger::key(ModifierKey::fn), shiftCommandSpace);
    modifier(ModifierKey::fn, true);
    tapKey(Tap::keyDown, space, shiftFlag | commandFlag | 0x800000);
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)", "stop"}));
}

TEST_F(GlobalHotKeyManagerTest, SingleKeyStartThatCannotStartRetriesOnceAfterHalfASecond) {
    recorder.canStart = false;
    manager->start();
    // Released within 0.4 s: nothing.
    modifier(ModifierKey::rightOption, true);
    // Half of the 0.4 s wait; the 400 ms after the release then carry time past the point where
    // the delayed start was due.
    advance(200ms);
    modifier(ModifierKey::rightOption, false);
    advance(400ms);
    EXPECT_EQ(recorder.calls, QStringList{"canStart"});
    // Released and pressed again within 0.4 s: the first wait finds a changed token.
    recorder.calls.clear();
    advance(1000ms);
    modifier(ModifierKey::rightOption, true);
    // Counting from this press, the release is at 350 ms and the second press at 380 ms. The first
    // wait falls due at 400 ms, when the key is down again but belongs to a newer press, so it
    // must not start.
    advance(350ms);
    modifier(ModifierKey::rightOption, false);
    advance(30ms);
    modifier(ModifierKey::rightOption, true);
    advance(100ms);
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "canStart"}));
    // Held 0.4 s: one start, without asking again.
    advance(300ms);
    // The second press at 380 ms is due at 780 ms, which is exactly where the clock now stands
    // (350 + 30 + 100 + 300).
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "canStart", "start(false)"}));
    EXPECT_TRUE(manager->singleKeyHoldIsRecording());
    modifier(ModifierKey::rightOption, false);
    // The recording began only now, yet the release stops rather than cancels it: the key itself
    // has been down for 400 ms, beyond the tap limit.
    EXPECT_EQ(recorder.calls.last(), "stop");
}

TEST_F(GlobalHotKeyManagerTest, DestroyedDuringTheDelayedStartDoesNothingLater) {
    recorder.canStart = false;
    manager->start();
    modifier(ModifierKey::rightOption, true);
    // Leaves the delayed start pending with its owner gone. When the time comes it must neither
    // touch the destroyed manager nor reach the recorder.
    manager.reset();
    advance(1000ms);
    EXPECT_EQ(recorder.calls, QStringList{"canStart"});
}

TEST_F(GlobalHotKeyManagerTest, ActionsDoNothingOnceTheControllerIsGone) {
    startWith(optionSpace, shiftCommandSpace);
    controllerAlive = false;
    // The verdict depends on the chord alone, so matching keys stay swallowed even when there is
    // no controller left to act on them.
    EXPECT_EQ(tapKey(Tap::keyDown, space, optionFlag), Verdict::swallow);
    EXPECT_EQ(tapKey(Tap::keyDown, space, shiftFlag | commandFlag), Verdict::swallow);
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(GlobalHotKeyManagerTest, FailedTapIsLoggedOnceAndRetriedAfterThirtyMonotonicSeconds) {
    tap->refuse = true;
    startWith(optionSpace, rightOption);
    const QStringList general = log.texts(QStringLiteral("General"));
    EXPECT_EQ(general, QStringList{failedLine});
    // Logged on "General" before the start line.
    const auto entries = log.entries();
    // Positions in the whole log are compared because texts() returns one category at a time and
    // cannot show order across two. Starting at -1 makes a missing failure line fail the first
    // check, and a missing start line then fail the second.
    qsizetype failedAt = -1;
    qsizetype startedAt = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].text() == failedLine)
            failedAt = i;
        if (entries[i].text() == startedLine.arg("chord:49:2", "rightOption", "false"))
            startedAt = i;
    }
    EXPECT_GE(failedAt, 0);
    EXPECT_GT(startedAt, failedAt);

    tap->refuse = false;
    // Setting the wall clock back changes nothing about the wait.
    clock->setNow(clock->now().addDays(-2));
    // The tap would now accept an install, so an empty list and a failure count still at 1 show
    // that refresh() did not even try inside the 30 s wait.
    advance(29s);
    manager->refresh();
    EXPECT_TRUE(tap->installs.isEmpty());
    EXPECT_EQ(tap->failedInstalls, 1);
    advance(1s);
    manager->refresh();
    EXPECT_EQ(tap->installs.size(), 1);
    EXPECT_TRUE(log.contains("GlobalHotKeyManager: key combination tap installed", "HotKey"));
    EXPECT_EQ(log.texts(QStringLiteral("General")), QStringList{failedLine});
}

TEST_F(GlobalHotKeyManagerTest, RepeatedFailuresLogOnceUntilTheTapIsNoLongerWanted) {
    tap->refuse = true;
    startWith(optionSpace, rightOption);
    // Long enough for a second real attempt, which raises the failure count to 2 but adds no line
    // to the log.
    advance(30s);
    manager->refresh();
    EXPECT_EQ(tap->failedInstalls, 2);
    EXPECT_EQ(log.texts(QStringLiteral("General")).size(), 1);
    granted = false;
    manager->refresh(); // no longer wanted: the failure is forgotten
    granted = true;
    // No time has passed since the last failure, so this attempt shows that forgetting clears the
    // 30 s wait as well as the memory of having logged.
    manager->refresh();
    EXPECT_EQ(tap->failedInstalls, 3);
    EXPECT_EQ(log.texts(QStringLiteral("General")).size(), 2);
}

TEST_F(GlobalHotKeyManagerTest, NewChordsGoToTheInstalledTapAndARefusalRemovesIt) {
    startWith(optionSpace, rightOption);
    manager->update(optionSpace, shiftCommandSpace);
    // An installed tap is handed the new chord list in place.
    EXPECT_EQ(tap->chords, (QList<platform::TapChord>{{space, 2}, {space, 12}}));
    tap->refuse = true;
    manager->update(shiftCommandSpace, rightOption);
    // When the new chords are refused, the tap is taken down rather than left matching the old
    // ones, and this counts as a failure to create it.
    EXPECT_FALSE(manager->hasTap());
    EXPECT_EQ(tap->removals, 1);
    EXPECT_EQ(log.texts(QStringLiteral("General")), QStringList{failedLine});
    manager->update(rightOption, rightOption); // no chord: the tap is not wanted
    EXPECT_FALSE(manager->hasTap());
}

TEST_F(GlobalHotKeyManagerTest, WithoutAccessibilityOrSessionTheTapIsLeftAlone) {
    granted = false;
    startWith(optionSpace, rightOption);
    EXPECT_TRUE(tap->installs.isEmpty());
    EXPECT_TRUE(events->isRunning());
    // Without the permission the monitor still follows modifier keys but leaves out key-downs;
    // they are added by a later refresh() once tap conditions are met.
    EXPECT_FALSE(events->includesKeyDown());
    EXPECT_TRUE(log.contains(startedLine.arg("chord:49:2", "rightOption", "false"), "HotKey"));
    granted = true;
    // Permission alone is not enough: the tap also waits for an available session.
    sessionAvailable = false;
    manager->refresh();
    EXPECT_TRUE(tap->installs.isEmpty());
    sessionAvailable = true;
    manager->refresh();
    EXPECT_EQ(tap->installs.size(), 1);
    EXPECT_TRUE(events->includesKeyDown());
}

TEST_F(GlobalHotKeyManagerTest, DisabledTapIsReenabledOrRemoved) {
    startWith(optionSpace, rightOption);
    // Session away: re-enabled silently.
    sessionAvailable = false;
    tap->disable(Tap::disabledByTimeout);
    EXPECT_TRUE(tap->isEnabled());
    EXPECT_TRUE(log.texts(QStringLiteral("HotKey")).filter("re-enabled").isEmpty());
    sessionAvailable = true;
    // A held chord whose key-up was lost while the tap was off ends at the re-enable.
    tapKey(Tap::keyDown, space, optionFlag);
    // Must come before the disable: on re-enabling, the manager looks at the real key state, and a
    // key that is up there ends the hold.
    keys.down.clear();
    tap->disable(Tap::disabledByUserInput);
    EXPECT_TRUE(log.contains("GlobalHotKeyManager: re-enabled the tap after user input", "HotKey"));
    EXPECT_TRUE(
        log.contains("GlobalHotKeyManager: ending a held recording (keyReleased)", "HotKey"));
    // No time passed between press and end, yet this is a stop. The tap limit that turns a short
    // key-up into a cancel does not apply to a release discovered this way.
    EXPECT_EQ(recorder.calls, QStringList({"start(false)", "stop"}));
    // Re-enabling does not take: removed.
    tap->refuseReenable = true;
    tap->disable(Tap::disabledByTimeout);
    // The earlier timeout was silent because the session was away, so this line can only come from
    // the second one.
    EXPECT_TRUE(log.contains("GlobalHotKeyManager: re-enabled the tap after a timeout", "HotKey"));
    EXPECT_FALSE(manager->hasTap());
    EXPECT_TRUE(log.contains("GlobalHotKeyManager: key combination tap removed", "HotKey"));
}

TEST_F(GlobalHotKeyManagerTest, TapLostToPermissionTellsTheApplication) {
    int told = 0;
    manager->onTapLostToPermission = [&told] { ++told; };
    startWith(optionSpace, rightOption);
    keys.down = {space};
    tapKey(Tap::keyDown, space, optionFlag);
    granted = false;
    tap->disable(Tap::disabledByTimeout);
    // The callback is posted, so it has not run when disable() returns; settle() delivers it.
    EXPECT_EQ(told, 0); // posted
    settle();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(manager->hasTap());
    EXPECT_EQ(recorder.calls, QStringList({"start(false)", "stop"})); // the held chord ended
}

TEST_F(GlobalHotKeyManagerTest, WatchdogEndsALostChordWithinOneTickAndAnyHoldAtFiveMinutes) {
    startWith(optionSpace, rightOption);
    keys.down = {space};
    tapKey(Tap::keyDown, space, optionFlag);
    // Several watchdog ticks pass, and the hold survives them because space still counts as down.
    advance(1000ms);
    EXPECT_EQ(recorder.calls, QStringList{"start(false)"});
    keys.down.clear(); // the key-up never reached the tap
    // One watchdog tick: the next look at the key state finds space up and ends the hold.
    advance(250ms);
    EXPECT_EQ(recorder.calls, QStringList({"start(false)", "stop"}));
    EXPECT_TRUE(
        log.contains("GlobalHotKeyManager: ending a held recording (keyReleased)", "HotKey"));

    // A single-key hold is bounded only by length.
    manager->update(rightOption, optionSpace);
    recorder.calls.clear();
    modifier(ModifierKey::rightOption, true);
    // One tick short of the limit: 299750 + 250 = 300000 ms, which is five minutes.
    advance(299750ms);
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)"}));
    advance(250ms);
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)", "stop"}));
    EXPECT_TRUE(log.contains("GlobalHotKeyManager: ending a held recording (tooLong)", "HotKey"));
}

TEST_F(GlobalHotKeyManagerTest, CapturePauseQuietsTheTriggers) {
    startWith(rightOption, shiftCommandSpace);
    // A single-key hold recording is cancelled by the changed bindings.
    modifier(ModifierKey::rightOption, true);
    manager->setCapturePauseCount(1);
    // Cancelled, not stopped: what a single-key hold recorded is thrown away when its bindings
    // change.
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)", "cancel"}));
    EXPECT_FALSE(events->isRunning());
    // The tap stays installed during a pause and lets its chords through, so the keys can reach
    // whatever is capturing them.
    EXPECT_TRUE(manager->hasTap());
    EXPECT_EQ(tapKey(Tap::keyDown, space, shiftFlag | commandFlag), Verdict::pass);
    // Moving between two nonzero counts changes nothing; the monitor still has its one start from
    // before the pause, and only a count of 0 brings it back.
    manager->setCapturePauseCount(2);
    manager->setCapturePauseCount(1);
    EXPECT_EQ(events->starts, 1);
    manager->setCapturePauseCount(0);
    EXPECT_TRUE(events->isRunning());
    EXPECT_EQ(tapKey(Tap::keyDown, space, shiftFlag | commandFlag), Verdict::swallow);
    // Negative counts are held at 0, so one release too many cannot offset the next pause.
    manager->setCapturePauseCount(-1);
    EXPECT_EQ(manager->capturePauseCount(), 0);
}

TEST_F(GlobalHotKeyManagerTest, CapturePauseStopsAndProcessesAHeldChord) {
    startWith(optionSpace, rightOption);
    keys.down = {space};
    tapKey(Tap::keyDown, space, optionFlag);
    manager->setCapturePauseCount(1);
    // Unlike the single-key hold, a held chord is stopped and so keeps its recording, even though
    // it was held for no time at all.
    EXPECT_EQ(recorder.calls, QStringList({"start(false)", "stop"}));
    // The pause already ended the hold, so the key-up is no longer the manager's to swallow.
    EXPECT_EQ(tapKey(Tap::keyUp, space, optionFlag), Verdict::pass);
}

TEST_F(GlobalHotKeyManagerTest, ChangingASingleKeyTriggerWhileItsHoldRecordsCancelsIt) {
    manager->start();
    modifier(ModifierKey::rightOption, true);
    // Right Option stays bound, but its role mask drops from 3 to 2. Losing push to talk is enough
    // to cancel the hold that is recording.
    manager->update(ShortcutTrigger::key(ModifierKey::leftShift), rightOption);
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)", "cancel"}));
    EXPECT_TRUE(log.contains(
        "SingleKeyShortcutMonitor: watching [\"Left Shift=1\", \"Right Alt=2\"]", "HotKey"));
}

TEST_F(GlobalHotKeyManagerTest, AQuickTapOfThePushToTalkKeyOrCombinationRecordsNothing) {
    // Push to talk on Right Alt, hands-free on another key: four quick taps.
    startWith(rightOption, ShortcutTrigger::key(ModifierKey::rightControl));
    for (int i = 0; i < 4; ++i) {
        // Each press starts recording at once, and the release 60 ms later is under the 300 ms tap
        // limit, so every round ends in a cancel.
        modifier(ModifierKey::rightOption, true);
        advance(60ms);
        modifier(ModifierKey::rightOption, false);
        advance(200ms);
    }
    EXPECT_EQ(recorder.calls.count("cancel"), 4);
    EXPECT_FALSE(recorder.calls.contains("stop"));
    EXPECT_FALSE(manager->holdWatchdog().isRunning());

    // Push to talk on a combination: a tap is cancelled, a hold past the tap limit stopped.
    recorder.calls.clear();
    manager->update(optionSpace, shiftCommandSpace);
    keys.down = {space};
    tapKey(Tap::keyDown, space, optionFlag);
    // 200 ms is below the tap limit and gives a cancel; the 400 ms of the second press is above it
    // and gives a stop.
    advance(200ms);
    tapKey(Tap::keyUp, space, optionFlag);
    tapKey(Tap::keyDown, space, optionFlag);
    advance(400ms);
    tapKey(Tap::keyUp, space, optionFlag);
    EXPECT_EQ(recorder.calls, QStringList({"start(false)", "cancel", "start(false)", "stop"}));
}

TEST_F(GlobalHotKeyManagerTest, ASingleKeyHoldStartsWithWhatIsLeftOfItsTapWindow) {
    // Right Alt starts at the press: the whole tap limit is left.
    startWith(rightOption, ShortcutTrigger::key(ModifierKey::rightControl));
    modifier(ModifierKey::rightOption, true);
    // The window passed to start is how much of the 300 ms tap limit remains, that is, how long a
    // release would still count as a tap.
    EXPECT_EQ(recorder.tapWindows, QList<std::chrono::milliseconds>{300ms});
    advance(400ms);
    modifier(ModifierKey::rightOption, false);
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)", "stop"}));

    // Left Shift starts once it has been held alone for the confirm delay, polled every 20 ms.
    recorder.calls.clear();
    recorder.tapWindows.clear();
    manager->update(ShortcutTrigger::key(ModifierKey::leftShift), ShortcutTrigger::off());
    modifier(ModifierKey::leftShift, true);
    for (int i = 0; i < 8; ++i)
        advance(20ms);
    // Eight polls of 20 ms bring the key to 160 ms before the start, leaving 300 - 160 = 140 ms of
    // the tap limit.
    EXPECT_EQ(recorder.tapWindows, QList<std::chrono::milliseconds>{140ms});
    modifier(ModifierKey::leftShift, false);

    // A second press held past the tap limit is no tap: a plain start.
    recorder.calls.clear();
    recorder.tapWindows.clear();
    manager->update(rightOption, rightOption);
    modifier(ModifierKey::rightOption, true);
    advance(60ms);
    modifier(ModifierKey::rightOption, false);
    advance(100ms);
    modifier(ModifierKey::rightOption, true);
    // Twenty steps of 20 ms hold the second press for 400 ms, past the 300 ms within which it
    // could still have been a tap.
    for (int i = 0; i < 20; ++i)
        advance(20ms);
    EXPECT_EQ(recorder.calls,
              QStringList({"canStart", "start(false)", "cancel", "canStart", "start(false)"}));
    // Two starts but one window: the second start came after the tap limit had run out, so it was
    // made without one.
    EXPECT_EQ(recorder.tapWindows, QList<std::chrono::milliseconds>{300ms});
    modifier(ModifierKey::rightOption, false);
}

TEST_F(GlobalHotKeyManagerTest, AHoldEndedBeforeItsPostedStartRanStartsNothing) {
    manager->start();
    // Right Alt and a letter in one batch of events: the hold is cancelled as it starts.
    keys.flags = deviceBit(ModifierKey::rightOption) | *genericBit(ModifierKey::rightOption);
    // Both events are sent before settle(), so the posted start runs when the hold is already
    // over. It must check for that first; not even canStart is asked.
    events->flagsChanged(keyCode(ModifierKey::rightOption), keys.flags, now());
    events->keyDown(keyK, now());
    settle();
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_FALSE(manager->singleKeyHoldIsRecording());
    modifier(ModifierKey::rightOption, false);
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(GlobalHotKeyManagerTest, RightOptionThatIsAltGrIsDroppedByAnyOtherKey) {
    layout->symbols = test::layouts::altGr();
    // Rebuilt after the symbols are swapped, so this manager begins on the AltGr layout instead of
    // being told of a change later.
    manager = makeManager();
    startWith(rightOption, rightOption);
    EXPECT_EQ(manager->singleKeyMonitor().policies().at(ModifierKey::rightOption),
              ModifierKeyGestureDetector::HoldPolicy::discardOnAnyOtherInput);
    // AltGr+Q typed at once: nothing starts.
    modifier(ModifierKey::rightOption, true);
    // Under this policy the press alone starts nothing. The other key arrives 50 ms in and drops
    // the hold before it could start, so canStart is never asked.
    advance(50ms);
    events->keyDown(keyK, now());
    advance(200ms);
    modifier(ModifierKey::rightOption, false);
    EXPECT_TRUE(recorder.calls.isEmpty());
    // Held alone first, then a character typed late: the recording is cancelled at once.
    advance(1000ms);
    modifier(ModifierKey::rightOption, true);
    advance(1000ms);
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)"}));
    events->keyDown(keyK, now());
    settle();
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)", "cancel"}));
    modifier(ModifierKey::rightOption, false);
    // The hold ended with the cancel, so the release adds no fourth call.
    EXPECT_EQ(recorder.calls.size(), 3);
}

TEST_F(GlobalHotKeyManagerTest, LayoutChangesAreFollowed) {
    int told = 0;
    manager->onLayoutChanged = [&] {
        ++told;
        // Checked inside the callback because listeners read the layout from there: it must
        // already be the new one when they are told.
        EXPECT_EQ(manager->layout().defaultKey(), ModifierKey::rightControl);
    };
    startWith(rightOption, rightOption);
    EXPECT_EQ(manager->layout().defaultKey(), ModifierKey::rightOption);
    // A hold in progress when Right Alt turns into AltGr is cancelled.
    modifier(ModifierKey::rightOption, true);
    layout->change(test::layouts::altGr());
    EXPECT_EQ(told, 1);
    // The binding itself is unchanged, but Right Alt now follows another hold policy, so a hold
    // begun under the old one is not carried over.
    EXPECT_EQ(recorder.calls, QStringList({"canStart", "start(false)", "cancel"}));
    EXPECT_EQ(manager->singleKeyMonitor().policies().at(ModifierKey::rightOption),
              ModifierKeyGestureDetector::HoldPolicy::discardOnAnyOtherInput);
    EXPECT_TRUE(log.contains(
        "GlobalHotKeyManager: keyboard layout changed (default key=rightControl)", "HotKey"));
    // The same layout again is no change.
    layout->change(test::layouts::altGr());
    EXPECT_EQ(told, 1);
    manager.reset();
    // The layout source outlives the manager here; a handler left behind would call into a
    // destroyed object at the next layout change.
    EXPECT_FALSE(layout->hasChangeHandler());
}

TEST_F(GlobalHotKeyManagerTest, DestructionRemovesTheTapAndStopsTheMonitor) {
    startWith(optionSpace, rightOption);
    manager.reset();
    // Both event sources must be released with the manager, since either could otherwise deliver
    // keys to it after its end.
    EXPECT_FALSE(tap->isInstalled());
    EXPECT_FALSE(events->isRunning());
}

} // namespace
} // namespace voxlet
