#pragma once

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/update/UpdateFramework.h"
#include "updates/AppUpdateStatus.h"

#include <QLatin1String>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

struct BuildEnvironment;
namespace platform {
class BundleInfo;
}

// Notifications the program shell posts on NotificationCenter::defaultCenter().
namespace UpdateActivityNotification {
inline constexpr QLatin1String popoverDidShow{"dev.corvandi.voxlet.popoverDidShow"};
inline constexpr QLatin1String popoverDidClose{"dev.corvandi.voxlet.popoverDidClose"};
inline constexpr QLatin1String applicationDidResignActive{
    "dev.corvandi.voxlet.applicationDidResignActive"};
} // namespace UpdateActivityNotification

// What the wrapper reads and drives outside the update framework.
struct AppUpdaterEnvironment {
    platform::UpdateFrameworkFactory makeFramework;
    // The recording controller's isRecording and whether its processingTimeouts is non-empty.
    std::function<bool()> isRecording;
    std::function<bool()> hasProcessingTimeouts;
    // Calls `onChange` (on the main thread) for the current recording state and each new one.
    std::function<void(QObject* context, std::function<void()> onChange)> observeRecordingState;
    // The keyboard's current modifier flag word.
    std::function<quint64()> modifierFlags;
    // Whether nuvolet is the active application; activating it ignoring other apps.
    std::function<bool()> isActiveApplication;
    std::function<void()> activateIgnoringOtherApps;
    platform::NotificationCenter* notifications = &platform::NotificationCenter::defaultCenter();
    std::shared_ptr<platform::Clock> clock = platform::Clock::system();
};

// The update framework under the app's rules: the framework's state mirrored into
// AppUpdateStatus, a relaunch never in the middle of a dictation, and a downloaded update
// installed on quit, on "Restart to Update" or after 30 minutes idle.
class AppUpdater final : public QObject,
                         public UpdateControlling,
                         private platform::UpdateDelegate {
    Q_OBJECT
public:
    // The modifier keys that skip an idle install: Shift, Control, Option, Command, Function.
    static constexpr quint64 blockingModifierMask = 0x9e0000;
    static constexpr std::chrono::seconds idleInterval{1800};
    static constexpr std::chrono::seconds idleCheckPeriod{60};

    AppUpdater(AppUpdaterEnvironment environment, AppUpdateStatus& status);
    ~AppUpdater() override;

    // Starts the one wrapper for the process unless the build may not update itself or lacks
    // the feed or key; true when it runs (also when it already did).
    static bool startIfAllowed(AppUpdaterEnvironment environment, const BuildEnvironment& build,
                               const platform::BundleInfo& bundle);
    // The wrapper started by startIfAllowed, if any.
    static AppUpdater* running();

    void start();
    void restartToUpdate() override;
    void checkForUpdatesNow() override;
    void setChecksAutomatically(bool on) override;
    void setInstallsAutomatically(bool on) override;
    void publishStatus();
    void updateIdleTimer();

    bool isHoldingRelaunch() const { return m_relaunchHold; }
    bool hasIdleTimer() const { return m_idleTimer != nullptr; }
    int shownPopovers() const { return m_shownPopovers; }

private:
    bool isBusy() const;
    void noteActivity();
    void recordingStateChanged();
    void idleCheck();

    void updaterDidNotFindUpdate(const std::optional<QString>& error) override;
    void didFinishUpdateCycle(bool userInitiated, const std::optional<QString>& error) override;
    bool shouldPostponeRelaunch(const platform::UpdateItem& item,
                                platform::UpdateBlock relaunch) override;
    bool willInstallUpdateOnQuit(const platform::UpdateItem& item,
                                 platform::UpdateBlock installNow) override;
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool shouldHandleShowingScheduledUpdate(const platform::UpdateItem&, bool) override {
        return false;
    }
    void willHandleShowingUpdate(bool handleShowingUpdate, const platform::UpdateItem& item,
                                 const platform::UpdateUserState& state) override;
    void didReceiveUserAttention(const platform::UpdateItem& item) override;

    AppUpdaterEnvironment m_env;
    AppUpdateStatus& m_status;
    std::unique_ptr<platform::UpdateFramework> m_controller;
    bool m_relaunchHold = false;
    platform::UpdateBlock m_heldRelaunch;
    platform::UpdateBlock m_immediateInstall;
    std::optional<QString> m_readyVersion;
    std::optional<QString> m_availableVersion;
    std::chrono::nanoseconds m_lastActivity;
    int m_shownPopovers = 0;
    std::unique_ptr<platform::ClockTimer> m_idleTimer;
    QList<platform::NotificationCenter::Token> m_observers;
};

} // namespace voxlet
