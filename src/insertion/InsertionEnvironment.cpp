#include "insertion/InsertionEnvironment.h"

#include "app/BuildEnvironment.h"
#include "platform/UserDefaults.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/keyboard/EventPostAccess.h"
#include "platform/keyboard/KeyEventPoster.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/workspace/Workspace.h"

#include <thread>

namespace voxlet {

InsertionEnvironment InsertionEnvironment::live(
    ContextRules rules,
    std::function<void(const QString&, FloatingIndicatorMessageStyle)> showMessage) {
    InsertionEnvironment environment;
    environment.accessibility = platform::Accessibility::live();
    environment.workspace = platform::Workspace::live();
    environment.pasteboard = platform::Pasteboard::general();
    environment.keyPoster = platform::KeyEventPoster::live();
    environment.defaults = platform::UserDefaults::standard();
    environment.isSandboxed = [] { return BuildEnvironment::current().isSandboxed; };
    environment.mayPostEvents = [] { return platform::preflightPostEventAccess(); };
    environment.pause = [](std::chrono::milliseconds duration) {
        std::this_thread::sleep_for(duration);
    };
    environment.rules = std::move(rules);
    environment.showMessage = std::move(showMessage);
    environment.monotonic = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
    return environment;
}

} // namespace voxlet
