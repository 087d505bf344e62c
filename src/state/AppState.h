#pragma once

#include "app/BuildEnvironment.h"
#include "app/ShortcutTrigger.h"
#include "auth/AuthManager.h"
#include "auth/AuthState.h"
#include "backend/UsageCacheManager.h"
#include "dictation/DictationAppState.h"
#include "dictation/FloatingIndicator.h"
#include "dictation/RecordingController.h"
#include "hotkeys/GlobalHotKeyManager.h"
#include "permissions/PermissionLossTracker.h"
#include "permissions/PermissionManager.h"
#include "permissions/PermissionRow.h"
#include "state/SettingsSection.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

class APIClient;
class ApiHostSelector;
class AudioDeviceManager;
class PreferencesManager;
class RemoteConfigManager;
class UpdateChecker;
namespace platform {
class AudioDeviceList;
class Clock;
class ClockTimer;
class DesktopSettings;
class UserDefaults;
} // namespace platform

// The one observable state the views and services share; main thread only.
class AppState : public QObject, public DictationAppState {
    Q_OBJECT

public:
    // What tests and the composition root may supply; whatever is left empty takes its live
    // default.
    struct Dependencies {
        std::shared_ptr<PermissionManager> permissionManager;
        std::shared_ptr<PermissionMemory> permissionMemory;
        std::shared_ptr<PreferencesManager> preferencesManager;
        std::shared_ptr<platform::UserDefaults> standardDefaults;
        AuthManager::Dependencies auth;
        std::shared_ptr<ApiHostSelector> hostSelector;
        std::shared_ptr<platform::Clock> clock;
        std::function<bool()> isSessionAvailable;
        std::function<HotKeyDevices()> hotKeyDevices;
        // The audio devices the device manager lists; default the live list.
        std::shared_ptr<platform::AudioDeviceList> audioDevices;
        std::optional<BuildEnvironment> buildEnvironment;
        // Starts the updater wrapper for this state; false when the build declines it.
        std::function<bool(AppState&)> startUpdater;
        std::function<std::unique_ptr<UpdateChecker>()> makeUpdateChecker;
        // The main app's login-item status, and its change (which throws on failure); left
        // empty, the login item is not touched.
        std::function<bool()> loginItemEnabled;
        std::function<void(bool)> setLaunchAtLogin;
        // The desktop's settings pages; default platform::DesktopSettings::live().
        std::shared_ptr<platform::DesktopSettings> desktopSettings;
        // The floating indicator, made on first use; default one that shows nothing.
        std::function<std::unique_ptr<FloatingIndicator>()> makeFloatingIndicator;
        // The recording controller's collaborators, read when it is made on first use.
        std::function<RecordingControllerEnvironment(AppState&)> recordingEnvironment;
        // Default: the recording controller's realtime service pre-warms.
        std::function<void(std::optional<QString> language, QStringList keyterms)> realtimePreWarm;
    };

    struct PermissionSnapshot {
        bool hasMicrophonePermission = false;
        bool hasAccessibilityPermission = false;
        bool operator==(const PermissionSnapshot&) const = default;
    };

    static constexpr std::chrono::seconds tokenRefreshInterval{300};
    static constexpr std::chrono::seconds permissionWatchInterval{3};
    static constexpr std::chrono::seconds errorMessageDuration{3};
    // The longest a sign-out waits for the backend cancel of the pre-warmed realtime session.
    static constexpr std::chrono::seconds signOutCancelLimit{5};

    explicit AppState(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~AppState() override;

    // Published state.
    AuthState authState() const override { return m_authState; }
    // A direct write (the account views, start-up): the manager's changes sent before it, still
    // on their way to the mirror, no longer apply. Every change to unauthenticated drops the
    // previous account's usage.
    void setAuthState(const AuthState& state);
    const std::optional<UsageData>& usageData() const { return m_usageData; }
    void setUsageData(const std::optional<UsageData>& usage);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);
    qint64 settingsRevision() const { return m_settingsRevision; }
    void setSettingsRevision(qint64 revision);
    bool hasMicrophonePermission() const override { return m_hasMicrophonePermission; }
    void setHasMicrophonePermission(bool value);
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    void setHasAccessibilityPermission(bool value);
    const QList<PermissionKind>& permissionAlerts() const { return m_permissionAlerts; }
    void setPermissionAlerts(const QList<PermissionKind>& alerts);
    const std::optional<SettingsSection>& requestedSettingsSection() const {
        return m_requestedSettingsSection;
    }
    void setRequestedSettingsSection(const std::optional<SettingsSection>& section);

