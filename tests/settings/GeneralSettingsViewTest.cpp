/*
 * Drives the general settings pane through its widgets and checks what reaches the stored
 * preferences, the app state, the login item and the local-server callbacks. A fixture owns the
 * fakes and builds the pane on first use, so a test first sets stored values, statuses or build
 * flags and then shows the pane, which loads them. Dropping the pane and asking for it again gives
 * a second load over the same app state. Later changes arrive through the settings revision, the
 * keyboard layout, the update status or a manually advanced clock. Derived fixtures switch on
 * local mode or sandboxing, route a settings reset through the login item, or replace the fake
 * login item with one that writes real autostart files.
 */
#include "settings/GeneralSettingsView.h"

#include "app/PreferencesManager.h"
#include "hotkeys/GlobalHotKeyManager.h"
#include "hotkeys/ShortcutCaptureField.h"
#include "platform/NotificationCenter.h"
#include "platform/loginitem/AutostartLoginItem.h"
#include "settings/LaunchAtLogin.h"
#include "settings/SettingsView.h"
#include "state/AppState.h"
#include "updates/AppUpdateStatus.h"
#include "updates/UpdateSettingsSection.h"

#include "support/AppStateFixture.h"
#include "support/FakeAudioDeviceList.h"
#include "support/FakeLoginItemService.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TaskRunner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using namespace std::chrono_literals;
using platform::LoginItemStatus;

// Rate is in hertz and channels are a plain count. The pane turns them into its caption, so 48000
// and 2 read "48kHz, Stereo" and 16000 and 1 read "16kHz, Mono".
platform::AudioDeviceProperties input(platform::AudioDeviceId id, const QString& uid,
                                      const QString& name, double rate, int channels) {
    platform::AudioDeviceProperties device;
    device.id = id;
    device.uid = uid;
    device.name = name;
    device.nominalSampleRate = rate;
    device.inputChannels = channels;
    return device;
}

// Tests prepare their state before the first call that reaches pane(), since that call builds the
// view and loads the current values.
class GeneralPane : public test::AppStateFixture {
protected:
    GeneralPane() {
        audioDevices->setDevices(std::vector<platform::AudioDeviceProperties>{
            input(1, "usb-mic", "USB Microphone", 48000, 2),
            input(2, "headset", "Headset", 16000, 1)});
        // This stores a hook and does not run it here. A derived fixture that assigns adjust again
        // replaces this one whole and has to pass audioDevices on itself.
        adjust = [this](AppState::Dependencies& deps) { deps.audioDevices = audioDevices; };
    }

    // Builds the view once and then returns the same one. After m_pane.reset() the next call
    // builds a fresh view over the same AppState, which is how tests make a second load with
    // different stored values.
    GeneralSettingsView& pane() {
        if (!m_pane) {
            GeneralSettingsView::Environment environment;
            environment.loginItem = loginItem;
            environment.updates = &updates;
            // A QCoro task starts running when it is called, and this body awaits nothing, so the
            // count has gone up by the time the call returns and can be checked right after a
            // click.
            environment.stopLocalServers = [this]() -> QCoro::Task<> {
                ++serverStops;
                co_return;
            };
            // Records the arguments in call order, so a test can check both how often the callback
            // ran and which minutes it was given.
            environment.configureIdleUnload = [this](bool enabled, qint64 minutes) {
                idleUnloadCalls.append({enabled, minutes});
            };
            m_pane = std::make_unique<GeneralSettingsView>(appState(), std::move(environment));
            m_pane->resize(560, 900);
        }
        return *m_pane;
    }
    // Showing matters beyond painting: the device refresh timer runs while the pane is shown and
    // stops when it is hidden.
    GeneralSettingsView& shown() {
        pane().show();
        return pane();
    }
    // Goes through pane(), so a lookup builds the view if none exists yet. Stored values meant for
    // the first load must be set before it.
    template <typename W = QWidget> W* widget(const char* name) {
        return find<W>(&pane(), QString::fromLatin1(name));
    }
    // isVisibleTo() asks whether the widget would show if the pane did, so the answer does not
    // depend on the pane's own window. A missing widget counts as not visible; where absence
    // itself matters, a test checks the pointer instead.
    bool visible(const char* name) {
        QWidget* found = widget(name);
        return found && found->isVisibleTo(&pane());
    }
    // Picks a row by its stored value, not its label. Qt emits activated() for a user's choice but
    // not for setCurrentIndex(), so the signal is sent by hand. A failed ASSERT_GE leaves this
    // helper and not the calling test, which goes on with the old row.
    void choose(QComboBox* picker, const QString& value) {
        const int index = picker->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }
    // The defaults the pane itself reads and writes. Setting a value here does not raise the
    // settings revision, so a pane that is already open keeps showing what it loaded.
    platform::UserDefaults& stored() { return appState().preferencesManager().defaults(); }

