#include "support/AppStateBuilder.h"

#include "app/PreferencesManager.h"
#include "backend/ApiHostSelector.h"
#include "permissions/PermissionLossTracker.h"
#include "permissions/PermissionManager.h"
#include "platform/desktop/DesktopSettings.h"

namespace voxlet::test {

AppState::Dependencies AppStateBuilder::dependencies() const {
    AppState::Dependencies deps;
    deps.standardDefaults = defaults;
    deps.buildEnvironment = buildEnvironment;
    deps.preferencesManager = std::make_shared<PreferencesManager>(defaults, buildEnvironment);
    deps.permissionManager = std::make_shared<PermissionManager>(defaults, permissions);
    deps.permissionMemory = std::make_shared<UserDefaultsPermissionMemory>(defaults);
    deps.auth = auth;
    deps.hostSelector = std::make_shared<ApiHostSelector>(
        apiBase, apiBase, defaults, [clock = clock] { return clock->now(); },
        ApiHostSelector::liveFetch());
    deps.clock = clock;
    deps.isSessionAvailable = [] { return true; };
    deps.hotKeyDevices = hotKeyDevices;
    deps.desktopSettings = std::make_shared<platform::DesktopSettings>(
        platform::DesktopEnvironment::gnome, [](const QString&) { return QString(); },
        [](const QString&, const QStringList&) { return false; });
    return deps;
}

void rememberPermissionsGranted(platform::UserDefaults& defaults) {
    defaults.set(UserDefaultsPermissionMemory::key(PermissionKind::microphone), true);
    defaults.set(UserDefaultsPermissionMemory::key(PermissionKind::accessibility), true);
}

} // namespace voxlet::test
