/*
 * Builds the General settings form and keeps it in step with the stored preferences, the audio
 * device manager and the login item. A change from a widget or from a load goes through a setter
 * that updates the view state, redraws the widgets from it and, for settings that are stored, runs
 * a step that writes preferences and triggers side effects. That last step is skipped while the
 * syncing flag is up, so loading does not save values back. The form is built once in the
 * constructor with initial state; the real values arrive when the pane appears, which also starts
 * a timer that follows the device list until the pane disappears.
 */
#include "settings/GeneralSettingsView.h"

#include "app/Log.h"
#include "app/PreferencesManager.h"
#include "hotkeys/GlobalHotKeyManager.h"
#include "hotkeys/ShortcutCaptureField.h"
#include "local/LocalProcessingFactory.h"
#include "local/LocalServerManager.h"
#include "platform/Clock.h"
#include "platform/LocalizedError.h"
#include "platform/NotificationCenter.h"
#include "platform/async/StartTask.h"
#include "platform/loginitem/LoginItemService.h"
#include "settings/LaunchAtLogin.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"
#include "updates/AppUpdateStatus.h"
#include "updates/UpdateSettingsSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace voxlet {

namespace {

const QString localModeCaption = QStringLiteral(
    "Runs transcription and optional refinement with local models on this computer.");
const QString cloudModeCaption =
    QStringLiteral("Transcribes and polishes your speech with nuvolet's cloud service.");

// Any mode other than local gets the cloud label.
QString modeText(ProcessingMode mode) {
    return mode == ProcessingMode::local ? QStringLiteral("Local (On-Device)")
                                         : QStringLiteral("Cloud");
}

// Raises the is-syncing flag for a scope, putting back what it was.
class SyncingScope {
public:
    // m_was must take the old value before the body raises the flag. Putting that value back,
    // rather than false, lets scopes nest: if the flag was already true, an inner scope ends with
    // it still true and only the outermost one lowers it.
    explicit SyncingScope(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~SyncingScope() { m_flag = m_was; }

private:
    // A reference to the caller's flag, which has to outlive the scope.
    bool& m_flag;
    bool m_was;
};
} // namespace

// Parts the caller left empty in the environment get the program's own; supplied ones are kept.
// This has to happen before buildForm(), which reads the update status through the environment
// pointer.
GeneralSettingsView::GeneralSettingsView(AppState& appState, Environment environment,
                                         QWidget* parent)
    : SettingsPaneWidget(appState, parent), m_environment(std::move(environment)) {
    if (!m_environment.loginItem)
        m_environment.loginItem = programLoginItem();
    // Held as a plain pointer and read again at each refresh, so a supplied status object must
    // stay alive as long as the pane.
    if (!m_environment.updates)
        m_environment.updates = &AppUpdateStatus::shared();
    // The lambda looks up the shared factory when it is called, so opening the pane does not touch
    // it.
    if (!m_environment.stopLocalServers)
        m_environment.stopLocalServers = [] {
            return LocalProcessingFactory::shared().stopAllServers();
        };
    if (!m_environment.configureIdleUnload)
        m_environment.configureIdleUnload = [](bool enabled, qint64 minutes) {
            LocalServerManager::shared()->configureIdleUnload(enabled, minutes);
        };
    buildForm();

    // The waiting note depends on the permission, which can change while the pane is open; without
    // this connection the note would stay up after the permission was granted.
    connect(&appState, &AppState::hasAccessibilityPermissionChanged, this,
            &GeneralSettingsView::refreshWaitingNote);
    // Reports later changes only; the state at construction is picked up by the refresh at the end
    // of buildForm().
    connect(m_environment.updates, &AppUpdateStatus::isRunningChanged, this,
            &GeneralSettingsView::refreshUpdateSection);
}

GeneralSettingsView::~GeneralSettingsView() = default;

// Puts the label at the left and the control at the right edge, with the stretch taking the space
// between. The control may come without a parent: the row adopts it and deletes it with itself.
QWidget* GeneralSettingsView::makeLabeledRow(const QString& label, QWidget* control,
                                             QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    text->setBuddy(control);
    layout->addWidget(text);
    layout->addStretch(1);
    control->setParent(row);
    // The visible text belongs to a separate label widget, so the control is given the same text
    // as its own name for assistive technology.
    control->setAccessibleName(label);
    layout->addWidget(control);
    return row;
}

// Runs once, from the constructor. Within each section the widgets a refresh function touches must
// exist before that function is called, which is why the refreshes come last in their blocks.
void GeneralSettingsView::buildForm() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    m_form->setScrollBackgroundHidden(true);
    outer->addWidget(m_form);

