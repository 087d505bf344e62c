#pragma once

#include <QList>
#include <QString>

namespace voxlet {

enum class PermissionKind { microphone, accessibility };

// "microphone" or "accessibility".
QString rawValue(PermissionKind kind);
const QList<PermissionKind>& allPermissionKinds();

enum class MicrophoneAuthorization { notDetermined, authorized, denied, restricted };

// The platform's capture authorisation status: 0 not determined, 1 restricted, 2 denied,
// 3 authorised; any other number reads as denied.
MicrophoneAuthorization microphoneAuthorizationFromStatus(int status);

// The pages of the desktop's settings that put a permission right.
enum class SettingsPane { microphone, accessibility };

} // namespace voxlet
