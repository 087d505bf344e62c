/*
 * Copies the keysyms each modifier key produces out of a keyboard layout, then classifies keys
 * from that copy without going back to the layout. The queries share one private lookup, in which
 * an unknown key reads as an empty list. The choice of default key and the naming of keys build on
 * the two classifications, level shift and plain modifier.
 */
#include "hotkeys/ModifierKeyLayout.h"

namespace voxlet {

namespace Keysym = platform::Keysym;

ModifierKeyLayout ModifierKeyLayout::read(const platform::KeyboardLayout& layout) {
    std::map<ModifierKey, QList<quint32>> keysyms;
    for (const ModifierKey key : allModifierKeys()) {
        if (key == ModifierKey::fn)
            continue;
        QList<quint32> produced = layout.keysyms(keyCode(key));
        // A key with no keysyms gets no entry, so the map holds just the keys the layout
        // described.
        if (!produced.isEmpty())
            keysyms.emplace(key, std::move(produced));
    }
    return ModifierKeyLayout(std::move(keysyms));
}

QList<quint32> ModifierKeyLayout::keysyms(ModifierKey key) const {
    const auto it = m_keysyms.find(key);
    return it == m_keysyms.end() ? QList<quint32>{} : it->second;
}

std::optional<int> ModifierKeyLayout::levelShift(ModifierKey key) const {
    // The first level keysym in list order decides; other keysyms are passed over.
    for (const quint32 keysym : keysyms(key)) {
        switch (keysym) {
        case Keysym::isoLevel3Shift:
        case Keysym::isoLevel3Latch:
        case Keysym::isoLevel3Lock:
            return 3;
        case Keysym::isoLevel5Shift:
        case Keysym::isoLevel5Latch:
        case Keysym::isoLevel5Lock:
            return 5;
        default:
            break;
        }
    }
    return std::nullopt;
}

bool ModifierKeyLayout::isPlainModifier(ModifierKey key) const {
    const QList<quint32> produced = keysyms(key);
    // Zero entries are skipped without counting, so a list of zeros gives false, as an empty list
    // does.
    bool any = false;
    for (const quint32 keysym : produced) {
        if (keysym == 0)
            continue;
        if (keysym < Keysym::firstModifier || keysym > Keysym::lastModifier ||
            keysym == Keysym::capsLock || keysym == Keysym::shiftLock)
            return false;
        any = true;
    }
    return any;
}

ModifierKey ModifierKeyLayout::defaultKey() const {
    // An unknown Right Alt needs its own test, since isPlainModifier is false for an empty list.
    // Without it, a layout that describes only a plain Right Ctrl would move the default there.
    if (keysyms(ModifierKey::rightOption).isEmpty() || isPlainModifier(ModifierKey::rightOption))
        return ModifierKey::rightOption;
    for (const ModifierKey key : {ModifierKey::rightControl, ModifierKey::rightCommand})
        if (isPlainModifier(key))
            return key;
    return ModifierKey::rightOption;
}

QString ModifierKeyLayout::keyName(ModifierKey key) const {
    // The flag describes Right Alt whichever key is being named, and a level 5 Right Alt leaves it
    // unset.
    return name(key, KeyLabels{levelShift(ModifierKey::rightOption) == 3});
}

} // namespace voxlet
