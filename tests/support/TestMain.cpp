#include "platform/Log.h"

#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace {
// Objects that go away resume what they hold suspended on a later turn of the event loop (with a
// cancelled error). Give those turns, and the deferred deletions, a chance before exiting, as
// the program's event loop would, so no coroutine frame is left behind.
void runRemainingTurns() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests assert exact log lines, private values included.
    voxlet::platform::Log::setPrivateRevealed(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    runRemainingTurns();
    return result;
}
