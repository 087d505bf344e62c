#pragma once

#include "permissions/PermissionKind.h"

#include <QList>
#include <QString>

#include <optional>

namespace voxlet {

class PermissionManager;

// What the system currently allows for one permission, as the Permissions pane shows it.
enum class PermissionStatus { granted, notGranted, notAsked };

// What this session offers to put a permission right.
struct PermissionFixes {
    // Where the sound settings that can be opened lead ("Settings › Sound"); none when no sound
    // settings program is installed.
    std::optional<QString> soundSettings;
    // The session's accessibility switch answers and apps may post keys, so turning the switch
    // on gives nuvolet Accessibility.
    bool canTurnOnAccessibility = false;
    // The desktop's own switch for it, where it has one: its place and label.
    std::optional<QString> accessibilitySettings;
    std::optional<QString> accessibilitySwitchLabel;

    bool operator==(const PermissionFixes&) const = default;
};

// One row of the Permissions pane: the permission, its texts and the one action that fixes it.
struct PermissionRow {
    enum class Requirement { needed, optional };
    enum class PrimaryAction { allow, openSoundSettings, turnOnAccessibility, none };

    PermissionKind kind = PermissionKind::microphone;
    QString title;
    QString purpose;
    // What is missing, or how to fix it by hand; empty when granted.
    QString hint;
    Requirement requirement = Requirement::needed;
    PermissionStatus status = PermissionStatus::notAsked;
    PrimaryAction primaryAction = PrimaryAction::none;
    // An App Store build, or one running sandboxed.
    bool isAppStore = false;

    bool operator==(const PermissionRow&) const = default;

    // The microphone row, then the Accessibility row, as the manager reads them now.
    static QList<PermissionRow> rows(const PermissionManager& manager, bool isAppStore,
                                     const PermissionFixes& fixes);
    static PermissionRow microphone(MicrophoneAuthorization authorization, bool isAppStore,
                                    const PermissionFixes& fixes);
    static PermissionRow accessibility(bool granted, bool asked, bool isAppStore,
                                       const PermissionFixes& fixes);
};

// "Granted", "Not granted", "Not asked yet".
QString statusLabel(PermissionStatus status);
// The button of an action: "Allow" ("Continue" in an App Store build), "Open Sound Settings",
// "Turn On Accessibility"; empty for none.
QString actionTitle(PermissionRow::PrimaryAction action, bool isAppStore);

} // namespace voxlet
