#pragma once

#include "app/ShortcutTrigger.h"
#include "hotkeys/ModifierKeyLayout.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace voxlet {

// A warning shown under a shortcut: valid, but a poor or risky choice. Pure functions.
class ShortcutAdvisory {
public:
    enum class Kind {
        desktopShortcut,
        usedInManyShortcuts,
        handsFreeUsesPushToTalkModifier,
        pushToTalkModifierIsInHandsFreeCombination,
        sameCombinationAsOtherAction,
        fnKey,
        optionTypesACharacter,
        optionShortcutsFailInSandboxOnEarly15,
        levelShiftKey,
    };

    static ShortcutAdvisory desktopShortcut(QString description) {
        return {Kind::desktopShortcut, std::move(description), ModifierKey::rightOption};
    }
    static ShortcutAdvisory usedInManyShortcuts(ModifierKey key) {
        return {Kind::usedInManyShortcuts, {}, key};
    }
    static ShortcutAdvisory handsFreeUsesPushToTalkModifier(ModifierKey key) {
        return {Kind::handsFreeUsesPushToTalkModifier, {}, key};
    }
    static ShortcutAdvisory pushToTalkModifierIsInHandsFreeCombination(ModifierKey key) {
        return {Kind::pushToTalkModifierIsInHandsFreeCombination, {}, key};
    }
    // `key` types characters with other keys on `layout`: it is its level `level` shift.
    static ShortcutAdvisory levelShiftKey(ModifierKey key, int level,
                                          const ModifierKeyLayout& layout) {
        ShortcutAdvisory advisory{Kind::levelShiftKey, {}, key};
        advisory.m_level = level;
        advisory.m_keyName = layout.keyName(key);
        const ModifierKey safer = layout.defaultKey();
        if (safer != key)
            advisory.m_saferKeyName = layout.keyName(safer);
        return advisory;
    }
    static ShortcutAdvisory of(Kind kind) { return {kind, {}, ModifierKey::rightOption}; }

    Kind kind() const { return m_kind; }
    QString message() const;
    bool operator==(const ShortcutAdvisory& other) const;

    // `layout`: the keyboard layout in effect (by default one that says nothing).
    static QList<ShortcutAdvisory> advisories(const ShortcutTrigger& trigger, ShortcutAction action,
                                              const ShortcutTrigger& otherTrigger,
                                              bool isAppStoreOrSandboxed, int majorVersion,
                                              int minorVersion,
                                              const ModifierKeyLayout& layout = {});
    // The combinations Linux desktops and their apps commonly take, with what they do.
    static const QList<std::pair<KeyChord, QString>>& desktopShortcuts();
    static std::optional<QString> desktopShortcutName(quint16 keyCode,
                                                      KeyChord::Modifiers modifiers);

private:
    ShortcutAdvisory(Kind kind, QString description, ModifierKey key)
        : m_kind(kind), m_description(std::move(description)), m_key(key) {}

    Kind m_kind;
    QString m_description;
    ModifierKey m_key;
    int m_level = 0;
    QString m_keyName;
    QString m_saferKeyName;
};

} // namespace voxlet
