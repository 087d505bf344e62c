/*
 * Holds the program's observable state and wires the services around it: sign-in, permissions, hot
 * keys, recording, usage figures, remote config and updates. The constructor builds what is needed
 * at once; other services are made on first use, with injected dependencies taking the place of
 * the live ones. Setters store a value and emit its signal even when the value is unchanged, so
 * code that must stay quiet compares first. Coroutines hold a QPointer to the state and test it
 * before using it again after a wait. Start-up restores the session, starts the signed-in
 * services, then hot keys, updates and the permission watch.
 */
#include "state/AppState.h"

#include "app/Log.h"
#include "app/PersonalDictionary.h"
#include "app/PreferencesManager.h"
#include "app/ProcessingMode.h"
#include "app/SessionActivityMonitor.h"
#include "audio/AudioDeviceManager.h"
#include "backend/APIClient.h"
#include "backend/APIError.h"
#include "backend/ApiHostSelector.h"
#include "backend/RemoteConfigManager.h"
#include "context/InsertionContextRules.h"
#include "dictation/LiveContextGatherer.h"
#include "insertion/AccessibilityTextInserter.h"
#include "local/LocalModelCatalog.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/async/Deadline.h"
#include "platform/audio/AudioDeviceList.h"
#include "platform/desktop/DesktopSettings.h"
#include "platform/network/URLSession.h"
#include "updates/UpdateChecker.h"

namespace voxlet {

namespace {
// The preferences' copy of the login-item state; start-up and a settings reset both write it.
const QString launchAtLoginKey = QStringLiteral("voxlet_launch_at_login");

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Until a panel is given, messages go nowhere.
class QuietFloatingIndicator final : public FloatingIndicator {
public:
    void showMessage(const QString&, FloatingIndicatorMessageStyle) override {}
};

// The pointer must hold an exception, since rethrowing a null one is undefined. Anything not
// derived from std::exception gets the fixed text.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return errorDescription(exception);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

// Members initialize in the order the class declares them, not in the order written here, so
// m_dependencies and m_standardDefaults must be declared before the members built from them.
AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)),
      m_buildEnvironment(m_dependencies.buildEnvironment.value_or(BuildEnvironment::current())),
      m_standardDefaults(m_dependencies.standardDefaults ? m_dependencies.standardDefaults
                                                         : platform::UserDefaults::standard()),
      m_clock(m_dependencies.clock ? m_dependencies.clock : platform::Clock::system()),
      m_hostSelector(m_dependencies.hostSelector ? m_dependencies.hostSelector
                                                 : ApiHostSelector::shared()),
      m_lossTracker(m_dependencies.permissionMemory
                        ? m_dependencies.permissionMemory
                        : std::make_shared<UserDefaultsPermissionMemory>(m_standardDefaults)),
      m_isSessionAvailable(
          m_dependencies.isSessionAvailable
              ? m_dependencies.isSessionAvailable
              : std::function<bool()>(&SessionActivityMonitor::isSessionAvailable)) {
    m_preferencesManager =
        m_dependencies.preferencesManager
            ? m_dependencies.preferencesManager
            : std::make_shared<PreferencesManager>(m_standardDefaults, m_buildEnvironment);

    AuthManager::Dependencies auth = m_dependencies.auth;
    if (!auth.currentAPIBaseURL) {
        // The callback holds the selector weakly, so the auth manager does not prolong its life.
        // Once the selector is gone, the free function supplies the base URL.
        std::weak_ptr<ApiHostSelector> selector = m_hostSelector;
        auth.currentAPIBaseURL = [selector] {
            const auto held = selector.lock();
            return held ? held->currentAPIBaseURL() : voxlet::currentAPIBaseURL();
        };
    }
    m_authManager = std::make_unique<AuthManager>(std::move(auth));
    m_desktopSettings = m_dependencies.desktopSettings ? m_dependencies.desktopSettings
                                                       : platform::DesktopSettings::live();

    m_permissionManager =
        m_dependencies.permissionManager
            ? m_dependencies.permissionManager
            : std::make_shared<PermissionManager>(m_standardDefaults, livePermissionProvider());

    // The manager's two flags, copied on the main loop.
    auto copyFlags = [this] {
        // Both flags are read from the manager when the queued call runs, so either signal brings
        // the pair up to date, even if the values changed again after it was sent.
        setHasMicrophonePermission(m_permissionManager->hasMicrophonePermission());
        setHasAccessibilityPermission(m_permissionManager->hasAccessibilityPermission());
    };
    connect(m_permissionManager.get(), &PermissionManager::hasMicrophonePermissionChanged, this,
            copyFlags, Qt::QueuedConnection);
    connect(m_permissionManager.get(), &PermissionManager::hasAccessibilityPermissionChanged, this,
            copyFlags, Qt::QueuedConnection);

    // This also makes the hot-key manager, so the triggers are in place well before start-up calls
    // start() on it.
    updateHotKeyTriggers();
    refreshPermissions(QStringLiteral("app-state-init"));

    // Delivered on the main loop, as a later turn.
    connect(m_authManager.get(), &AuthManager::authStateChanged, this,
            [this](const AuthState& state) {
                // Numbers each signal as it is emitted. If emissions 4 and 5 are still queued when
                // setAuthState records 5, both are dropped on delivery, while emission 6 is
                // mirrored.
                const quint64 emission = ++m_authEmissions;
                QMetaObject::invokeMethod(
                    this,
                    [this, state, emission] {
                        // A value the manager sent before a direct write (a view's sign-in,
                        // say) is older than that write: it never overrides it.
                        if (emission > m_authEmissionsAtDirectWrite)
                            mirrorAuthState(state);
                    },
                    Qt::QueuedConnection);
            });
}

