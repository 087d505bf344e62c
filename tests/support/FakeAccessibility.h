#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace voxlet::test {

// A scripted accessibility tree: elements with attribute values or errors, a focused element,
// scripted batch answers, write results, and a count of every call that reached an app.
// "AXStringForRange" slices the element's "AXValue"; writes of "AXValue" and "AXSelectedText"
// change the element's text as an app would. Safe from any thread.
class FakeAccessibility final : public platform::Accessibility {
public:
    using AXElement = platform::AXElement;
    using AXValue = platform::AXValue;
    using AXError = platform::AXError;
    using AXResult = platform::AXResult;

    struct Write {
        AXElement element;
        QString name;
        AXValue value;
        std::optional<float> timeout;
    };

    // A new element of the app with this pid.
    AXElement addElement(qint64 pid, const QString& path);
    void set(const AXElement& element, const QString& name, const AXValue& value);
    void setString(const AXElement& element, const QString& name, const QString& text);
    void setError(const AXElement& element, const QString& name, AXError error);
    void remove(const AXElement& element, const QString& name);
    // The answer of every batched read of the element, in place of the per-name values.
    void setBatchResult(const AXElement& element, const AXResult& result);
    void setWriteResult(const AXElement& element, const QString& name, AXError error);
    // The system-wide focused element (none: no focus).
    void setFocused(const std::optional<AXElement>& element);
    void setTrusted(bool trusted) { m_trusted = trusted; }

    // Every write first waits this long, as a slow app would.
    void setWriteLatency(std::chrono::milliseconds latency) { m_writeLatency = latency; }

    // Called on every call that reaches an app (a slow app advancing a test clock, say).
    // Set it before the calls start.
    void setOnCall(std::function<void()> hook) { m_onCall = std::move(hook); }
    // Called after every write the app took, outside the fake's lock (an app that builds its
    // tree once asked, say). Set it before the calls start.
    void setOnWrite(std::function<void(const Write&)> hook) { m_onWrite = std::move(hook); }

    int calls() const { return m_calls.load(); }
    int trustChecks() const { return m_trustChecks.load(); }
    // Reads of one attribute, single or batched.
    int reads(const QString& name) const;
    int callsTo(qint64 pid) const;
    std::vector<Write> writes() const;
    QString text(const AXElement& element) const;
    float defaultTimeout() const { return m_defaultTimeout.load(); }

    AXElement systemWide() override;
    AXElement application(qint64 pid) override;
    AXResult copyAttribute(const AXElement& element, const QString& name) override;
    AXResult copyMultipleAttributes(const AXElement& element, const QStringList& names) override;
    AXResult copyParameterizedAttribute(const AXElement& element, const QString& name,
                                        const AXValue& parameter) override;
    AXError setAttribute(const AXElement& element, const QString& name,
                         const AXValue& value) override;
    std::optional<qint64> processIdentifier(const AXElement& element) override;
    bool isProcessTrusted() override {
        ++m_trustChecks;
        return m_trusted.load();
    }

protected:
    void setDefaultTimeout(float seconds) override { m_defaultTimeout.store(seconds); }

private:
    using Key = std::pair<QString, QString>; // path, attribute
    void count(const AXElement& element);
    AXResult lookup(const AXElement& element, const QString& name) const;
    // A write's effect on the values, as the app takes it.
    AXError store(const AXElement& element, const QString& name, const AXValue& value);

    mutable std::mutex m_mutex;
    std::map<Key, AXResult> m_values;
    std::map<QString, AXResult> m_batch;
    std::map<Key, AXError> m_writeResults;
    std::map<QString, qint64> m_pids;
    std::optional<AXElement> m_focused;
    std::vector<Write> m_writes;
    QHash<qint64, int> m_callsByPid;
    QHash<QString, int> m_readsByName;
    std::atomic<std::chrono::milliseconds> m_writeLatency{std::chrono::milliseconds(0)};
    std::function<void()> m_onCall;
    std::function<void(const Write&)> m_onWrite;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_trustChecks{0};
    std::atomic<bool> m_trusted{true};
    std::atomic<float> m_defaultTimeout{6.0F};
};

} // namespace voxlet::test
