/*
 * Builds the texts, status and button choice for the two permission rows, without touching the
 * system itself. rows() takes the authorization and trust values from the manager's cache and
 * hands them to microphone() and accessibility(), which depend only on their arguments. What can
 * be repaired in this session comes from the fixes argument and decides which action and hint a
 * row gets. statusLabel() and actionTitle() turn the resulting enum values into display text.
 */
#include "permissions/PermissionRow.h"

#include "permissions/PermissionManager.h"

namespace voxlet {

// Shows the manager's last refreshed values, so a caller wanting current ones refreshes first.
// Whether accessibility can be turned on is taken from the fixes, not from the manager's own
// canTurnOnAccessibility().
QList<PermissionRow> PermissionRow::rows(const PermissionManager& manager, bool isAppStore,
                                         const PermissionFixes& fixes) {
    return {microphone(manager.microphoneAuthorization(), isAppStore, fixes),
            accessibility(manager.hasAccessibilityPermission(), manager.hasAskedForAccessibility(),
                          isAppStore, fixes)};
}

// The authorization alone sets the status; the fixes matter only when access is denied or
// restricted. The hint is filled in only for those two cases and stays empty when access is
// granted or was not asked for.
PermissionRow PermissionRow::microphone(MicrophoneAuthorization authorization, bool isAppStore,
                                        const PermissionFixes& fixes) {
    PermissionRow row;
    row.kind = PermissionKind::microphone;
    row.title = QStringLiteral("Microphone");
    row.purpose =
        authorization == MicrophoneAuthorization::restricted
            ? QStringLiteral("nuvolet records your voice when you dictate. This computer's "
                             "settings do not let apps use the microphone, so only an "
                             "administrator can change it.")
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
    // Both cases get the same status, action and hint; a restricted microphone differs only in the
    // purpose text chosen above.
    case MicrophoneAuthorization::denied:
    case MicrophoneAuthorization::restricted:
        row.status = PermissionStatus::notGranted;
        row.primaryAction =
            fixes.soundSettings ? PrimaryAction::openSoundSettings : PrimaryAction::none;
        // The ending follows the button. With sound settings at "Settings › Sound" the hint closes
        // with "or choose it in Settings › Sound."; with none there is no button either, and it
        // closes with "then choose Check again."
        row.hint = QStringLiteral("No microphone found: the sound system lists no input device. "
                                  "Connect a microphone or turn it on, ") +
                   (fixes.soundSettings ? QStringLiteral("or choose it in ") +
                                              *fixes.soundSettings + QStringLiteral(".")
                                        : QStringLiteral("then choose Check again."));
        break;
    }
    row.isAppStore = isAppStore;
    return row;
}

// The build type decides title, purpose and requirement, while the trust reading and the fixes
// decide status, action and hint. The asked flag is ignored when trust is granted.
PermissionRow PermissionRow::accessibility(bool granted, bool asked, bool isAppStore,
                                           const PermissionFixes& fixes) {
    PermissionRow row;
    row.kind = PermissionKind::accessibility;
    if (isAppStore) {
        row.title = QStringLiteral("Paste for you (Accessibility)");
        row.purpose = QStringLiteral("Optional. Lets nuvolet paste your words where your cursor "
                                     "is. Without it they are copied and you press Ctrl+V "
                                     "(Ctrl+Shift+V in a terminal). Shortcuts work without it.");
        row.requirement = Requirement::optional;
    } else {
        row.title = QStringLiteral("Accessibility");
        row.purpose = QStringLiteral("Needed to paste your words where your cursor is, and for "
                                     "shortcuts that are a key combination. A single modifier key "
                                     "such as Right Alt works without it.");
        row.requirement = Requirement::needed;
    }
    row.isAppStore = isAppStore;
    // Leaves before any hint is set, so a granted row carries neither a hint nor a button.
    if (granted) {
        row.status = PermissionStatus::granted;
        row.primaryAction = PrimaryAction::none;
        return row;
    }
    row.status = asked ? PermissionStatus::notGranted : PermissionStatus::notAsked;
    // Checked before an action is picked, since a button could not give trust here. The status set
    // above is kept, so a row can read "Not asked yet" and still offer no button.
    if (!fixes.canTurnOnAccessibility) {
        row.primaryAction = PrimaryAction::none;
        row.hint = QStringLiteral("This session offers no accessibility switch nuvolet can turn "
                                  "on: the accessibility bus (at-spi2-core) is not running, or "
                                  "apps may not post keys here (as under Wayland). Your words "
                                  "are copied; paste them with Ctrl+V (Ctrl+Shift+V in a "
                                  "terminal).");
        return row;
    }
    // The first request and a later one differ in the button: never asked gives allow, asked and
    // still not granted gives turnOnAccessibility. Both share the hint below.
    row.primaryAction = asked ? PrimaryAction::turnOnAccessibility : PrimaryAction::allow;
    row.hint = QStringLiteral("This turns on your session's accessibility support, the one "
                              "screen readers use.");
    // Both the place and the label are needed to form the sentence, so it is left out when either
    // is missing. It is appended to the hint above, hence the leading space.
    if (fixes.accessibilitySettings && fixes.accessibilitySwitchLabel)
        row.hint += QStringLiteral(" To keep it on, check \"") + *fixes.accessibilitySwitchLabel +
                    QStringLiteral("\" in ") + *fixes.accessibilitySettings +
                    QStringLiteral(" and log in again.");
    return row;
}

// There is no default label, so a compiler that checks enum switches can point out a new status
// left unhandled here.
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

// The build type changes only the title of allow. An empty result means there is no button to
// show.
QString actionTitle(PermissionRow::PrimaryAction action, bool isAppStore) {
    switch (action) {
    case PermissionRow::PrimaryAction::allow:
        return isAppStore ? QStringLiteral("Continue") : QStringLiteral("Allow");
    case PermissionRow::PrimaryAction::openSoundSettings:
        return QStringLiteral("Open Sound Settings");
    case PermissionRow::PrimaryAction::turnOnAccessibility:
        return QStringLiteral("Turn On Accessibility");
    case PermissionRow::PrimaryAction::none:
        break;
    }
    return {};
}

} // namespace voxlet