AppState::~AppState() {
    // The controller reaches this state through its provider; it goes first.
    m_recordingController.reset();
    // A QPointer to this state clears only in the QObject base destructor, so the null checks in
    // the callbacks would still pass while members are being destroyed. Dropping the timers and
    // the watch here stops them before that.
    m_tokenRefreshTimer.reset();
    m_permissionWatchTimer.reset();
    m_permissionChangeWatch.reset();
    m_errorClearTimers.clear();
}

bool AppState::isLocalModePossible() const {
    return voxlet::isLocalModePossible(m_buildEnvironment);
}

// Published state ----------------------------------------------------------------------------

void AppState::setAuthState(const AuthState& state) {
    // Recorded before the state is applied, so a signal the auth manager emits in response to this
    // change still counts as newer.
    m_authEmissionsAtDirectWrite = m_authEmissions;
    applyAuthState(state);
}

void AppState::applyAuthState(const AuthState& state) {
    // Worked out before the assignment below, as it needs the old state. Loading to
    // unauthenticated counts as a sign-out; unauthenticated to unauthenticated does not, and then
    // only the signal is emitted.
    const bool signedOut = state.kind() == AuthState::Kind::unauthenticated &&
                           m_authState.kind() != AuthState::Kind::unauthenticated;
    m_authState = state;
    emit authStateChanged(m_authState);
    if (signedOut) {
        // The next account must neither see nor be checked against these figures.
        ++m_usageGeneration;
        setUsageData(std::nullopt);
        // Tests the pointer instead of calling usageCacheManager(), which would build the cache
        // and the API client just to empty them.
        if (m_usageCacheManager)
            m_usageCacheManager->forgetUsage();
    }
}

// Follows changes that come from the auth manager itself. Unlike setAuthState it also starts or
// stops the token timer, so code that writes the state directly has to see to the timer on its
// own. An equal state is ignored, which keeps a repeated signal from restarting the timer and the
// warm-up.
void AppState::mirrorAuthState(const AuthState& state) {
    if (state == m_authState)
        return;
    applyAuthState(state);
    switch (state.kind()) {
    case AuthState::Kind::authenticated:
        startTokenRefreshTimer();
        warmUpIfSignedIn();
        break;
    case AuthState::Kind::unauthenticated:
        stopTokenRefreshTimer();
        break;
    // Neither state is a sign-out, so a timer that is already running carries on.
    case AuthState::Kind::loading:
    case AuthState::Kind::error:
        break;
    }
}

void AppState::setRecordingState(const RecordingState& state) {
    m_recordingState = state;
    emit recordingStateChanged(m_recordingState);
}

void AppState::setUsageData(const std::optional<UsageData>& usage) {
    m_usageData = usage;
    emit usageDataChanged(m_usageData);
}

void AppState::setErrorMessage(const std::optional<QString>& message) {
    m_errorMessage = message;
    emit errorMessageChanged(m_errorMessage);
}

// Callers here pass the current value plus one after a change to the stored settings, the keyboard
// layout or the remote catalog. The number tells listeners that something changed, not what.
void AppState::setSettingsRevision(qint64 revision) {
    m_settingsRevision = revision;
    emit settingsRevisionChanged(revision);
}

void AppState::setHasMicrophonePermission(bool value) {
    m_hasMicrophonePermission = value;
    emit hasMicrophonePermissionChanged(value);
}

void AppState::setHasAccessibilityPermission(bool value) {
    m_hasAccessibilityPermission = value;
    emit hasAccessibilityPermissionChanged(value);
}

