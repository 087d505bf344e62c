/*
 * Compares a permission's current reading with what was last remembered about it, so that a
 * permission taken away is noticed and reported once. Readings go into update(), which consults
 * the permission memory and the tracker's own list of reported losses, and returns a change only
 * when a loss or a regain is new. forget() clears a loss from both places, and lossMessage() turns
 * a list of lost permissions into text for the user.
 */
#include "permissions/PermissionLossTracker.h"

#include "platform/UserDefaults.h"

namespace voxlet {

UserDefaultsPermissionMemory::UserDefaultsPermissionMemory(
    std::shared_ptr<platform::UserDefaults> defaults)
    : m_defaults(std::move(defaults)) {}

QString UserDefaultsPermissionMemory::key(PermissionKind kind) {
    return QStringLiteral("voxlet_permission_last_granted_") + rawValue(kind);
}

std::optional<bool> UserDefaultsPermissionMemory::lastGranted(PermissionKind kind) const {
    const QVariant value = m_defaults->object(key(kind));
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

void UserDefaultsPermissionMemory::setLastGranted(PermissionKind kind, bool granted) {
    m_defaults->set(key(kind), granted);
}

PermissionLossTracker::PermissionLossTracker(std::shared_ptr<PermissionMemory> memory)
    : m_memory(std::move(memory)) {}

std::optional<PermissionLossTracker::Change> PermissionLossTracker::update(PermissionKind kind,
                                                                           bool granted) {
    const std::optional<bool> stored = m_memory->lastGranted(kind);
    if (granted) {
        m_memory->setLastGranted(kind, true);
        // removeAll returns the number of entries dropped, so a regain is reported only for a kind
        // this tracker had listed as lost; a first grant stays quiet.
        if (m_lost.removeAll(kind) > 0)
            return Change::regained(kind);
        return std::nullopt;
    }
    // With no record there is nothing to lose, so false becomes the starting point. A later grant
    // stores true, the next ungranted reading returns lost, and a repeat of it returns nothing
    // because the kind is already listed.
    if (!stored) {
        m_memory->setLastGranted(kind, false);
        return std::nullopt;
    }
    // The stored flag stays true, so the loss is found again on the next launch.
    if (!*stored || m_lost.contains(kind))
        return std::nullopt;
    m_lost.append(kind);
    return Change::lost(kind);
}

void PermissionLossTracker::forget(PermissionKind kind) {
    // Storing false is what keeps the loss quiet: if true stayed in the memory, the next ungranted
    // update() would list and report the kind again.
    m_memory->setLastGranted(kind, false);
    m_lost.removeAll(kind);
}

QString PermissionLossTracker::lossMessage(const QList<PermissionKind>& lost,
                                           bool appStoreOrSandboxed, bool usesKeyCombination) {
    const bool microphone = lost.contains(PermissionKind::microphone);
    const bool accessibility = lost.contains(PermissionKind::accessibility);
    const bool keysStop = !appStoreOrSandboxed && usesKeyCombination;
    // Tested before the single cases, which would also match when both are lost.
    if (microphone && accessibility)
        return keysStop ? QStringLiteral("Microphone and Accessibility were turned off. nuvolet "
                                         "cannot record, paste or use key combinations until "
                                         "they are back.")
                        : QStringLiteral("Microphone and Accessibility were turned off. nuvolet "
                                         "cannot record until the microphone is back.");
    if (microphone)
        return QStringLiteral(
            "Microphone access was turned off. nuvolet cannot record until it is back.");
    if (accessibility)
        return keysStop ? QStringLiteral("Accessibility was turned off. Pasting and key "
                                         "combinations stop until it is back.")
                        : QStringLiteral("Accessibility was turned off. Your words are copied "
                                         "instead of pasted: press Ctrl+V (Ctrl+Shift+V in a "
                                         "terminal).");
    return QString();
}

} // namespace voxlet
