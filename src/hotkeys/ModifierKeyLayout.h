#pragma once

#include "app/ShortcutTrigger.h"
#include "platform/keyboard/KeyboardLayout.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace voxlet {

// What the keyboard layout in effect makes of the modifier keys: which type nothing, which
// shift other keys to the third or fifth level (AltGr), and so which key the triggers default
// to. A plain value; a key the layout says nothing about reads as a plain modifier.
class ModifierKeyLayout {
public:
    ModifierKeyLayout() = default;
    explicit ModifierKeyLayout(std::map<ModifierKey, QList<quint32>> keysyms)
        : m_keysyms(std::move(keysyms)) {}

    // The keysyms of the eight keys that have a position (fn has none).
    static ModifierKeyLayout read(const platform::KeyboardLayout& layout);

    // 3 or 5 when the key shifts, latches or locks other keys to that level.
    std::optional<int> levelShift(ModifierKey key) const;
    // True when the layout knows the key and all it produces are modifiers (no lock).
    bool isPlainModifier(ModifierKey key) const;
    // Right Alt, unless the layout makes it produce something else (AltGr, Compose, a
    // group switch); then the first of Right Ctrl and Right Super that is a plain
    // modifier, else Right Alt still.
    ModifierKey defaultKey() const;
    // "AltGr" for a Right Alt that is a level-3 shift, else the key's name.
    QString keyName(ModifierKey key) const;

    bool operator==(const ModifierKeyLayout&) const = default;

private:
    QList<quint32> keysyms(ModifierKey key) const;

    std::map<ModifierKey, QList<quint32>> m_keysyms;
};

} // namespace voxlet
