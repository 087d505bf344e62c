/*
 * Feeds fake key events to a real GlobalHotKeyManager and follows them through the controller to
 * the backend and the pasteboard. The manual clock decides whether a press is a tap or a hold, so
 * the tests advance it between key-down and key-up. Audio playback and backend traffic do not
 * follow that clock and are waited for instead. One test goes round the keys and calls the
 * controller directly, to reach a stop inside the tap window.
 */
#include "DictationFixture.h"

#include "hotkeys/GlobalHotKeyManager.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeKeyEventTap.h"
#include "support/FakeKeyState.h"

using namespace voxlet;
using namespace voxlet::test;

namespace {

// The road from a held key to the pasted text, with the real hot-key manager in front.
class DictationRoadTest : public DictationFixture {
protected:
    // The controller is built here, before a test's body runs, so setting adjustEnvironment in a
    // test is too late for it. The manager asks for the controller through a lambda and so gets
    // whichever one the fixture holds at that time.
    DictationRoadTest() {
        makeController();
        hotKeys = std::make_unique<GlobalHotKeyManager>(
            [this]() -> RecordingControls* { return controller.get(); },
            HotKeyDevices{tap, events, keys}, clock);
        hotKeys->isAccessibilityGranted = [] { return true; };
        hotKeys->isSessionAvailable = [] { return true; };
        const auto rightOption = ShortcutTrigger::key(ModifierKey::rightOption);
        hotKeys->update(rightOption, ShortcutTrigger::off());
        hotKeys->start();
    }
    // Runs before the fixture's destructor, so the manager is gone by the time the controller it
    // drives is reset.
    ~DictationRoadTest() override { hotKeys.reset(); }

    // Key-down carries the key's device bit and, where it has one, the generic bit; key-up carries
    // no flags. The polled key state is set before the event goes out, so both sources agree when
    // the manager handles it. The loop turns then let queued work run before the test looks at the
    // result.
    void rightOption(bool down) {
        const ModifierKey key = ModifierKey::rightOption;
        const quint64 flags = down ? deviceBit(key) | genericBit(key).value_or(0) : 0;
        keys->flags = flags;
        events->flagsChanged(keyCode(key), flags,
                             std::chrono::duration<double>(clock->monotonic()).count());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void typeLetter() {
        events->keyDown(40, std::chrono::duration<double>(clock->monotonic()).count()); // K
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Waits long enough for a request already sent to reach the backend; true when none did.
    bool backendGotNothing() {
        // The fallback is read after the wait on the primary, so it has had the same half second
        // to receive something.
        return !primary.waitForRequests(1, 500) && fallback.requestCount() == 0;
    }

    std::shared_ptr<FakeKeyEventTap> tap = std::make_shared<FakeKeyEventTap>();
    std::shared_ptr<FakeKeyEventSource> events = std::make_shared<FakeKeyEventSource>();
    std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
    std::unique_ptr<GlobalHotKeyManager> hotKeys;
};

TEST_F(DictationRoadTest, ARightOptionHoldDictatesIntoTheFocusedField) {
    rightOption(true);
    ASSERT_TRUE(controller->isRecording());
    ASSERT_TRUE(engine->waitUntilPlayed(10000));
    clock->advance(std::chrono::milliseconds(500)); // held longer than a tap
    rightOption(false);
    EXPECT_FALSE(controller->isRecording());
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(pasteboard->string(), "Hello there, world.");
    EXPECT_EQ(keyPoster->chords(), 1);
    EXPECT_EQ(appState->states,
              (QList<RecordingState>{RecordingState::recording(), RecordingState::processing(),
                                     RecordingState::idle()}));
    // Telemetry goes out after the text, so the idle state does not mean that it has arrived.
    EXPECT_TRUE(waitUntil([&] { return primary.requests(telemetryPath).size() == 1; }));
}

TEST_F(DictationRoadTest, AHoldThatProvesATapOrAChordSendsNothing) {
    // Four 60 ms taps: each starts the recorder and is cancelled.
    for (int i = 0; i < 4; ++i) {
        // The 60 ms hold and the 300 ms gap add up to 360 ms from key-down, past the 300 ms
        // window. A start request left pending by a cancelled tap would have gone out by then.
        rightOption(true);
        EXPECT_TRUE(controller->isRecording());
        clock->advance(std::chrono::milliseconds(60));
        rightOption(false);
        EXPECT_FALSE(controller->isRecording());
        clock->advance(std::chrono::milliseconds(300));
    }
    // A character typed with the key 100 ms after key-down.
    rightOption(true);
    EXPECT_TRUE(controller->isRecording());
    clock->advance(std::chrono::milliseconds(100));
    typeLetter();
    EXPECT_FALSE(controller->isRecording());
    clock->advance(std::chrono::milliseconds(500));
    rightOption(false);
    EXPECT_TRUE(backendGotNothing()) << primary.requestCount();
    // Four taps and one chord make five recordings, and the absence of a processing state shows
    // that each was cancelled and not stopped.
    EXPECT_EQ(appState->states.count(RecordingState::recording()), 5);
    EXPECT_FALSE(appState->states.contains(RecordingState::processing()));
}

TEST_F(DictationRoadTest, AHoldSendsItsStartOnceItOutlastsATap) {
    rightOption(true);
    ASSERT_TRUE(controller->isRecording());
    // Tests both sides of the limit: at 299 ms nothing has been sent, and one more millisecond
    // releases the start and the warm request.
    clock->advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(backendGotNothing());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] {
        return primary.requestCount(startPath) == 1 && primary.requestCount("/v1/warm") == 1;
    })) << primary.requestCount();
    ASSERT_TRUE(engine->waitUntilPlayed(10000));
    clock->advance(std::chrono::milliseconds(200));
    rightOption(false);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(pasteboard->string(), "Hello there, world.");
    EXPECT_EQ(primary.requestCount(startPath), 1);
}

TEST_F(DictationRoadTest, AKeyUpWithinTheTapWindowSendsTheHeldStartAtOnce) {
    // Not a tap to the controller: a held start stopped before its window passed.
    ASSERT_TRUE(controller->startHeldRecording(std::chrono::milliseconds(300)));
    // The audio plays in full while the manual clock stands still, so the controller still sees a
    // stop at 0 ms of its 300 ms window.
    ASSERT_TRUE(engine->waitUntilPlayed(10000));
    EXPECT_EQ(primary.requestCount(), 0);
    controller->stopRecording();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(pasteboard->string(), "Hello there, world.");
    // Stopping has to release the held start, and just once; the check after the window's end
    // would catch a second one from the timer.
    EXPECT_EQ(primary.requestCount(startPath), 1);
    // The window's end finds nothing more to send.
    clock->advance(std::chrono::milliseconds(300));
    EXPECT_EQ(primary.requestCount(startPath), 1);
}

} // namespace
