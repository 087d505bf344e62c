#pragma once

#include "onboarding/DataPrivacyView.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/async/CancellationToken.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace voxlet {

class AppState;
class CloudConsentModel;
class CloudConsentWindowController;
class WelcomeWindowController;
namespace platform {
class Clock;
class SystemInfo;
class UserDefaults;
} // namespace platform

// What the onboarding coordinator uses; each left empty takes its live default.
struct OnboardingCoordinatorEnvironment {
    std::shared_ptr<platform::Clock> clock;
    const platform::SystemInfo* systemInfo = nullptr;
    platform::NotificationCenter* center = nullptr; // default: the default centre
    OnboardingWindowEnvironment windows;
    // Drops the pre-warmed realtime session; default the state's recording controller's.
    std::function<void()> invalidatePreWarmedSession;
};

// Decides when the welcome and data-privacy windows open: the welcome once shortly after the
// first launch, either window on request by notification, the popover closed first. A
// withdrawal in the data-privacy window drops the pre-warmed realtime session.
class OnboardingCoordinator final : public QObject {
    Q_OBJECT
public:
    static inline const QString showWelcomeNotification =
        QStringLiteral("dev.corvandi.voxlet.showWelcome");
    static inline const QString showDataPrivacyNotification =
        QStringLiteral("dev.corvandi.voxlet.showDataPrivacy");
    static inline const QString welcomeShownVersionKey =
        QStringLiteral("voxlet_welcome_shown_version");
    static inline const QString testRunnerVariable = QStringLiteral("XCTestConfigurationFilePath");
    static constexpr std::chrono::milliseconds firstLaunchDelay{300};

    using Environment = OnboardingCoordinatorEnvironment;

    // `consent` is the program's one consent model; it and `appState` outlive the coordinator.
    OnboardingCoordinator(AppState& appState, CloudConsentModel& consent,
                          std::function<void()> closePopover, std::function<void()> showPopover,
                          Environment environment = {}, QObject* parent = nullptr);
    ~OnboardingCoordinator() override;

    // Once, at launch, with the standard store.
    void start(std::shared_ptr<platform::UserDefaults> defaults);

    void showWelcome();
    void showDataPrivacy(DataPrivacyPresentation presentation);

    // Made on first use.
    WelcomeWindowController& welcomeWindow();
    CloudConsentWindowController& consentWindow();

private:
    static QCoro::Task<> showWelcomeOnFirstLaunch(QPointer<OnboardingCoordinator> self,
                                                  std::shared_ptr<platform::Clock> clock,
                                                  platform::CancellationToken token,
                                                  std::shared_ptr<platform::UserDefaults> defaults);

    AppState& m_appState;
    CloudConsentModel& m_consent;
    std::function<void()> m_closePopover;
    std::function<void()> m_showPopover;
    Environment m_environment;
    std::vector<platform::NotificationCenter::Token> m_observers;
    platform::CancellationToken m_firstLaunch;
    std::unique_ptr<WelcomeWindowController> m_welcomeWindow;
    std::unique_ptr<CloudConsentWindowController> m_consentWindow;
};

} // namespace voxlet
