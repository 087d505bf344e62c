/*
 * Keeps a cached copy of the microphone and accessibility readings and signals each value that
 * changes. refresh() is the one place where the cache is updated: it reads the provider and the
 * stored prompt flag, then compares and emits. The constructor and a microphone request both end
 * in it.
 */
#include "permissions/PermissionManager.h"

#include "app/Log.h"
#include "platform/UserDefaults.h"

namespace voxlet {

PermissionManager::PermissionManager(std::shared_ptr<platform::UserDefaults> defaults,
                                     std::shared_ptr<PermissionProviding> provider, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)), m_defaults(std::move(defaults)) {
    // Must run before refresh(), which reads the prompt flag this step may set.
    migrateAccessibilityPromptFlag(*m_defaults);
    refresh();
}

void PermissionManager::refresh() {
    const MicrophoneAuthorization microphone = m_provider->currentMicrophoneAuthorization();
    const bool accessibility = m_provider->isAccessibilityTrusted();
    // Holding trust marks the prompt as shown in the stored defaults, so if trust is withdrawn
    // later the state is "asked", not "never asked". The flag is read back just below, so this
    // pass already reports it.
    if (accessibility && !m_defaults->boolValue(promptShownKey))
        m_defaults->set(promptShownKey, true);
    const bool asked = m_defaults->boolValue(promptShownKey);
    const bool canTurnOn = accessibility || m_provider->canTurnOnAccessibility();

    // Each member is set before its signal, so a slot reading that getter sees the new value.
    // Values compared further down are still the old ones at that moment.
    if (microphone != m_microphoneAuthorization) {
        m_microphoneAuthorization = microphone;
        emit microphoneAuthorizationChanged(microphone);
    }
    const bool hasMicrophone = microphone == MicrophoneAuthorization::authorized;
    if (hasMicrophone != m_hasMicrophonePermission) {
        m_hasMicrophonePermission = hasMicrophone;
        emit hasMicrophonePermissionChanged(hasMicrophone);
    }
    if (accessibility != m_hasAccessibilityPermission) {
        m_hasAccessibilityPermission = accessibility;
        emit hasAccessibilityPermissionChanged(accessibility);
    }
    if (asked != m_hasAskedForAccessibility) {
        m_hasAskedForAccessibility = asked;
        emit hasAskedForAccessibilityChanged(asked);
    }
    if (canTurnOn != m_canTurnOnAccessibility) {
        m_canTurnOnAccessibility = canTurnOn;
        emit canTurnOnAccessibilityChanged(canTurnOn);
    }
}

QCoro::Task<bool> PermissionManager::requestMicrophoneAccess() {
    return requestAndRefresh(this, m_provider);
}

// Static, with its own hold on the provider, because the manager may be destroyed while the user
// is being asked. The QPointer is then null and the refresh is skipped, but the answer is still
// returned.
QCoro::Task<bool>
PermissionManager::requestAndRefresh(QPointer<PermissionManager> self,
                                     std::shared_ptr<PermissionProviding> provider) {
    bool granted = false;
    switch (provider->currentMicrophoneAuthorization()) {
    case MicrophoneAuthorization::authorized:
        granted = true;
        break;
    case MicrophoneAuthorization::notDetermined:
        granted = co_await provider->requestMicrophoneAccess();
        break;
    case MicrophoneAuthorization::denied:
    case MicrophoneAuthorization::restricted:
        break;
    }
    if (self)
        self->refresh();
    co_return granted;
}

void PermissionManager::migrateAccessibilityPromptFlag(platform::UserDefaults& defaults) {
    // Runs once per set of defaults. The marker is written even when no welcome version is stored,
    // so a welcome shown later does not count as an earlier prompt.
    if (defaults.object(upgradeCheckedKey).isValid())
        return;
    defaults.set(upgradeCheckedKey, true);
    if (defaults.integer(welcomeShownVersionKey) > 0)
        defaults.set(promptShownKey, true);
}

} // namespace voxlet
