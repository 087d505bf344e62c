#pragma once

#include "app/BuildEnvironment.h"
#include "state/AppState.h"

#include <functional>
#include <memory>

namespace voxlet::test {

// The wiring every AppState of the tests shares: preferences, permissions and the permission
// memory over one defaults store, a host selector with `apiBase` as both hosts, and the given
// authentication, clock and keyboard devices; the session counts as available, and the desktop
// is GNOME with no settings program installed, so none is ever started. Callers set any further
// dependency on the result.
struct AppStateBuilder {
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<PermissionProviding> permissions;
    std::shared_ptr<platform::Clock> clock;
    BuildEnvironment buildEnvironment;
    // The backend's base, ending in "/".
    QString apiBase;
    AuthManager::Dependencies auth;
    std::function<HotKeyDevices()> hotKeyDevices;

    AppState::Dependencies dependencies() const;
};

// Records both permissions as seen granted before, so that none counts as lost at start-up.
void rememberPermissionsGranted(platform::UserDefaults& defaults);

} // namespace voxlet::test
