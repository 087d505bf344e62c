#include "context/ContextTargetBuilder.h"

#include "app/PreferencesManager.h"
#include "backend/ContextText.h"
#include "context/ContextEligibility.h"

namespace voxlet {

namespace {
std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

ContextTarget contextTargetForFrontmostApp(const std::optional<platform::RunningApplication>& app,
                                           const std::optional<QString>& ownBundleIdentifier,
                                           const PreferencesManager& preferences,
                                           std::shared_ptr<FocusedContextCapture> focusedField,
                                           bool canReadWindow,
                                           const WindowTextReadStarter& startWindowRead) {
    const platform::UserDefaults& defaults = preferences.defaults();
    const bool windowSwitch = defaults.boolValue(prefs::windowContextEnabled);
    const bool terminalSwitch = defaults.boolValue(prefs::terminalContextEnabled);
    const bool nearbySwitch = defaults.boolValue(prefs::nearbyTextContextEnabled);
    const QStringList neverRead = defaults.object(prefs::contextNeverReadApps).toStringList();

    ContextTarget target;
    if (app) {
        target.bundleIdentifier = nonEmpty(app->bundleIdentifier);
        target.processIdentifier = static_cast<qint32>(app->processIdentifier);
        target.appName = nonEmpty(app->localizedName);
    }
    const bool ownApp = ownBundleIdentifier && target.bundleIdentifier &&
                        *ownBundleIdentifier == *target.bundleIdentifier;
    const bool neverReadApp = isNeverReadApp(target.bundleIdentifier, neverRead);

    if (!ownApp && !neverReadApp && canReadWindow && app && (windowSwitch || terminalSwitch) &&
        startWindowRead) {
        WindowTextReadRequest request;
        request.processIdentifier = static_cast<qint32>(app->processIdentifier);
        request.bundleIdentifier = target.bundleIdentifier;
        request.bundleLocation = nonEmpty(app->bundlePath);
        request.appName = target.appName;
        request.collectNearbyText = nearbySwitch && windowSwitch;
        request.collectSessionHints = terminalSwitch;
        target.windowText = startWindowRead(request);
    }
    target.windowContextEnabled = windowSwitch && !ownApp;
    target.terminalContextEnabled = terminalSwitch && !ownApp;
    target.focusedField = std::move(focusedField);
    target.neverReadApps = neverRead;
    target.nearbyTextContextEnabled = nearbySwitch && !ownApp;
    return target;
}

std::optional<QString>
frontmostAppNameForContext(platform::Workspace& workspace,
                           const std::optional<QString>& ownBundleIdentifier) {
    const auto app = workspace.frontmostApplication();
    if (!app)
        return std::nullopt;
    if (ownBundleIdentifier && !ownBundleIdentifier->isEmpty() &&
        app->bundleIdentifier == *ownBundleIdentifier)
        return std::nullopt;
    return sanitizeContextText(nonEmpty(app->localizedName));
}

} // namespace voxlet
