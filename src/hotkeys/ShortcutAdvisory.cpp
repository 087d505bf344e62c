#include "hotkeys/ShortcutAdvisory.h"

#include <tuple>

namespace voxlet {

namespace {

QString plainName(ModifierKey key) {
    return key == ModifierKey::fn ? QStringLiteral("Fn") : name(key);
}

QString familyWord(ModifierKey key) {
    switch (key) {
    case ModifierKey::rightOption:
    case ModifierKey::leftOption:
        return QStringLiteral("Option");
    case ModifierKey::rightCommand:
    case ModifierKey::leftCommand:
        return QStringLiteral("Command");
    case ModifierKey::rightControl:
    case ModifierKey::leftControl:
        return QStringLiteral("Control");
    case ModifierKey::rightShift:
    case ModifierKey::leftShift:
        return QStringLiteral("Shift");
    case ModifierKey::fn:
        return QStringLiteral("Fn");
    }
    return {};
}

bool containsFamilyOf(const KeyChord& chord, ModifierKey key) {
    const auto family = chordModifier(key);
    return family && chord.modifiers.contains(*family);
}

} // namespace

bool ShortcutAdvisory::operator==(const ShortcutAdvisory& other) const {
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::macOSShortcut:
        return m_description == other.m_description;
    case Kind::usedInManyShortcuts:
    case Kind::handsFreeUsesPushToTalkModifier:
    case Kind::pushToTalkModifierIsInHandsFreeCombination:
        return m_key == other.m_key;
    case Kind::levelShiftKey:
        return m_key == other.m_key && m_level == other.m_level &&
               m_saferKeyName == other.m_saferKeyName;
    default:
        return true;
    }
}

const QList<std::pair<KeyChord, QString>>& ShortcutAdvisory::macOSShortcuts() {
    static const QList<std::pair<KeyChord, QString>> rows = [] {
        const std::tuple<quint16, int, const char*> table[] = {
            {49, 8, "Spotlight"},
            {49, 10, "Finder search"},
            {49, 1, "switching the input source"},
            {49, 9, "the emoji picker"},
            {48, 8, "switching apps"},
            {12, 8, "quitting the app"},
            {13, 8, "closing the window"},
            {4, 8, "hiding the app"},
            {46, 8, "minimizing the window"},
            {8, 8, "Copy"},
            {9, 8, "Paste"},
            {7, 8, "Cut"},
            {6, 8, "Undo"},
            {0, 8, "Select All"},
            {1, 8, "Save"},
            {20, 12, "a screenshot"},
            {21, 12, "a screenshot"},
            {23, 12, "the screenshot toolbar"},
            {12, 9, "locking the screen"},
            {12, 12, "logging out"},
            {53, 10, "Force Quit"},
        };
        QList<std::pair<KeyChord, QString>> list;
        for (const auto& [code, modifiers, description] : table)
            list.append(
                {KeyChord{code, KeyChord::Modifiers(modifiers)}, QString::fromUtf8(description)});
        return list;
    }();
    return rows;
}

std::optional<QString> ShortcutAdvisory::macOSShortcutName(quint16 keyCode,
                                                           KeyChord::Modifiers modifiers) {
    for (const auto& [chord, description] : macOSShortcuts())
        if (chord.keyCode == keyCode && chord.modifiers == modifiers)
            return description;
    return std::nullopt;
}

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
        if (pushToTalk && *key != ModifierKey::rightOption && *key != ModifierKey::fn &&
            *key != layout.defaultKey())
            result.append(usedInManyShortcuts(*key));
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
    if (const auto description = macOSShortcutName(chord->keyCode, chord->modifiers))
        result.append(macOSShortcut(*description));
    const auto otherKey = otherTrigger.modifierKey();
    if (!pushToTalk && otherKey && *otherKey != ModifierKey::fn &&
        containsFamilyOf(*chord, *otherKey))
        result.append(handsFreeUsesPushToTalkModifier(*otherKey));
    const int bits = chord->modifiers.rawValue();
    if ((bits & 0b1011) == KeyChord::Modifiers::option &&
        !KeyChord::isFunctionKey(chord->keyCode) &&
        KeyChord::nonTypingKeyCodes().count(chord->keyCode) == 0)
        result.append(of(Kind::optionTypesACharacter));
    if ((bits & KeyChord::Modifiers::option) && !(bits & KeyChord::Modifiers::control) &&
        !(bits & KeyChord::Modifiers::command) && isAppStoreOrSandboxed && majorVersion == 15 &&
        minorVersion <= 1)
        result.append(of(Kind::optionShortcutsFailInSandboxOnEarly15));
    return result;
}

QString ShortcutAdvisory::message() const {
    const QString k = plainName(m_key);
    const QString f = familyWord(m_key);
    switch (m_kind) {
    case Kind::macOSShortcut:
        return QStringLiteral("macOS already uses this for ") + m_description +
               QStringLiteral(
                   ". It may not reach nuvolet, and nuvolet may stop that macOS shortcut "
                   "from working.");
    case Kind::usedInManyShortcuts:
        return QStringLiteral("Shift, Command, Control and left-side keys are used in many "
                              "shortcuts, so ") +
               k +
               QStringLiteral(" may start dictation by accident (the recording is thrown away when "
                              "you press another key or click while you hold it, but the mic "
                              "indicator may still flicker). Right Option is the safest choice.");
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
        return QStringLiteral("Fn / Globe is experimental and may not work on your keyboard: if "
                              "the recording stops by itself right away, or nothing happens, pick "
                              "another key. macOS may also use it for emoji, dictation or "
                              "switching input (System Settings > Keyboard).");
    case Kind::optionTypesACharacter:
        return QStringLiteral("Option with a letter, number or Space types a special character "
                              "on many keyboard layouts, and this shortcut takes that key away "
                              "from every app. Add Command or Control, or pick another key.");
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
    return {};
}

} // namespace voxlet
