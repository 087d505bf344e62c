#pragma once

#include "context/WindowTextReader.h"
#include "dictation/ContextGatherer.h"
#include "platform/Clock.h"
#include "platform/workspace/Workspace.h"

#include <memory>

namespace voxlet {

// Context gathering over the desktop: the target from the front app at key-down, the window
// read and the default providers, each raced on its budget.
class LiveContextGatherer final : public ContextGatherer {
public:
    struct Environment {
        std::shared_ptr<platform::Workspace> workspace;
        WindowTextReader::Environment windowText;
        std::shared_ptr<platform::Clock> clock;

        static Environment live();
    };

    explicit LiveContextGatherer(Environment environment);

    // Builds the target (and starts the window read) before it returns; the run holds nothing
    // of this object.
    QCoro::Task<GatheredContext> gather(Target target, const PreferencesManager& preferences,
                                        int budgetMs) override;
    std::optional<QString>
    frontmostAppNameForContext(const std::optional<QString>& ownBundleIdentifier) override;

private:
    Environment m_environment;
};

} // namespace voxlet
