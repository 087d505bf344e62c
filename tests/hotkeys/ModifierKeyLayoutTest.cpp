/*
 * Checks how the key symbols of a keyboard layout decide which modifier keys are level shifts,
 * which are plain, and which key becomes the default trigger. Each test fills a fake layout, lets
 * ModifierKeyLayout read it, and queries the result, so the real keyboard plays no part.
 */
#include "hotkeys/ModifierKeyLayout.h"

#include "support/FakeKeyboardLayout.h"

#include <gtest/gtest.h>

namespace voxlet {
namespace {

namespace L = test::layouts;

// Keysyms by mac key code, as the platform layout answers: Right Alt 61, Right Control 62,
// Right Super 54.
using Keymap = std::map<quint16, QList<quint32>>;

ModifierKeyLayout layoutOf(const Keymap& keymap) {
    test::FakeKeyboardLayout fake;
    fake.symbols = keymap;
    return ModifierKeyLayout::read(fake);
}

TEST(ModifierKeyLayoutTest, TheDefaultKeyIsRightAltOnlyWhereItTypesNothing) {
    struct Row {
        const char* name;
        Keymap keymap;
        std::optional<int> rightAltLevel;
        ModifierKey defaultKey;
    };
    // The expected default tries Right Alt, then Right Control, then Right Super, and takes the
    // first plain one. With AltGr on 61 and Compose on 62, that leaves 54. If none qualifies, it
    // falls back to Right Alt, even when that is AltGr.
    const Row rows[] = {
        {"us", L::us(), std::nullopt, ModifierKey::rightOption},
        {"AltGr (de, fr, pl, ...)", L::altGr(), 3, ModifierKey::rightControl},
        {"a level 5 shift on Right Alt",
         {{61, {L::isoLevel5Shift}}, {62, {L::controlR}}},
         5,
         ModifierKey::rightControl},
        {"Compose on Right Alt",
         {{61, {L::multiKey}}, {62, {L::controlR}}},
         std::nullopt,
         ModifierKey::rightControl},
        {"AltGr, and Compose on Right Control",
         {{61, {L::isoLevel3Shift}}, {62, {L::multiKey}}, {54, {L::superR}}},
         3,
         ModifierKey::rightCommand},
        {"AltGr, and no plain key on the right",
         {{61, {L::isoLevel3Shift}}},
         3,
         ModifierKey::rightOption},
        {"nothing known", {}, std::nullopt, ModifierKey::rightOption},
    };
    for (const Row& row : rows) {
        const ModifierKeyLayout layout = layoutOf(row.keymap);
        // Compose has no shift level, yet still rules the key out as the default, so the two
        // expectations are independent.
        EXPECT_EQ(layout.levelShift(ModifierKey::rightOption), row.rightAltLevel) << row.name;
        EXPECT_EQ(layout.defaultKey(), row.defaultKey) << row.name;
    }
}

TEST(ModifierKeyLayoutTest, PlainModifiersLevelShiftsAndNames) {
    // Left Alt as a level 3 latch, Left Shift as Caps Lock, Left Control unknown.
    const ModifierKeyLayout layout = layoutOf(
        {{61, {L::isoLevel3Shift}}, {58, {0xfe04}}, {56, {0xffe5}}, {62, {L::controlR, 0}}});
    EXPECT_EQ(layout.levelShift(ModifierKey::leftOption), 3);
    EXPECT_FALSE(layout.isPlainModifier(ModifierKey::leftShift));
    EXPECT_FALSE(layout.isPlainModifier(ModifierKey::leftControl));
    // The extra 0 symbol on key 62 does not stop it from being plain.
    EXPECT_TRUE(layout.isPlainModifier(ModifierKey::rightControl));
    EXPECT_EQ(layout.keyName(ModifierKey::rightOption), "AltGr");
    EXPECT_EQ(layout.keyName(ModifierKey::leftOption), name(ModifierKey::leftOption));
    EXPECT_EQ(layoutOf(L::us()).keyName(ModifierKey::rightOption), name(ModifierKey::rightOption));
}

} // namespace
} // namespace voxlet
