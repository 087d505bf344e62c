#pragma once

#include "onboarding/OnboardingWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

class AppState;
class CloudConsentModel;
class WelcomeView;

// Owns the "Welcome to nuvolet" window while it is open. Closing drops it, so the next show
// builds a fresh window that starts at the first step.
class WelcomeWindowController final : public QObject {
    Q_OBJECT
public:
    static inline const QString windowIdentifier = QStringLiteral("VoxletWelcomeWindow");

    WelcomeWindowController(AppState& appState, CloudConsentModel& consent,
                            std::function<void()> showMenu,
                            OnboardingWindowEnvironment environment = {},
                            QObject* parent = nullptr);
    ~WelcomeWindowController() override;

    void show();
    void windowWillClose();

    OnboardingWindow* window() const { return m_window.get(); }
    const std::optional<platform::FrontmostApp>& previousApp() const { return m_previousApp; }

private:
    void openMenu();
    void finish();

    QPointer<AppState> m_appState;
    QPointer<CloudConsentModel> m_consent;
    std::function<void()> m_showMenu;
    OnboardingWindowEnvironment m_environment;
    std::unique_ptr<OnboardingWindow, void (*)(OnboardingWindow*)> m_window;
    std::optional<platform::FrontmostApp> m_previousApp;
};

} // namespace voxlet
