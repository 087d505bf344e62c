#pragma once

#include <functional>

namespace voxlet {

class AppDelegate;

// The program: the application object, the single running copy, the delegate and the event
// loop. `launched`, when given, is called once the delegate has launched (a probe drives the
// program through it). Returns the exit status.
int runProgram(int argc, char** argv, std::function<void(AppDelegate&)> launched = {});

} // namespace voxlet
