/*
 * Runs the update framework for the app and decides when a downloaded update may restart it. The
 * framework's callbacks hand over two blocks, one that installs at once and one that relaunches;
 * they are kept here until the user asks, the app has been idle long enough or a dictation ends.
 * Recording changes and notifications feed the activity time that the idle check measures against.
 * After its own changes and the framework's callbacks, publishStatus copies the current values to
 * the shared status that the views read.
 */
#include "updates/AppUpdater.h"

#include "app/BuildEnvironment.h"
#include "app/Log.h"
#include "platform/BundleInfo.h"

namespace voxlet {

namespace {
// Non-null once startIfAllowed has made the wrapper, which turns later calls into a plain yes.
AppUpdater* runningUpdater = nullptr;
} // namespace

// Idle time counts from construction, so a fresh launch is not taken for a long idle spell.
AppUpdater::AppUpdater(AppUpdaterEnvironment environment, AppUpdateStatus& status)
    : m_env(std::move(environment)), m_status(status), m_lastActivity(m_env.clock->monotonic()) {}

AppUpdater::~AppUpdater() {
    for (const auto& token : m_observers)
        m_env.notifications->removeObserver(token);
    m_idleTimer.reset();
    m_controller.reset();
}

// Returns whether an updater is running after the call. When one already runs, the environment
// passed in is dropped unused. Otherwise a store or sandboxed build, or one lacking either info
// value, is declined.
bool AppUpdater::startIfAllowed(AppUpdaterEnvironment environment, const BuildEnvironment& build,
                                const platform::BundleInfo& bundle) {
    if (runningUpdater)
        return true;
    if (build.isCompiledForAppStore || build.isSandboxed ||
        !bundle.infoValue(QStringLiteral("VoxletUpdateFeedURL")) ||
        !bundle.infoValue(QStringLiteral("VoxletUpdatePublicKey"))) {
        logInfo(QStringLiteral("Updater not started: the build has no update feed or key, or "
                               "cannot update itself"),
                Logger::general());
        return false;
    }
    // Kept for the life of the process.
    runningUpdater = new AppUpdater(std::move(environment), AppUpdateStatus::shared());
    runningUpdater->start();
    return true;
}

AppUpdater* AppUpdater::running() {
    return runningUpdater;
}

void AppUpdater::start() {
    // The framework object doubles as the started flag, so a second call does not register the
    // observers twice.
    if (m_controller)
        return;
    m_controller = m_env.makeFramework(*this);
    // The status and observers are attached before startUpdater, so whatever the framework reports
    // while starting finds them in place.
    m_status.setController(this, this);
    m_status.setIsRunning(true);

    if (m_env.observeRecordingState)
        m_env.observeRecordingState(this, [this] { recordingStateChanged(); });
    const QPointer<AppUpdater> self(this);
    m_observers.append(m_env.notifications->addObserver(UpdateActivityNotification::popoverDidShow,
                                                        nullptr, platform::NotificationQueue::Main,
                                                        [self](const platform::Notification&) {
                                                            if (!self)
                                                                return;
                                                            ++self->m_shownPopovers;
                                                            self->noteActivity();
                                                        }));
    m_observers.append(m_env.notifications->addObserver(
        UpdateActivityNotification::popoverDidClose, nullptr, platform::NotificationQueue::Main,
        [self](const platform::Notification&) {
            if (!self)
                return;
            // Held at zero for a close whose show was not counted. At -1, the next show would
            // bring the count to 0 and the idle check would miss an open popover.
            self->m_shownPopovers = std::max(0, self->m_shownPopovers - 1);
            self->noteActivity();
        }));
    m_observers.append(m_env.notifications->addObserver(
        UpdateActivityNotification::applicationDidResignActive, nullptr,
        platform::NotificationQueue::Main, [self](const platform::Notification&) {
            if (self)
                self->noteActivity();
        }));
    // Queued, so the status is read on a later pass of the event loop and not from inside the
    // framework's own signal.
    connect(
        m_controller.get(), &platform::UpdateFramework::canCheckForUpdatesChanged, this,
        [this] { publishStatus(); }, Qt::QueuedConnection);

    m_controller->startUpdater();
    publishStatus();
    const auto feed = m_controller->feedURL();
    logInfo(QStringLiteral("Updater started (feed ") +
                (feed ? feed->toString(QUrl::FullyEncoded) : QStringLiteral("none")) +
                QLatin1Char(')'),
            Logger::general());
}

// Recording or still processing counts as busy; a query the environment leaves empty counts as not
// busy.
bool AppUpdater::isBusy() const {
    return (m_env.isRecording && m_env.isRecording()) ||
           (m_env.hasProcessingTimeouts && m_env.hasProcessingTimeouts());
}

void AppUpdater::noteActivity() {
    m_lastActivity = m_env.clock->monotonic();
}

// The only place that runs a held relaunch. If recording has stopped but processing is pending,
// isBusy still holds and the relaunch waits for the next state change.
void AppUpdater::recordingStateChanged() {
    noteActivity();
    if (isBusy())
        return;
    if (m_relaunchHold && m_heldRelaunch) {
        m_relaunchHold = false;
        // Taken out of the member before it runs, so a further state change during the call cannot
        // start it twice.
        const platform::UpdateBlock relaunch = std::exchange(m_heldRelaunch, {});
        logInfo(QStringLiteral("Dictation finished: restarting to finish the update"),
                Logger::general());
        relaunch();
    }
}

// Cheap to call after any event, since the status setters signal only values that differ.
void AppUpdater::publishStatus() {
    if (!m_controller)
        return;
    m_status.setChecksAutomaticallyValue(m_controller->automaticallyChecksForUpdates());
    m_status.setInstallsAutomaticallyValue(m_controller->automaticallyDownloadsUpdates());
    m_status.setLastCheckDate(m_controller->lastUpdateCheckDate());
    m_status.setCanCheckForUpdates(m_controller->canCheckForUpdates());
    m_status.setReadyVersion(m_readyVersion);
    m_status.setAvailableVersion(m_availableVersion);
}

void AppUpdater::setChecksAutomatically(bool on) {
    if (!m_controller)
        return;
    m_controller->setAutomaticallyChecksForUpdates(on);
    // Switching checks off stops the idle timer but keeps the install block, so switching them on
    // again brings the timer back.
    updateIdleTimer();
    publishStatus();
}

void AppUpdater::setInstallsAutomatically(bool on) {
    if (!m_controller || !m_controller->allowsAutomaticUpdates())
        return;
    m_controller->setAutomaticallyDownloadsUpdates(on);
    updateIdleTimer();
    publishStatus();
}

// The timer exists only while an install block is held and both automatic settings are on. Called
// after any of these changes; a timer already running is kept, so its period does not start over.
void AppUpdater::updateIdleTimer() {
    const bool wanted = m_immediateInstall && m_controller &&
                        m_controller->automaticallyChecksForUpdates() &&
                        m_controller->automaticallyDownloadsUpdates();
    if (!wanted) {
        m_idleTimer.reset();
        return;
    }
    if (m_idleTimer)
        return;
    const QPointer<AppUpdater> self(this);
    m_idleTimer = m_env.clock->startTimer(idleCheckPeriod, true, this, [self] {
        if (self)
            self->idleCheck();
    });
}

// Installs only if every condition holds at this tick: both settings on, no popover open, no
// blocking modifier held, no dictation, the app not in front and the idle interval passed. A
// failed tick changes nothing and the repeating timer tries again.
void AppUpdater::idleCheck() {
    const quint64 flags = m_env.modifierFlags ? m_env.modifierFlags() : 0;
    const bool active = m_env.isActiveApplication && m_env.isActiveApplication();
    const auto idle = m_env.clock->monotonic() - m_lastActivity;
    if (!m_controller || !m_controller->automaticallyChecksForUpdates() ||
        !m_controller->automaticallyDownloadsUpdates() || m_shownPopovers >= 1 ||
        (flags & blockingModifierMask) != 0 || isBusy() || active || idle < idleInterval)
        return;
    logInfo(QStringLiteral("Idle for ") + QStringLiteral("30") +
                QStringLiteral(" minutes with an update ready: installing it"),
            Logger::general());
    restartToUpdate();
}

// Tries three cases in order: a relaunch already held keeps waiting, a held install block runs
// now, and with neither a user-visible check starts instead.
void AppUpdater::restartToUpdate() {
    if (m_heldRelaunch) {
        logInfo(QStringLiteral("Restart already asked for: it waits for the dictation to finish"),
                Logger::general());
        return;
    }
    if (m_immediateInstall) {
        // Emptied before the call, so a second request cannot run the same block again.
        const platform::UpdateBlock install = std::exchange(m_immediateInstall, {});
        m_idleTimer.reset();
        logInfo(QStringLiteral("Installing the downloaded update now"), Logger::general());
        install();
        return;
    }
    checkForUpdatesNow();
}

void AppUpdater::checkForUpdatesNow() {
    if (!m_controller)
        return;
    if (m_env.activateIgnoringOtherApps)
        m_env.activateIgnoringOtherApps();
    m_controller->checkForUpdates();
}

void AppUpdater::updaterDidNotFindUpdate(const std::optional<QString>&) {
    m_availableVersion.reset();
    publishStatus();
}

void AppUpdater::didFinishUpdateCycle(bool, const std::optional<QString>& error) {
    // With no update ready and no relaunch held, the end of a cycle is routine and only the status
    // is refreshed. Otherwise the held blocks belong to the session that just ended and are
    // dropped; a later restart request then begins a new check.
    if (!m_readyVersion && !m_heldRelaunch) {
        publishStatus();
        return;
    }
    logError(QStringLiteral("Update session ended without installing: ") +
                 error.value_or(QStringLiteral("no error")),
             Logger::general());
    m_readyVersion.reset();
    m_immediateInstall = {};
    m_heldRelaunch = {};
    m_relaunchHold = false;
    m_idleTimer.reset();
    publishStatus();
}

// Returning true means the relaunch block is kept here until recordingStateChanged finds the
// dictation over; false lets the restart go ahead at once.
bool AppUpdater::shouldPostponeRelaunch(const platform::UpdateItem&,
                                        platform::UpdateBlock relaunch) {
    if (!isBusy()) {
        m_relaunchHold = false;
        return false;
    }
    m_relaunchHold = true;
    logInfo(QStringLiteral("Update ready, waiting for the dictation to finish before restarting"),
            Logger::general());
    m_heldRelaunch = std::move(relaunch);
    return true;
}

// Returning true claims the install block for later use. The version moves from available to
// ready, so the views do not show both.
bool AppUpdater::willInstallUpdateOnQuit(const platform::UpdateItem& item,
                                         platform::UpdateBlock installNow) {
    m_immediateInstall = std::move(installNow);
    m_readyVersion = item.displayVersionString;
    m_availableVersion.reset();
    updateIdleTimer();
    publishStatus();
    logInfo(QStringLiteral("Update ") + item.displayVersionString +
                QStringLiteral(" downloaded: installs on quit, on Restart to Update, or when idle"),
            Logger::general());
    return true;
}

// A version is published for the views only when the flag is false; when it is true, an earlier
// notice is cleared.
void AppUpdater::willHandleShowingUpdate(bool handleShowingUpdate, const platform::UpdateItem& item,
                                         const platform::UpdateUserState&) {
    if (handleShowingUpdate)
        m_availableVersion.reset();
    else
        m_availableVersion = item.displayVersionString;
    publishStatus();
}

// Only the available notice goes; a downloaded version stays marked as ready.
void AppUpdater::didReceiveUserAttention(const platform::UpdateItem&) {
    m_availableVersion.reset();
    publishStatus();
}

} // namespace voxlet
