#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace voxlet::platform {

// Result codes of accessibility calls, with the values the callers test.
enum class AXError : int {
    success = 0,
    failure = -25200,
    invalidUIElement = -25202, // the object is gone
    cannotComplete = -25204,   // no answer in time
    attributeUnsupported = -25205,
    noValue = -25212,
};

// A text range in UTF-16 units.
struct AXTextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const AXTextRange&) const = default;
};

// A handle on one accessible object of some app: a value, compared by identity (bus name and
// object path). Each handle carries its own messaging time-out; without one, calls use the
// process-wide default.
class AXElement {
public:
    enum class Kind { none, systemWide, application, object };

    AXElement() = default;
    AXElement(Kind kind, QString busName, QString path, qint64 pid,
              std::shared_ptr<void> native = {});

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::none; }
    const QString& busName() const { return m_busName; }
    const QString& path() const { return m_path; }
    qint64 pid() const { return m_pid; }
    const std::shared_ptr<void>& native() const { return m_native; }

    std::optional<float> timeoutSeconds() const { return m_timeout; }
    void setTimeoutSeconds(float seconds) { m_timeout = seconds; }

    bool operator==(const AXElement& other) const {
        return m_kind == other.m_kind && m_busName == other.m_busName && m_path == other.m_path;
    }

private:
    Kind m_kind = Kind::none;
    QString m_busName;
    QString m_path;
    qint64 m_pid = 0;
    std::shared_ptr<void> m_native;
    std::optional<float> m_timeout;
};

// An attribute value: nothing, a string, a Boolean, an integer, a range, an element or an array.
struct AXValue {
    enum class Kind { null, string, boolean, integer, range, element, array };
    Kind kind = Kind::null;
    QString string;
    bool boolean = false;
    qint64 integer = 0;
    AXTextRange range;
    AXElement element;
    std::vector<AXValue> array;

    static AXValue ofString(const QString& s);
    static AXValue ofBool(bool b);
    static AXValue ofInteger(qint64 i);
    static AXValue ofRange(AXTextRange r);
    static AXValue ofElement(const AXElement& e);
    static AXValue ofArray(std::vector<AXValue> values);

    bool isNull() const { return kind == Kind::null; }
    bool isString() const { return kind == Kind::string; }
    bool isBool() const { return kind == Kind::boolean; }
    bool isElement() const { return kind == Kind::element; }
    bool isRange() const { return kind == Kind::range; }
    bool isArray() const { return kind == Kind::array; }
};

struct AXResult {
    AXError error = AXError::noValue;
    AXValue value;
    bool ok() const { return error == AXError::success; }
};

// The accessibility interface of the desktop: reads and writes of other apps' accessible
// objects. Attribute names are those the callers test ("AXRole", "AXValue", ...); ranges,
// lengths and counts are in UTF-16 units. Every call may block up to the element's time-out.
// Safe from any thread.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The system-wide element ("AXFocusedUIElement" names the focused object of any app).
    virtual AXElement systemWide() = 0;
    // The element of the app with this process id.
    virtual AXElement application(qint64 pid) = 0;

    virtual AXResult copyAttribute(const AXElement& element, const QString& name) = 0;
    // One round trip for several attributes: on success an array with one entry per name,
    // null where the attribute has no value.
    virtual AXResult copyMultipleAttributes(const AXElement& element, const QStringList& names) = 0;
    // "AXStringForRange" with a range parameter.
    virtual AXResult copyParameterizedAttribute(const AXElement& element, const QString& name,
                                                const AXValue& parameter) = 0;
    virtual AXError setAttribute(const AXElement& element, const QString& name,
                                 const AXValue& value) = 0;
    virtual std::optional<qint64> processIdentifier(const AXElement& element) = 0;

    // Sets the time-out of this handle; on the system-wide element it sets the process-wide
    // default that handles without their own time-out use.
    void setMessagingTimeout(AXElement& element, float seconds);

    // Whether this process may use the accessibility interface (`AXIsProcessTrusted`).
    virtual bool isProcessTrusted() = 0;

    // The desktop's accessibility, made once.
    static std::shared_ptr<Accessibility> live();

protected:
    virtual void setDefaultTimeout(float seconds) = 0;
};

} // namespace voxlet::platform
