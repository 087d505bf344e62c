#pragma once

#include <QString>

#include <optional>

namespace voxlet::platform {

// The title (_NET_WM_NAME, else WM_NAME) of the X11 desktop's active window
// (_NET_ACTIVE_WINDOW) when its _NET_WM_PID is `pid`; none otherwise, or without an X server.
// Uses an XCB connection of its own, under a lock; safe from any thread.
std::optional<QString> activeWindowTitle(qint64 pid);

} // namespace voxlet::platform
