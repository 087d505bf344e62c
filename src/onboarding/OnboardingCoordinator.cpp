/*
 * Turns notifications and a delayed first-launch task into calls on two window controllers, each
 * made when first needed. start() registers the observers, then starts the task if the stored
 * welcome version is not above zero. Observers, task and window callbacks hold guarded pointers to
 * the coordinator, and its destructor cancels the wait and removes the observers.
 */
#include "onboarding/OnboardingCoordinator.h"

#include "permissions/CloudConsentModel.h"
#include "onboarding/CloudConsentWindowController.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "onboarding/WelcomeWindowController.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "platform/async/StartTask.h"
#include "state/AppState.h"

namespace voxlet {

OnboardingCoordinator::OnboardingCoordinator(AppState& appState, CloudConsentModel& consent,
                                             std::function<void()> closePopover,
                                             std::function<void()> showPopover,
                                             Environment environment, QObject* parent)
    : QObject(parent), m_appState(appState), m_consent(consent),
      m_closePopover(std::move(closePopover)), m_showPopover(std::move(showPopover)),
      m_environment(std::move(environment)) {
    // The defaults are filled in once here, because later code uses the clock, system information
    // and centre without testing them.
    if (!m_environment.clock)
        m_environment.clock = platform::Clock::system();
    if (!m_environment.systemInfo)
        m_environment.systemInfo = &platform::SystemInfo::live();
    if (!m_environment.center)
        m_environment.center = &platform::NotificationCenter::defaultCenter();
    m_environment.windows = m_environment.windows.resolved();
}

OnboardingCoordinator::~OnboardingCoordinator() {
    m_firstLaunch.cancel();
    // Tokens go back to the centre that issued them, so the centre must not be replaced after
    // start().
    for (const auto& token : m_observers)
        m_environment.center->removeObserver(token);
}

// The test-runner check comes before any registration, so under it notifications open nothing
// either. Each call adds its own observers; a second one would run every effect twice per
// notification.
void OnboardingCoordinator::start(std::shared_ptr<platform::UserDefaults> defaults) {
    // The platform's test runner sets this variable: nothing opens under it.
    if (m_environment.systemInfo->environmentValue(testRunnerVariable))
        return;
    QPointer<OnboardingCoordinator> self = this;
    // The helper's own `this` is used only while start() runs; the stored handler keeps the
    // guarded pointer and tests it before the effect. Delivery on the main queue matters because
    // the effects work with widgets.
    const auto observe = [this, self](const QString& name, std::function<void()> effect) {
        m_observers.push_back(m_environment.center->addObserver(
            name, nullptr, platform::NotificationQueue::Main,
            [self, effect = std::move(effect)](const platform::Notification&) {
                if (self)
                    effect();
            }));
    };
    observe(showWelcomeNotification, [self] {
        self->m_closePopover();
        self->showWelcome();
    });
    observe(showDataPrivacyNotification, [self] {
        self->m_closePopover();
        self->showDataPrivacy(DataPrivacyPresentation::review);
    });
    // A request raised for missing consent opens the prompt, whereas the user's own request above
    // opens a review.
    observe(CloudProcessingConsentStore::cloudConsentRequested, [self] {
        self->m_closePopover();
        self->showDataPrivacy(DataPrivacyPresentation::prompt);
    });
    // A stored 1 ends here and 0 goes on. Without a store there is nowhere to record the showing,
    // so the welcome does not open by itself.
    if (!defaults || defaults->integer(welcomeShownVersionKey) > 0)
        return;
    platform::startTask(
        showWelcomeOnFirstLaunch(this, m_environment.clock, m_firstLaunch, std::move(defaults)),
        QStringLiteral("first-launch welcome"));
}

// Static, with its parameters by value, so that the suspended coroutine owns what it needs: the
// clock stays alive through the sleep, and the coordinator may go meanwhile.
QCoro::Task<> OnboardingCoordinator::showWelcomeOnFirstLaunch(
    QPointer<OnboardingCoordinator> self, std::shared_ptr<platform::Clock> clock,
    platform::CancellationToken token, std::shared_ptr<platform::UserDefaults> defaults) {
    // A cancelled wait goes on; the coordinator's end is what stops the welcome.
    co_await platform::cancellableSleep(firstLaunchDelay, token, *clock);
    if (!self)
        co_return;
    // Written after the wait and before the window opens: a launch that ends within the 300 ms
    // leaves no mark, and the next launch tries again.
    defaults->set(welcomeShownVersionKey, qint64(1));
    self->showWelcome();
}

void OnboardingCoordinator::showWelcome() {
    welcomeWindow().show();
}

void OnboardingCoordinator::showDataPrivacy(DataPrivacyPresentation presentation) {
    consentWindow().show(presentation);
}

// The controller is kept after the first call, so repeated requests reach the same one.
WelcomeWindowController& OnboardingCoordinator::welcomeWindow() {
    if (!m_welcomeWindow) {
        QPointer<OnboardingCoordinator> self = this;
        m_welcomeWindow = std::make_unique<WelcomeWindowController>(
            m_appState, m_consent,
            [self] {
                if (self && self->m_showPopover)
                    self->m_showPopover();
            },
            m_environment.windows);
    }
    return *m_welcomeWindow;
}

CloudConsentWindowController& OnboardingCoordinator::consentWindow() {
    if (!m_consentWindow) {
        QPointer<OnboardingCoordinator> self = this;
        m_consentWindow = std::make_unique<CloudConsentWindowController>(
            m_consent,
            [self] {
                // Runs after a withdrawal. A supplied function replaces the default entirely;
                // otherwise the recording controller is looked up through the app state at that
                // moment, not when the window is made.
                if (!self)
                    return;
                if (self->m_environment.invalidatePreWarmedSession)
                    self->m_environment.invalidatePreWarmedSession();
                else
                    self->m_appState.recordingController()
                        .realtimeStreamService()
                        .invalidatePreWarmedSession();
            },
            DataPrivacyPresentation::review, m_environment.windows);
    }
    return *m_consentWindow;
}

} // namespace voxlet
