/*
 * Works out which warnings a shortcut deserves and words them. The trigger being checked is either
 * a single modifier key or a chord, and each sort has its own run of checks against the other
 * action's trigger, the keyboard layout and a table of common desktop combinations. A check that
 * applies appends a value holding its kind and the details its text needs; message() later turns
 * that value into a sentence.
 */
#include "hotkeys/ShortcutAdvisory.h"

#include <tuple>

namespace voxlet {

namespace {

// Chord modifiers are families without a side, so Right Ctrl matches any chord that has Ctrl in
// it. A key for which chordModifier gives nothing matches no chord.
bool containsFamilyOf(const KeyChord& chord, ModifierKey key) {
    const auto family = chordModifier(key);
    return family && chord.modifiers.contains(*family);
}

} // namespace

// Compares the kind first and then just the details that belong to that kind. The key is ignored
// for kinds made by of() and for desktop shortcuts, because there it is a filler value (Right
// Alt).
bool ShortcutAdvisory::operator==(const ShortcutAdvisory& other) const {
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::desktopShortcut:
        return m_description == other.m_description;
    case Kind::usedInManyShortcuts:
    case Kind::handsFreeUsesPushToTalkModifier:
    case Kind::pushToTalkModifierIsInHandsFreeCombination:
        return m_key == other.m_key;
    case Kind::levelShiftKey:
        return m_key == other.m_key && m_level == other.m_level &&
               m_saferKeyName == other.m_saferKeyName;
    // The kinds left over carry no details, so being of the same kind is enough.
    default:
        return true;
    }
}

// The list is built on the first call and lives as long as the program, so the returned reference
// stays valid. Modifier values are sums: 3 is Ctrl 1 + Alt 2, 5 is Ctrl 1 + Shift 4, and 12 is
// Shift 4 + Super 8.
const QList<std::pair<KeyChord, QString>>& ShortcutAdvisory::desktopShortcuts() {
    static const QList<std::pair<KeyChord, QString>> rows = [] {
        // Key codes by position; modifiers 1 Ctrl, 2 Alt, 4 Shift, 8 Super.
        const std::tuple<quint16, int, const char*> table[] = {
            {49, 8, "switching the input source"},
            {49, 2, "the window menu"},
            {48, 2, "switching windows"},
            {48, 8, "switching apps"},
            {118, 2, "closing the window"},
            {120, 2, "the run dialog"},
            {17, 3, "opening a terminal"},
            {117, 3, "logging out"},
            {37, 8, "locking the screen"},
            {37, 3, "locking the screen"},
            {0, 8, "showing the apps"},
            {2, 8, "showing the desktop"},
            {9, 8, "the notification list"},
            {1, 12, "a screenshot"},
            {123, 3, "switching workspaces"},
            {124, 3, "switching workspaces"},
            {12, 1, "quitting the app"},
            {13, 1, "closing the window or tab"},
            {8, 1, "Copy"},
            {9, 1, "Paste"},
            {8, 5, "Copy in a terminal"},
            {9, 5, "Paste in a terminal"},
            {7, 1, "Cut"},
            {6, 1, "Undo"},
            {0, 1, "Select All"},
            {1, 1, "Save"},
        };
        QList<std::pair<KeyChord, QString>> list;
        for (const auto& [code, modifiers, description] : table)
            list.append(
                {KeyChord{code, KeyChord::Modifiers(modifiers)}, QString::fromUtf8(description)});
        return list;
    }();
    return rows;
}

// The modifiers must match exactly, not merely include those of the row. Key code 8 with modifiers
// 1 gives "Copy" and with 5 "Copy in a terminal", but with 9 (Ctrl and Super) it gives nothing.
std::optional<QString> ShortcutAdvisory::desktopShortcutName(quint16 keyCode,
                                                             KeyChord::Modifiers modifiers) {
    for (const auto& [chord, description] : desktopShortcuts())
        if (chord.keyCode == keyCode && chord.modifiers == modifiers)
            return description;
    return std::nullopt;
}

