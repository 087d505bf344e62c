#pragma once

#include "platform/workspace/Workspace.h"

#include <memory>
#include <optional>

namespace voxlet::platform {

// An app that was in front, with the top-level window it had active (0 when unknown).
struct FrontmostApp {
    RunningApplication application;
    unsigned long window = 0;

    bool operator==(const FrontmostApp&) const = default;
};

// Remembers the app in front before a window of ours comes forward and hands it the focus back.
class AppFocus {
public:
    virtual ~AppFocus() = default;

    // The workspace's front app, or none when there is none or it is this process.
    virtual std::optional<FrontmostApp> captureFrontmostApp() = 0;
    // True once the app's process is gone.
    virtual bool isTerminated(const FrontmostApp& app) = 0;
    // Asks the desktop to activate the app's window.
    virtual void activate(const FrontmostApp& app) = 0;

    // The X11 desktop: the front app of Workspace::live() and its _NET_ACTIVE_WINDOW; the
    // activation is an EWMH _NET_ACTIVE_WINDOW request. Nothing is captured without X11.
    static std::shared_ptr<AppFocus> live();
};

} // namespace voxlet::platform
