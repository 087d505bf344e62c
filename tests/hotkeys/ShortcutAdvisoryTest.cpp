/*
 * Checks which warnings a shortcut choice produces, in which order, and with what text.
 * A.advisories takes the trigger being edited, its action, the other action's trigger, the sandbox
 * flag, a major and minor system version and, in the layout tests, a ModifierKeyLayout. Results
 * are compared as whole lists, so an extra, missing or reordered warning fails a test. The last
 * test pins the table of desktop shortcuts and the wording of messages apart from the rules.
 */
#include "hotkeys/ShortcutAdvisory.h"

#include "support/FakeKeyboardLayout.h"

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using A = ShortcutAdvisory;
using Kind = A::Kind;
constexpr auto ptt = ShortcutAction::pushToTalk;
constexpr auto handsFree = ShortcutAction::toggle;

ShortcutTrigger key(ModifierKey k) {
    return ShortcutTrigger::key(k);
}
// The modifiers are a bit mask: 1 is Ctrl, 2 is Alt, 4 is Shift and 8 is Super. So 3 is Ctrl+Alt,
// 5 is Ctrl+Shift and 12 is Shift+Super.
ShortcutTrigger chord(quint16 code, int modifiers) {
    return ShortcutTrigger::chord(KeyChord{code, KeyChord::Modifiers(modifiers)});
}

TEST(ShortcutAdvisoryTest, RightOptionWithOptionSpaceWarnsBothFields) {
    const auto optionSpace = chord(49, 2);
    // The same pair of triggers is judged twice, once from each field. The push-to-talk side gets
    // a single warning about the shared Alt, while the hands-free side below also gets those that
    // concern the chord itself.
    const auto pushField =
        A::advisories(key(ModifierKey::rightOption), ptt, optionSpace, false, 15, 0);
    ASSERT_EQ(pushField,
              QList<A>{A::pushToTalkModifierIsInHandsFreeCombination(ModifierKey::rightOption)});
    EXPECT_EQ(
        pushField[0].message(),
        "Hands-free uses a combination with Alt, and Right Alt is Alt too. Pressing that "
        "combination with Right Alt also starts Push to Talk. Press it with the other Alt key, "
        "or pick a combination without Alt.");

    const auto handsFreeField =
        A::advisories(optionSpace, handsFree, key(ModifierKey::rightOption), false, 15, 0);
    // Alt+Space is also the desktops' window menu.
    ASSERT_EQ(handsFreeField,
              (QList<A>{A::desktopShortcut("the window menu"),
                        A::handsFreeUsesPushToTalkModifier(ModifierKey::rightOption),
                        A::of(Kind::optionTypesACharacter)}));
    EXPECT_EQ(handsFreeField[1].message(),
              "Push to Talk is on Right Alt, and this combination uses Alt too. Pressing it with "
              "the Right Alt key also starts Push to Talk. Press it with the other Alt key, or "
              "pick a combination without Alt.");
    // The sandbox warning is added at the end of the list, so the three warnings above keep their
    // positions. It is expected for 15.0 and 15.1; the table in the next test has 15.2 and 14.7 as
    // the cases just outside that range.
    for (const int minor : {0, 1}) {
        const auto sandboxed =
            A::advisories(optionSpace, handsFree, key(ModifierKey::rightOption), true, 15, minor);
        ASSERT_EQ(sandboxed.size(), 4);
        EXPECT_EQ(sandboxed[3], A::of(Kind::optionShortcutsFailInSandboxOnEarly15));
    }
}