    std::shared_ptr<test::FakeAudioDeviceList> audioDevices =
        std::make_shared<test::FakeAudioDeviceList>();
    std::shared_ptr<test::FakeLoginItemService> loginItem =
        std::make_shared<test::FakeLoginItemService>();
    AppUpdateStatus updates;
    int serverStops = 0;
    QList<std::pair<bool, qint64>> idleUnloadCalls;
    // Declared last so that it is destroyed first among these members: the view holds a pointer to
    // updates, and its callbacks write to serverStops and idleUnloadCalls.
    std::unique_ptr<GeneralSettingsView> m_pane;
};

class GeneralPaneWithLocalMode : public GeneralPane {
protected:
    // The flag has to be set before the pane is built, because it decides whether the processing
    // mode picker is created at all.
    GeneralPaneWithLocalMode() { buildEnvironment.localRuntimesBundled = true; }
};

// The picker is absent here, not just hidden, hence the null check on the pointer. The first group
// box then has to be the audio one.
TEST_F(GeneralPane, WithoutLocalModeThePaneBeginsWithAudioInput) {
    shown();
    EXPECT_EQ(widget("processingMode"), nullptr);
    const auto sections = pane().findChildren<QGroupBox*>();
    ASSERT_FALSE(sections.isEmpty());
    EXPECT_EQ(sections.first()->title(), "Audio Input");
}

// Entering local mode stores the choice and changes the caption but calls neither callback. Both
// belong to leaving local mode, which the next test covers.
TEST_F(GeneralPaneWithLocalMode, SwitchingToLocalWritesOnlyTheMode) {
    shown();
    auto* picker = widget<QComboBox>("processingMode");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "Cloud");
    EXPECT_EQ(widget<QLabel>("processing-mode-caption")->text(),
              "Transcribes and polishes your speech with nuvolet's cloud service.");
    choose(picker, "local");
    EXPECT_EQ(stored().string(prefs::processingMode), "local");
    EXPECT_EQ(widget<QLabel>("processing-mode-caption")->text(),
              "Runs transcription and optional refinement with local models on this computer.");
    EXPECT_EQ(serverStops, 0);
    EXPECT_TRUE(idleUnloadCalls.isEmpty());
}

// Idle unload is switched off with the stored minutes passed along, raised to at least 1: 25 stays
// 25, while 0 and -3 both become 1.
TEST_F(GeneralPaneWithLocalMode, LeavingLocalStopsTheServersAndSwitchesIdleUnloadOff) {
    struct Case {
        // Each case must hold a value, because the loop dereferences it to store it and to label a
        // failure.
        std::optional<qint64> storedMinutes;
        qint64 minutes;
    };
    for (const Case& c : {Case{25, 25}, Case{0, 1}, Case{-3, 1}}) {
        // Without a new pane the values stored below would not be loaded, and without clearing the
        // counters the previous case's stop and idle-unload call would be counted again.
        m_pane.reset();
        serverStops = 0;
        idleUnloadCalls.clear();
        stored().set(prefs::processingMode, "local");
        stored().set(prefs::idleUnloadMinutes, *c.storedMinutes);
        shown();
        EXPECT_EQ(widget<QComboBox>("processingMode")->currentText(), "Local (On-Device)");
        EXPECT_EQ(serverStops, 0); // loading the stored mode does nothing
        choose(widget<QComboBox>("processingMode"), "subscription");
        EXPECT_EQ(stored().string(prefs::processingMode), "subscription");
        EXPECT_EQ(serverStops, 1);
        EXPECT_EQ(idleUnloadCalls, (QList<std::pair<bool, qint64>>{{false, c.minutes}}))
            << *c.storedMinutes;
    }
}

