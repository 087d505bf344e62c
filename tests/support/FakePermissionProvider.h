#pragma once

#include "permissions/PermissionManager.h"

#include <QList>

#include <functional>
#include <memory>

namespace voxlet::test {

// Permission readings a test sets; the microphone prompt answers `promptAnswer` and becomes
// authorised or denied.
class FakePermissionProvider final : public PermissionProviding {
public:
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool accessibility = true;
    // The session's switch answers and events can be posted.
    bool accessibilitySwitch = true;
    bool promptAnswer = true;
    int microphonePrompts = 0;
    int accessibilityPrompts = 0;
    mutable int reads = 0;
    // Whether watchChanges gives a handle (as the live provider does) or nothing (a provider
    // whose readings are polled).
    bool signalsChanges = false;

    MicrophoneAuthorization currentMicrophoneAuthorization() override {
        ++reads;
        return microphone;
    }
    bool isAccessibilityTrusted() override { return accessibility; }
    QCoro::Task<bool> requestMicrophoneAccess() override {
        ++microphonePrompts;
        microphone =
            promptAnswer ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
        co_return promptAnswer;
    }
    bool canTurnOnAccessibility() override { return accessibilitySwitch; }
    bool promptForAccessibilityTrust() override {
        ++accessibilityPrompts;
        return accessibility;
    }
    std::shared_ptr<void> watchChanges(std::function<void()> changed) override {
        if (!signalsChanges)
            return nullptr;
        auto watch = std::make_shared<std::function<void()>>(std::move(changed));
        m_watch = watch;
        return watch;
    }

    // The readings' change signal, to the watcher while its handle lives.
    void signalChange() {
        if (const auto watch = m_watch.lock())
            (*watch)();
    }
    bool isWatched() const { return !m_watch.expired(); }

private:
    std::weak_ptr<std::function<void()>> m_watch;
};

} // namespace voxlet::test
