#include "support/AppStateFixture.h"

#include "app/PreferencesManager.h"
#include "backend/ApiHostSelector.h"
#include "permissions/PermissionLossTracker.h"
#include "platform/async/MainLoopTask.h"

namespace voxlet::test {

AppStateFixture::AppStateFixture() : AuthFixture(WithoutManager{}) {
    // Both permissions were seen granted before, so nothing counts as lost.
    defaults->set(UserDefaultsPermissionMemory::key(PermissionKind::microphone), true);
    defaults->set(UserDefaultsPermissionMemory::key(PermissionKind::accessibility), true);
}

AppStateFixture::~AppStateFixture() {
    m_state.reset();
    platform::runRemainingTurns();
}

QString AppStateFixture::apiBase() const {
    return server.baseUrl().toString() + QStringLiteral("api/");
}

AppState& AppStateFixture::appState() {
    if (m_state)
        return *m_state;
    AppState::Dependencies deps;
    deps.standardDefaults = defaults;
    deps.buildEnvironment = buildEnvironment;
    deps.preferencesManager = std::make_shared<PreferencesManager>(defaults, buildEnvironment);
    deps.permissionManager = std::make_shared<PermissionManager>(defaults, permissions);
    deps.permissionMemory = std::make_shared<UserDefaultsPermissionMemory>(defaults);
    deps.auth = authDependencies();
    const QString api = apiBase();
    deps.hostSelector = std::make_shared<ApiHostSelector>(
        api, api, defaults, [clock = clock] { return clock->now(); }, ApiHostSelector::liveFetch());
    deps.clock = clock;
    deps.isSessionAvailable = [] { return true; };
    deps.hotKeyDevices = [this] { return HotKeyDevices{keyTap, keyEvents, keyState}; };
    if (adjust)
        adjust(deps);
    m_state = std::make_unique<AppState>(std::move(deps));
    return *m_state;
}

void AppStateFixture::signInLocally(const QString& email) {
    appState().setAuthState(AuthState::authenticated({QStringLiteral("u1"), email, std::nullopt}));
}

} // namespace voxlet::test
