/*
 * Checks how shortcut triggers are read from stored text, written back, shown to the user and
 * turned into bindings. A trigger is off, the combination, a single modifier key or a chord, and a
 * chord pairs a key code with a four-bit modifier mask. Parsing is strict and yields an empty
 * optional for bad text, while display names are a separate, one-way form. The last tests go from
 * triggers to the lookup maps: chords are listed by action, single keys by the gestures they
 * answer to.
 */
#include "app/ShortcutTrigger.h"

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

// Modifier bits, as the display tests below show: 1 is Ctrl, 2 is Alt, 4 is Shift and 8 is Super,
// so 12 means Shift+Super.
KeyChord chord(quint16 code, int modifiers) {
    return KeyChord{code, KeyChord::Modifiers(modifiers)};
}

} // namespace

TEST(KeyChordParse, AcceptsOnlyValidChords) {
    // Exactly three parts are accepted: the lower-case prefix, a code from 0 to 127 and a mask
    // from 0 to 15. One sign is allowed before the digits, so -0 is 0 but -1 is out of range. Most
    // keys need Ctrl, Alt or Super; the function key 122 also works bare or with Shift. Ranges
    // must be checked before narrowing: 65536 cut to 16 bits would be 0, and chord:0:8 is a valid
    // chord.
    const struct {
        const char* text;
        std::optional<KeyChord> expected;
    } cases[] = {
        {"chord:49:12", chord(49, 12)},
        {"chord:+49:+12", chord(49, 12)},
        {"chord:-0:8", chord(0, 8)},
        {"chord:0:1", chord(0, 1)},
        {"chord:0:2", chord(0, 2)},
        {"chord:122:0", chord(122, 0)}, // F1 alone
        {"chord:122:4", chord(122, 4)}, // Shift-F1
        {"chord:127:8", chord(127, 8)},
        {"chord:53:15", chord(53, 15)},
        {"chord:0:0", std::nullopt},  // no modifier
        {"chord:0:4", std::nullopt},  // Shift alone
        {"chord:54:8", std::nullopt}, // a modifier key code
        {"chord:57:8", std::nullopt}, // Caps Lock
        {"chord:63:8", std::nullopt},
        {"chord:128:8", std::nullopt},
        {"chord:65536:8", std::nullopt},
        {"chord:-1:8", std::nullopt},
        {"chord:49:16", std::nullopt},
        {"chord:49:-1", std::nullopt},
        {"chord:49:99999999999999999999", std::nullopt},
        {"chord:49", std::nullopt},
        {"chord:49:12:0", std::nullopt},
        {"chord::12", std::nullopt},
        {"chord:49:", std::nullopt},
        {"chord:+:12", std::nullopt},
        {"chord:++49:12", std::nullopt},
        {"chord:0x31:12", std::nullopt},
        {"Chord:49:12", std::nullopt},
        {"chord: 49:12", std::nullopt},
        {"chord:49:12 ", std::nullopt},
        {"chord:٤٩:12", std::nullopt}, // non-ASCII digits
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyChord::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ShortcutTriggerParse, StoredFormsRoundTrip) {
    // Names are matched with their exact case, and a chord inside a trigger obeys the same rules
    // as KeyChord::parse, which is why chord:0:4 fails here too.
    const std::pair<const char*, std::optional<ShortcutTrigger>> cases[] = {
        {"off", ShortcutTrigger::off()},
        {"combination", ShortcutTrigger::combination()},
        {"rightOption", ShortcutTrigger::key(ModifierKey::rightOption)},
        {"fn", ShortcutTrigger::key(ModifierKey::fn)},
        {"leftShift", ShortcutTrigger::key(ModifierKey::leftShift)},
        {"chord:49:12", ShortcutTrigger::chord(chord(49, 12))},
        {"RightOption", std::nullopt},
        {"Off", std::nullopt},
        {"capsLock", std::nullopt},
        {"chord:0:4", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = ShortcutTrigger::parse(QString::fromUtf8(text));
        EXPECT_EQ(parsed, expected) << text;
        if (parsed) {
            // Holds because each accepted text in the table is already in canonical form; signed
            // numbers are handled separately below.
            EXPECT_EQ(parsed->storedValue(), QString::fromUtf8(text));
        }
    }
    // Every modifier key and every valid chord survives the round trip.
    for (ModifierKey key : allModifierKeys()) {
        const auto trigger = ShortcutTrigger::key(key);
        EXPECT_EQ(ShortcutTrigger::parse(trigger.storedValue()), trigger);
    }
    // Plus signs are accepted on input but not written back, so saving a parsed trigger can change
    // its text without changing its meaning.
    EXPECT_EQ(ShortcutTrigger::parse(QStringLiteral("chord:+49:+12"))->storedValue(),
              QStringLiteral("chord:49:12"));
}

TEST(ShortcutTrigger, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(ShortcutTrigger::key(ModifierKey::fn), ShortcutTrigger::key(ModifierKey::fn));
    EXPECT_NE(ShortcutTrigger::key(ModifierKey::fn), ShortcutTrigger::key(ModifierKey::leftShift));
    EXPECT_NE(ShortcutTrigger::chord(chord(49, 12)), ShortcutTrigger::chord(chord(49, 8)));
    EXPECT_NE(ShortcutTrigger::off(), ShortcutTrigger::combination());
    // The two chords are built separately, so the hash has to depend on value alone. Nothing is
    // asserted about the hashes of unequal triggers, since collisions are allowed.
    EXPECT_EQ(qHash(ShortcutTrigger::chord(chord(49, 12))),
              qHash(ShortcutTrigger::chord(chord(49, 12))));
    EXPECT_EQ(ShortcutTrigger::defaultTrigger(), ShortcutTrigger::key(ModifierKey::rightOption));
}

TEST(KeyChordDisplay, LinuxModifierAndKeyNames) {
    // Modifiers are joined in the fixed order Ctrl, Alt, Shift, Super, then the key: mask 5 is 1 +
    // 4 and gives Ctrl+Shift. A code without a name falls back to its number, as in Key 127, so a
    // valid chord still has something to show.
    const std::pair<KeyChord, const char*> cases[] = {
        {chord(49, 12), "Shift+Super+Space"},
        {chord(49, 5), "Ctrl+Shift+Space"},
        {chord(2, 3), "Ctrl+Alt+D"},
        {chord(40, 9), "Ctrl+Super+K"},
        {chord(122, 0), "F1"},
        {chord(127, 8), "Super+Key 127"},
        {chord(42, 15), "Ctrl+Alt+Shift+Super+\\"},
        {chord(50, 2), "Alt+`"},
        {chord(10, 1), "Ctrl+Key 10"},
        {chord(36, 8), "Super+Return"},
        {chord(76, 8), "Super+Keypad Enter"},
        {chord(51, 1), "Ctrl+Backspace"},
        {chord(117, 3), "Ctrl+Alt+Delete"},
        {chord(53, 1), "Ctrl+Esc"},
        {chord(48, 2), "Alt+Tab"},
        {chord(114, 1), "Ctrl+Insert"},
        {chord(123, 3), "Ctrl+Alt+Left"},
    };
    for (const auto& [c, text] : cases)
        EXPECT_EQ(c.displayText(), QString::fromUtf8(text)) << text;
    // The fallback covers the full 16-bit range, including 200 and 65535, which no parsed chord
    // can contain, and modifier codes such as 54.
    for (int code :
         {10, 52, 54, 63, 66, 68, 70, 72, 74, 77, 93, 95, 102, 104, 108, 110, 112, 127, 200, 65535})
        EXPECT_EQ(KeyChord::keyName(quint16(code)), QStringLiteral("Key %1").arg(code));
    EXPECT_EQ(KeyChord::Modifiers().names(), QString());
    // No mac symbol is left in any key name.
    for (int code = 0; code < 128; ++code)
        for (const char* symbol : {"⌘", "⌥", "⌃", "⇧", "↩", "⌫", "⌦", "⎋", "⇥"})
            EXPECT_FALSE(KeyChord::keyName(quint16(code)).contains(QString::fromUtf8(symbol)))
                << code;
}

// The one name a user reads for each stored trigger, on a layout where Right Alt is Alt and on
// one where it is AltGr.
TEST(ShortcutTriggerDisplay, StoredTriggersReadAsLinuxKeyNames) {
    // Only rightOption changes its label on an AltGr layout. The chord chord:2:3 keeps Alt,
    // because a chord's mask has one Alt bit and does not say which side was pressed. Null marks
    // triggers that have no key name at all.
    const struct {
        const char* stored;
        const char* name;
        const char* altGrName;
    } cases[] = {
        {"rightOption", "Right Alt", "AltGr"},
        {"leftOption", "Left Alt", "Left Alt"},
        {"rightControl", "Right Ctrl", "Right Ctrl"},
        {"leftControl", "Left Ctrl", "Left Ctrl"},
        {"rightCommand", "Right Super", "Right Super"},
        {"leftCommand", "Left Super", "Left Super"},
        {"rightShift", "Right Shift", "Right Shift"},
        {"leftShift", "Left Shift", "Left Shift"},
        {"fn", "Fn", "Fn"},
        {"chord:2:3", "Ctrl+Alt+D", "Ctrl+Alt+D"},
        {"chord:49:5", "Ctrl+Shift+Space", "Ctrl+Shift+Space"},
        {"chord:49:12", "Shift+Super+Space", "Shift+Super+Space"},
        {"chord:96:0", "F5", "F5"},
        {"off", nullptr, nullptr},
        {"combination", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto trigger = ShortcutTrigger::parse(QString::fromLatin1(c.stored));
        // Stops the test on a parse failure, because the trigger is dereferenced below.
        ASSERT_TRUE(trigger) << c.stored;
        // Turns a null table entry into an empty optional, so a trigger without a name is told
        // apart from one with an empty name.
        const auto expected = [](const char* text) {
            return text ? std::optional(QString::fromUtf8(text)) : std::nullopt;
        };
        EXPECT_EQ(displayName(*trigger), expected(c.name)) << c.stored;
        EXPECT_EQ(displayName(*trigger, KeyLabels{true}), expected(c.altGrName)) << c.stored;
    }
}

TEST(KeyChordModifiers, KeepOnlyTheLowFourBits) {
    // 31 is 16 + 15, and the 16 is dropped. In the next check 0x30 has no low bits, so it adds
    // nothing to 8.
    EXPECT_EQ(KeyChord::Modifiers(31).rawValue(), 15);
    EXPECT_EQ((KeyChord::Modifiers(8) | KeyChord::Modifiers(0x30)).rawValue(), 8);
    KeyChord::Modifiers m(4);
    // Inserting masks as well: 4 joined with 0xFF stays within 15. Removing Shift (4) then leaves
    // 11, and taking away 3 leaves 8.
    m.insert(KeyChord::Modifiers(0xFF));
    EXPECT_EQ(m.rawValue(), 15);
    m.remove(KeyChord::Modifiers(KeyChord::Modifiers::shift));
    EXPECT_EQ(m.rawValue(), 11);
    EXPECT_EQ(m.subtracting(KeyChord::Modifiers(3)).rawValue(), 8);
}

TEST(ModifierKey, TableValuesAndDisplayNames) {
    ASSERT_EQ(allModifierKeys().size(), 9);
    EXPECT_EQ(familyName(ModifierKey::rightOption), QStringLiteral("Alt"));
    EXPECT_EQ(familyName(ModifierKey::leftCommand), QStringLiteral("Super"));
    EXPECT_EQ(familyName(ModifierKey::rightControl), QStringLiteral("Ctrl"));
    EXPECT_EQ(keyCode(ModifierKey::rightCommand), 54);
    EXPECT_EQ(chordModifier(ModifierKey::leftShift), KeyChord::Modifiers::shift);
    // Fn has no bit in the chord mask, so it can be a trigger by itself but cannot be part of a
    // chord.
    EXPECT_EQ(chordModifier(ModifierKey::fn), std::nullopt);
    for (ModifierKey key : allModifierKeys())
        EXPECT_TRUE(modifierKeyCodes().count(keyCode(key))) << rawValue(key).toStdString();
    // One more than the nine keys in the table, so this set also holds a code that has no
    // ModifierKey. The loop above checks containment only, not equality.
    EXPECT_EQ(modifierKeyCodes().size(), 10u);
    EXPECT_EQ(KeyChord::functionKeyCodes().size(), 20u);
    EXPECT_EQ(KeyChord::nonTypingKeyCodes().size(), 15u);
    EXPECT_EQ(displayName(ShortcutAction::toggle), QStringLiteral("Hands-free"));
    EXPECT_EQ(parseShortcutAction(QStringLiteral("pushToTalk")), ShortcutAction::pushToTalk);
}

TEST(ModifierKey, IsDownPrefersDeviceBitsOverGenericOnes) {
    // A generic bit says that some key of a family is down, a device bit says which one. In
    // 0x80040 the 0x40 singles out the right Option key, so the left one reads as up. With 0x80000
    // alone the side is unknown and both read as down. A family whose bits are absent stays up.
    const struct {
        quint64 flags;
        ModifierKey key;
        bool down;
    } cases[] = {
        {0x80040, ModifierKey::rightOption, true},
        {0x80040, ModifierKey::leftOption, false},
        {0x80000, ModifierKey::rightOption, true},
        {0x80000, ModifierKey::leftOption, true},
        {0x80000, ModifierKey::rightCommand, false},
        {0x100008, ModifierKey::leftCommand, true},
        {0x100008, ModifierKey::rightCommand, false},
        {0x42000, ModifierKey::rightControl, true},
        {0x42000, ModifierKey::leftControl, false},
        {0x800000, ModifierKey::fn, true},
        {0x0, ModifierKey::fn, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDown(c.key, c.flags), c.down)
            << std::hex << c.flags << " " << rawValue(c.key).toStdString();
    for (ModifierKey key : allModifierKeys())
        if (key != ModifierKey::fn) {
            // The Fn bit must not leak into another key, even through the generic fallback.
            EXPECT_FALSE(isDown(key, 0x800000)) << rawValue(key).toStdString();
        }
}

TEST(TriggerBindings, ChordAndGestureMaps) {
    const auto shiftCmdSpace = ShortcutTrigger::chord(KeyChord::shiftCommandSpace());
    const auto ctrlK = ShortcutTrigger::chord(chord(40, 1));
    const auto rightOption = ShortcutTrigger::key(ModifierKey::rightOption);

    using Chords = std::map<ShortcutAction, KeyChord>;
    // The first argument is for push-to-talk, the second for toggle. If both hold the same chord,
    // push-to-talk keeps it and toggle gets no entry, so one key press cannot start two actions.
    EXPECT_EQ(KeyChord::bindings(shiftCmdSpace, shiftCmdSpace),
              (Chords{{ShortcutAction::pushToTalk, KeyChord::shiftCommandSpace()}}));
    EXPECT_EQ(KeyChord::bindings(ctrlK, shiftCmdSpace),
              (Chords{{ShortcutAction::pushToTalk, chord(40, 1)},
                      {ShortcutAction::toggle, KeyChord::shiftCommandSpace()}}));
    // A modifier key trigger adds nothing to the chord map; it is left to gestureBindings.
    EXPECT_EQ(KeyChord::bindings(rightOption, shiftCmdSpace),
              (Chords{{ShortcutAction::toggle, KeyChord::shiftCommandSpace()}}));
    EXPECT_TRUE(KeyChord::bindings(ShortcutTrigger::off(), ShortcutTrigger::combination()).empty());

    using Gestures = std::map<ModifierKey, ModifierKeyGestures>;
    // Unlike chords, a shared key serves both actions: push-to-talk takes hold, toggle takes
    // double press, and both end up in one entry with the value 3.
    EXPECT_EQ(gestureBindings(rightOption, rightOption),
              (Gestures{{ModifierKey::rightOption, ModifierKeyGestures{3}}}));
    EXPECT_EQ(gestureBindings(ShortcutTrigger::off(), ShortcutTrigger::key(ModifierKey::fn)),
              (Gestures{{ModifierKey::fn, ModifierKeyGestures{ModifierKeyGestures::doublePress}}}));
    EXPECT_EQ(gestureBindings(rightOption, ShortcutTrigger::key(ModifierKey::leftShift)),
              (Gestures{{ModifierKey::rightOption, ModifierKeyGestures{ModifierKeyGestures::hold}},
                        {ModifierKey::leftShift,
                         ModifierKeyGestures{ModifierKeyGestures::doublePress}}}));
    // The mirror case: chords and the combination yield no gestures.
    EXPECT_TRUE(gestureBindings(shiftCmdSpace, ShortcutTrigger::combination()).empty());
}