TEST_F(GeneralPane, TheDevicePickerStoresTheChoiceAndShowsItsFormat) {
    shown();
    auto* picker = widget<QComboBox>("selectedDeviceUID");
    // The "System Default" row plus the two fake devices. That row has no format to show, so the
    // caption stays hidden until a real device is chosen.
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentText(), "System Default");
    EXPECT_FALSE(visible("device-format-caption"));

    choose(picker, "usb-mic");
    EXPECT_EQ(stored().string(prefs::selectedInputDeviceUid), "usb-mic");
    EXPECT_EQ(appState().audioDeviceManager().selectedDeviceUID(), "usb-mic");
    EXPECT_TRUE(visible("device-format-caption"));
    EXPECT_EQ(widget<QLabel>("device-format-caption")->text(), "48kHz, Stereo");
}

// A device change travels in two steps: the manager picks it up from the device list, and the pane
// copies the manager's list at its next timer tick. The test holds the clock still between the two
// to tell them apart.
TEST_F(GeneralPane, TheDeviceListFollowsTheManagerAtEachTickWhileShown) {
    stored().set(prefs::selectedInputDeviceUid, "headset");
    shown();
    auto* picker = widget<QComboBox>("selectedDeviceUID");
    EXPECT_EQ(picker->currentText(), "Headset");
    EXPECT_EQ(widget<QLabel>("device-format-caption")->text(), "16kHz, Mono");
    EXPECT_TRUE(pane().hasDeviceRefreshTimer());

    // The headset is unplugged and a webcam plugged in: the manager hears of it first.
    audioDevices->setDevices(std::vector<platform::AudioDeviceProperties>{
        input(1, "usb-mic", "USB Microphone", 48000, 2), input(3, "webcam", "Webcam", 44100, 4)});
    // The old and new lists both have two devices, so the size alone would already match before
    // the change arrived. The webcam's uid is what shows that the manager has the new list.
    ASSERT_TRUE(test::waitUntil([this] {
        return appState().audioDeviceManager().inputDevices().size() == 2 &&
               appState().audioDeviceManager().inputDevices()[1].uid == "webcam";
    }));
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(2), "Headset"); // until the next tick
    // Two seconds on the manual clock are enough to reach a tick. The picker then has no row for
    // the stored "headset" and selects nothing; it neither falls back to "System Default" nor
    // rewrites the preference, so the choice survives an unplugged device.
    clock->advance(2s);
    EXPECT_EQ(picker->itemText(2), "Webcam");
    EXPECT_EQ(picker->currentIndex(), -1); // the removed device has no row
    EXPECT_FALSE(visible("device-format-caption"));
    EXPECT_EQ(stored().string(prefs::selectedInputDeviceUid), "headset"); // and stays stored

    pane().hide();
    EXPECT_FALSE(pane().hasDeviceRefreshTimer());
    audioDevices->setDevices(std::vector<platform::AudioDeviceProperties>{});
    ASSERT_TRUE(test::waitUntil(
        [this] { return appState().audioDeviceManager().inputDevices().isEmpty(); }));
    // Twice the time that brought a tick above. The manager's list is empty by now, so a pane
    // still holding two devices proves that it did not refresh.
    clock->advance(4s);
    EXPECT_EQ(pane().deviceList().size(), 2); // no tick while hidden
}

