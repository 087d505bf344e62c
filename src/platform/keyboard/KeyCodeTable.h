#pragma once

#include <QtGlobal>

#include <optional>

namespace voxlet::platform {

// The one mapping between mac virtual key codes and Linux evdev codes, by physical position
// (X keycode = evdev + 8). Option is Alt, Command is Super; fn has no position.
namespace KeyCodeTable {

std::optional<quint16> evdevCode(quint16 macKeyCode);
std::optional<quint16> macKeyCode(quint16 evdevCode);
std::optional<quint8> xKeycode(quint16 macKeyCode);
std::optional<quint16> macKeyCodeOfX(quint32 xKeycode);

// The flag-word bits (device bit and generic bit) that a modifier key sets while down, for the
// eight modifier positions; none for other keys (Caps Lock included: it is a lock, 0x10000).
std::optional<quint64> modifierFlags(quint16 macKeyCode);
inline constexpr quint64 capsLockFlag = 0x10000;
inline constexpr quint16 capsLockKeyCode = 57;

} // namespace KeyCodeTable

} // namespace voxlet::platform
