#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace voxlet {

// One node's attributes; a string only when non-empty, a Boolean only when it is one.
struct AXAttributes {
    std::optional<QString> role;
    std::optional<QString> subrole;
    std::optional<QString> roleDescription;
    std::optional<QString> title;
    std::optional<QString> label;
    std::optional<QString> help;
    std::optional<QString> placeholder;
    std::optional<QString> identifier;
    std::optional<QString> document;
    std::optional<bool> editable;
    std::optional<bool> selected;

    bool operator==(const AXAttributes&) const = default;
};

// Shared by the nodes of one walk: their time-out, and whether the app stopped answering.
class AXReadSession {
public:
    explicit AXReadSession(std::shared_ptr<platform::Accessibility> accessibility,
                           float timeoutSeconds = 0.1F)
        : timeoutSeconds(timeoutSeconds), m_accessibility(std::move(accessibility)) {}

    const float timeoutSeconds;
    bool failed() const { return m_failed.load(); }
    void markFailed() { m_failed.store(true); }
    platform::Accessibility& accessibility() const { return *m_accessibility; }

private:
    std::shared_ptr<platform::Accessibility> m_accessibility;
    std::atomic<bool> m_failed{false};
};

// The limits of one walk; its callers test and update it.
class AXReadBudget {
public:
    explicit AXReadBudget(std::chrono::nanoseconds deadline, int maxNodes = 300)
        : deadline(deadline), maxNodes(maxNodes) {}

    const std::chrono::nanoseconds deadline; // on the monotonic uptime clock
    const int maxNodes;
    int visited = 0;
    bool aborted = false;
};

// A node of an app's tree as the walkers visit it.
class AXTreeNode {
public:
    virtual ~AXTreeNode() = default;
    virtual AXAttributes loadAttributes() = 0;
    virtual std::vector<std::shared_ptr<AXTreeNode>> children() = 0;
    virtual std::shared_ptr<AXTreeNode> elementAttribute(const QString& name) = 0;
    virtual std::optional<QString> value() = 0;
    virtual bool hasSelectedTextRange() = 0;
    virtual const std::shared_ptr<AXReadSession>& session() const = 0;
};

// A node over one accessible element, loading its attributes and children in one batched call
// on first use and keeping them.
class LiveAXNode final : public AXTreeNode {
public:
    LiveAXNode(platform::AXElement element, std::shared_ptr<AXReadSession> session)
        : m_element(std::move(element)), m_session(std::move(session)) {}

    const platform::AXElement& element() const { return m_element; }

    AXAttributes loadAttributes() override;
    std::vector<std::shared_ptr<AXTreeNode>> children() override;
    std::shared_ptr<AXTreeNode> elementAttribute(const QString& name) override;
    std::optional<QString> value() override;
    bool hasSelectedTextRange() override;
    const std::shared_ptr<AXReadSession>& session() const override { return m_session; }

    // The twelve attributes of one batched read, in order.
    static const QStringList& batchedAttributeNames();
    static std::pair<AXAttributes, std::vector<platform::AXElement>>
    parseAttributeValues(const std::vector<platform::AXValue>& values);

private:
    std::pair<AXAttributes, std::vector<platform::AXElement>> readAttributesOneByOne();
    std::shared_ptr<LiveAXNode> nodeFor(platform::AXElement element) const;

    platform::AXElement m_element;
    std::shared_ptr<AXReadSession> m_session;
    std::optional<std::pair<AXAttributes, std::vector<platform::AXElement>>> m_loaded;
};

// The system-wide focused element, only when it belongs to `pid`. Sets the process-wide
// default time-out to the session's.
std::shared_ptr<LiveAXNode> systemWideFocusedNode(qint64 pid,
                                                  const std::shared_ptr<AXReadSession>& session);

} // namespace voxlet
