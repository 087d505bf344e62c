#pragma once

#include "permissions/PermissionKind.h"

#include <QList>
#include <QString>

namespace voxlet {

class PermissionManager;

// What the system currently allows for one permission, as the Permissions pane shows it.
enum class PermissionStatus { granted, notGranted, notAsked };

// One row of the Permissions pane: the permission, its texts and the one action that fixes it.
struct PermissionRow {
    enum class Requirement { needed, optional };
    enum class PrimaryAction { allow, openSystemSettings, none };

    PermissionKind kind = PermissionKind::microphone;
    QString title;
    QString purpose;
    Requirement requirement = Requirement::needed;
    PermissionStatus status = PermissionStatus::notAsked;
    PrimaryAction primaryAction = PrimaryAction::none;
    // An App Store build, or one running sandboxed.
    bool isAppStore = false;

    bool operator==(const PermissionRow&) const = default;

    // The microphone row, then the Accessibility row, as the manager reads them now.
    static QList<PermissionRow> rows(const PermissionManager& manager, bool isAppStore);
    static PermissionRow microphone(MicrophoneAuthorization authorization, bool isAppStore);
    static PermissionRow accessibility(bool granted, bool asked, bool isAppStore);
};

// "Granted", "Not granted", "Not asked yet".
QString statusLabel(PermissionStatus status);

} // namespace voxlet
