/*
 * Turns permission kinds into names and platform status numbers into authorizations.
 */
#include "permissions/PermissionKind.h"

namespace voxlet {

// Anything but microphone comes out as "accessibility", so a third kind would need its own branch
// here and an entry in allPermissionKinds().
QString rawValue(PermissionKind kind) {
    return kind == PermissionKind::microphone ? QStringLiteral("microphone")
                                              : QStringLiteral("accessibility");
}

const QList<PermissionKind>& allPermissionKinds() {
    static const QList<PermissionKind> kinds{PermissionKind::microphone,
                                             PermissionKind::accessibility};
    return kinds;
}

// The numbers do not follow the enum's order, so a cast cannot replace the switch: 1 would become
// authorized instead of restricted.
MicrophoneAuthorization microphoneAuthorizationFromStatus(int status) {
    switch (status) {
    case 0:
        return MicrophoneAuthorization::notDetermined;
    case 1:
        return MicrophoneAuthorization::restricted;
    case 3:
        return MicrophoneAuthorization::authorized;
    default:
        return MicrophoneAuthorization::denied;
    }
}

} // namespace voxlet
