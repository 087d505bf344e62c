#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace voxlet::platform {

// Asks the program to end and start `executable` in its place: the path is kept and, on a later
// turn of the main loop, the program's termination steps run (setRelaunchTermination), as for a
// quit; without them the event loop is asked to quit. The entry point calls
// execRequestedRelaunch once the loop has ended and the single-instance channel is closed.
void requestRelaunch(const QString& executable);
std::optional<QString> requestedRelaunch();
// The program's termination steps, which end the event loop once they are done; an empty
// function removes them.
void setRelaunchTermination(std::function<void()> terminate);
// Replaces the process by the requested executable, without arguments. Returns only when
// nothing was requested or the exec failed.
void execRequestedRelaunch();

} // namespace voxlet::platform