    // Processing mode, only where there is a choice.
    if (appState().isLocalModePossible()) {
        QGroupBox* section = m_form->addSection(QStringLiteral("Processing Mode"));
        m_modePicker = new QComboBox;
        m_modePicker->setObjectName(QStringLiteral("processingMode"));
        // The raw value travels as item data and is parsed back when the user picks a row, so the
        // visible text can change without affecting what is stored. The picker is filled before
        // its signal is connected, because a combo box makes its first added item current and
        // would report that as a choice.
        for (const ProcessingMode mode : availableModes(appState().buildEnvironment()))
            m_modePicker->addItem(modeText(mode), rawValue(mode));
        SettingsForm::rows(section)->addWidget(
            makeLabeledRow(QStringLiteral("Processing Mode"), m_modePicker, section));
        // Must be created whenever the picker is: refreshModeCaption() checks the picker alone and
        // then uses both.
        m_modeCaption = makeCaption(QString(), section);
        m_modeCaption->setObjectName(QStringLiteral("processing-mode-caption"));
        SettingsForm::rows(section)->addWidget(m_modeCaption);
        connect(m_modePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (const auto mode = parseProcessingMode(m_modePicker->itemData(index).toString()))
                setProcessingMode(*mode);
        });
        refreshModeCaption();
    }

    // Microphone.
    {
        QGroupBox* section = m_form->addSection(QStringLiteral("Audio Input"));
        m_devicePicker = new QComboBox;
        m_devicePicker->setObjectName(QStringLiteral("selectedDeviceUID"));
        m_devicePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        SettingsForm::rows(section)->addWidget(
            makeLabeledRow(QStringLiteral("Input Device"), m_devicePicker, section));
        m_formatCaption = makeCaption(QString(), section);
        m_formatCaption->setObjectName(QStringLiteral("device-format-caption"));
        SettingsForm::rows(section)->addWidget(m_formatCaption);
        // activated is emitted for a choice by the user, not when code changes the index, so
        // rebuilding the list cannot pass for a new selection.
        connect(m_devicePicker, &QComboBox::activated, this, [this](int index) {
            setSelectedDeviceUID(m_devicePicker->itemData(index).toString());
        });
        refreshDevicePicker();
    }

    // Shortcuts.
    const auto addShortcut = [this](const QString& header, ShortcutAction action) {
        QGroupBox* section = m_form->addSection(header);
        // The default triggers are placeholders; refreshShortcutFields() below hands both fields
        // the view's current pair.
        auto* field = new ShortcutCaptureField(action, ShortcutTrigger::defaultTrigger(),
                                               ShortcutTrigger::defaultTrigger(), section);
        field->setObjectName(action == ShortcutAction::pushToTalk
                                 ? QStringLiteral("pushToTalkTrigger")
                                 : QStringLiteral("toggleTrigger"));
        field->onChange = [this, action](ShortcutTrigger trigger) { setTrigger(action, trigger); };
        // Reached also while the field goes with the pane: the manager outlives both.
        field->onCaptureActive = [hotKeys = &appState().hotKeyManager()](bool active) {
            captureActiveChanged(*hotKeys, active);
        };
        SettingsForm::rows(section)->addWidget(field);
        return field;
    };
    m_pushToTalkField = addShortcut(QStringLiteral("Push to Talk"), ShortcutAction::pushToTalk);
    m_toggleField = addShortcut(QStringLiteral("Hands-free"), ShortcutAction::toggle);

    // The notes.
    {
        QGroupBox* section = m_form->addSection();
        QLabel* note = makeCaption(
            QStringLiteral(
                "Click a field, then press the key you want: a modifier key on its own (Right "
                "Alt is the Alt key on the right of the keyboard), a function key, or a key with "
                "Ctrl, Alt or Super such as Ctrl+Alt+K. Both shortcuts work at the same time. A "
                "modifier key can do both: hold it to talk, and double-press it to start or stop "
                "hands-free. A quick tap of a single key is ignored. With Right Alt, a key "
                "pressed right after it is ignored too, so shortcuts like Alt+Tab still work. "
                "Shift, Ctrl, Super and Left Alt are used in many shortcuts, so they may start "
                "dictation by accident: when you press another key or click the mouse while you "
                "hold one, the recording is thrown away. Right Alt is the safest choice."),
            section);
        note->setObjectName(QStringLiteral("hotkey-note"));
        SettingsForm::rows(section)->addWidget(note);
        QLabel* permissionNote = makeCaption(
            QStringLiteral("Modifier keys such as Right Alt work without any permission. Key "
                           "combinations, and pasting your words for you, need Accessibility. "
                           "Start Recording (click nuvolet's icon in the tray or panel) works "
                           "without it."),
            section);
        permissionNote->setObjectName(QStringLiteral("permission-note"));
        SettingsForm::rows(section)->addWidget(permissionNote);

        // Caption and button share one container so that a single visibility switch shows or hides
        // them together.
        m_waitingNote = new QWidget(section);
        m_waitingNote->setObjectName(QStringLiteral("shortcut-waiting-note"));
        auto* row = new QHBoxLayout(m_waitingNote);
        row->setContentsMargins(0, 0, 0, 0);
        QLabel* waiting = makeCaption(QStringLiteral("Your key combination is waiting for "
                                                     "Accessibility. It starts working as soon "
                                                     "as it is on."),
                                      m_waitingNote, CaptionTone::warning);
        row->addWidget(waiting, 1, Qt::AlignTop);
        auto* button = new QPushButton(QStringLiteral("Permissions…"), m_waitingNote);
        button->setObjectName(QStringLiteral("shortcut-waiting-permissions"));
        button->setFont(captionFont(*button));
        connect(button, &QPushButton::clicked, this, &GeneralSettingsView::openPermissions);
        row->addWidget(button, 0, Qt::AlignTop);
        SettingsForm::rows(section)->addWidget(m_waitingNote);
    }

    // The update section's place: filled while the update framework runs.
    m_updatesSlot = new QWidget;
    // A permanent container that keeps the section's place in the form, between the notes and
    // Startup, however often the section inside is created and removed.
    m_updatesSlot->setObjectName(QStringLiteral("updates"));
    auto* slotLayout = new QVBoxLayout(m_updatesSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_form->addSectionWidget(m_updatesSlot);

    // Startup.
    {
        QGroupBox* section = m_form->addSection(QStringLiteral("Startup"));
        m_launchToggle = new QCheckBox(QStringLiteral("Launch at login"), section);
        m_launchToggle->setObjectName(QStringLiteral("launchAtLogin"));
        connect(m_launchToggle, &QCheckBox::toggled, this, &GeneralSettingsView::setLaunchAtLogin);
        SettingsForm::rows(section)->addWidget(m_launchToggle);
        m_launchError = makeCaption(QString(), section, CaptionTone::error);
        m_launchError->setObjectName(QStringLiteral("launchAtLoginErrorMessage"));
        SettingsForm::rows(section)->addWidget(m_launchError);
        m_launchHint = makeCaption(
            QStringLiteral("Launch at login puts nuvolet.desktop in your autostart folder, which "
                           "desktops that follow XDG autostart read when you log in."),
            section);
        m_launchHint->setObjectName(QStringLiteral("launch-at-login-hint"));
        SettingsForm::rows(section)->addWidget(m_launchHint);
    }

    // The setters for mode, device and login state return early on an unchanged value. If a later
    // load brought exactly the initial values, those widgets would not be drawn by it, so each
    // part is drawn once during building.
    refreshShortcutFields();
    refreshWaitingNote();
    refreshUpdateSection();
    refreshLaunchAtLogin();
}