TEST(ShortcutAdvisoryTest, RulesByCase) {
    struct Row {
        const char* name;
        ShortcutTrigger trigger;
        ShortcutAction action;
        ShortcutTrigger other;
        bool sandboxed;
        int major;
        int minor;
        QList<A> expected;
    };
    // Used as the other trigger, off leaves nothing to clash with, so such a row shows what the
    // edited trigger causes by itself.
    const auto off = ShortcutTrigger::off();
    // Rows with an empty list matter as much as the others, since they mark where a rule stops.
    // Shift added to Super+Space (8 becomes 12) no longer matches the desktop shortcut. Alt with
    // key 36 or 96 gives no typing warning, and neither does Ctrl+Alt with key 0, although
    // Shift+Alt with key 0 does. The same single key on both actions is accepted, but the same
    // chord is not. A Fn key on the other action is not reported here; it belongs to that action's
    // own field.
    const Row rows[] = {
        {"super-space",
         chord(49, 8),
         handsFree,
         off,
         false,
         15,
         0,
         {A::desktopShortcut("switching the input source")}},
        {"shift-super-space is none", chord(49, 12), handsFree, off, false, 15, 0, {}},
        {"ctrl-alt-t",
         chord(17, 3),
         handsFree,
         off,
         false,
         15,
         0,
         {A::desktopShortcut("opening a terminal")}},
        {"ctrl-shift-v",
         chord(9, 5),
         handsFree,
         off,
         false,
         15,
         0,
         {A::desktopShortcut("Paste in a terminal")}},
        {"same chord",
         chord(40, 8),
         ptt,
         chord(40, 8),
         false,
         15,
         0,
         {A::of(Kind::sameCombinationAsOtherAction)}},
        {"same chord, a desktop one",
         chord(8, 1),
         handsFree,
         chord(8, 1),
         false,
         15,
         0,
         {A::of(Kind::sameCombinationAsOtherAction), A::desktopShortcut("Copy")}},
        {"left shift push to talk",
         key(ModifierKey::leftShift),
         ptt,
         off,
         false,
         15,
         0,
         {A::usedInManyShortcuts(ModifierKey::leftShift)}},
        {"left shift hands-free", key(ModifierKey::leftShift), handsFree, off, false, 15, 0, {}},
        {"right option twice",
         key(ModifierKey::rightOption),
         ptt,
         key(ModifierKey::rightOption),
         false,
         15,
         0,
         {}},
        {"fn push to talk",
         key(ModifierKey::fn),
         ptt,
         chord(49, 12),
         false,
         15,
         0,
         {A::of(Kind::fnKey)}},
        {"fn hands-free", key(ModifierKey::fn), handsFree, off, false, 15, 0, {A::of(Kind::fnKey)}},
        {"fn under a chord", chord(49, 12), handsFree, key(ModifierKey::fn), false, 15, 0, {}},
        {"option-return", chord(36, 2), handsFree, off, false, 15, 0, {}},
        {"option-f5", chord(96, 2), handsFree, off, false, 15, 0, {}},
        {"shift-option-a",
         chord(0, 6),
         handsFree,
         off,
         false,
         15,
         0,
         {A::of(Kind::optionTypesACharacter)}},
        {"option-a sandboxed on 15.2",
         chord(0, 2),
         handsFree,
         off,
         true,
         15,
         2,
         {A::of(Kind::optionTypesACharacter)}},
        {"option-a sandboxed on 14.7",
         chord(0, 2),
         handsFree,
         off,
         true,
         14,
         7,
         {A::of(Kind::optionTypesACharacter)}},
        {"control-option-a", chord(0, 3), handsFree, off, true, 15, 0, {}},
        {"left command push to talk, command chord",
         key(ModifierKey::leftCommand),
         ptt,
         chord(40, 8),
         false,
         15,
         0,
         {A::usedInManyShortcuts(ModifierKey::leftCommand),
          A::pushToTalkModifierIsInHandsFreeCombination(ModifierKey::leftCommand)}},
        {"off", off, ptt, chord(49, 8), true, 15, 0, {}},
        {"combination", ShortcutTrigger::combination(), handsFree, off, true, 15, 0, {}},
    };
    // The row name is streamed into the failure text, because the line number would be the same
    // for each row.
    for (const Row& row : rows)
        EXPECT_EQ(
            A::advisories(row.trigger, row.action, row.other, row.sandboxed, row.major, row.minor),
            row.expected)
            << row.name;
}

// Builds a layout from symbols by key code. The fake is needed only while read runs, as the layout
// is returned by value and used after the fake is gone.
ModifierKeyLayout layoutOf(std::map<quint16, QList<quint32>> keysyms) {
    test::FakeKeyboardLayout fake;
    fake.symbols = std::move(keysyms);
    return ModifierKeyLayout::read(fake);
}

