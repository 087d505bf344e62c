#pragma once

#include <QByteArray>

namespace voxlet::platform {

// Whether this process may post keyboard events to other apps and watch the keyboard: an X11
// session (never one whose XDG_SESSION_TYPE is "wayland") whose server has XTest and XInput2 2.2.
// Opens a short-lived connection of its own to `display` (empty: $DISPLAY) until a server there
// has answered yes; that answer is kept for the process. Callable from any thread.
bool preflightPostEventAccess(const QByteArray& display = {});

} // namespace voxlet::platform
