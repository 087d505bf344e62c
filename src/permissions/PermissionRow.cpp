#include "permissions/PermissionRow.h"

#include "permissions/PermissionManager.h"

namespace voxlet {

QList<PermissionRow> PermissionRow::rows(const PermissionManager& manager, bool isAppStore) {
    return {microphone(manager.microphoneAuthorization(), isAppStore),
            accessibility(manager.hasAccessibilityPermission(), manager.hasAskedForAccessibility(),
                          isAppStore)};
}

PermissionRow PermissionRow::microphone(MicrophoneAuthorization authorization, bool isAppStore) {
    PermissionRow row;
    row.kind = PermissionKind::microphone;
    row.title = QStringLiteral("Microphone");
    row.purpose =
        authorization == MicrophoneAuthorization::restricted
            ? QStringLiteral("nuvolet records your voice when you dictate. This Mac's settings do "
                             "not let apps use the microphone, so only an administrator can "
                             "change it.")
            : QStringLiteral("nuvolet records your voice when you dictate. It cannot dictate "
                             "without it.");
    row.requirement = Requirement::needed;
    switch (authorization) {
    case MicrophoneAuthorization::notDetermined:
        row.status = PermissionStatus::notAsked;
        row.primaryAction = PrimaryAction::allow;
        break;
    case MicrophoneAuthorization::authorized:
        row.status = PermissionStatus::granted;
        row.primaryAction = PrimaryAction::none;
        break;
    case MicrophoneAuthorization::denied:
    case MicrophoneAuthorization::restricted:
        row.status = PermissionStatus::notGranted;
        row.primaryAction = PrimaryAction::openSystemSettings;
        break;
    }
    row.isAppStore = isAppStore;
    return row;
}

PermissionRow PermissionRow::accessibility(bool granted, bool asked, bool isAppStore) {
    PermissionRow row;
    row.kind = PermissionKind::accessibility;
    if (isAppStore) {
        row.title = QStringLiteral("Paste for you (Accessibility)");
        row.purpose = QStringLiteral("Optional. Lets nuvolet paste your words where your cursor "
                                     "is. Without it they are copied and you press ⌘V. Shortcuts "
                                     "work without it.");
        row.requirement = Requirement::optional;
    } else {
        row.title = QStringLiteral("Accessibility");
        row.purpose = QStringLiteral("Needed to paste your words where your cursor is, and for "
                                     "shortcuts that are a key combination. A single modifier key "
                                     "such as Right Option works without it.");
        row.requirement = Requirement::needed;
    }
    if (granted) {
        row.status = PermissionStatus::granted;
        row.primaryAction = PrimaryAction::none;
    } else if (asked) {
        row.status = PermissionStatus::notGranted;
        row.primaryAction = PrimaryAction::openSystemSettings;
    } else {
        row.status = PermissionStatus::notAsked;
        row.primaryAction = PrimaryAction::allow;
    }
    row.isAppStore = isAppStore;
    return row;
}

QString statusLabel(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::granted:
        return QStringLiteral("Granted");
    case PermissionStatus::notGranted:
        return QStringLiteral("Not granted");
    case PermissionStatus::notAsked:
        break;
    }
    return QStringLiteral("Not asked yet");
}

} // namespace voxlet
