#include "support/AppStateFixture.h"

#include "platform/async/MainLoopTask.h"

#include "support/AppStateBuilder.h"

namespace voxlet::test {

AppStateFixture::AppStateFixture() : AuthFixture(WithoutManager{}) {
    rememberPermissionsGranted(*defaults);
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
    AppState::Dependencies deps = AppStateBuilder{
        .defaults = defaults,
        .permissions = permissions,
        .clock = clock,
        .buildEnvironment = buildEnvironment,
        .apiBase = apiBase(),
        .auth = authDependencies(),
        .hotKeyDevices = [this] {
            return HotKeyDevices{keyTap, keyEvents, keyState, keyboardLayout};
        }}.dependencies();
    deps.desktopSettings = desktopPrograms->settings();
    if (adjust)
        adjust(deps);
    m_state = std::make_unique<AppState>(std::move(deps));
    return *m_state;
}

void AppStateFixture::signInLocally(const QString& email) {
    appState().setAuthState(AuthState::authenticated({QStringLiteral("u1"), email, std::nullopt}));
}

} // namespace voxlet::test