TEST(ShortcutAdvisoryTest, AKeyThatIsALevelShiftOnTheLayoutWarnsPushToTalk) {
    const auto off = ShortcutTrigger::off();
    const ModifierKeyLayout altGr = layoutOf(test::layouts::altGr());
    // The trailing layout argument brings in the level shift rule. Calls without it, as in the
    // tests above, give no such warning for Right Alt.
    const auto push = A::advisories(key(ModifierKey::rightOption), ptt, off, false, 15, 0, altGr);
    // The advisory carries the key, its level and the layout. The layout supplies both the name
    // AltGr and the suggested replacement, which is Right Control here because Right Alt is taken.
    ASSERT_EQ(push, QList<A>{A::levelShiftKey(ModifierKey::rightOption, 3, altGr)});
    EXPECT_EQ(push[0].message(),
              "On this keyboard layout AltGr types characters together with other keys (it is "
              "the level 3 shift), so typing those characters will start recordings. Pick "
              "another key, such as " +
                  name(ModifierKey::rightControl) + ".");
    // Double-pressed for hands-free, the key starts nothing while typing.
    EXPECT_TRUE(A::advisories(key(ModifierKey::rightOption), handsFree, off, false, 15, 0, altGr)
                    .isEmpty());
    // The layout's default key is not flagged as a key of many shortcuts; other keys still are.
    EXPECT_TRUE(
        A::advisories(key(ModifierKey::rightControl), ptt, off, false, 15, 0, altGr).isEmpty());
    EXPECT_EQ(A::advisories(key(ModifierKey::leftShift), ptt, off, false, 15, 0, altGr),
              QList<A>{A::usedInManyShortcuts(ModifierKey::leftShift)});

    // A level 5 shift on Right Control, Right Alt plain.
    const ModifierKeyLayout level5 =
        layoutOf({{61, {test::layouts::altR}}, {62, {test::layouts::isoLevel5Shift}}});
    // With Right Alt plain, the layout's default goes back to Right Alt. Right Control then loses
    // the exemption it had under AltGr and gets both warnings, the level shift first.
    const auto control =
        A::advisories(key(ModifierKey::rightControl), ptt, off, false, 15, 0, level5);
    ASSERT_EQ(control, (QList<A>{A::levelShiftKey(ModifierKey::rightControl, 5, level5),
                                 A::usedInManyShortcuts(ModifierKey::rightControl)}));
    EXPECT_EQ(control[0].message(),
              "On this keyboard layout " + name(ModifierKey::rightControl) +
                  " types characters together with other keys (it is the level 5 shift), so "
                  "typing those characters will start recordings. Pick another key, such as " +
                  name(ModifierKey::rightOption) + ".");
}

TEST(ShortcutAdvisoryTest, TableAndMessages) {
    // Pins the size of the table, so adding or removing a desktop shortcut means updating this
    // number too.
    EXPECT_EQ(A::desktopShortcuts().size(), 26);
    // The lookup needs both the key code and the modifiers to match. It returns the name that the
    // message puts after "use this for", or nullopt when the table has no such entry, as in the
    // next check.
    EXPECT_EQ(A::desktopShortcutName(117, KeyChord::Modifiers(3)),
              std::optional<QString>("logging out"));
    EXPECT_EQ(A::desktopShortcutName(12, KeyChord::Modifiers(8)), std::nullopt);
    EXPECT_EQ(A::desktopShortcut("Copy").message(),
              "Desktops and apps often use this for Copy. It may not reach nuvolet, and nuvolet "
              "may stop that shortcut from working.");
    EXPECT_EQ(A::of(Kind::fnKey).message(),
              "The Fn key never reaches nuvolet: the keyboard handles it itself and reports no "
              "key to the desktop. Pick another key.");
    // The message names the exact key, Left Shift, but the list of risky keys and the advice at
    // the end are fixed text when no layout is involved.
    EXPECT_EQ(
        A::usedInManyShortcuts(ModifierKey::leftShift).message(),
        "Shift, Ctrl, Super and left-side keys are used in many shortcuts, so Left Shift may "
        "start dictation by accident (the recording is thrown away when you press another key "
        "or click while you hold it, but the mic indicator may still flicker). Right Alt is the "
        "safest choice.");
    // Two names are derived from one key: the side-specific "Left Ctrl" for the key that is held,
    // and the plain "Ctrl" for the modifier that both sides share.
    EXPECT_EQ(A::handsFreeUsesPushToTalkModifier(ModifierKey::leftControl).message(),
              "Push to Talk is on Left Ctrl, and this combination uses Ctrl too. Pressing it with "
              "the Left Ctrl key also starts Push to Talk. Press it with the other Ctrl key, or "
              "pick a combination without Ctrl.");
}

} // namespace
} // namespace voxlet
