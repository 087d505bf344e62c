#pragma once

#include "app/BuildEnvironment.h"
#include "state/AppState.h"

#include "support/AuthFixture.h"
#include "support/DesktopPrograms.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeKeyEventTap.h"
#include "support/FakeKeyState.h"
#include "support/FakeKeyboardLayout.h"
#include "support/FakePermissionProvider.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace voxlet::test {

// The real AppState over the real AuthManager of AuthFixture (loopback authentication service
// under "/auth/v1/", backend under "/api/" of the same server), in-memory standard defaults,
// scripted permissions and fake keyboard devices. The state is made on first use of
// appState(), so a test can set `buildEnvironment` or `adjust` the dependencies first.
class AppStateFixture : public AuthFixture {
protected:
    AppStateFixture();
    ~AppStateFixture() override;

    AppState& appState();
    // Signs the state in as `email` without the service (for views that only show it).
    void signInLocally(const QString& email = QStringLiteral("ann@example.com"));
    // The backend's base, "http://127.0.0.1:<port>/api/".
    QString apiBase() const;

    template <typename W = QWidget> static W* find(const QWidget* root, const QString& name) {
        return root->findChild<W*>(name);
    }

    BuildEnvironment buildEnvironment;
    std::function<void(AppState::Dependencies&)> adjust;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakePermissionProvider> permissions =
        std::make_shared<FakePermissionProvider>();
    std::shared_ptr<FakeKeyEventTap> keyTap = std::make_shared<FakeKeyEventTap>();
    std::shared_ptr<FakeKeyEventSource> keyEvents = std::make_shared<FakeKeyEventSource>();
    std::shared_ptr<FakeKeyState> keyState = std::make_shared<FakeKeyState>();
    // Empty: a layout that says nothing, under which the keys keep their defaults.
    std::shared_ptr<FakeKeyboardLayout> keyboardLayout = std::make_shared<FakeKeyboardLayout>();
    // The desktop's settings programs: none installed unless a test adds some.
    std::shared_ptr<DesktopPrograms> desktopPrograms = std::make_shared<DesktopPrograms>();

private:
    std::unique_ptr<AppState> m_state;
};

} // namespace voxlet::test
