/*
 * Gathers consent, microphone, shortcut, account and accessibility readings into one WelcomeState
 * value and hands it to a content widget that shows it. Data goes one way: a signal arrives,
 * currentState() builds a whole new value, and update() passes it to m_content. User choices come
 * back through the WelcomeActions callbacks, which call the consent model, the app state or the
 * two functions given by the owner. The microphone reading is the one value cached here, so it has
 * to be read again before an update() that should show a change in it.
 */
#include "onboarding/WelcomeView.h"

#include "app/PreferencesManager.h"
#include "permissions/CloudConsentModel.h"
#include "state/AppState.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

namespace voxlet {

namespace {
// Folds four authorizations into three: denied and restricted leave the switch and share the final
// return, as does a value outside the enumerators.
MicrophoneAccess microphoneAccess(MicrophoneAuthorization authorization) {
    switch (authorization) {
    case MicrophoneAuthorization::authorized:
        return MicrophoneAccess::granted;
    case MicrophoneAuthorization::notDetermined:
        return MicrophoneAccess::notDetermined;
    case MicrophoneAuthorization::denied:
    case MicrophoneAuthorization::restricted:
        break;
    }
    return MicrophoneAccess::denied;
}
} // namespace

WelcomeView::WelcomeView(AppState& appState, CloudConsentModel& consent,
                         std::function<void()> onOpenMenu, std::function<void()> onFinish,
                         const OnboardingWindowEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_appState(&appState), m_consent(&consent),
      m_onOpenMenu(std::move(onOpenMenu)), m_onFinish(std::move(onFinish)) {
    setObjectName(QStringLiteral("welcome-view"));
    // Has to come before m_content is built, because currentState() takes the microphone from the
    // cached member, which otherwise still holds notDetermined.
    readMicrophoneStatus();

    // The callbacks hold guarded pointers, which turn null when their object is destroyed, so a
    // callback that runs late does nothing.
    QPointer<WelcomeView> self = this;
    QPointer<AppState> state = &appState;
    WelcomeActions actions;
    // No update() is needed here: granting refreshes the model, and its change signals are
    // connected to update() below.
    actions.allowConsent = [self] {
        if (self && self->m_consent)
            self->m_consent->grantConsent();
    };
    actions.requestMicrophone = [self, state] { return requestMicrophone(self, state); };
    actions.openMicrophoneSettings = [state] {
        if (state)
            state->openDesktopSettings(SettingsPane::microphone);
    };
    actions.requestAccessibility = [state] {
        if (state)
            state->requestAccessibilityGuided();
    };
    actions.openMenu = [self] {
        if (self && self->m_onOpenMenu)
            self->m_onOpenMenu();
    };
    actions.finish = [self] {
        if (self && self->m_onFinish)
            self->m_onFinish();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Built before the connections below, since update() uses m_content without a null check.
    m_content = new WelcomeContentView(currentState(), std::move(actions), environment,
                                       consent.locale(), this);
    layout->addWidget(m_content);

    connect(&appState, &AppState::hasMicrophonePermissionChanged, this, [this] {
        readMicrophoneStatus();
        update();
    });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (!window)
            return;
        // The refresh may already trigger update() through the consent signals; the call below is
        // still needed for a microphone reading that changed alone.
        if (m_consent)
            m_consent->refresh();
        readMicrophoneStatus();
        update();
    });
    connect(&appState, &AppState::hasAccessibilityPermissionChanged, this, [this] { update(); });
    connect(&appState, &AppState::authStateChanged, this, [this] { update(); });
    connect(&appState, &AppState::settingsRevisionChanged, this, [this] { update(); });
    // The model emits this before it stores the new date, so this update can pair the new flag
    // with the old date. The date signal that follows puts that right.
    connect(&consent, &CloudConsentModel::hasConsentChanged, this, [this] { update(); });
    connect(&consent, &CloudConsentModel::consentDateChanged, this, [this] { update(); });
}

void WelcomeView::readMicrophoneStatus() {
    if (m_appState)
        m_microphoneStatus = microphoneAccess(
            m_appState->permissionManager().provider().currentMicrophoneAuthorization());
}

// Reads everything except the microphone live. When the app state is gone, the result still
// carries microphone and consent, and the remaining fields keep their defaults.
WelcomeState WelcomeView::currentState() const {
    WelcomeState state;
    state.microphone = m_microphoneStatus;
    if (m_consent) {
        state.consentGiven = m_consent->hasConsent();
        state.consentDate = m_consent->consentDate();
    }
    if (!m_appState)
        return state;
    const PreferencesManager& preferences = m_appState->preferencesManager();
    const ShortcutTrigger pushToTalk = preferences.trigger(ShortcutAction::pushToTalk);
    const ShortcutTrigger toggle = preferences.trigger(ShortcutAction::toggle);
    state.shortcut = preferences.shortcutDescription();
    state.holdToTalk = pushToTalk.kind() != ShortcutTrigger::Kind::off;
    // Push-to-talk wins over the toggle. With both set, holdToTalk is true and doublePress false;
    // with push-to-talk off and a key as the toggle, it is the reverse.
    state.doublePress = toggle.isKey() && pushToTalk.kind() == ShortcutTrigger::Kind::off;
    if (const std::optional<User> user = m_appState->authState().user())
        state.signedInEmail = user->email;
    state.accessibilityOn = m_appState->hasAccessibilityPermission();
    state.hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    state.fixes = m_appState->permissionFixes();
    return state;
}

// Hides QWidget::update(): inside this class the name pushes new state to the content rather than
// scheduling a repaint.
void WelcomeView::update() {
    m_content->setState(currentState());
}

// Static, with guarded pointers taken by value, so the suspended coroutine keeps its own copies
// and does not depend on the view staying alive.
QCoro::Task<> WelcomeView::requestMicrophone(QPointer<WelcomeView> self, QPointer<AppState> state) {
    if (!state)
        co_return;
    // The manager is the state's; it outlives this request only as long as the state does.
    PermissionManager& manager = state->permissionManager();
    QPointer<PermissionManager> guard = &manager;
    co_await manager.requestMicrophoneAccess();
    // Anything may have been destroyed while the request was suspended, so both pointers are
    // tested again before use.
    if (!state || !guard)
        co_return;
    // Runs even if the view has gone, because the app state still needs the outcome.
    state->refreshPermissions(QStringLiteral("welcome-microphone"));
    if (self) {
        self->readMicrophoneStatus();
        self->update();
    }
}

} // namespace voxlet
