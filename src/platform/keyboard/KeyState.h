#pragma once

#include <QtGlobal>

#include <set>

namespace voxlet::platform {

// The keyboard as it is now, in mac virtual key codes and the mac-style flag word.
class KeyState {
public:
    virtual ~KeyState() = default;

    virtual bool isKeyDown(quint16 keyCode) const = 0;
    // The flag word of the modifier keys down now (Caps Lock as 0x10000 while locked).
    virtual quint64 flagsState() const = 0;
    // Every key code 0 to 127 that is down now, modifier keys included.
    virtual std::set<quint16> pressedKeys() const = 0;
};

} // namespace voxlet::platform