    RecordingState recordingState() const override { return m_recordingState; }
    void setRecordingState(const RecordingState& state) override;

    // Owned services.
    AuthManager& authManager() override { return *m_authManager; }
    PreferencesManager& preferencesManager() override { return *m_preferencesManager; }
    PermissionManager& permissionManager() { return *m_permissionManager; }
    PermissionLossTracker& lossTracker() { return m_lossTracker; }
    const BuildEnvironment& buildEnvironment() const { return m_buildEnvironment; }
    // The clock of the state's timers; views time their own work on it.
    const std::shared_ptr<platform::Clock>& clock() const { return m_clock; }
    bool isLocalModePossible() const;
    // Created on first use and kept.
    APIClient& apiClient() override;
    UsageCacheManager& usageCacheManager() override;
    AudioDeviceManager& audioDeviceManager() override;
    FloatingIndicator& floatingIndicator() override;
    RecordingController& recordingController();
    GlobalHotKeyManager& hotKeyManager();
    RemoteConfigManager& remoteConfigManager();
    UpdateChecker& updateChecker();
    ApiHostSelector& hostSelector() { return *m_hostSelector; }

    // Start-up and what keeps the state current.
    QCoro::Task<> startup();
    void startSignedInServices();
    void warmUpIfSignedIn();
    void refreshRemoteConfigIfAllowed();
    void startTokenRefreshTimer();
    void stopTokenRefreshTimer();
    bool hasTokenRefreshTimer() const { return m_tokenRefreshTimer != nullptr; }
    void startPermissionWatch();
    void stopPermissionWatch();
    bool isWatchingPermissions() const { return m_isWatchingPermissions; }
    // Whether the watch polls: see updatePermissionPoll.
    bool hasPermissionWatchTimer() const { return m_permissionWatchTimer != nullptr; }
    void refreshPermissions(const QString& reason);
    void trackPermissionLoss();
    const std::optional<PermissionSnapshot>& lastPermissionSnapshot() const {
        return m_lastPermissionSnapshot;
    }
    bool hasCompletedInitialPermissionFlow() const { return m_hasCompletedInitialPermissionFlow; }

    // Actions of the views and the pipeline.
    void showError(const QString& message) override;
    QCoro::Task<> refreshUsage() override;
    std::optional<QString> resetAllSettings();
    void saveTrigger(const ShortcutTrigger& trigger, ShortcutAction action);
    // The one sign-out of the views: the pre-warmed realtime session cancelled on the backend
    // (waited for up to signOutCancelLimit), the account manager's sign-out, then this state
    // signed out, the token refresh timer stopped and a session pre-warmed meanwhile dropped.
    // Runs to its end whatever view started it; does nothing more once the state is gone.
    static QCoro::Task<> signOutFromViews(QPointer<AppState> self);
    QCoro::Task<> allowFromPermissionsTab(PermissionKind kind);
    void requestAccessibilityGuided();
    // Opens the desktop's settings page for a pane; false when none can be opened.
    bool openDesktopSettings(SettingsPane pane);
    // Where that page leads ("Settings › Sound"); none when no program for it is installed.
    std::optional<QString> desktopSettingsPlace(SettingsPane pane) const;
    // What the session offers to put the permissions right, as the views show it.
    PermissionFixes permissionFixes() const;
    // Turns the session's accessibility switch on as the user's own setting, counts the
    // Accessibility prompt as shown and reads the permissions again.
    void turnOnAccessibility();
    // The popover's "Dismiss" for the kinds its banner shows.
    void dismissPermissionAlerts(const QList<PermissionKind>& kinds);

