#pragma once

#include "app/ProcessingMode.h"
#include "app/ShortcutTrigger.h"
#include "audio/AudioDeviceManager.h"
#include "settings/SettingsPaneWidget.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

namespace voxlet {

class AppUpdateStatus;
class GlobalHotKeyManager;
class ShortcutCaptureField;
class SettingsForm;
namespace platform {
class ClockTimer;
class LoginItemService;
} // namespace platform

// What the General pane is given; each member left empty takes its live default.
struct GeneralSettingsEnvironment {
    // Default: the program's login item.
    std::shared_ptr<platform::LoginItemService> loginItem;
    // Default: AppUpdateStatus::shared().
    AppUpdateStatus* updates = nullptr;
    // Stops both local servers and the idle check; default the program's local factory.
    std::function<QCoro::Task<>()> stopLocalServers;
    // Default: LocalServerManager::shared()'s configureIdleUnload.
    std::function<void(bool enabled, qint64 minutes)> configureIdleUnload;
};

// The General pane: processing mode, microphone, the two shortcuts with their notes, the
// update section while the update framework runs, and launch at login.
class GeneralSettingsView : public SettingsPaneWidget {
    Q_OBJECT

public:
    using Environment = GeneralSettingsEnvironment;

    static constexpr std::chrono::seconds deviceRefreshInterval{2};
    // The failure caption's start; the login item's own description of what failed follows.
    static inline const QString launchAtLoginFailure =
        QStringLiteral("Couldn't update Launch at Login.");

    explicit GeneralSettingsView(AppState& appState, Environment environment = {},
                                 QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    // View state.
    ProcessingMode processingMode() const { return m_processingMode; }
    const QString& selectedDeviceUID() const { return m_selectedDeviceUID; }
    const QList<AudioInputDevice>& deviceList() const { return m_deviceList; }
    const ShortcutTrigger& pushToTalkTrigger() const { return m_pushToTalkTrigger; }
    const ShortcutTrigger& toggleTrigger() const { return m_toggleTrigger; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    const std::optional<QString>& launchAtLoginErrorMessage() const {
        return m_launchAtLoginErrorMessage;
    }
    bool isSyncingFromPreferences() const { return m_isSyncingFromPreferences; }
    bool hasDeviceRefreshTimer() const { return m_deviceRefreshTimer != nullptr; }

    void loadFromPreferences();

protected:
    void paneAppeared() override;
    void paneDisappeared() override;
    void settingsRevisionDidChange() override { loadFromPreferences(); }

private:
    void buildForm();
    QWidget* makeLabeledRow(const QString& label, QWidget* control, QWidget* parent);

    // Setters of the view state: the change handler runs only on a real change, and the
    // widgets follow without reporting back.
    void setProcessingMode(ProcessingMode mode);
    void setSelectedDeviceUID(const QString& uid);
    void setDeviceList(const QList<AudioInputDevice>& devices);
    void setLaunchAtLogin(bool on);
    void setLaunchAtLoginErrorMessage(const std::optional<QString>& message);

    void processingModeChanged(ProcessingMode oldMode, ProcessingMode newMode);
    void inputDeviceChanged(const QString& uid);
    void setTrigger(ShortcutAction action, const ShortcutTrigger& trigger);
    static void captureActiveChanged(GlobalHotKeyManager& hotKeys, bool active);
    void launchAtLoginChanged(bool on);
    void openPermissions();

    void refreshModeCaption();
    void refreshDevicePicker();
    void refreshShortcutFields();
    void refreshWaitingNote();
    void refreshLaunchAtLogin();
    void refreshUpdateSection();

    Environment m_environment;

    ProcessingMode m_processingMode = ProcessingMode::subscription;
    QString m_selectedDeviceUID = QString::fromLatin1(AudioDeviceManager::systemDefaultUID);
    QList<AudioInputDevice> m_deviceList;
    ShortcutTrigger m_pushToTalkTrigger = ShortcutTrigger::defaultTrigger();
    ShortcutTrigger m_toggleTrigger = ShortcutTrigger::defaultTrigger();
    bool m_launchAtLogin = false;
    bool m_isSyncingFromPreferences = false;
    std::optional<QString> m_launchAtLoginErrorMessage;
    std::unique_ptr<platform::ClockTimer> m_deviceRefreshTimer;

    SettingsForm* m_form = nullptr;
    QComboBox* m_modePicker = nullptr;
    QLabel* m_modeCaption = nullptr;
    QComboBox* m_devicePicker = nullptr;
    QLabel* m_formatCaption = nullptr;
    ShortcutCaptureField* m_pushToTalkField = nullptr;
    ShortcutCaptureField* m_toggleField = nullptr;
    QWidget* m_waitingNote = nullptr;
    QWidget* m_updatesSlot = nullptr;
    QPointer<QWidget> m_updateSection;
    QCheckBox* m_launchToggle = nullptr;
    QLabel* m_launchError = nullptr;
    QLabel* m_launchHint = nullptr;
};

} // namespace voxlet
