#pragma once

#include "context/ContextGathering.h"
#include "platform/workspace/Workspace.h"

#include <functional>

namespace voxlet {

class PreferencesManager;

namespace prefs {
inline const QString contextNeverReadApps = QStringLiteral("voxlet_context_never_read_apps");
} // namespace prefs

// What the window read of one dictation is asked to do.
struct WindowTextReadRequest {
    qint32 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> bundleLocation;
    std::optional<QString> appName;
    bool collectNearbyText = false;
    bool collectSessionHints = false;
};

// Starts the one window read of a dictation (the window-text reader's, by default).
using WindowTextReadStarter = std::function<std::shared_ptr<WindowTextRead>(WindowTextReadRequest)>;

// The target of the frontmost app from the user's context switches (off for this app itself)
// and never-read list; starts the window read when it is allowed and may serve a provider.
// Main thread.
ContextTarget contextTargetForFrontmostApp(const std::optional<platform::RunningApplication>& app,
                                           const std::optional<QString>& ownBundleIdentifier,
                                           const PreferencesManager& preferences,
                                           std::shared_ptr<FocusedContextCapture> focusedField,
                                           bool canReadWindow,
                                           const WindowTextReadStarter& startWindowRead);

// The frontmost app's name as refinement may see it: never this app's own, on one line and at
// most 80 scalars. Main thread.
std::optional<QString>
frontmostAppNameForContext(platform::Workspace& workspace,
                           const std::optional<QString>& ownBundleIdentifier);

} // namespace voxlet
