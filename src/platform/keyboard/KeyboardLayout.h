#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

namespace voxlet::platform {

// X keysyms the hot keys tell apart.
namespace Keysym {
inline constexpr quint32 isoLevel3Shift = 0xfe03;
inline constexpr quint32 isoLevel3Latch = 0xfe04;
inline constexpr quint32 isoLevel3Lock = 0xfe05;
inline constexpr quint32 isoLevel5Shift = 0xfe11;
inline constexpr quint32 isoLevel5Latch = 0xfe12;
inline constexpr quint32 isoLevel5Lock = 0xfe13;
// Shift_L to Hyper_R: keys that change other keys and type nothing themselves; Caps_Lock and
// Shift_Lock (0xffe5, 0xffe6) among them are locks.
inline constexpr quint32 firstModifier = 0xffe1;
inline constexpr quint32 lastModifier = 0xffee;
inline constexpr quint32 capsLock = 0xffe5;
inline constexpr quint32 shiftLock = 0xffe6;
} // namespace Keysym

// The keyboard layout in effect: what a key produces, as X keysyms.
class KeyboardLayout {
public:
    using ChangeHandler = std::function<void()>;

    virtual ~KeyboardLayout() = default;

    // The keysyms of the key at mac key code `keyCode` in the active group, level 1 first; a
    // level without one is 0. Empty when the key has none or the layout cannot be read.
    virtual QList<quint32> keysyms(quint16 keyCode) const = 0;
    // Called on the main thread after the keymap or the active group changed (once for a burst
    // of changes). Replaces the previous handler; an empty one removes it.
    virtual void setChangeHandler(ChangeHandler handler) = 0;
};

} // namespace voxlet::platform