TEST_F(GeneralPane, CapturingTheStoredTriggerSavesNothingAndANewOneReloadsEveryPane) {
    shown();
    auto* field = widget<ShortcutCaptureField>("pushToTalkTrigger");
    ASSERT_NE(field, nullptr);
    const qint64 revision = appState().settingsRevision();
    // The field reports the trigger already in force, here the default. Saving it would raise the
    // revision and turn a default into a stored choice, which would then no longer follow the
    // keyboard layout.
    field->onChange(appState().preferencesManager().trigger(ShortcutAction::pushToTalk));
    EXPECT_EQ(appState().settingsRevision(), revision);
    EXPECT_FALSE(stored().hasStoredValue(prefs::pushToTalkTrigger));

    // A second view over the same AppState, with its callbacks left empty because nothing in this
    // test changes the processing mode.
    GeneralSettingsView other(appState(), {loginItem, &updates, {}, {}});
    other.show();
    // Neither pane is told of this write. If the other pane shows leftShift later, it must have
    // reread all its triggers and not just taken over the one that changed.
    stored().set(prefs::toggleTrigger, "leftShift"); // written behind both panes' backs
    const auto commandK = *ShortcutTrigger::parse("chord:40:8");
    field->onChange(commandK);
    // One capture raises the revision by exactly one, and that change is what makes the open panes
    // load again.
    EXPECT_EQ(appState().settingsRevision(), revision + 1);
    EXPECT_EQ(stored().string(prefs::pushToTalkTrigger), "chord:40:8");
    EXPECT_EQ(pane().pushToTalkTrigger(), commandK);
    EXPECT_EQ(other.pushToTalkTrigger(), commandK);
    EXPECT_EQ(other.toggleTrigger(), ShortcutTrigger::key(ModifierKey::leftShift)); // reloaded
}

TEST_F(GeneralPane, TheShortcutFieldsFollowTheKeyboardLayout) {
    const auto key = [](ModifierKey k) { return ShortcutTrigger::key(k); };
    // Set directly, before the pane exists, so the first load already sees this layout. Once the
    // pane is open the test uses change() instead, which the pane reacts to.
    keyboardLayout->symbols = test::layouts::altGr();
    shown();
    auto* push = widget<ShortcutCaptureField>("pushToTalkTrigger");
    ASSERT_NE(push, nullptr);
    auto* reset = find<QPushButton>(push, "trigger-reset-pushToTalk");
    // Searches the field again on each call, so the result reflects the warning lines present at
    // that moment.
    const auto warnings = [push] {
        QStringList texts;
        for (const QWidget* line : push->findChildren<QWidget*>("trigger-warning-pushToTalk"))
            texts << line->findChild<QLabel*>("message")->text();
        return texts;
    };
    // Nothing is stored yet, so this is the default for a layout with AltGr: right Control. The
    // trigger equals the default, so there is nothing to reset and nothing to warn about.
    EXPECT_EQ(pane().pushToTalkTrigger(), key(ModifierKey::rightControl));
    EXPECT_FALSE(reset->isVisibleTo(push));
    EXPECT_TRUE(warnings().isEmpty());

    // Right Alt chosen where it is AltGr: kept, warned about, and the reset offers the default.
    push->onChange(key(ModifierKey::rightOption));
    EXPECT_EQ(stored().string(prefs::pushToTalkTrigger), "rightOption");
    EXPECT_TRUE(reset->isVisibleTo(push));
    EXPECT_EQ(reset->text(), "Reset to default (" + name(ModifierKey::rightControl) + ")");
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].startsWith("On this keyboard layout AltGr types characters"));
    reset->click();
    // Reset writes the default out as a stored value and does not remove the entry. The trigger
    // therefore stays right Control when the layout changes below.
    EXPECT_EQ(stored().string(prefs::pushToTalkTrigger), "rightControl");

    // The open pane follows a change of layout.
    keyboardLayout->change(test::layouts::us());
    // The default is now right Option while the stored trigger is still right Control, so the
    // reset button is offered again under its new name. The toggle trigger was never stored in
    // this test and moves to the new default by itself.
    EXPECT_EQ(reset->text(), "Reset to default (" + name(ModifierKey::rightOption) + ")");
    EXPECT_TRUE(reset->isVisibleTo(push));
    EXPECT_EQ(pane().toggleTrigger(), key(ModifierKey::rightOption));
}

