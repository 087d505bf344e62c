#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace voxlet::platform {

// The session's accessibility switch: `IsEnabled` of org.a11y.Status on the session bus's
// org.a11y.Bus. Blocking D-Bus calls; safe from any thread.
class SessionAccessibilitySwitch {
public:
    // The switch, or nothing when the accessibility bus does not answer within `timeoutMs`.
    static std::optional<bool> isEnabled(int timeoutMs);
    static bool setEnabled(bool enabled, int timeoutMs);

    // Calls `changed` on the calling thread's event loop whenever the switch's value changes
    // (its PropertiesChanged signal) or the accessibility bus comes or goes, for as long as the
    // returned handle lives; nothing without a session bus.
    static std::shared_ptr<void> watch(std::function<void()> changed);
};

} // namespace voxlet::platform
