#pragma once

#include "platform/privacyreset/PrivacyResetTool.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace voxlet::test {

// A privacy-reset tool that records its calls and gives a scripted answer. Until released, a
// call blocks, so a test can look at what happens while the tool runs.
class FakePrivacyResetTool final : public platform::PrivacyResetTool {
public:
    explicit FakePrivacyResetTool(
        platform::PrivacyResetAnswer answer = platform::PrivacyResetAnswer::exited(0));
    ~FakePrivacyResetTool() override;

    platform::PrivacyResetAnswer reset(const QString& service,
                                       const QString& bundleIdentifier) override;
    bool keepsPerAppAnswers() const override { return true; }
    // "privacy-reset <service> <bundle identifier>".
    std::optional<QString> commandText(const QString& service,
                                       const QString& bundleIdentifier) const override {
        return QStringLiteral("privacy-reset ") + service + u' ' + bundleIdentifier;
    }

    void setAnswer(const platform::PrivacyResetAnswer& answer);
    // Calls from now on wait until release().
    void hold();
    void release();
    // "<service> <bundle identifier>" per call, in order.
    QStringList calls() const;
    // Whether any call came on the application's main thread.
    bool calledOnMainThread() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    platform::PrivacyResetAnswer m_answer;
    bool m_held = false;
    bool m_calledOnMainThread = false;
    QStringList m_calls;
};

} // namespace voxlet::test