    // Signed in and not in local mode: the realtime service opens a session ahead of the next
    // dictation.
    void preWarmRealtimeSession() override;

signals:
    void authStateChanged(const voxlet::AuthState& value);
    void recordingStateChanged(const voxlet::RecordingState& value);
    void usageDataChanged(const std::optional<voxlet::UsageData>& value);
    void errorMessageChanged(const std::optional<QString>& value);
    void settingsRevisionChanged(qint64 value);
    void hasMicrophonePermissionChanged(bool value);
    void hasAccessibilityPermissionChanged(bool value);
    void permissionAlertsChanged(const QList<voxlet::PermissionKind>& value);
    void requestedSettingsSectionChanged(const std::optional<voxlet::SettingsSection>& value);
    // Emitted when a start-up sequence has run to its end.
    void startupFinished();

private:
    void mirrorAuthState(const AuthState& state);
    // Starts or stops the watch's 3-second ticks after a refresh.
    void updatePermissionPoll(bool sessionAvailable);
    // Both stored triggers as they now read, to the hot keys.
    void updateHotKeyTriggers();
    // The layout's default key to the settings store, and the triggers read again.
    void followKeyboardLayout();
    void applyAuthState(const AuthState& state);
    static QCoro::Task<> runStartup(QPointer<AppState> self);
    static QCoro::Task<> refreshUsageTask(QPointer<AppState> self);
    static QCoro::Task<> ensureTokenQuietly(QPointer<AppState> self, bool logCompletion);
    static QCoro::Task<> refreshRemoteConfig(QPointer<AppState> self, bool ifNeeded);
    static QCoro::Task<> allowTask(QPointer<AppState> self, PermissionKind kind);

    Dependencies m_dependencies;
    std::vector<std::unique_ptr<platform::ClockTimer>> m_errorClearTimers;
    AuthState m_authState = AuthState::loading();
    RecordingState m_recordingState = RecordingState::idle();
    std::optional<UsageData> m_usageData;
    std::optional<QString> m_errorMessage;
    qint64 m_settingsRevision = 0;
    bool m_hasMicrophonePermission = false;
    bool m_hasAccessibilityPermission = false;
    QList<PermissionKind> m_permissionAlerts;
    std::optional<SettingsSection> m_requestedSettingsSection;

    BuildEnvironment m_buildEnvironment;
    std::shared_ptr<platform::UserDefaults> m_standardDefaults;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<ApiHostSelector> m_hostSelector;
    std::shared_ptr<PreferencesManager> m_preferencesManager;
    std::unique_ptr<AuthManager> m_authManager;
    std::shared_ptr<PermissionManager> m_permissionManager;
    std::shared_ptr<platform::DesktopSettings> m_desktopSettings;
    std::unique_ptr<APIClient> m_apiClient;
    std::unique_ptr<UsageCacheManager> m_usageCacheManager;
    std::unique_ptr<GlobalHotKeyManager> m_hotKeyManager;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    std::unique_ptr<RemoteConfigManager> m_remoteConfigManager;
    std::unique_ptr<AudioDeviceManager> m_audioDeviceManager;
    std::unique_ptr<FloatingIndicator> m_floatingIndicator;
    std::unique_ptr<RecordingController> m_recordingController;

    bool m_hasCompletedInitialPermissionFlow = false;
    std::optional<PermissionSnapshot> m_lastPermissionSnapshot;
    std::unique_ptr<platform::ClockTimer> m_tokenRefreshTimer;
    PermissionLossTracker m_lossTracker;
    bool m_isWatchingPermissions = false;
    std::unique_ptr<platform::ClockTimer> m_permissionWatchTimer;
    std::shared_ptr<void> m_permissionChangeWatch;
    bool m_permissionChangePending = false;
    std::function<bool()> m_isSessionAvailable;
    // Changes whenever the account's usage is dropped; a usage answer of an older account is
    // not stored.
    quint64 m_usageGeneration = 0;
    // The manager's state changes sent so far, and how many had been sent at the last direct
    // write of authState; the mirror drops the ones sent before that write.
    quint64 m_authEmissions = 0;
    quint64 m_authEmissionsAtDirectWrite = 0;
};

} // namespace voxlet
