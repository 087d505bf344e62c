#pragma once

#include "permissions/PermissionManager.h"

#include <QList>

namespace voxlet::test {

// Permission readings a test sets; the microphone prompt answers `promptAnswer` and becomes
// authorised or denied.
class FakePermissionProvider final : public PermissionProviding {
public:
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool accessibility = true;
    // The session's switch answers and events can be posted.
    bool accessibilitySwitch = true;
    bool promptAnswer = true;
    int microphonePrompts = 0;
    int accessibilityPrompts = 0;
    mutable int reads = 0;

    MicrophoneAuthorization currentMicrophoneAuthorization() override {
        ++reads;
        return microphone;
    }
    bool isAccessibilityTrusted() override { return accessibility; }
    QCoro::Task<bool> requestMicrophoneAccess() override {
        ++microphonePrompts;
        microphone =
            promptAnswer ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
        co_return promptAnswer;
    }
    bool canTurnOnAccessibility() override { return accessibilitySwitch; }
    bool promptForAccessibilityTrust() override {
        ++accessibilityPrompts;
        return accessibility;
    }
};

} // namespace voxlet::test
