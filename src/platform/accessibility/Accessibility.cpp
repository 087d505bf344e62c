#include "platform/accessibility/Accessibility.h"

#include <utility>

namespace voxlet::platform {

AXElement::AXElement(Kind kind, QString busName, QString path, qint64 pid,
                     std::shared_ptr<void> native)
    : m_kind(kind), m_busName(std::move(busName)), m_path(std::move(path)), m_pid(pid),
      m_native(std::move(native)) {}

AXValue AXValue::ofString(const QString& s) {
    AXValue v;
    v.kind = Kind::string;
    v.string = s;
    return v;
}

AXValue AXValue::ofBool(bool b) {
    AXValue v;
    v.kind = Kind::boolean;
    v.boolean = b;
    return v;
}

AXValue AXValue::ofInteger(qint64 i) {
    AXValue v;
    v.kind = Kind::integer;
    v.integer = i;
    return v;
}

AXValue AXValue::ofRange(AXTextRange r) {
    AXValue v;
    v.kind = Kind::range;
    v.range = r;
    return v;
}

AXValue AXValue::ofElement(const AXElement& e) {
    AXValue v;
    v.kind = Kind::element;
    v.element = e;
    return v;
}

AXValue AXValue::ofArray(std::vector<AXValue> values) {
    AXValue v;
    v.kind = Kind::array;
    v.array = std::move(values);
    return v;
}

void Accessibility::setMessagingTimeout(AXElement& element, float seconds) {
    element.setTimeoutSeconds(seconds);
    if (element.kind() == AXElement::Kind::systemWide)
        setDefaultTimeout(seconds);
}

} // namespace voxlet::platform