// Pauses are counted, not flagged: with two fields capturing, the first to stop takes the count
// from 2 to 1 and the shortcuts stay paused until the second stops.
TEST_F(GeneralPane, CaptureStartsAndStopsCountOnTheHotKeyManager) {
    shown();
    GlobalHotKeyManager& hotKeys = appState().hotKeyManager();
    auto* push = widget<ShortcutCaptureField>("pushToTalkTrigger");
    auto* toggle = widget<ShortcutCaptureField>("toggleTrigger");
    push->onCaptureActive(true);
    toggle->onCaptureActive(true);
    push->onCaptureActive(false);
    EXPECT_EQ(hotKeys.capturePauseCount(), 1); // still paused
    toggle->onCaptureActive(false);
    EXPECT_EQ(hotKeys.capturePauseCount(), 0);
    toggle->onCaptureActive(false);
    EXPECT_EQ(hotKeys.capturePauseCount(), 0); // never below zero

    // A real capture pauses the shortcuts until it ends, also when the pane goes mid-capture.
    find<QPushButton>(push, "trigger-field-pushToTalk")->click();
    EXPECT_EQ(hotKeys.capturePauseCount(), 1);
    // The field gets no chance to finish its capture normally. Destroying it has to give back its
    // pause, or the global shortcuts would stay off after the window closed.
    m_pane.reset();
    EXPECT_EQ(hotKeys.capturePauseCount(), 0);
}

// The login item decides and the preference follows: a load overwrites the stored value with
// whether the status is enabled. An item still waiting for approval counts as off.
TEST_F(GeneralPane, EveryLoadMirrorsTheLoginItemStatusIntoTheStoredValue) {
    struct Case {
        LoginItemStatus status;
        bool stored;
        bool shown;
    };
    // Each case stores the opposite of what is expected, so a load that left the preference alone
    // would fail.
    for (const Case& c : {Case{LoginItemStatus::enabled, false, true},
                          Case{LoginItemStatus::requiresApproval, true, false},
                          Case{LoginItemStatus::notFound, true, false},
                          Case{LoginItemStatus::notRegistered, true, false}}) {
        m_pane.reset();
        loginItem->currentStatus = c.status;
        stored().set(prefs::launchAtLogin, c.stored);
        shown();
        EXPECT_EQ(widget<QCheckBox>("launchAtLogin")->isChecked(), c.shown) << int(c.status);
        EXPECT_EQ(stored().boolValue(prefs::launchAtLogin), c.shown) << int(c.status);
    }
    EXPECT_EQ(loginItem->registerCount + loginItem->unregisterCount, 0); // loads change nothing
}

// click() flips the check box and runs the pane's handler as a user would. The first click
// registers the item, the second unregisters it, and the preference follows both times.
TEST_F(GeneralPane, TurningLaunchAtLoginOnAndOffRegistersAndLogs) {
    test::LogCapture logs;
    shown();
    widget<QCheckBox>("launchAtLogin")->click();
    EXPECT_EQ(loginItem->currentStatus, LoginItemStatus::enabled);
    EXPECT_TRUE(stored().boolValue(prefs::launchAtLogin));
    EXPECT_TRUE(logs.contains("Launch at login enabled", "General"));
    widget<QCheckBox>("launchAtLogin")->click();
    EXPECT_EQ(loginItem->currentStatus, LoginItemStatus::notRegistered);
    EXPECT_FALSE(stored().boolValue(prefs::launchAtLogin));
    EXPECT_TRUE(logs.contains("Launch at login disabled", "General"));
    EXPECT_FALSE(visible("launchAtLoginErrorMessage"));
}

