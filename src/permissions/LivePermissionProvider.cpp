#include "permissions/PermissionManager.h"

#include "platform/accessibility/Accessibility.h"
#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/accessibility/SessionAccessibilitySwitch.h"
#include "platform/audio/AudioDeviceList.h"
#include "platform/keyboard/EventPostAccess.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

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
};

} // namespace

std::shared_ptr<PermissionProviding> livePermissionProvider() {
    return std::make_shared<LivePermissionProvider>();
}

SettingsOpener liveSettingsOpener() {
    return [](const QUrl& url) {
        const QString program =
            QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        if (program.isEmpty())
            return false;
        const QString text = url.toString();
        QStringList arguments;
        if (text.endsWith(QLatin1String("Privacy_Microphone")))
            arguments = {QStringLiteral("sound")};
        else if (text.endsWith(QLatin1String("Privacy_Accessibility")))
            arguments = {QStringLiteral("universal-access")};
        return QProcess::startDetached(program, arguments);
    };
}

} // namespace voxlet
