#pragma once

namespace voxlet {

// The program: the application object, the single running copy, the delegate and the event
// loop. Returns the exit status.
int runProgram(int argc, char** argv);

} // namespace voxlet
