#include "context/InsertionContextRules.h"

#include "context/ContextEligibility.h"
#include "context/ContextRedactor.h"
#include "context/WindowTextReader.h"

namespace voxlet {

ContextRules contextRulesForInsertion() {
    ContextRules rules;
    rules.isNeverReadApp = [](const std::optional<QString>& bundleIdentifier,
                              const QStringList& list) {
        return isNeverReadApp(bundleIdentifier, list);
    };
    rules.isTerminalApp = [](const std::optional<QString>& bundleIdentifier) {
        return appSetContains(bundleIdentifier, terminalAppBundleIdentifiers());
    };
    rules.isEditableField = [](const std::optional<QString>& role,
                               const std::optional<QString>& subrole, bool hasSelectedRange) {
        return WindowTextReader::isEditableField(role, subrole, hasSelectedRange);
    };
    rules.lastLine = [](const std::optional<QString>& text) { return lastLine(text); };
    rules.redact = [](const QString& text) { return ContextRedactor::redact(text); };
    return rules;
}

} // namespace voxlet
