#include "context/DefaultContextProviders.h"

#include "context/FocusedFieldContextProvider.h"
#include "context/TerminalContextProvider.h"
#include "context/WindowTitleContextProvider.h"

namespace voxlet {

ContextProviders defaultContextProviders(const WindowTextReader::Environment& environment) {
    auto liveRead = [environment](qint32 pid, const std::optional<QString>& bundleIdentifier) {
        return WindowTitleContextProvider::liveRead(environment, pid, bundleIdentifier);
    };
    return {std::make_shared<FocusedFieldContextProvider>(),
            std::make_shared<WindowTitleContextProvider>(std::move(liveRead)),
            std::make_shared<BrowserSiteContextProvider>(environment),
            std::make_shared<TerminalContextProvider>(
                TerminalContextProvider::defaultProjectsDirectory()),
            std::make_shared<NearbyTextContextProvider>()};
}

} // namespace voxlet
