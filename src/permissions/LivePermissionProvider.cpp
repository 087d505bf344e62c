#include "permissions/PermissionManager.h"

#include "platform/accessibility/Accessibility.h"
#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/accessibility/SessionAccessibilitySwitch.h"
#include "platform/audio/AudioDeviceList.h"
#include "platform/audio/SoundServerSourceWatch.h"
#include "platform/keyboard/EventPostAccess.h"

#include <QDBusConnection>

namespace voxlet {

namespace {

constexpr int switchTimeoutMs = 500;

class LivePermissionProvider final : public PermissionProviding {
public:
    MicrophoneAuthorization currentMicrophoneAuthorization() override {
        const auto devices = platform::AudioDeviceList::live()->devices();
        if (devices)
            for (const auto& device : *devices)
                if (device.inputChannels.value_or(0) > 0)
                    return MicrophoneAuthorization::authorized;
        return MicrophoneAuthorization::denied;
    }

    bool isAccessibilityTrusted() override {
        // Accessibility lives on the session bus; without one nothing is trusted (and the
        // accessibility layer is not started).
        if (!QDBusConnection::sessionBus().isConnected())
            return false;
        return platform::Accessibility::live()->isProcessTrusted() &&
               platform::preflightPostEventAccess();
    }

    QCoro::Task<bool> requestMicrophoneAccess() override {
        // The desktop has no microphone prompt: what is listed is what may be used.
        co_return currentMicrophoneAuthorization() == MicrophoneAuthorization::authorized;
    }

    bool promptForAccessibilityTrust() override {
        // The user's own setting: turned on here at the user's request, it is not the program's
        // temporary switch, which it turns off again.
        if (!QDBusConnection::sessionBus().isConnected())
            return false;
        const auto accessibility = platform::Accessibility::live();
        if (auto* atspi = dynamic_cast<platform::AtspiAccessibility*>(accessibility.get()))
            atspi->enableSwitchForUser(switchTimeoutMs);
        else
            platform::SessionAccessibilitySwitch::setEnabled(true, switchTimeoutMs);
        return accessibility->isProcessTrusted();
    }

    bool canTurnOnAccessibility() override {
        if (!QDBusConnection::sessionBus().isConnected())
            return false;
        return platform::SessionAccessibilitySwitch::isEnabled(switchTimeoutMs).has_value() &&
               platform::preflightPostEventAccess();
    }

    std::shared_ptr<void> watchChanges(std::function<void()> changed) override {
        // Event posting, once allowed, stays allowed; without a session bus nothing is trusted
        // for as long as the program runs. Without a sound server's events the readings are
        // polled.
        struct Watch {
            std::shared_ptr<void> sources;
            std::shared_ptr<void> accessibilitySwitch;
        };
        auto watch = std::make_shared<Watch>();
        watch->sources = platform::SoundServerSourceWatch::watch(changed);
        if (!watch->sources)
            return nullptr;
        watch->accessibilitySwitch = platform::SessionAccessibilitySwitch::watch(changed);
        return watch;
    }
};

} // namespace

std::shared_ptr<PermissionProviding> livePermissionProvider() {
    return std::make_shared<LivePermissionProvider>();
}

} // namespace voxlet
