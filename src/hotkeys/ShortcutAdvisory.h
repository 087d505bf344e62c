#pragma once

#include "app/ShortcutTrigger.h"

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
    static ShortcutAdvisory of(Kind kind) { return {kind, {}, ModifierKey::rightOption}; }

    Kind kind() const { return m_kind; }
    QString message() const;
    bool operator==(const ShortcutAdvisory& other) const;

    static QList<ShortcutAdvisory> advisories(const ShortcutTrigger& trigger, ShortcutAction action,
                                              const ShortcutTrigger& otherTrigger,
                                              bool isAppStoreOrSandboxed, int majorVersion,
                                              int minorVersion);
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
};

} // namespace voxlet
