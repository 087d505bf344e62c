#include "platform/update/Relaunch.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    const int status = voxlet::runProgram(argc, argv);
    // An installed update asked to start in this program's place.
    voxlet::platform::execRequestedRelaunch();
    return status;
}
