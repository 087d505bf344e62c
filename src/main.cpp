#include "platform/async/MainLoopTask.h"
#include "platform/update/Relaunch.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    const int status = voxlet::runProgram(argc, argv);
    // The services are gone by now; let the coroutines they resumed end.
    voxlet::platform::runRemainingTurns();
    // An installed update asked to start in this program's place.
    voxlet::platform::execRequestedRelaunch();
    return status;
}