void AppState::setPermissionAlerts(const QList<PermissionKind>& alerts) {
    m_permissionAlerts = alerts;
    emit permissionAlertsChanged(m_permissionAlerts);
}

void AppState::setRequestedSettingsSection(const std::optional<SettingsSection>& section) {
    m_requestedSettingsSection = section;
    emit requestedSettingsSectionChanged(section);
}

// Services -----------------------------------------------------------------------------------

APIClient& AppState::apiClient() {
    if (!m_apiClient) {
        // The client gets three callbacks rather than the auth manager. Each tests this pointer
        // before calling, so a call made after the manager is gone does nothing, or yields no
        // token, instead of reaching freed memory.
        QPointer<AuthManager> auth = m_authManager.get();
        AccessTokenSource tokens;
        tokens.ensureValidAccessToken = [auth]() -> QCoro::Task<> {
            if (auth)
                co_await auth->ensureValidAccessToken();
        };
        tokens.forceRefreshAccessToken = [auth]() -> QCoro::Task<> {
            if (auth)
                co_await auth->forceRefreshAccessToken();
        };
        tokens.accessToken = [auth]() -> QCoro::Task<std::optional<QString>> {
            if (!auth)
                co_return std::nullopt;
            co_return co_await auth->tokenManager().accessToken();
        };
        m_apiClient = std::make_unique<APIClient>(std::move(tokens), m_hostSelector);
    }
    return *m_apiClient;
}

UsageCacheManager& AppState::usageCacheManager() {
    // Built over apiClient(), so the first request for usage figures also makes the API client.
    if (!m_usageCacheManager)
        m_usageCacheManager = std::make_unique<UsageCacheManager>(apiClient(), m_clock);
    return *m_usageCacheManager;
}

AudioDeviceManager& AppState::audioDeviceManager() {
    if (!m_audioDeviceManager)
        m_audioDeviceManager = std::make_unique<AudioDeviceManager>(
            m_dependencies.audioDevices ? m_dependencies.audioDevices
                                        : platform::AudioDeviceList::live());
    return *m_audioDeviceManager;
}

FloatingIndicator& AppState::floatingIndicator() {
    // Without a factory the quiet indicator stands in, so showError and the text insertion need no
    // test for a missing panel.
    if (!m_floatingIndicator)
        m_floatingIndicator = m_dependencies.makeFloatingIndicator
                                  ? m_dependencies.makeFloatingIndicator()
                                  : std::make_unique<QuietFloatingIndicator>();
    return *m_floatingIndicator;
}

RecordingController& AppState::recordingController() {
    if (!m_recordingController) {
        RecordingControllerEnvironment environment;
        if (m_dependencies.recordingEnvironment) {
            // A supplied environment replaces the live one entirely, inserter and context gatherer
            // included. The function must not call recordingController() on the state it is given:
            // the member is still null, so the build would start over without end.
            environment = m_dependencies.recordingEnvironment(*this);
        } else {
            // The message callback may be held longer than this state lives, so it captures a weak
            // pointer. It asks for the indicator only when there is a message, so setting up
            // insertion does not create a panel.
            QPointer<AppState> self = this;
            auto insertion =
                std::make_shared<const InsertionEnvironment>(InsertionEnvironment::live(
                    contextRulesForInsertion(),
                    [self](const QString& text, FloatingIndicatorMessageStyle style) {
                        if (self)
                            self->floatingIndicator().showMessage(text, style);
                    }));
            environment = RecordingControllerEnvironment::live(
                std::make_shared<AccessibilityTextInserter>(std::move(insertion)),
                std::make_shared<LiveContextGatherer>(LiveContextGatherer::Environment::live()));
        }
        // The controller knows this state only as a DictationAppState and through a function,
        // which yields null once the object is gone.
        m_recordingController = std::make_unique<RecordingController>(
            [self = QPointer<AppState>(this)]() -> DictationAppState* { return self.data(); },
            std::move(environment));
    }
    return *m_recordingController;
}

GlobalHotKeyManager& AppState::hotKeyManager() {
    if (!m_hotKeyManager) {
        HotKeyDevices devices =
            m_dependencies.hotKeyDevices ? m_dependencies.hotKeyDevices() : HotKeyDevices::live();
        // The controls are passed as a function, so making the hot keys, which the constructor
        // does, does not build the recording controller too. That happens when the manager first
        // asks for it.
        m_hotKeyManager = std::make_unique<GlobalHotKeyManager>(
            [this]() -> RecordingControls* { return &recordingController(); }, std::move(devices),
            m_clock);
        // When a check is supplied, the hot keys use the same one as refreshPermissions, so the
        // two agree on whether the session is available.
        if (m_dependencies.isSessionAvailable)
            m_hotKeyManager->isSessionAvailable = m_dependencies.isSessionAvailable;
        // The manager goes with this state, and calls back only from its own posted work.
        m_hotKeyManager->onLayoutChanged = [this] { followKeyboardLayout(); };
        // Covers the layout in use when the manager is made; later layouts arrive through
        // followKeyboardLayout.
        m_preferencesManager->setDefaultKey(m_hotKeyManager->layout().defaultKey());
    }
    return *m_hotKeyManager;
}

