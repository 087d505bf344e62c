/*
 * Turns the front app noted at key-down into a context target and starts the gathering run for it
 * with the default providers. The workspace, window reader and clock come in through the
 * environment, so they can be replaced together.
 */
#include "dictation/LiveContextGatherer.h"

#include "context/ContextTargetBuilder.h"
#include "context/DefaultContextProviders.h"

#include <chrono>

namespace voxlet {

LiveContextGatherer::Environment LiveContextGatherer::Environment::live() {
    return {platform::Workspace::live(), WindowTextReader::Environment::live(),
            platform::Clock::system()};
}

LiveContextGatherer::LiveContextGatherer(Environment environment)
    : m_environment(std::move(environment)) {}

QCoro::Task<GatheredContext>
LiveContextGatherer::gather(Target target, const PreferencesManager& preferences, int budgetMs) {
    std::optional<platform::RunningApplication> app;
    // The process id decides: without one there is no app, even if a name or bundle identifier is
    // known.
    if (target.frontAppProcessId) {
        platform::RunningApplication front;
        front.bundleIdentifier = target.frontAppBundleIdentifier.value_or(QString());
        front.processIdentifier = *target.frontAppProcessId;
        front.localizedName = target.frontAppName.value_or(QString());
        // The app's folder is only known to the workspace; taken when the pid is still the
        // same app.
        if (m_environment.workspace)
            if (const auto running =
                    m_environment.workspace->runningApplication(front.processIdentifier);
                running && running->bundleIdentifier == front.bundleIdentifier)
                front.bundlePath = running->bundlePath;
        app = std::move(front);
    }
    // A local copy for the lambda to capture by value, so that a window read never refers back to
    // this object.
    const WindowTextReader::Environment windowText = m_environment.windowText;
    ContextTarget contextTarget = contextTargetForFrontmostApp(
        app, target.ownBundleIdentifier, preferences, std::move(target.focusedContextCapture),
        target.accessibilityAllowed, [windowText](WindowTextReadRequest request) {
            return startWindowTextRead(std::move(request), windowText);
        });
    // This is a plain function that returns the run's task, not a coroutine, so the target above
    // is built at the call and not at the first co_await.
    return ContextGathering::gather(std::move(contextTarget),
                                    defaultContextProviders(m_environment.windowText),
                                    std::chrono::milliseconds(budgetMs), m_environment.clock);
}

std::optional<QString>
LiveContextGatherer::frontmostAppNameForContext(const std::optional<QString>& ownBundleIdentifier) {
    if (!m_environment.workspace)
        return std::nullopt;
    // The qualifier is needed: the bare name would find this member function instead of the free
    // one.
    return voxlet::frontmostAppNameForContext(*m_environment.workspace, ownBundleIdentifier);
}

} // namespace voxlet
