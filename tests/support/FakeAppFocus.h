/*
 * Stands in for the desktop's notion of the app in front. The test sets the public fields and
 * reads back what was activated; activate() leaves `front` unchanged.
 */
#pragma once

#include "platform/focus/AppFocus.h"

#include <QList>

namespace voxlet::test {

// The app in front as the test sets it; activations are recorded.
class FakeAppFocus final : public platform::AppFocus {
public:
    // Empty means that no app is in front.
    std::optional<platform::FrontmostApp> front;
    bool terminated = false;
    QList<platform::FrontmostApp> activated;

    std::optional<platform::FrontmostApp> captureFrontmostApp() override { return front; }
    bool isTerminated(const platform::FrontmostApp&) override { return terminated; }
    void activate(const platform::FrontmostApp& app) override { activated.append(app); }

    // A ready-made app with fixed values, so that tests can compare against the same one.
    static platform::FrontmostApp editor() {
        platform::FrontmostApp app;
        app.application.bundleIdentifier = QStringLiteral("org.gnome.texteditor");
        app.application.processIdentifier = 777;
        app.application.localizedName = QStringLiteral("Text Editor");
        app.window = 0x2a00007;
        return app;
    }
};

} // namespace voxlet::test