// After a refusal the check box and the preference return to the login item's real state, not to
// what was clicked. The caption and the log line carry the same reason behind different prefixes.
TEST_F(GeneralPane, ARefusedLoginItemSpringsBackWithTheRedCaption) {
    test::LogCapture logs;
    loginItem->failChanges = true;
    shown();
    EXPECT_FALSE(visible("launch-at-login-hint")); // only with the error
    widget<QCheckBox>("launchAtLogin")->click();
    EXPECT_FALSE(widget<QCheckBox>("launchAtLogin")->isChecked());
    EXPECT_FALSE(pane().launchAtLogin());
    EXPECT_FALSE(stored().boolValue(prefs::launchAtLogin));
    EXPECT_TRUE(visible("launchAtLoginErrorMessage"));
    EXPECT_EQ(widget<QLabel>("launchAtLoginErrorMessage")->text(),
              "Couldn't update Launch at Login. The login item was refused.");
    EXPECT_TRUE(visible("launch-at-login-hint"));
    EXPECT_TRUE(logs.contains(
        "Failed to update launch-at-login setting: The login item was refused.", "General"));

    // Turning it off fails too and leaves an enabled item on.
    m_pane.reset();
    loginItem->currentStatus = LoginItemStatus::enabled;
    shown();
    widget<QCheckBox>("launchAtLogin")->click();
    EXPECT_TRUE(widget<QCheckBox>("launchAtLogin")->isChecked());
    EXPECT_TRUE(stored().boolValue(prefs::launchAtLogin));
    EXPECT_TRUE(visible("launchAtLoginErrorMessage"));

    // The next load clears the caption.
    appState().setSettingsRevision(appState().settingsRevision() + 1);
    EXPECT_FALSE(visible("launchAtLoginErrorMessage"));
    EXPECT_FALSE(visible("launch-at-login-hint"));
}

// A sandboxed build still reports the error but leaves out the hint that otherwise appears with
// it.
class GeneralPaneSandboxed : public GeneralPane {
protected:
    GeneralPaneSandboxed() { buildEnvironment.isSandboxed = true; }
};

TEST_F(GeneralPaneSandboxed, ARefusedLoginItemShowsNoSigningHint) {
    loginItem->failChanges = true;
    shown();
    widget<QCheckBox>("launchAtLogin")->click();
    EXPECT_TRUE(visible("launchAtLoginErrorMessage"));
    EXPECT_FALSE(visible("launch-at-login-hint"));
}

// The note depends on both the kind of trigger and the permission, and an open pane follows a
// change of either without being rebuilt.
TEST_F(GeneralPane, TheWaitingNoteShowsForAKeyCombinationWithoutAccessibility) {
    stored().set(prefs::pushToTalkTrigger, "chord:40:8");
    appState().setHasAccessibilityPermission(false);
    shown();
    EXPECT_TRUE(visible("shortcut-waiting-note"));
    appState().setHasAccessibilityPermission(true);
    EXPECT_FALSE(visible("shortcut-waiting-note"));
    appState().setHasAccessibilityPermission(false);
    EXPECT_TRUE(visible("shortcut-waiting-note"));

    std::optional<platform::Notification> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The default center is shared by the whole process and the observer writes to a local
    // variable, so it is removed before the ASSERT below, which could otherwise leave the test
    // with the observer still registered. Delivery on the posting thread means the note has
    // arrived when click() returns.
    const auto token = center.addObserver(
        "dev.corvandi.voxlet.openSettings", nullptr, platform::NotificationQueue::PostingThread,
        [&posted](const platform::Notification& note) { posted = note; });
    widget<QPushButton>("shortcut-waiting-permissions")->click();
    center.removeObserver(token);
    // No settings window is open to act on the request, so it stays in the app state. In the next
    // test an open window takes it and the value is empty again.
    EXPECT_EQ(appState().requestedSettingsSection(), SettingsSection::permissions);
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(posted->sender, nullptr);

    // Back to single modifier keys: no note, even without Accessibility.
    widget<ShortcutCaptureField>("pushToTalkTrigger")
        ->onChange(ShortcutTrigger::key(ModifierKey::rightOption));
    EXPECT_FALSE(visible("shortcut-waiting-note"));
}

