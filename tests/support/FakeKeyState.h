#pragma once

#include "platform/keyboard/KeyState.h"

namespace voxlet::test {

// A key-state table the test sets by hand.
class FakeKeyState final : public platform::KeyState {
public:
    bool isKeyDown(quint16 keyCode) const override { return down.count(keyCode) != 0; }
    quint64 flagsState() const override { return flags; }
    std::set<quint16> pressedKeys() const override {
        ++pressedKeysReads;
        return down;
    }

    std::set<quint16> down;
    quint64 flags = 0;
    mutable int pressedKeysReads = 0;
};

} // namespace voxlet::test
