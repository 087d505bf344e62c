#include "insertion/AXTreeNode.h"

namespace voxlet {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;

namespace {

std::optional<QString> nonEmptyString(const AXValue& value) {
    if (!value.isString() || value.string.isEmpty())
        return std::nullopt;
    return value.string;
}

std::optional<bool> boolean(const AXValue& value) {
    if (!value.isBool())
        return std::nullopt;
    return value.boolean;
}

} // namespace

const QStringList& LiveAXNode::batchedAttributeNames() {
    static const QStringList names{
        "AXRole",        "AXSubrole",  "AXRoleDescription",  "AXTitle",
        "AXDescription", "AXHelp",     "AXPlaceholderValue", "AXIdentifier",
        "AXDocument",    "AXEditable", "AXSelected",         "AXChildren"};
    return names;
}

std::pair<AXAttributes, std::vector<AXElement>>
LiveAXNode::parseAttributeValues(const std::vector<AXValue>& values) {
    AXAttributes attributes;
    std::vector<AXElement> children;
    if (values.size() != 12)
        return {attributes, children};
    attributes.role = nonEmptyString(values[0]);
    attributes.subrole = nonEmptyString(values[1]);
    attributes.roleDescription = nonEmptyString(values[2]);
    attributes.title = nonEmptyString(values[3]);
    attributes.label = nonEmptyString(values[4]);
    attributes.help = nonEmptyString(values[5]);
    attributes.placeholder = nonEmptyString(values[6]);
    attributes.identifier = nonEmptyString(values[7]);
    attributes.document = nonEmptyString(values[8]);
    attributes.editable = boolean(values[9]);
    attributes.selected = boolean(values[10]);
    if (values[11].isArray())
        for (const AXValue& child : values[11].array)
            if (child.isElement())
                children.push_back(child.element);
    return {attributes, children};
}

AXAttributes LiveAXNode::loadAttributes() {
    if (m_loaded)
        return m_loaded->first;
    std::pair<AXAttributes, std::vector<AXElement>> loaded;
    if (!m_session->failed()) {
        const auto result =
            m_session->accessibility().copyMultipleAttributes(m_element, batchedAttributeNames());
        if (result.error == AXError::cannotComplete)
            m_session->markFailed();
        else if (result.ok() && result.value.isArray() && result.value.array.size() == 12)
            loaded = parseAttributeValues(result.value.array);
        else if (result.error != AXError::invalidUIElement)
            loaded = readAttributesOneByOne();
    }
    m_loaded = std::move(loaded);
    return m_loaded->first;
}

std::pair<AXAttributes, std::vector<AXElement>> LiveAXNode::readAttributesOneByOne() {
    std::vector<AXValue> values;
    for (const QString& name : batchedAttributeNames()) {
        const auto result = m_session->accessibility().copyAttribute(m_element, name);
        if (result.error == AXError::cannotComplete)
            m_session->markFailed();
        if (m_session->failed())
            return {};
        values.push_back(result.ok() ? result.value : AXValue());
    }
    return parseAttributeValues(values);
}

std::shared_ptr<LiveAXNode> LiveAXNode::nodeFor(AXElement element) const {
    m_session->accessibility().setMessagingTimeout(element, m_session->timeoutSeconds);
    return std::make_shared<LiveAXNode>(std::move(element), m_session);
}

std::vector<std::shared_ptr<AXTreeNode>> LiveAXNode::children() {
    loadAttributes();
    std::vector<std::shared_ptr<AXTreeNode>> nodes;
    for (const AXElement& child : m_loaded->second)
        nodes.push_back(nodeFor(child));
    return nodes;
}

std::shared_ptr<AXTreeNode> LiveAXNode::elementAttribute(const QString& name) {
    if (m_session->failed())
        return nullptr;
    const auto result = m_session->accessibility().copyAttribute(m_element, name);
    if (result.error == AXError::cannotComplete) {
        m_session->markFailed();
        return nullptr;
    }
    if (!result.ok() || !result.value.isElement())
        return nullptr;
    return nodeFor(result.value.element);
}

std::optional<QString> LiveAXNode::value() {
    if (m_session->failed())
        return std::nullopt;
    const auto result =
        m_session->accessibility().copyAttribute(m_element, QStringLiteral("AXValue"));
    if (result.error == AXError::cannotComplete)
        m_session->markFailed();
    if (!result.ok() || !result.value.isString())
        return std::nullopt;
    return result.value.string;
}

bool LiveAXNode::hasSelectedTextRange() {
    if (m_session->failed())
        return false;
    const auto result =
        m_session->accessibility().copyAttribute(m_element, QStringLiteral("AXSelectedTextRange"));
    if (!result.ok()) {
        if (result.error == AXError::cannotComplete)
            m_session->markFailed();
        return false;
    }
    return result.value.isRange();
}

std::shared_ptr<LiveAXNode> systemWideFocusedNode(qint64 pid,
                                                  const std::shared_ptr<AXReadSession>& session) {
    auto& accessibility = session->accessibility();
    AXElement systemWide = accessibility.systemWide();
    accessibility.setMessagingTimeout(systemWide, 0.1F);
    LiveAXNode probe(systemWide, session);
    auto focused = std::static_pointer_cast<LiveAXNode>(
        probe.elementAttribute(QStringLiteral("AXFocusedUIElement")));
    if (!focused)
        return nullptr;
    const auto owner = accessibility.processIdentifier(focused->element());
    if (!owner || *owner != pid)
        return nullptr;
    return focused;
}

} // namespace voxlet
