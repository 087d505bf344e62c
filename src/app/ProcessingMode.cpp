/*
 * Turns processing modes to and from text and decides which of them a build may offer. The parser
 * compares against rawValue, so one set of spellings serves both directions.
 */
#include "app/ProcessingMode.h"

#include "app/BuildEnvironment.h"

namespace voxlet {

const QList<ProcessingMode>& allProcessingModes() {
    static const QList<ProcessingMode> all{ProcessingMode::subscription, ProcessingMode::local};
    return all;
}

QString rawValue(ProcessingMode mode) {
    // Anything but local ends up as "subscription", so a further mode would need its own branch to
    // stay distinguishable.
    return mode == ProcessingMode::local ? QStringLiteral("local") : QStringLiteral("subscription");
}

std::optional<ProcessingMode> parseProcessingMode(const QString& text) {
    for (ProcessingMode mode : allProcessingModes())
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}

QList<ProcessingMode> availableModes(const BuildEnvironment& environment) {
    if (environment.localRuntimesBundled && !environment.isCompiledForAppStore &&
        !environment.isSandboxed)
        return {ProcessingMode::subscription, ProcessingMode::local};
    return {ProcessingMode::subscription};
}

bool isLocalModePossible(const BuildEnvironment& environment) {
    // Asks the list itself, so the two answers can't disagree.
    return availableModes(environment).contains(ProcessingMode::local);
}

} // namespace voxlet