void AppState::updateHotKeyTriggers() {
    // Must come before the triggers are read: making the manager also stores the layout's default
    // key in the preferences that supply them.
    GlobalHotKeyManager& hotKeys = hotKeyManager();
    hotKeys.update(m_preferencesManager->trigger(ShortcutAction::pushToTalk),
                   m_preferencesManager->trigger(ShortcutAction::toggle));
}

// The default key is stored first, then the triggers are read again from the same preferences. The
// revision goes up last, so a listener that reacts to it finds both already updated.
void AppState::followKeyboardLayout() {
    m_preferencesManager->setDefaultKey(hotKeyManager().layout().defaultKey());
    updateHotKeyTriggers();
    setSettingsRevision(m_settingsRevision + 1);
}

RemoteConfigManager& AppState::remoteConfigManager() {
    if (!m_remoteConfigManager) {
        m_remoteConfigManager =
            std::make_unique<RemoteConfigManager>(m_standardDefaults, m_hostSelector);
        // A new catalog touches no stored preference, yet settings listeners have to hear of it,
        // so it counts as a new revision.
        QPointer<AppState> self = this;
        m_remoteConfigManager->onCatalogChanged = [self] {
            if (self)
                self->setSettingsRevision(self->m_settingsRevision + 1);
        };
    }
    return *m_remoteConfigManager;
}

UpdateChecker& AppState::updateChecker() {
    if (!m_updateChecker) {
        // A supplied maker takes over completely; neither the manifest location nor a network
        // session is then set up here.
        if (m_dependencies.makeUpdateChecker)
            m_updateChecker = m_dependencies.makeUpdateChecker();
        else
            m_updateChecker = std::make_unique<UpdateChecker>(
                UpdateChecker::manifestFetch(UpdateChecker::manifestLocation(),
                                             platform::makeNetworkSession(), m_clock),
                UpdateChecker::bundleBuildNumber(), m_standardDefaults, m_clock);
    }
    return *m_updateChecker;
}

// Start-up -----------------------------------------------------------------------------------

QCoro::Task<> AppState::startup() {
    // Goes through a static coroutine because a member coroutine would keep a bare this across its
    // waits, while the QPointer can be tested after each one.
    return runStartup(this);
}

QCoro::Task<> AppState::runStartup(QPointer<AppState> self) {
    // Host probing begins ahead of the session restore, and the launch does not wait for its
    // outcome.
    self->m_hostSelector->arm();
    self->m_hostSelector->probeHosts(QStringLiteral("launch"));
    // Where local mode is possible, config and model catalog are loaded whether or not anyone is
    // signed in. A restored sign-in asks for them again below, and refreshIfNeeded decides whether
    // that takes another fetch.
    if (self->isLocalModePossible()) {
        self->remoteConfigManager();
        ActiveLocalModelCatalog::shared().current();
        refreshRemoteConfig(self, true);
    }

    co_await self->m_authManager->restoreSession();
    if (!self)
        co_return;
    // Being a direct write, this discards signals from the restore that are still queued, so
    // mirrorAuthState does not start the timer and warm-up a second time next to
    // startSignedInServices.
    self->setAuthState(self->m_authManager->authState());

    if (self->m_authState.isAuthenticated()) {
        self->startSignedInServices();
        // The hot keys below start only once this has answered or failed. A failure is caught and
        // logged inside, so it cannot end the launch.
        co_await self->refreshUsage();
        if (!self)
            co_return;
    }

    // The preferences may have changed since the constructor set the triggers, so they are read
    // once more before the keys go live.
    self->updateHotKeyTriggers();
    GlobalHotKeyManager& hotKeys = self->hotKeyManager();
    hotKeys.start();
    // Posted rather than run in place, because refreshPermissions calls back into the hot-key
    // manager, which is still busy reporting the loss at this point.
    hotKeys.onTapLostToPermission = [weak = QPointer<AppState>(self)] {
        QMetaObject::invokeMethod(
            weak.data(),
            [weak] {
                if (weak)
                    weak->refreshPermissions(QStringLiteral("event-tap-stopped"));
            },
            Qt::QueuedConnection);
    };

    // An updater that starts replaces the update checker. The checker runs when no updater was
    // supplied or when it returned false.
    const bool updaterRuns =
        self->m_dependencies.startUpdater && self->m_dependencies.startUpdater(*self);
    if (!updaterRuns)
        self->updateChecker().start();

    // The login item itself decides: its actual state replaces the stored copy, which may no
    // longer match.
    if (self->m_dependencies.loginItemEnabled)
        self->m_preferencesManager->defaults().set(launchAtLoginKey,
                                                   self->m_dependencies.loginItemEnabled());

    self->startPermissionWatch();
    // Both branches do the same read. Only the reason given to the log differs, and the flag makes
    // any later run use the first one.
    if (self->m_hasCompletedInitialPermissionFlow) {
        self->refreshPermissions(QStringLiteral("initialize"));
    } else {
        self->refreshPermissions(QStringLiteral("startup-preflight"));
        self->m_hasCompletedInitialPermissionFlow = true;
    }

    // The recorder is made ahead of the first dictation.
    if (self->m_hasMicrophonePermission)
        self->recordingController().audioRecorder();
    logDebug(self->m_authState.isAuthenticated() ? QStringLiteral("Start-up finished (signed in)")
                                                 : QStringLiteral("Start-up finished (signed out)"),
             Logger::general());
    emit self->startupFinished();
}

