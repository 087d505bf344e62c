#pragma once

#include <optional>

namespace voxlet::platform {

// The session's accessibility switch: `IsEnabled` of org.a11y.Status on the session bus's
// org.a11y.Bus. Blocking D-Bus calls; safe from any thread.
class SessionAccessibilitySwitch {
public:
    // The switch, or nothing when the accessibility bus does not answer within `timeoutMs`.
    static std::optional<bool> isEnabled(int timeoutMs);
    static bool setEnabled(bool enabled, int timeoutMs);
};

} // namespace voxlet::platform
