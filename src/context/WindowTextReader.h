#pragma once

#include "context/ContextTargetBuilder.h"
#include "context/WindowTextSnapshot.h"
#include "insertion/AXTreeNode.h"
#include "platform/Clock.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace voxlet {

class AccessibilityBoost;

// The one read of the frontmost window of a dictation: its title, what the focus is, the
// on-screen text before the focus and the terms that name the work in a terminal. Bounded by
// one budget of 110 ms (on the clock's monotonic time) and 300 element reads.
namespace WindowTextReader {

// What the read runs on; the live desktop's by default.
struct Environment {
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<AccessibilityBoost> boost; // may be null: no boosts
    std::shared_ptr<platform::Clock> clock;

    static Environment live();
};

// The budget and counters of one read, shared by every stage.
class Walker {
public:
    Walker(AXReadBudget& budget, platform::Clock& clock) : budget(budget), clock(clock) {}

    AXReadBudget& budget;
    platform::Clock& clock;
    int staticTextNodes = 0;

    // Aborted, more than 299 visited, or the deadline reached.
    bool refuses() const;
    // The node's attributes, charged to the budget; nothing when the budget refuses. A session
    // that fails on this read aborts the budget; what was read is still returned.
    std::optional<AXAttributes> attributes(AXTreeNode& node);
};

using NodePtr = std::shared_ptr<AXTreeNode>;

// The whole read of the app of `request`, blocking the calling thread.
WindowTextSnapshot readWindow(const WindowTextReadRequest& request, const Environment& environment);
// The snapshot from a window and a focus node.
WindowTextSnapshot read(NodePtr window, NodePtr focus, const WindowTextReadRequest& request,
                        AXReadBudget& budget, platform::Clock& clock);
// The first "AXWindow" among at most 30 ancestors of the focus.
std::optional<std::pair<NodePtr, AXAttributes>> windowAbove(const NodePtr& focus, Walker& walker);

// The focused element's label, title, role description, help and placeholder, empty ones
// dropped.
QStringList focusLabels(const AXAttributes& attributes);
bool isTextInput(const AXAttributes& attributes);
bool isEditableField(const std::optional<QString>& role, const std::optional<QString>& subrole,
                     bool hasSelectedTextRange);
// The word "terminal", in any case, between word boundaries.
bool mentionsTerminal(const QString& text);

// Nearby text: one subtree's inline text, or its lines bottom-up.
struct WalkTally {
    int nodes = 0;
    int texts = 0;
    qsizetype units = 0;
};
using WalkResult = std::variant<QString, QStringList>;
WalkResult walk(const NodePtr& node, int depth, WalkTally& tally, Walker& walker);
std::optional<QString> climbFromFocus(const NodePtr& focus, const QStringList& exclusions,
                                      Walker& walker);
std::optional<QString> nearbyText(const QStringList& lines, const QStringList& exclusions);
bool isDateOrTimeLine(const QString& line);
bool looksLikeTerminal(const AXAttributes& attributes);

// Session hints.
SessionHints sessionHints(const NodePtr& window, const NodePtr& focus,
                          const std::optional<AXAttributes>& windowAttributes,
                          const std::optional<QString>& windowTitle,
                          const QStringList& focusedLabels, Walker& walker);
QStringList selectedItemText(const NodePtr& node, const AXAttributes& attributes, Walker& walker);
QStringList cappedHints(const QStringList& texts, qsizetype cap);

} // namespace WindowTextReader

// Starts the read of `request` off the main thread; every await of the result gets the same
// snapshot.
std::shared_ptr<WindowTextRead> startWindowTextRead(WindowTextReadRequest request,
                                                    WindowTextReader::Environment environment);

} // namespace voxlet
