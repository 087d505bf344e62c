#pragma once

#include <QString>

#include <optional>

namespace voxlet::platform {

// Asks the program to end and start `executable` in its place: the path is kept and the event
// loop asked to quit. The entry point calls execRequestedRelaunch once the loop has ended and
// the single-instance channel is closed.
void requestRelaunch(const QString& executable);
std::optional<QString> requestedRelaunch();
// Replaces the process by the requested executable, without arguments. Returns only when
// nothing was requested or the exec failed.
void execRequestedRelaunch();

} // namespace voxlet::platform
