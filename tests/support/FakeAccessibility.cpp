/*
 * Answers accessibility reads and writes from tables keyed by element path and attribute name, so
 * two elements with the same path share their values whatever their pid. A read or write first
 * goes through count(), which tallies it and runs the call hook, and then takes m_mutex to consult
 * the tables. Writes are logged before store() decides whether they take effect. The mutex is not
 * recursive, so the hooks run with it released and may call back into the fake.
 */
#include "support/FakeAccessibility.h"

#include "platform/accessibility/TextOffsets.h"

#include <thread>

namespace voxlet::test {

using platform::AXTextRange;

// Gives the element no attributes: until a setter adds one, reading it answers noValue.
FakeAccessibility::AXElement FakeAccessibility::addElement(qint64 pid, const QString& path) {
    std::lock_guard lock(m_mutex);
    m_pids[path] = pid;
    return AXElement(AXElement::Kind::object, QStringLiteral(":fake.%1").arg(pid), path, pid);
}

void FakeAccessibility::set(const AXElement& element, const QString& name, const AXValue& value) {
    std::lock_guard lock(m_mutex);
    m_values[{element.path(), name}] = AXResult{AXError::success, value};
}

void FakeAccessibility::setString(const AXElement& element, const QString& name,
                                  const QString& text) {
    set(element, name, AXValue::ofString(text));
}

// The entry stays in the table and answers with the error, whereas remove() drops it, so that
// lookup() answers noValue.
void FakeAccessibility::setError(const AXElement& element, const QString& name, AXError error) {
    std::lock_guard lock(m_mutex);
    m_values[{element.path(), name}] = AXResult{error, {}};
}

void FakeAccessibility::remove(const AXElement& element, const QString& name) {
    std::lock_guard lock(m_mutex);
    m_values.erase({element.path(), name});
}

void FakeAccessibility::setBatchResult(const AXElement& element, const AXResult& result) {
    std::lock_guard lock(m_mutex);
    m_batch[element.path()] = result;
}

// An error scripted here refuses each later write of that attribute. Scripting AXError::success
// lifts the refusal, since store() then applies the write as usual.
void FakeAccessibility::setWriteResult(const AXElement& element, const QString& name,
                                       AXError error) {
    std::lock_guard lock(m_mutex);
    m_writeResults[{element.path(), name}] = error;
}

void FakeAccessibility::setFocused(const std::optional<AXElement>& element) {
    std::lock_guard lock(m_mutex);
    m_focused = element;
}

// A batched read adds one for each name it lists, even when the batch answer is scripted. A name
// never read gives 0.
int FakeAccessibility::reads(const QString& name) const {
    std::lock_guard lock(m_mutex);
    return m_readsByName.value(name);
}

int FakeAccessibility::callsTo(qint64 pid) const {
    std::lock_guard lock(m_mutex);
    return m_callsByPid.value(pid);
}

std::vector<FakeAccessibility::Write> FakeAccessibility::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

// Looks at the table directly, so checking the text in a test changes no call or read count.
QString FakeAccessibility::text(const AXElement& element) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find({element.path(), QStringLiteral("AXValue")});
    return found == m_values.end() ? QString() : found->second.value.string;
}

// Call this without holding m_mutex, which it locks itself. The inner block releases the lock
// before the hook runs, as a hook that used the fake would otherwise deadlock.
void FakeAccessibility::count(const AXElement& element) {
    ++m_calls;
    {
        std::lock_guard lock(m_mutex);
        ++m_callsByPid[element.pid()];
    }
    if (m_onCall)
        m_onCall();
}

// Takes no lock: the caller must already hold m_mutex.
FakeAccessibility::AXResult FakeAccessibility::lookup(const AXElement& element,
                                                      const QString& name) const {
    const auto found = m_values.find({element.path(), name});
    if (found == m_values.end())
        return {AXError::noValue, {}};
    return found->second;
}

FakeAccessibility::AXElement FakeAccessibility::systemWide() {
    return AXElement(AXElement::Kind::systemWide, {}, QStringLiteral("/"), 0);
}

FakeAccessibility::AXElement FakeAccessibility::application(qint64 pid) {
    std::lock_guard lock(m_mutex);
    const QString path = QStringLiteral("/app/%1").arg(pid);
    m_pids[path] = pid;
    return AXElement(AXElement::Kind::application, QStringLiteral(":fake.%1").arg(pid), path, pid);
}

FakeAccessibility::AXResult FakeAccessibility::copyAttribute(const AXElement& element,
                                                             const QString& name) {
    count(element);
    std::lock_guard lock(m_mutex);
    ++m_readsByName[name];
    // The system-wide element ignores m_values here and answers for the focused element alone. Its
    // pid is 0, so these reads are tallied under callsTo(0).
    if (element.kind() == AXElement::Kind::systemWide) {
        if (name != QLatin1String("AXFocusedUIElement") || !m_focused)
            return {AXError::noValue, {}};
        return {AXError::success, AXValue::ofElement(*m_focused)};
    }
    return lookup(element, name);
}

