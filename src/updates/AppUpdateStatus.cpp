/*
 * Holds the updater's state for the views and passes their requests on to the attached wrapper.
 * Requests go through controller(), which gives null without a living owner, so they end quietly
 * then. Values come the other way through the setters, which share one helper that stores and
 * signals real changes only.
 */
#include "updates/AppUpdateStatus.h"

namespace voxlet {

AppUpdateStatus& AppUpdateStatus::shared() {
    // Allocated and not deleted, so no static destructor takes the object away while others still
    // use it at exit.
    static AppUpdateStatus* const instance = new AppUpdateStatus;
    return *instance;
}

UpdateControlling* AppUpdateStatus::controller() const {
    // The owner is a QPointer, which turns null when that object is destroyed; the plain interface
    // pointer beside it cannot notice this, so it is handed out only while the owner lives.
    return m_controllerOwner ? m_controller : nullptr;
}

void AppUpdateStatus::setController(QObject* owner, UpdateControlling* controller) {
    m_controllerOwner = owner;
    m_controller = controller;
}

void AppUpdateStatus::checkForUpdates() {
    if (auto* updater = controller())
        updater->checkForUpdatesNow();
}

void AppUpdateStatus::setChecksAutomatically(bool on) {
    if (auto* updater = controller())
        updater->setChecksAutomatically(on);
}

void AppUpdateStatus::setInstallsAutomatically(bool on) {
    if (auto* updater = controller())
        updater->setInstallsAutomatically(on);
}

namespace {
// Stores a changed value and emits its signal; an equal value changes nothing.
template <typename T, typename Signal>
void publish(AppUpdateStatus* status, T& member, const T& value, Signal signal) {
    if (member == value)
        return;
    member = value;
    // Stored before the signal, so a slot that reads the getter already sees the new value.
    emit(status->*signal)(member);
}
} // namespace

void AppUpdateStatus::setIsRunning(bool value) {
    publish(this, m_isRunning, value, &AppUpdateStatus::isRunningChanged);
}
void AppUpdateStatus::setChecksAutomaticallyValue(bool value) {
    publish(this, m_checksAutomatically, value, &AppUpdateStatus::checksAutomaticallyChanged);
}
void AppUpdateStatus::setInstallsAutomaticallyValue(bool value) {
    publish(this, m_installsAutomatically, value, &AppUpdateStatus::installsAutomaticallyChanged);
}
void AppUpdateStatus::setLastCheckDate(const std::optional<QDateTime>& value) {
    publish(this, m_lastCheckDate, value, &AppUpdateStatus::lastCheckDateChanged);
}
void AppUpdateStatus::setCanCheckForUpdates(bool value) {
    publish(this, m_canCheckForUpdates, value, &AppUpdateStatus::canCheckForUpdatesChanged);
}
void AppUpdateStatus::setReadyVersion(const std::optional<QString>& value) {
    publish(this, m_readyVersion, value, &AppUpdateStatus::readyVersionChanged);
}
void AppUpdateStatus::setAvailableVersion(const std::optional<QString>& value) {
    publish(this, m_availableVersion, value, &AppUpdateStatus::availableVersionChanged);
}

} // namespace voxlet