// Runs the same button inside a real SettingsView, whose factories create a pane for the requested
// section. The plain label stands for the permissions pane and is recognised by its object name.
TEST_F(GeneralPane, PermissionsSwitchesTheOpenWindowAwayFromThisPane) {
    stored().set(prefs::pushToTalkTrigger, "chord:40:8");
    appState().setHasAccessibilityPermission(false);
    SettingsView::PaneFactories factories;
    factories[SettingsSection::general] = [this](AppState& state) -> QWidget* {
        return new GeneralSettingsView(state, {loginItem, &updates, {}, {}});
    };
    factories[SettingsSection::permissions] = [](AppState&) -> QWidget* {
        auto* pane = new QLabel("permissions");
        pane->setObjectName("permissions-pane");
        return pane;
    };
    SettingsView window(appState(), std::move(factories));
    window.show();
    // QPointer becomes null when the widget is destroyed, which lets the test check the old pane's
    // end without touching a deleted object.
    QPointer<QWidget> general = window.paneView();
    find<QPushButton>(general, "shortcut-waiting-permissions")->click();
    EXPECT_EQ(window.selectedSection(), SettingsSection::permissions);
    EXPECT_EQ(window.paneView()->objectName(), "permissions-pane");
    EXPECT_EQ(appState().requestedSettingsSection(), std::nullopt);
    // The pane being replaced owns the button whose click is still being handled, so its deletion
    // is deferred. Deferred deletes wait for the event loop, which this test does not run, so they
    // are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(general.isNull());
}

TEST_F(GeneralPane, TheUpdateSectionIsThereOnlyWhileTheFrameworkRuns) {
    shown();
    EXPECT_EQ(pane().findChild<UpdateSettingsSection*>(), nullptr);
    EXPECT_FALSE(visible("updates"));
    // The pane is already open, so the section has to appear in response to the status change and
    // not just at the next load.
    updates.setIsRunning(true);
    auto* section = pane().findChild<UpdateSettingsSection*>();
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isVisibleTo(&pane()));
    // Between the notes and "Startup".
    QStringList order;
    // Takes the siblings in child order: group boxes give their title, or "-" when they have none,
    // the updates widget gives its name, and other widgets are left out.
    for (QWidget* child : widget("updates")->parentWidget()->findChildren<QWidget*>(
             QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* box = qobject_cast<QGroupBox*>(child))
            order.append(box->title().isEmpty() ? QStringLiteral("-") : box->title());
        else if (child->objectName() == "updates")
            order.append("updates");
    }
    // mid() keeps everything from "Hands-free" to the end, so this also checks that no other group
    // box follows "Startup".
    EXPECT_EQ(order.mid(order.indexOf("Hands-free")),
              QStringList({"Hands-free", "-", "updates", "Startup"}));
    updates.setIsRunning(false);
    // Checked without running the event loop, so the section must be gone from the pane as soon as
    // the status changes.
    EXPECT_EQ(pane().findChild<UpdateSettingsSection*>(), nullptr);
}

// Gives AppState the two functions it needs to read and change the login item during a reset, both
// acting on the fake. The base hook is replaced, which is why audioDevices is passed again.
class ResetWithLoginItem : public GeneralPane {
protected:
    ResetWithLoginItem() {
        adjust = [this](AppState::Dependencies& deps) {
            deps.audioDevices = audioDevices;
            deps.loginItemEnabled = [this] { return isLaunchAtLoginEnabled(*loginItem); };
            deps.setLaunchAtLogin = [this](bool on) { applyLaunchAtLogin(*loginItem, on); };
        };
    }
};

