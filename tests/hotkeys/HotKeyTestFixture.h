#pragma once

#include "hotkeys/GlobalHotKeyManager.h"

#include "support/FakeKeyEventSource.h"
#include "support/FakeKeyEventTap.h"
#include "support/FakeKeyState.h"
#include "support/FakeKeyboardLayout.h"
#include "support/FakeRecordingControls.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace voxlet::test {

// A manager over fake keyboard devices, a manual clock and a fake recording controller.
class HotKeyTestFixture : public ::testing::Test {
protected:
    void SetUp() override { manager = makeManager(); }
    // Lets the work the manager left behind (a delayed start's wait) end with it.
    void TearDown() override {
        manager.reset();
        settle();
    }

    std::unique_ptr<GlobalHotKeyManager> makeManager() {
        auto made = std::make_unique<GlobalHotKeyManager>(
            [this]() -> RecordingControls* { return controllerAlive ? &recorder : nullptr; },
            HotKeyDevices{tap, events, keysPtr, layout}, clock);
        made->isAccessibilityGranted = [this] { return granted; };
        made->isSessionAvailable = [this] { return sessionAvailable; };
        return made;
    }

    // Runs the actions the manager posted to the main loop.
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void advance(std::chrono::milliseconds by) {
        clock->advance(by);
        settle();
    }

    double now() const { return std::chrono::duration<double>(clock->monotonic()).count(); }

    void startWith(const ShortcutTrigger& pushToTalk, const ShortcutTrigger& handsFree) {
        manager->update(pushToTalk, handsFree);
        manager->start();
    }

    // A key event through the tap, then the posted actions.
    std::optional<platform::KeyEventTap::Verdict> tapKey(quint32 type, quint16 code, quint64 flags,
                                                         qint64 autorepeat = 0) {
        auto verdict = tap->deliver(type, code, flags, autorepeat);
        settle();
        return verdict;
    }

    // A modifier key going down or up through the event source, then the posted actions.
    void modifier(ModifierKey key, bool down, quint64 otherFlags = 0) {
        const quint64 flags =
            otherFlags | (down ? deviceBit(key) | genericBit(key).value_or(0) : 0);
        keys.flags = flags;
        events->flagsChanged(keyCode(key), flags, now());
        settle();
    }

    LogCapture log;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeKeyEventTap> tap = std::make_shared<FakeKeyEventTap>();
    std::shared_ptr<FakeKeyEventSource> events = std::make_shared<FakeKeyEventSource>();
    std::shared_ptr<FakeKeyState> keysPtr = std::make_shared<FakeKeyState>();
    FakeKeyState& keys = *keysPtr;
    std::shared_ptr<FakeKeyboardLayout> layout = std::make_shared<FakeKeyboardLayout>();
    FakeRecordingControls recorder;
    bool controllerAlive = true;
    bool granted = true;
    bool sessionAvailable = true;
    std::unique_ptr<GlobalHotKeyManager> manager;
};

} // namespace voxlet::test
