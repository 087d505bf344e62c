#pragma once

#include "permissions/PermissionKind.h"

#include <QList>

#include <memory>
#include <optional>

namespace voxlet {

namespace platform {
class UserDefaults;
}

// The last-granted flag of each permission.
class PermissionMemory {
public:
    virtual ~PermissionMemory() = default;
    virtual std::optional<bool> lastGranted(PermissionKind kind) const = 0;
    virtual void setLastGranted(PermissionKind kind, bool granted) = 0;
};

// Under "voxlet_permission_last_granted_" + the kind; a stored value that is not a boolean
// reads as absent.
class UserDefaultsPermissionMemory final : public PermissionMemory {
public:
    explicit UserDefaultsPermissionMemory(std::shared_ptr<platform::UserDefaults> defaults);
    std::optional<bool> lastGranted(PermissionKind kind) const override;
    void setLastGranted(PermissionKind kind, bool granted) override;
    static QString key(PermissionKind kind);

private:
    std::shared_ptr<platform::UserDefaults> m_defaults;
};

// Notices that a permission once held is gone, and reports it until it is back or dismissed.
class PermissionLossTracker {
public:
    struct Change {
        enum class Kind { lost, regained };
        Kind change;
        PermissionKind kind;
        bool operator==(const Change&) const = default;
        static Change lost(PermissionKind kind) { return {Kind::lost, kind}; }
        static Change regained(PermissionKind kind) { return {Kind::regained, kind}; }
    };

    explicit PermissionLossTracker(std::shared_ptr<PermissionMemory> memory);

    const QList<PermissionKind>& lost() const { return m_lost; }
    std::optional<Change> update(PermissionKind kind, bool granted);
    // The popover's "Dismiss": not reported again until held once more and lost again.
    void forget(PermissionKind kind);

    static QString lossMessage(const QList<PermissionKind>& lost, bool appStoreOrSandboxed,
                               bool usesKeyCombination);

private:
    std::shared_ptr<PermissionMemory> m_memory;
    QList<PermissionKind> m_lost;
};

} // namespace voxlet