// setAuthState starts no services, so the launch calls this after writing a restored sign-in. The
// config fetch is not awaited, so the timer and the warm-up follow at once.
void AppState::startSignedInServices() {
    remoteConfigManager();
    ActiveLocalModelCatalog::shared().current();
    refreshRemoteConfig(this, true);
    startTokenRefreshTimer();
    apiClient().warmUp(QStringLiteral("sign-in"));
}

void AppState::warmUpIfSignedIn() {
    if (!m_authState.isAuthenticated())
        return;
    // Not awaited, so the connection warm-up and the realtime pre-warm below go ahead without
    // waiting for a renewed token.
    ensureTokenQuietly(this, false);
    apiClient().warmUp(QStringLiteral("launch/activation/wake"));
    preWarmRealtimeSession();
}

// Does nothing when signed out or in local processing mode, so callers may call it without
// checking either.
void AppState::preWarmRealtimeSession() {
    if (!m_authState.isAuthenticated() ||
        m_preferencesManager->processingMode() == ProcessingMode::local)
        return;
    const InputLanguage language = m_preferencesManager->inputLanguage();
    // Stays empty for the automatic choice, so no language is named to the service; any other
    // choice is passed as its code.
    std::optional<QString> code;
    if (language != InputLanguage::auto_)
        code = languageCode(language);
    QStringList keyterms = PersonalDictionary(*m_preferencesManager).keyterms();
    // With a supplied function the recording controller is not built here; otherwise this call may
    // be the one that makes it.
    if (m_dependencies.realtimePreWarm)
        m_dependencies.realtimePreWarm(code, std::move(keyterms));
    else
        recordingController().realtimeStreamService().preWarm(code, std::move(keyterms));
}

// Either condition is enough: a signed-out program still refreshes where local mode is possible.
void AppState::refreshRemoteConfigIfAllowed() {
    if (isLocalModePossible() || m_authState.isAuthenticated())
        refreshRemoteConfig(this, true);
}

QCoro::Task<> AppState::refreshRemoteConfig(QPointer<AppState> self, bool) {
    if (!self)
        co_return;
    // The manager lives as long as the state; its fetch holds what it needs itself.
    try {
        // Errors end here because callers in this file start the task without awaiting it, so
        // nobody would receive them.
        co_await self->remoteConfigManager().refreshIfNeeded();
    } catch (...) {
    }
}

QCoro::Task<> AppState::ensureTokenQuietly(QPointer<AppState> self, bool logCompletion) {
    if (!self || !self->m_authState.isAuthenticated())
        co_return;
    // Neither the state nor this pointer is used after the wait, so no second test is needed.
    // Errors are swallowed, and the log line below marks the end of the attempt, not its success.
    QPointer<AuthManager> auth = self->m_authManager.get();
    try {
        co_await auth->ensureValidAccessToken();
    } catch (...) {
    }
    if (logCompletion)
        logDebug(QStringLiteral("Background token refresh completed"), Logger::auth());
}

void AppState::startTokenRefreshTimer() {
    // The old timer goes first, so signing in again restarts the interval and leaves a single
    // timer running.
    m_tokenRefreshTimer.reset();
    QPointer<AppState> self = this;
    m_tokenRefreshTimer = m_clock->startTimer(tokenRefreshInterval, true, this,
                                              [self] { ensureTokenQuietly(self, true); });
    logInfo(
        QStringLiteral("Token refresh timer started (%1 min interval)")
            .arg(std::chrono::duration_cast<std::chrono::minutes>(tokenRefreshInterval).count()),
        Logger::auth());
}

