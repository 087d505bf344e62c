#pragma once

#include "context/ContextGathering.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace voxlet {

class FocusedContextCapture;
class PreferencesManager;

namespace platform {
struct RunningApplication;
}

// The dictation's part of context gathering: the target is built from the front app at
// key-down, and the gathering never fails.
class ContextGatherer {
public:
    virtual ~ContextGatherer() = default;

    struct Target {
        std::optional<QString> frontAppBundleIdentifier;
        std::optional<QString> frontAppName;
        std::optional<qint64> frontAppProcessId;
        std::optional<QString> ownBundleIdentifier;
        // The dictation's key-down snapshot, when one was started.
        std::shared_ptr<FocusedContextCapture> focusedContextCapture;
        bool accessibilityAllowed = false;
    };

    // Runs the default providers over the target, each within `budgetMs`.
    virtual QCoro::Task<GatheredContext>
    gather(Target target, const PreferencesManager& preferences, int budgetMs) = 0;
    // The front app's name cleaned for use as context, or none when the front app is this
    // program or has no name.
    virtual std::optional<QString>
    frontmostAppNameForContext(const std::optional<QString>& ownBundleIdentifier) = 0;
};

} // namespace voxlet
