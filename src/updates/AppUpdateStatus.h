#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace voxlet {

// What the views may ask of the running updater wrapper.
class UpdateControlling {
public:
    virtual ~UpdateControlling() = default;
    virtual void restartToUpdate() = 0;
    // Activates the app and starts a user-initiated check.
    virtual void checkForUpdatesNow() = 0;
    virtual void setChecksAutomatically(bool on) = 0;
    virtual void setInstallsAutomatically(bool on) = 0;
};

// The update framework's state as the views see it. Its values are written only by the
// wrapper (AppUpdater); the views call its operations, which go to the attached wrapper.
class AppUpdateStatus : public QObject {
    Q_OBJECT
public:
    AppUpdateStatus() = default;

    // The one instance, made at first use.
    static AppUpdateStatus& shared();

    bool isRunning() const { return m_isRunning; }
    bool checksAutomatically() const { return m_checksAutomatically; }
    bool installsAutomatically() const { return m_installsAutomatically; }
    std::optional<QDateTime> lastCheckDate() const { return m_lastCheckDate; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    std::optional<QString> readyVersion() const { return m_readyVersion; }
    std::optional<QString> availableVersion() const { return m_availableVersion; }

    // The running wrapper, or null before it starts and once it is gone.
    UpdateControlling* controller() const;
    void setController(QObject* owner, UpdateControlling* controller);

    // Each does nothing without an attached wrapper.
    void checkForUpdates();
    void setChecksAutomatically(bool on);
    void setInstallsAutomatically(bool on);

    // Written by the wrapper.
    void setIsRunning(bool value);
    void setChecksAutomaticallyValue(bool value);
    void setInstallsAutomaticallyValue(bool value);
    void setLastCheckDate(const std::optional<QDateTime>& value);
    void setCanCheckForUpdates(bool value);
    void setReadyVersion(const std::optional<QString>& value);
    void setAvailableVersion(const std::optional<QString>& value);

signals:
    void isRunningChanged(bool value);
    void checksAutomaticallyChanged(bool value);
    void installsAutomaticallyChanged(bool value);
    void lastCheckDateChanged(const std::optional<QDateTime>& value);
    void canCheckForUpdatesChanged(bool value);
    void readyVersionChanged(const std::optional<QString>& value);
    void availableVersionChanged(const std::optional<QString>& value);

private:
    bool m_isRunning = false;
    bool m_checksAutomatically = true;
    bool m_installsAutomatically = true;
    std::optional<QDateTime> m_lastCheckDate;
    bool m_canCheckForUpdates = false;
    std::optional<QString> m_readyVersion;
    std::optional<QString> m_availableVersion;
    QPointer<QObject> m_controllerOwner;
    UpdateControlling* m_controller = nullptr;
};

} // namespace voxlet