// Several warnings can apply at once, and they come back in the order of the checks. A modifier
// key returns before the chord checks. A trigger that has neither a modifier key nor a chord gets
// an empty list.
QList<ShortcutAdvisory>
ShortcutAdvisory::advisories(const ShortcutTrigger& trigger, ShortcutAction action,
                             const ShortcutTrigger& otherTrigger, bool isAppStoreOrSandboxed,
                             int majorVersion, int minorVersion, const ModifierKeyLayout& layout) {
    QList<ShortcutAdvisory> result;
    const bool pushToTalk = action == ShortcutAction::pushToTalk;
    if (const auto key = trigger.modifierKey()) {
        if (*key == ModifierKey::fn)
            result.append(of(Kind::fnKey));
        // Holding the key to type a character starts a push-to-talk recording.
        if (const auto level = layout.levelShift(*key); pushToTalk && level)
            result.append(levelShiftKey(*key, *level, layout));
        // The layout's default key is exempt as well as Right Alt. Where Right Alt is AltGr and
        // Right Ctrl is a plain modifier, Right Ctrl becomes the default and gets no warning here,
        // while Right Super still does.
        if (pushToTalk && *key != ModifierKey::rightOption && *key != ModifierKey::fn &&
            *key != layout.defaultKey())
            result.append(usedInManyShortcuts(*key));
        // With Push to Talk on Right Ctrl and a hands-free chord containing Ctrl, pressing that
        // chord with the right-hand key would also press the Push to Talk key.
        const auto otherChord = otherTrigger.keyChord();
        if (pushToTalk && otherChord && *key != ModifierKey::fn &&
            containsFamilyOf(*otherChord, *key))
            result.append(pushToTalkModifierIsInHandsFreeCombination(*key));
        return result;
    }
    const auto chord = trigger.keyChord();
    if (!chord)
        return result;
    const auto otherChord = otherTrigger.keyChord();
    if (otherChord && *otherChord == *chord)
        result.append(of(Kind::sameCombinationAsOtherAction));
    if (const auto description = desktopShortcutName(chord->keyCode, chord->modifiers))
        result.append(desktopShortcut(*description));
    // The same clash as in the modifier key branch, seen from the hands-free side. The advisory
    // carries the Push to Talk key, not part of this chord, because the message has to name it.
    const auto otherKey = otherTrigger.modifierKey();
    if (!pushToTalk && otherKey && *otherKey != ModifierKey::fn &&
        containsFamilyOf(*chord, *otherKey))
        result.append(handsFreeUsesPushToTalkModifier(*otherKey));
    // The mask 0b1011 keeps Ctrl 1, Alt 2 and Super 8 and drops Shift 4. Alt alone (2) and
    // Alt+Shift (6) both leave 2 and match; Ctrl+Alt (3) leaves 3 and does not. Function keys and
    // other keys that type nothing are exempt.
    const int bits = chord->modifiers.rawValue();
    if ((bits & 0b1011) == KeyChord::Modifiers::option &&
        !KeyChord::isFunctionKey(chord->keyCode) &&
        KeyChord::nonTypingKeyCodes().count(chord->keyCode) == 0)
        result.append(of(Kind::optionTypesACharacter));
    // Also asks for Alt without Ctrl or Super, with Shift making no difference, but makes no
    // exception for function keys. It applies to versions 15.0 and 15.1 alone, so a caller that
    // passes 0, 0 turns it off.
    if ((bits & KeyChord::Modifiers::option) && !(bits & KeyChord::Modifiers::control) &&
        !(bits & KeyChord::Modifiers::command) && isAppStoreOrSandboxed && majorVersion == 15 &&
        minorVersion <= 1)
        result.append(of(Kind::optionShortcutsFailInSandboxOnEarly15));
    return result;
}

// Both names are worked out before the kind is known. For kinds without a key of their own they
// describe the filler Right Alt, so those cases must not use them.
QString ShortcutAdvisory::message() const {
    const QString k = name(m_key);
    const QString f = familyName(m_key);
    switch (m_kind) {
    case Kind::desktopShortcut:
        return QStringLiteral("Desktops and apps often use this for ") + m_description +
               QStringLiteral(". It may not reach nuvolet, and nuvolet may stop that shortcut "
                              "from working.");
    case Kind::usedInManyShortcuts:
        return QStringLiteral("Shift, Ctrl, Super and left-side keys are used in many "
                              "shortcuts, so ") +
               k +
               QStringLiteral(" may start dictation by accident (the recording is thrown away when "
                              "you press another key or click while you hold it, but the mic "
                              "indicator may still flicker). Right Alt is the safest choice.");
    case Kind::handsFreeUsesPushToTalkModifier:
        return QStringLiteral("Push to Talk is on ") + k +
               QStringLiteral(", and this combination uses ") + f +
               QStringLiteral(" too. Pressing it with the ") + k +
               QStringLiteral(" key also starts Push to Talk. Press it with the other ") + f +
               QStringLiteral(" key, or pick a combination without ") + f + QStringLiteral(".");
    case Kind::pushToTalkModifierIsInHandsFreeCombination:
        return QStringLiteral("Hands-free uses a combination with ") + f +
               QStringLiteral(", and ") + k + QStringLiteral(" is ") + f +
               QStringLiteral(" too. Pressing that combination with ") + k +
               QStringLiteral(" also starts Push to Talk. Press it with the other ") + f +
               QStringLiteral(" key, or pick a combination without ") + f + QStringLiteral(".");
    case Kind::sameCombinationAsOtherAction:
        return QStringLiteral("Push to Talk and Hands-free use this same combination, so "
                              "Hands-free is off until you pick a different one.");
    case Kind::fnKey:
        return QStringLiteral("The Fn key never reaches nuvolet: the keyboard handles it "
                              "itself and reports no key to the desktop. Pick another key.");
    case Kind::optionTypesACharacter:
        return QStringLiteral("Alt with a letter, number or Space opens menus and runs commands "
                              "in many apps (Alt+F opens the File menu), and this shortcut takes "
                              "that key away from every app. Add Ctrl or Super, or pick another "
                              "key.");
    // Uses the names stored when the advisory was made, since name(m_key) alone knows nothing of
    // the layout. The safer name is empty when the key is itself the layout's default, and %3 then
    // disappears from the sentence. Passing all three strings to one arg() call keeps a percent
    // sign in a name from being taken as a placeholder.
    case Kind::levelShiftKey:
        return QStringLiteral("On this keyboard layout %1 types characters together with other "
                              "keys (it is the level %2 shift), so typing those characters will "
                              "start recordings. Pick another key%3.")
            .arg(m_keyName, QString::number(m_level),
                 m_saferKeyName.isEmpty() ? QString()
                                          : QStringLiteral(", such as ") + m_saferKeyName);
    case Kind::optionShortcutsFailInSandboxOnEarly15:
        return QStringLiteral("On macOS 15.0 and 15.1, shortcuts that use only Option (and "
                              "Shift) do not reach this version of nuvolet. Add Command or "
                              "Control, or update macOS.");
    }
    // Every kind returns inside the switch; this covers a value outside the enum.
    return {};
}

} // namespace voxlet
