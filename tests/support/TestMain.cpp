#include "platform/Log.h"
#include "platform/async/MainLoopTask.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests assert exact log lines, private values included.
    voxlet::platform::Log::setPrivateRevealed(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the tests' objects woke on their way out ends, as it would in the program's loop.
    voxlet::platform::runRemainingTurns();
    return result;
}