void AppState::stopTokenRefreshTimer() {
    m_tokenRefreshTimer.reset();
    logInfo(QStringLiteral("Token refresh timer invalidated"), Logger::auth());
}

void AppState::startPermissionWatch() {
    // Set before the refresh at the end, because loss tracking and the poll both depend on it. A
    // second call keeps the existing watch. If the provider returns none, the pointer stays empty
    // and updatePermissionPoll falls back on the timer.
    m_isWatchingPermissions = true;
    if (!m_permissionChangeWatch) {
        QPointer<AppState> self = this;
        m_permissionChangeWatch = m_permissionManager->provider().watchChanges([self] {
            // A burst of changes (a device's several events) reads once.
            if (!self || self->m_permissionChangePending)
                return;
            self->m_permissionChangePending = true;
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (!self)
                        return;
                    // Cleared before the read, so a change that arrives during it posts another
                    // one. The test that follows covers a watch stopped between the posting and
                    // this turn.
                    self->m_permissionChangePending = false;
                    if (self->m_isWatchingPermissions)
                        self->refreshPermissions(QStringLiteral("permission-watch"));
                },
                Qt::QueuedConnection);
        });
    }
    refreshPermissions(QStringLiteral("permission-watch-start"));
}

// Alerts already raised stay as they are. A later refreshPermissions still updates the two flags,
// but it tracks no loss and starts no poll.
void AppState::stopPermissionWatch() {
    m_permissionWatchTimer.reset();
    m_permissionChangeWatch.reset();
    m_isWatchingPermissions = false;
}

void AppState::updatePermissionPoll(bool sessionAvailable) {
    // The provider's change signals say when to read; the 3-second ticks remain for what no
    // signal tells: a provider without them, the session's return (nothing was read while it
    // was away) and the hot-key tap's retry after a failure.
    const bool poll = m_isWatchingPermissions &&
                      (!m_permissionChangeWatch || !sessionAvailable ||
                       (m_hotKeyManager && m_hotKeyManager->waitsToRetryTap()));
    // For example, a locked screen passes false, so the timer runs and each tick tries again. The
    // first read after the unlock passes true, and with change signals present and no tap retry
    // waiting, the timer is dropped.
    if (!poll) {
        m_permissionWatchTimer.reset();
        return;
    }
    // Every tick comes back here through refreshPermissions, so a running timer is kept rather
    // than started over.
    if (m_permissionWatchTimer)
        return;
    QPointer<AppState> self = this;
    m_permissionWatchTimer = m_clock->startTimer(permissionWatchInterval, true, this, [self] {
        if (self)
            self->refreshPermissions(QStringLiteral("permission-watch"));
    });
}

void AppState::refreshPermissions(const QString& reason) {
    // While the session is away the flags, the alerts and the last snapshot keep their values, so
    // a lock is not taken for a lost permission. If a watch is on, the poll retries.
    if (!m_isSessionAvailable()) {
        logDebug(QStringLiteral("Permissions not read (") + reason +
                     QStringLiteral("): the screen is locked or another session is in front"),
                 Logger::permissions());
        updatePermissionPoll(false);
        return;
    }
    m_permissionManager->refresh();
    // Copied at once instead of waiting for the manager's queued signals, since loss tracking and
    // the snapshot below read these members. The hot keys are refreshed before
    // updatePermissionPoll, which asks them whether the tap is waiting to retry.
    setHasMicrophonePermission(m_permissionManager->hasMicrophonePermission());
    setHasAccessibilityPermission(m_permissionManager->hasAccessibilityPermission());
    hotKeyManager().refresh();
    trackPermissionLoss();
    updatePermissionPoll(true);

    const PermissionSnapshot snapshot{m_hasMicrophonePermission, m_hasAccessibilityPermission};
    // An unchanged reading skips only the log line, which keeps the poll from filling the log; the
    // work above has already been done.
    if (m_lastPermissionSnapshot == snapshot)
        return;
    m_lastPermissionSnapshot = snapshot;
    logInfo(QStringLiteral("Permissions refreshed (") + reason + QStringLiteral(") | microphone=") +
                boolText(snapshot.hasMicrophonePermission) + QStringLiteral(" accessibility=") +
                boolText(snapshot.hasAccessibilityPermission),
            Logger::permissions());
}