FakeAccessibility::AXResult FakeAccessibility::copyMultipleAttributes(const AXElement& element,
                                                                      const QStringList& names) {
    count(element);
    std::lock_guard lock(m_mutex);
    for (const QString& name : names)
        ++m_readsByName[name];
    // A scripted batch answer wins over the per-name values and is returned as it is, whatever
    // names were asked for. The reads above are counted first, so they show up in either case.
    if (const auto scripted = m_batch.find(element.path()); scripted != m_batch.end())
        return scripted->second;
    std::vector<AXValue> values;
    for (const QString& name : names) {
        const AXResult one = lookup(element, name);
        // These two errors fail the whole batch. Any other error costs just its own slot.
        if (one.error == AXError::cannotComplete || one.error == AXError::invalidUIElement)
            return {one.error, {}};
        // An empty value keeps the place of an attribute that could not be read, so result i still
        // belongs to names[i]. With three names and the second unset, the array has three entries
        // and the middle one is empty.
        values.push_back(one.ok() ? one.value : AXValue());
    }
    return {AXError::success, AXValue::ofArray(std::move(values))};
}

FakeAccessibility::AXResult
FakeAccessibility::copyParameterizedAttribute(const AXElement& element, const QString& name,
                                              const AXValue& parameter) {
    count(element);
    std::lock_guard lock(m_mutex);
    ++m_readsByName[name];
    // An entry set under the parameterized name itself, value or error, is returned whatever the
    // parameter is. Without one, the answer is cut from the element's AXValue, which must be a
    // string, and the parameter must be a range.
    if (const auto scripted = m_values.find({element.path(), name}); scripted != m_values.end())
        return scripted->second;
    const AXResult value = lookup(element, QStringLiteral("AXValue"));
    if (!value.ok() || !value.value.isString() || !parameter.isRange())
        return {AXError::noValue, {}};
    const AXTextRange whole = platform::widenedToWholeScalars(value.value.string, parameter.range);
    return {AXError::success,
            AXValue::ofString(value.value.string.mid(whole.location, whole.length))};
}

FakeAccessibility::AXError FakeAccessibility::setAttribute(const AXElement& element,
                                                           const QString& name,
                                                           const AXValue& value) {
    count(element);
    // The timeout is noted as the element carries it at this moment, so that a test can check what
    // the caller had set.
    Write write{element, name, value, element.timeoutSeconds()};
    {
        std::lock_guard lock(m_mutex);
        // Logged before the wait and before the outcome is known, so writes() also lists refused
        // writes and ones still waiting.
        m_writes.push_back(write);
    }
    // Sleeps without the lock, so other threads can go on reading the old value while a slow write
    // is under way.
    if (const auto latency = m_writeLatency.load(); latency.count() > 0)
        std::this_thread::sleep_for(latency);
    // store() has released the lock by the time it returns, so the write hook may read or change
    // the tree. Refused writes do not reach the hook.
    const AXError result = store(element, name, value);
    if (result == AXError::success && m_onWrite)
        m_onWrite(write);
    return result;
}

FakeAccessibility::AXError FakeAccessibility::store(const AXElement& element, const QString& name,
                                                    const AXValue& value) {
    std::lock_guard lock(m_mutex);
    if (const auto scripted = m_writeResults.find({element.path(), name});
        scripted != m_writeResults.end() && scripted->second != AXError::success)
        return scripted->second;
    const Key valueKey{element.path(), QStringLiteral("AXValue")};
    const Key rangeKey{element.path(), QStringLiteral("AXSelectedTextRange")};
    // Typing over the selection needs both the text and the range. If either is missing, the write
    // is just stored under its own name below.
    if (name == QLatin1String("AXSelectedText") && m_values.count(valueKey) &&
        m_values.count(rangeKey)) {
        QString text = m_values[valueKey].value.string;
        const AXTextRange range = m_values[rangeKey].value.range;
        // With "hello world", range {6, 5} and "there" written, the text becomes "hello there",
        // the range {11, 0}, the selected text empty and the character count 11. Lengths are in
        // UTF-16 units, as QString counts them.
        text.replace(range.location, range.length, value.string);
        m_values[valueKey] = {AXError::success, AXValue::ofString(text)};
        m_values[rangeKey] = {AXError::success,
                              AXValue::ofRange({range.location + value.string.size(), 0})};
        m_values[{element.path(), QStringLiteral("AXSelectedText")}] = {AXError::success,
                                                                        AXValue::ofString({})};
        m_values[{element.path(), QStringLiteral("AXNumberOfCharacters")}] = {
            AXError::success, AXValue::ofInteger(text.size())};
        return AXError::success;
    }
    // Any other attribute, AXValue included, replaces its own entry and touches no other. The
    // entry is created if absent, and an error set on it earlier is overwritten.
    m_values[{element.path(), name}] = {AXError::success, value};
    return AXError::success;
}

// Answers from the element alone, without adding to the call counts.
std::optional<qint64> FakeAccessibility::processIdentifier(const AXElement& element) {
    if (element.isNull() || element.kind() == AXElement::Kind::systemWide || element.pid() <= 0)
        return std::nullopt;
    return element.pid();
}

} // namespace voxlet::test