// Appearance and load ------------------------------------------------------------------------

void GeneralSettingsView::paneAppeared() {
    // Loads first, so the timer starts from a device list that has just been enumerated.
    loadFromPreferences();
    QPointer<GeneralSettingsView> self(this);
    m_deviceRefreshTimer = appState().clock()->startTimer(
        std::chrono::duration_cast<std::chrono::milliseconds>(deviceRefreshInterval), true, this,
        [self] {
            // Reads the list the device manager holds. setDeviceList() ignores an equal list, so
            // the picker is not cleared and refilled on ticks where nothing changed. The guarded
            // pointer turns a late callback into a no-op once the view is gone.
            if (self)
                self->setDeviceList(self->appState().audioDeviceManager().inputDevices());
        });
}

void GeneralSettingsView::paneDisappeared() {
    // The check covers a disappearance with no running timer, including a second one in a row,
    // since the pointer is cleared below.
    if (m_deviceRefreshTimer)
        m_deviceRefreshTimer->cancel();
    m_deviceRefreshTimer.reset();
}

// Copies the stored settings into the view. The change handlers return early during the load, so
// what they would normally pass on, such as the device manager's selection and the stored login
// state, is set here directly.
void GeneralSettingsView::loadFromPreferences() {
    // Stays up until the function returns. Without it, loading a stored cloud mode into a view
    // that still holds local would count as a switch by the user and stop the local servers.
    SyncingScope syncing(m_isSyncingFromPreferences);
    PreferencesManager& preferences = appState().preferencesManager();
    platform::UserDefaults& defaults = preferences.defaults();
    setProcessingMode(preferences.processingMode());

    // With nothing stored, the selection is the system default.
    const QString uid = defaults.string(prefs::selectedInputDeviceUid)
                            .value_or(QString::fromLatin1(AudioDeviceManager::systemDefaultUID));
    setSelectedDeviceUID(uid);
    AudioDeviceManager& devices = appState().audioDeviceManager();
    // inputDeviceChanged() would do this for a user's choice but is muted here, so the manager has
    // to be told separately.
    devices.setSelectedDeviceUID(uid);
    devices.setInputDevices(devices.enumerateOwnInputDevices());
    // Comes after the selection, so the rebuilt picker looks for the loaded device among the
    // devices just found.
    setDeviceList(devices.inputDevices());

    setTrigger(ShortcutAction::pushToTalk, preferences.trigger(ShortcutAction::pushToTalk));
    setTrigger(ShortcutAction::toggle, preferences.trigger(ShortcutAction::toggle));

    // The login item decides, not the preference. If true is stored but the entry has since been
    // removed, enabled is false: the preference is corrected to false and the box is unticked.
    const bool enabled = isLaunchAtLoginEnabled(*m_environment.loginItem);
    defaults.set(prefs::launchAtLogin, enabled);
    setLaunchAtLogin(enabled);
    // Drops a failure message left from an earlier attempt, since the box now shows the real
    // state.
    setLaunchAtLoginErrorMessage(std::nullopt);
}