void AppState::trackPermissionLoss() {
    if (!m_isWatchingPermissions)
        return;
    const std::pair<PermissionKind, bool> readings[] = {
        {PermissionKind::microphone, m_hasMicrophonePermission},
        {PermissionKind::accessibility, m_hasAccessibilityPermission},
    };
    for (const auto& [kind, granted] : readings) {
        const auto change = m_lossTracker.update(kind, granted);
        if (!change)
            continue;
        if (change->change == PermissionLossTracker::Change::Kind::regained)
            logInfo(QStringLiteral("Permission back: ") + rawValue(kind), Logger::permissions());
        else
            logError(QStringLiteral("Permission lost: ") + rawValue(kind), Logger::permissions());
    }
    // The setter emits even for an equal list, so the comparison spares listeners a signal on each
    // tick.
    if (m_permissionAlerts != m_lossTracker.lost())
        setPermissionAlerts(m_lossTracker.lost());
}

// Actions ------------------------------------------------------------------------------------

void AppState::showError(const QString& message) {
    setErrorMessage(message);
    floatingIndicator().showMessage(message, FloatingIndicatorMessageStyle::warning);
    // Each message clears 3 s after it was shown, whatever shows by then; a later one does not
    // cancel an earlier clear.
    std::erase_if(m_errorClearTimers, [](const auto& timer) { return !timer->isActive(); });
    QPointer<AppState> self = this;
    // The list owns the timers, because dropping one would stop it before it fired. With messages
    // at 0 s and 2 s, the first timer clears the second message at 3 s, and the second timer fires
    // at 5 s.
    m_errorClearTimers.push_back(m_clock->startTimer(errorMessageDuration, false, this, [self] {
        if (self)
            self->setErrorMessage(std::nullopt);
    }));
}

QCoro::Task<> AppState::refreshUsage() {
    return refreshUsageTask(this);
}

QCoro::Task<> AppState::refreshUsageTask(QPointer<AppState> self) {
    if (!self)
        co_return;
    // Figures requested at generation 3 are dropped if a sign-out has made it 4 by the time they
    // arrive. The sign-in state alone would not show this when another account has signed in
    // meanwhile.
    const quint64 generation = self->m_usageGeneration;
    try {
        UsageData usage = co_await self->usageCacheManager().usage();
        // Signed out meanwhile: the answer belongs to the previous account.
        if (self && self->m_usageGeneration == generation)
            self->setUsageData(usage);
    } catch (...) {
        // A failed refresh leaves the figures already held in place.
        if (self)
            logError(QStringLiteral("Failed to refresh usage: ") +
                         describe(std::current_exception()),
                     Logger::general());
    }
}

