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
    ~DictationRoadTest() override { hotKeys.reset(); }

    void rightOption(bool down) {
        const ModifierKey key = ModifierKey::rightOption;
        const quint64 flags = down ? deviceBit(key) | genericBit(key).value_or(0) : 0;
        keys->flags = flags;
        events->flagsChanged(keyCode(key), flags,
                             std::chrono::duration<double>(clock->monotonic()).count());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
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
    EXPECT_TRUE(waitUntil([&] { return primary.requests(telemetryPath).size() == 1; }));
}

} // namespace