// View state -----------------------------------------------------------------------------------

void GeneralSettingsView::setProcessingMode(ProcessingMode mode) {
    if (mode == m_processingMode)
        return;
    // Kept because the handler needs both ends of the change: leaving local mode has effects that
    // entering it does not.
    const ProcessingMode old = m_processingMode;
    m_processingMode = mode;
    refreshModeCaption();
    processingModeChanged(old, mode);
}

void GeneralSettingsView::setSelectedDeviceUID(const QString& uid) {
    if (uid == m_selectedDeviceUID)
        return;
    // Stored before the picker is rebuilt, because the rebuild selects its row from this field.
    m_selectedDeviceUID = uid;
    refreshDevicePicker();
    inputDeviceChanged(uid);
}

void GeneralSettingsView::setDeviceList(const QList<AudioInputDevice>& devices) {
    if (devices == m_deviceList)
        return;
    // A changed list leaves the selected UID alone. If that device is unplugged the picker shows
    // no row, and when it comes back the rebuild selects it again.
    m_deviceList = devices;
    refreshDevicePicker();
}

void GeneralSettingsView::setLaunchAtLogin(bool on) {
    if (on == m_launchAtLogin)
        return;
    // The state changes before the box is redrawn and the handler runs. On failure the handler
    // calls this setter again with the real state, so it must already hold the attempted value for
    // that correction to count as a change.
    m_launchAtLogin = on;
    refreshLaunchAtLogin();
    launchAtLoginChanged(on);
}

void GeneralSettingsView::setLaunchAtLoginErrorMessage(const std::optional<QString>& message) {
    if (message == m_launchAtLoginErrorMessage)
        return;
    m_launchAtLoginErrorMessage = message;
    refreshLaunchAtLogin();
}

// Change handlers ----------------------------------------------------------------------------