std::optional<QString> AppState::resetAllSettings() {
    m_preferencesManager->resetAll();
    updateHotKeyTriggers();
    platform::UserDefaults& defaults = m_preferencesManager->defaults();
    // Read after the reset, so the login item is brought to whatever value the reset left in the
    // preferences.
    const bool launchAtLogin = defaults.boolValue(launchAtLoginKey);
    std::optional<QString> result;
    try {
        if (m_dependencies.setLaunchAtLogin)
            m_dependencies.setLaunchAtLogin(launchAtLogin);
        defaults.set(launchAtLoginKey, launchAtLogin);
    } catch (const std::exception& error) {
        // The change did not go through, so the stored value follows what the login item reports,
        // or false when there is no way to ask. The returned text tells the user which it is; on
        // success the result stays empty.
        const bool enabled =
            m_dependencies.loginItemEnabled ? m_dependencies.loginItemEnabled() : false;
        defaults.set(launchAtLoginKey, enabled);
        result = QStringLiteral("Couldn't reset Launch at Login. It remains ") +
                 (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")) +
                 QStringLiteral(".");
        logError(QStringLiteral("Failed to reset launch-at-login setting: ") +
                     errorDescription(error),
                 Logger::general());
    }
    // Runs after a failure too, because the other settings have been reset by then.
    setSettingsRevision(m_settingsRevision + 1);
    return result;
}

QCoro::Task<> AppState::signOutFromViews(QPointer<AppState> self) {
    if (!self)
        co_return;
    // The pre-warmed session is cancelled while the token it was opened with is still stored.
    // A backend that does not answer holds the sign-out up no longer than the limit; the cancel
    // runs on by itself, its request already carrying the token.
    QCoro::Task<> close =
        self->recordingController().realtimeStreamService().closePreWarmedSession();
    // A shared copy held by the coroutine, so the clock lasts through the wait below even if this
    // state goes away.
    const std::shared_ptr<platform::Clock> clock = self->m_clock;
    co_await platform::withDeadline(std::move(close), signOutCancelLimit, *clock);
    if (!self)
        co_return;
    // signOut never throws; the manager lives as long as the state.
    co_await self->m_authManager->signOut();
    if (!self)
        co_return;
    // Applies the sign-out at once and outdates the auth manager's signals that are still queued.
    // As this bypasses mirrorAuthState, the token timer has to be stopped by hand.
    self->setAuthState(AuthState::unauthenticated());
    self->stopTokenRefreshTimer();
    // Drops what a pre-warm started during the sign-out stored.
    self->recordingController().realtimeStreamService().invalidatePreWarmedSession();
}

// The trigger is stored first, since updateHotKeyTriggers takes both triggers from the preferences
// and not from an argument.
void AppState::saveTrigger(const ShortcutTrigger& trigger, ShortcutAction action) {
    m_preferencesManager->defaults().set(
        action == ShortcutAction::toggle ? prefs::toggleTrigger : prefs::pushToTalkTrigger,
        trigger.storedValue());
    updateHotKeyTriggers();
    setSettingsRevision(m_settingsRevision + 1);
}

namespace {

// Every pane other than the microphone's leads to the accessibility page, so a pane added to the
// enum needs its own case here.
platform::DesktopSettingsPage desktopPage(SettingsPane pane) {
    return pane == SettingsPane::microphone ? platform::DesktopSettingsPage::sound
                                            : platform::DesktopSettingsPage::accessibility;
}

} // namespace

bool AppState::openDesktopSettings(SettingsPane pane) {
    if (m_desktopSettings->open(desktopPage(pane)))
        return true;
    logError(QStringLiteral("AppState: no settings program opened for ") +
                 (pane == SettingsPane::microphone ? QStringLiteral("microphone")
                                                   : QStringLiteral("accessibility")),
             Logger::permissions());
    return false;
}

// Looks the command up without running it, so the place can be named before anything is opened. No
// command for the page gives no place.
std::optional<QString> AppState::desktopSettingsPlace(SettingsPane pane) const {
    if (const auto command = m_desktopSettings->command(desktopPage(pane)))
        return command->place;
    return std::nullopt;
}

PermissionFixes AppState::permissionFixes() const {
    PermissionFixes fixes;
    fixes.soundSettings = desktopSettingsPlace(SettingsPane::microphone);
    fixes.canTurnOnAccessibility = m_permissionManager->canTurnOnAccessibility();
    fixes.accessibilitySettings = desktopSettingsPlace(SettingsPane::accessibility);
    fixes.accessibilitySwitchLabel =
        platform::DesktopSettings::accessibilitySwitchLabel(m_desktopSettings->desktop());
    return fixes;
}

void AppState::turnOnAccessibility() {
    m_permissionManager->defaults().set(PermissionManager::promptShownKey, true);
    m_permissionManager->provider().promptForAccessibilityTrust();
    // refreshPermissions reads nothing while the session is unavailable, so the manager is
    // refreshed directly as well; its change signals then bring the flags over.
    m_permissionManager->refresh();
    refreshPermissions(QStringLiteral("accessibility-turn-on"));
}

QCoro::Task<> AppState::allowFromPermissionsTab(PermissionKind kind) {
    return allowTask(this, kind);
}

QCoro::Task<> AppState::allowTask(QPointer<AppState> self, PermissionKind kind) {
    if (!self)
        co_return;
    if (kind == PermissionKind::accessibility) {
        PermissionManager& manager = *self->m_permissionManager;
        manager.defaults().set(PermissionManager::promptShownKey, true);
        manager.provider().promptForAccessibilityTrust();
        manager.refresh();
    } else {
        // This branch waits, and the shared copy keeps the manager alive even if the state goes
        // meanwhile. The accessibility branch never suspends, so a plain reference is enough
        // there.
        std::shared_ptr<PermissionManager> manager = self->m_permissionManager;
        co_await manager->requestMicrophoneAccess();
        if (!self)
            co_return;
    }
    self->refreshPermissions(QStringLiteral("permissions-tab-allow"));
}

void AppState::requestAccessibilityGuided() {
    m_permissionManager->defaults().set(PermissionManager::promptShownKey, true);
    m_permissionManager->provider().promptForAccessibilityTrust();
    // The test below asks the manager, so it needs a fresh reading taken after the prompt.
    m_permissionManager->refresh();
    // Where the desktop has its own switch, its page shows how to keep it on.
    if (!m_permissionManager->hasAccessibilityPermission())
        m_desktopSettings->open(platform::DesktopSettingsPage::accessibility);
    refreshPermissions(QStringLiteral("accessibility-guided-request"));
}

void AppState::dismissPermissionAlerts(const QList<PermissionKind>& kinds) {
    for (PermissionKind kind : kinds)
        m_lossTracker.forget(kind);
    // The list is taken from the tracker again, so alerts that were not dismissed remain. An empty
    // argument changes nothing but still emits the signal.
    setPermissionAlerts(m_lossTracker.lost());
}

} // namespace voxlet