// Works on AppState alone, with no pane built. An empty result means that the reset succeeded, and
// a string is the message for the user.
TEST_F(ResetWithLoginItem, ResetAllSettingsGoesThroughTheLoginItem) {
    test::LogCapture logs;
    loginItem->currentStatus = LoginItemStatus::enabled;
    EXPECT_EQ(appState().resetAllSettings(), std::nullopt);
    EXPECT_EQ(loginItem->currentStatus, LoginItemStatus::notRegistered);
    EXPECT_TRUE(logs.contains("Launch at login disabled", "General"));

    loginItem->currentStatus = LoginItemStatus::enabled;
    loginItem->failChanges = true;
    EXPECT_EQ(appState().resetAllSettings(), "Couldn't reset Launch at Login. It remains enabled.");
    // The item could not be removed, so the preference ends up true, matching the real state and
    // not the usual reset value.
    EXPECT_TRUE(stored().boolValue(prefs::launchAtLogin));
    EXPECT_TRUE(logs.contains(
        "Failed to reset launch-at-login setting: The login item was refused.", "General"));
}

// The live login item in a temporary configuration folder.
class GeneralPaneLiveLoginItem : public GeneralPane {
protected:
    GeneralPaneLiveLoginItem()
        : config("XDG_CONFIG_HOME", configFolder.path().toUtf8()),
          live(std::make_shared<platform::AutostartLoginItem>(
              "nuvolet.desktop", programDesktopEntry(), QCoreApplication::applicationFilePath())) {}

    // Fills the same m_pane that pane() returns, so widget() and visible() then look in the live
    // pane. It has to be called before them, because otherwise pane() would build a view on the
    // fake login item.
    GeneralSettingsView& livePane() {
        if (!m_pane) {
            m_pane = std::make_unique<GeneralSettingsView>(
                appState(), GeneralSettingsView::Environment{live, &updates, {}, {}});
            m_pane->show();
        }
        return *m_pane;
    }

    // These three depend on their order: the folder must exist before the variable takes its path,
    // and the variable must be set before the login item is created. Destruction runs the other
    // way, so the folder outlives both.
    QTemporaryDir configFolder;
    test::ScopedEnvironmentVariable config;
    std::shared_ptr<platform::AutostartLoginItem> live;
};

TEST_F(GeneralPaneLiveLoginItem, EnablesReadsBackAndDisablesTheAutostartEntry) {
    ASSERT_FALSE(programDesktopEntry().isEmpty());
    livePane();
    auto* toggle = widget<QCheckBox>("launchAtLogin");
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    const QString entry = configFolder.path() + "/autostart/nuvolet.desktop";
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_EQ(live->status(), LoginItemStatus::enabled);
    EXPECT_EQ(platform::AutostartLoginItem::executableOf(live->entryText()),
              QCoreApplication::applicationFilePath());

    m_pane.reset();
    // Contradicts the autostart file left by the first click, so the checked box below can come
    // only from the file and not from the preference.
    stored().set(prefs::launchAtLogin, false);
    livePane();
    EXPECT_TRUE(widget<QCheckBox>("launchAtLogin")->isChecked()); // read back from the file
    EXPECT_TRUE(stored().boolValue(prefs::launchAtLogin));
    widget<QCheckBox>("launchAtLogin")->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(visible("launchAtLoginErrorMessage"));
}

TEST_F(GeneralPaneLiveLoginItem, AnAutostartFolderThatIsAFileShowsTheFailure) {
    // Opening for writing creates an empty file under the name the autostart folder needs, so the
    // folder cannot be created and enabling fails with a real file system error.
    QFile blocker(configFolder.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    livePane();
    widget<QCheckBox>("launchAtLogin")->click();
    EXPECT_FALSE(widget<QCheckBox>("launchAtLogin")->isChecked());
    EXPECT_TRUE(visible("launchAtLoginErrorMessage"));
    EXPECT_EQ(widget<QLabel>("launchAtLoginErrorMessage")->text(),
              "Couldn't update Launch at Login. Could not create " + configFolder.path() +
                  "/autostart: a file is in its place");
    // This build is not marked as sandboxed, so the hint appears with the error, as it does when
    // the fake refuses.
    EXPECT_TRUE(visible("launch-at-login-hint"));
    EXPECT_FALSE(stored().boolValue(prefs::launchAtLogin));
}

} // namespace
} // namespace voxlet