void GeneralSettingsView::processingModeChanged(ProcessingMode oldMode, ProcessingMode newMode) {
    if (m_isSyncingFromPreferences)
        return;
    // The new mode is stored for any change by the user; the steps after the check run just for
    // local to cloud. Going from cloud to local ends at the return.
    platform::UserDefaults& defaults = appState().preferencesManager().defaults();
    defaults.set(prefs::processingMode, rawValue(newMode));
    if (oldMode != ProcessingMode::local || newMode == ProcessingMode::local)
        return;
    platform::startTask(m_environment.stopLocalServers(), QStringLiteral("stop local servers"));
    // At least one minute is passed on even though unloading is being turned off: a stored 0 or
    // negative number becomes 1, while 15 stays 15.
    const qint64 minutes = std::max<qint64>(defaults.integer(prefs::idleUnloadMinutes), 1);
    m_environment.configureIdleUnload(false, minutes);
}

void GeneralSettingsView::inputDeviceChanged(const QString& uid) {
    if (m_isSyncingFromPreferences)
        return;
    appState().preferencesManager().defaults().set(prefs::selectedInputDeviceUid, uid);
    appState().audioDeviceManager().setSelectedDeviceUID(uid);
}

// Unlike the other setters it does not stop on an equal value, so both fields are redrawn on each
// call. They need it together, as each field is also given the other's trigger.
void GeneralSettingsView::setTrigger(ShortcutAction action, const ShortcutTrigger& trigger) {
    (action == ShortcutAction::pushToTalk ? m_pushToTalkTrigger : m_toggleTrigger) = trigger;
    refreshShortcutFields();
    if (m_isSyncingFromPreferences)
        return;
    // Compares with the stored trigger, not the view's, which has already been overwritten above.
    // Picking the shortcut that is already saved therefore does not save it again.
    if (trigger == appState().preferencesManager().trigger(action))
        return;
    appState().saveTrigger(trigger, action);
}

// Uses nothing of the view, so it can run while the pane is being destroyed. A count instead of a
// flag copes with overlap: if the second field starts capturing before the first ends, it goes 1,
// 2, 1 and the pause holds. Each true must be followed by one false.
void GeneralSettingsView::captureActiveChanged(GlobalHotKeyManager& hotKeys, bool active) {
    // The manager keeps the count at 0 or above and, when it crosses 0, ends a held chord and
    // registers the triggers again.
    hotKeys.setCapturePauseCount(hotKeys.capturePauseCount() + (active ? 1 : -1));
}

void GeneralSettingsView::launchAtLoginChanged(bool on) {
    if (m_isSyncingFromPreferences)
        return;
    platform::LoginItemService& loginItem = *m_environment.loginItem;
    platform::UserDefaults& defaults = appState().preferencesManager().defaults();
    try {
        // Applied before it is stored, so a throw skips the write and the preference does not
        // claim a state that was never reached.
        applyLaunchAtLogin(loginItem, on);
        defaults.set(prefs::launchAtLogin, on);
        setLaunchAtLoginErrorMessage(std::nullopt);
    } catch (const std::exception& error) {
        // Asks the service for the real state instead of assuming the opposite of what was
        // requested, as a failed attempt need not have left things as they were.
        const bool enabled = isLaunchAtLoginEnabled(loginItem);
        defaults.set(prefs::launchAtLogin, enabled);
        {
            // Puts the box back without starting another attempt. For example, ticking it sets
            // true, applying throws, and enabled is false: the setter unticks the box, and the
            // raised flag stops the nested handler call before it reaches the service.
            SyncingScope syncing(m_isSyncingFromPreferences);
            setLaunchAtLogin(enabled);
        }
        const QString reason = platform::localizedDescriptionOf(error);
        // Set after the box is corrected; this setter just redraws, so it needs no syncing scope.
        setLaunchAtLoginErrorMessage(launchAtLoginFailure + u' ' + reason);
        logError(QStringLiteral("Failed to update launch-at-login setting: ") + reason,
                 Logger::general());
    }
}

void GeneralSettingsView::openPermissions() {
    // Set before the notification is posted, so that an observer opening the settings already
    // finds the section to show.
    appState().setRequestedSettingsSection(SettingsSection::permissions);
    platform::NotificationCenter::defaultCenter().post(openSettingsNotificationName());
}

// Widgets ------------------------------------------------------------------------------------

