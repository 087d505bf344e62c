#include "shell/Program.h"

#include "platform/TerminationSignals.h"
#include "platform/async/MainLoopTask.h"
#include "platform/update/Relaunch.h"
#include "shell/AppDelegate.h"
#include "shell/ProgramIcon.h"

#include <QApplication>
#include <QFileInfo>

namespace voxlet {

namespace {
// A local X display ":N" is reachable when its socket exists; others are assumed reachable.
bool x11DisplayReachable() {
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return false;
    if (!display.startsWith(u':'))
        return true;
    const QString number = display.mid(1).section(u'.', 0, 0);
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
}

// Without a display the program runs on the offscreen platform rather than failing.
void chooseOffscreenWithoutDisplay() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (x11DisplayReachable())
        return;
    // Qt tries each platform of the list in turn.
    qputenv("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland;offscreen");
}
} // namespace

int runProgram(int argc, char** argv, std::function<void(AppDelegate&)> launched) {
    chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nuvolet"));
    QApplication::setOrganizationDomain(QStringLiteral("corvandi.dev"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());

    int status = 0;
    {
        // Installed first, so a signal during the launch already ends the program in order.
        platform::TerminationSignals termination;
        AppDelegate delegate(QApplication::arguments());
        QObject::connect(&termination, &platform::TerminationSignals::terminationRequested,
                         &delegate, [&delegate](int) { delegate.applicationWillTerminate(); });
        if (delegate.applicationDidFinishLaunching()) {
            QObject::connect(&delegate, &AppDelegate::terminationFinished, &app,
                             [] { QApplication::exit(0); });
            // A relaunch after an update ends the program as a quit does: the entry point's exec
            // must find the local servers reaped and the boosts restored.
            platform::setRelaunchTermination([&delegate] { delegate.applicationWillTerminate(); });
            if (launched)
                launched(delegate);
            status = QApplication::exec();
            platform::setRelaunchTermination({});
        }
    }
    // The services are gone by now; while the application still exists, let the coroutines
    // they resumed end.
    platform::runRemainingTurns();
    return status;
}

} // namespace voxlet