void GeneralSettingsView::refreshModeCaption() {
    // There is no picker where local mode is not possible. The mode is still tracked in the view
    // state, with nothing to draw.
    if (!m_modePicker)
        return;
    // Moving the index here reflects state already set, so it must not come back through
    // currentIndexChanged as a choice.
    const QSignalBlocker blocker(m_modePicker);
    m_modePicker->setCurrentIndex(m_modePicker->findData(rawValue(m_processingMode)));
    m_modeCaption->setText(m_processingMode == ProcessingMode::local ? localModeCaption
                                                                     : cloudModeCaption);
}

// Rebuilds the picker from the device list and the selected UID. The system default is row 0 and
// the devices follow in list order, so with two devices and the second one selected the index is
// 2.
void GeneralSettingsView::refreshDevicePicker() {
    const QSignalBlocker blocker(m_devicePicker);
    m_devicePicker->clear();
    m_devicePicker->addItem(QStringLiteral("System Default"),
                            QString::fromLatin1(AudioDeviceManager::systemDefaultUID));
    // Stays empty when the selected device is not in the list, which hides the format caption as
    // well.
    std::optional<QString> summary;
    for (const AudioInputDevice& device : m_deviceList) {
        m_devicePicker->addItem(device.name, device.uid);
        if (device.uid == m_selectedDeviceUID)
            summary = device.formatSummary();
    }
    // A stored device that is not listed has no row.
    m_devicePicker->setCurrentIndex(m_devicePicker->findData(m_selectedDeviceUID));
    // The caption describes one particular device, so it is left out for the system default even
    // if a summary was found.
    const bool showSummary =
        summary && m_selectedDeviceUID != QLatin1String(AudioDeviceManager::systemDefaultUID);
    m_formatCaption->setText(showSummary ? *summary : QString());
    m_formatCaption->setVisible(showSummary);
}

void GeneralSettingsView::refreshShortcutFields() {
    const ModifierKeyLayout& layout = appState().hotKeyManager().layout();
    // The layout goes in before the triggers on both fields.
    m_pushToTalkField->setLayout(layout);
    m_toggleField->setLayout(layout);
    // The field's own trigger comes first and the other action's second, hence the swapped
    // arguments in the next call.
    m_pushToTalkField->setTriggers(m_pushToTalkTrigger, m_toggleTrigger);
    m_toggleField->setTriggers(m_toggleTrigger, m_pushToTalkTrigger);
    refreshWaitingNote();
}

void GeneralSettingsView::refreshWaitingNote() {
    if (!m_waitingNote)
        return;
    // Needs both a stored trigger that is a key combination and the missing permission; modifier
    // keys on their own work without it. It reads the preferences rather than the triggers held in
    // the view.
    m_waitingNote->setVisible(appState().preferencesManager().usesKeyCombination() &&
                              !appState().hasAccessibilityPermission());
}

void GeneralSettingsView::refreshUpdateSection() {
    const bool running = m_environment.updates->isRunning();
    // Acts only when the running state and the existing section disagree, so repeated calls
    // neither add a second section nor delete twice.
    if (running && !m_updateSection) {
        m_updateSection = new UpdateSettingsSection(m_environment.updates, m_updatesSlot);
        m_updatesSlot->layout()->addWidget(m_updateSection);
    } else if (!running && m_updateSection) {
        // Deleting the widget also takes it out of the slot's layout. The pointer tracks its
        // object and becomes null, so the next start builds a new section.
        delete m_updateSection.data();
    }
    // Hidden while empty, so the slot is not shown as a blank section.
    m_updatesSlot->setVisible(running);
}

void GeneralSettingsView::refreshLaunchAtLogin() {
    {
        // Limited to the inner block: only the box can send a change back to the view, and the
        // labels below need no blocking.
        const QSignalBlocker blocker(m_launchToggle);
        m_launchToggle->setChecked(m_launchAtLogin);
    }
    const BuildEnvironment& build = appState().buildEnvironment();
    m_launchError->setText(m_launchAtLoginErrorMessage.value_or(QString()));
    m_launchError->setVisible(m_launchAtLoginErrorMessage.has_value());
    // The autostart hint goes with a failure message, and is left out of store and sandboxed
    // builds even then.
    m_launchHint->setVisible(m_launchAtLoginErrorMessage.has_value() &&
                             !build.isCompiledForAppStore && !build.isSandboxed);
}

} // namespace voxlet
