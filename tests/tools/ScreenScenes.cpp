// The windows, panes and states the screenshots show, built with fixed data. A settings shot is
// one row of the first table below: how to set up the state, which section, and which control
// to scroll into view. Panes join by adding their factory to paneFactories(). The popover and
// indicator shots are rows of the second table; the welcome and data-privacy windows follow.
#include "ScreenScenes.h"

#include "account/AccountSettingsView.h"
#include "app/PersonalDictionary.h"
#include "app/PreferencesManager.h"
#include "backend/ApiHostSelector.h"
#include "context/ContextTargetBuilder.h"
#include "insertion/TextInsertionManager.h"
#include "menubar/FloatingIndicatorController.h"
#include "menubar/PopoverView.h"
#include "onboarding/CloudConsentWindowController.h"
#include "onboarding/OnboardingWindow.h"
#include "onboarding/PermissionsSettingsView.h"
#include "onboarding/WelcomeContentView.h"
#include "permissions/CloudConsentModel.h"
#include "permissions/PermissionLossTracker.h"
#include "permissions/PermissionManager.h"
#include "platform/BundleInfo.h"
#include "platform/async/MainLoopTask.h"
#include "settings/AppPickerDialog.h"
#include "settings/AudioSettingsView.h"
#include "settings/DictionarySettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/LocalSettingsView.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "settings/WritingSettingsView.h"
#include "shell/AppDelegate.h"
#include "state/AppState.h"
#include "updates/AppUpdateStatus.h"

#include "support/AppStateBuilder.h"
#include "support/FakeAppFocus.h"
#include "support/FakeAudioDeviceList.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeDesktop.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeKeyEventTap.h"
#include "support/FakeKeyState.h"
#include "support/FakeLoginItemService.h"
#include "support/FakePermissionProvider.h"
#include "support/InMemoryUserDefaults.h"
#include "support/ManualClock.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QJsonObject>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextStream>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>
#include <memory>

namespace voxlet::screens {
namespace {

// Everything one shot's window stands on.
struct ShotContext {
    // Passed on by makeAppState, so a shot that wants another build has to change it before the
    // state is made.
    BuildEnvironment build{false, false, true};
    // The fakes are shared with the state built from them. A shot can therefore fill them
    // beforehand, and can still change them while the state is in use.
    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    std::shared_ptr<test::FakePermissionProvider> permissions =
        std::make_shared<test::FakePermissionProvider>();
    std::shared_ptr<test::FakeAudioDeviceList> audioDevices =
        std::make_shared<test::FakeAudioDeviceList>();
    std::shared_ptr<test::FakeLoginItemService> loginItem =
        std::make_shared<test::FakeLoginItemService>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    // The general pane gets this object's address, so the context has to outlive the window that
    // shows the pane.
    AppUpdateStatus updates;
    // Null until makeAppState() has run and its result is assigned. As it is declared after the
    // fakes and the update status, it is destroyed before them.
    std::unique_ptr<AppState> appState;
    // Run once the window is on screen (a click that fails, say).
    std::function<void(QWidget& window)> afterShow;
    // Run once the state exists, before the window shows.
    std::function<void(AppState&)> withState;
};

// The uid, not the id, is what the stored microphone choice names; see twoMicrophones.
platform::AudioDeviceProperties device(platform::AudioDeviceId id, const char* uid,
                                       const char* name, double rate, int channels) {
    platform::AudioDeviceProperties properties;
    properties.id = id;
    properties.uid = QString::fromUtf8(uid);
    properties.name = QString::fromUtf8(name);
    properties.nominalSampleRate = rate;
    properties.inputChannels = channels;
    return properties;
}

// Builds the state from what the context holds at this moment, so for a settings shot it must come
// after `prepare`. The caller stores the result in the context.
std::unique_ptr<AppState> makeAppState(ShotContext& context) {
    // Every shot happens at this one moment, which keeps dates and ages in the images the same
    // from run to run. The last update check of "general-updates", 08:05 on this day, is thus 85
    // minutes old.
    context.clock->setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 30), QTimeZone::utc()));
    test::rememberPermissionsGranted(*context.defaults);
    // Nothing listens there: the window starts no exchange, and none may leave the machine.
    const QString offline = QStringLiteral("http://127.0.0.1:9/");
    AuthManager::Dependencies auth;
    auth.authBaseURL = offline + QStringLiteral("auth/v1/");
    auth.authPublicKey = QStringLiteral("anon-key");
    auth.supportEmail = QStringLiteral("help@example.com");
    // Holds its own copy of the address, because the function object is called after this function
    // has returned.
    auth.currentAPIBaseURL = [offline] { return offline; };
    // Credentials and old defaults are new and separate for each state, so a shot neither finds a
    // stored sign-in nor leaves one behind.
    auth.credentialStore = std::make_shared<test::FakeCredentialStore>();
    auth.legacyDefaults = std::make_shared<test::InMemoryUserDefaults>();
    auth.clock = context.clock;
    AppState::Dependencies deps = test::AppStateBuilder{
        .defaults = context.defaults,
        .permissions = context.permissions,
        .clock = context.clock,
        .buildEnvironment = context.build,
        .apiBase = offline,
        .auth = std::move(auth),
        .hotKeyDevices = [] {
            return HotKeyDevices{std::make_shared<test::FakeKeyEventTap>(),
                                 std::make_shared<test::FakeKeyEventSource>(),
                                 std::make_shared<test::FakeKeyState>()};
        }}.dependencies();
    // Put in after the builder is done, so that the state sees the same device list that `prepare`
    // filled.
    deps.audioDevices = context.audioDevices;
    return std::make_unique<AppState>(std::move(deps));
}

// The hosts are under .example, a domain reserved for examples, so no image shows a real address.
LegalLinks exampleLinks() {
    LegalLinks links;
    links.privacyURL = QUrl(QStringLiteral("https://nuvolet.example/privacy"));
    links.termsURL = QUrl(QStringLiteral("https://nuvolet.example/terms"));
    links.supportURL = QUrl(QStringLiteral("https://nuvolet.example/support"));
    links.supportEmail = QStringLiteral("help@nuvolet.example");
    links.supportMailURL = QUrl(QStringLiteral("mailto:help@nuvolet.example"));
    return links;
}

// Maps each section to a function that builds its pane. Two of these functions keep a reference to
// the context, so it must outlive the settings view. The panes are created without a parent, and
// it is for the caller to place them.
SettingsView::PaneFactories paneFactories(ShotContext& context) {
    SettingsView::PaneFactories factories;
    factories[SettingsSection::general] = [&context](AppState& state) -> QWidget* {
        GeneralSettingsView::Environment environment;
        environment.loginItem = context.loginItem;
        environment.updates = &context.updates;
        // Finishes at once when awaited: a shot runs no local server that would need stopping.
        environment.stopLocalServers = []() -> QCoro::Task<> { co_return; };
        environment.configureIdleUnload = [](bool, qint64) {};
        return new GeneralSettingsView(state, std::move(environment));
    };
    factories[SettingsSection::audio] = [](AppState& state) -> QWidget* {
        return new AudioSettingsView(state);
    };
    factories[SettingsSection::writing] = [](AppState& state) -> QWidget* {
        WritingSettingsView::Environment environment;
        environment.restoreAccessibilityBoosts = [] {};
        return new WritingSettingsView(state, std::move(environment));
    };
    factories[SettingsSection::local] = [](AppState& state) -> QWidget* {
        return new LocalSettingsView(state);
    };
    factories[SettingsSection::dictionary] = [](AppState& state) -> QWidget* {
        return new DictionarySettingsView(state);
    };
    factories[SettingsSection::permissions] = [&context](AppState& state) -> QWidget* {
        PermissionsSettingsView::Environment environment;
        // The shot's clock and a fixed locale, so the dates and wording on this pane depend
        // neither on the day nor on the machine's language.
        environment.clock = context.clock;
        environment.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        return new PermissionsSettingsView(state, std::move(environment));
    };
    factories[SettingsSection::account] = [](AppState& state) -> QWidget* {
        AccountSettingsView::Environment environment;
        // Reports success without opening a browser. Together with the empty `quit` it keeps a
        // button on this pane from acting outside the shot.
        environment.openURL = [](const QUrl&) { return true; };
        environment.quit = [] {};
        environment.legalLinks = exampleLinks();
        return new AccountSettingsView(state, std::move(environment));
    };
    return factories;
}

// Runs once the state exists, before the window shows.
using StateStep = std::function<void(AppState&)>;

// One row of the settings table. The name serves twice: showScenes() selects by it, and the
// visitor receives it with the window.
struct Shot {
    const char* name;
    SettingsSection section;
    // The control scrolled into view, if any.
    const char* scrollTo;
    // Runs while the context has no state yet. What needs the state goes into `withState`, and
    // what needs the finished window into `afterShow`; both can be set from here.
    std::function<void(ShotContext&)> prepare;
};

void twoMicrophones(ShotContext& context) {
    context.audioDevices->setDevices(std::vector<platform::AudioDeviceProperties>{
        device(1, "usb-mic", "USB Microphone", 48000, 2),
        device(2, "headset", "Bluetooth Headset", 16000, 1)});
    // Has to equal the uid of a device in the list above, so that the stored choice is one the
    // list contains.
    context.defaults->set(prefs::selectedInputDeviceUid, QStringLiteral("usb-mic"));
}

// Built on the first call and kept for the life of the program. sceneNames() and showScenes() both
// go through it in this order, so a new row needs no other registration.
const std::vector<Shot>& shots() {
    static const std::vector<Shot> table{
        {"general", SettingsSection::general, nullptr, twoMicrophones},
        {"general-cloud-only", SettingsSection::general, nullptr,
         [](ShotContext& context) {
             // Works here because `prepare` comes before makeAppState(), which hands the build
             // environment to the state.
             context.build.localRuntimesBundled = false;
             twoMicrophones(context);
         }},
        {"general-shortcut-waiting", SettingsSection::general, "shortcut-waiting-note",
         [](ShotContext& context) {
             twoMicrophones(context);
             context.defaults->set(prefs::toggleTrigger, QStringLiteral("chord:40:8"));
             // A stored shortcut with accessibility off is the state this shot is after. If the
             // pane then has no widget named "shortcut-waiting-note", the shot fails instead of
             // giving a wrong image.
             context.permissions->accessibility = false;
         }},
        {"general-updates", SettingsSection::general, "launchAtLogin",
         [](ShotContext& context) {
             twoMicrophones(context);
             context.updates.setIsRunning(true);
             context.updates.setChecksAutomaticallyValue(true);
             context.updates.setCanCheckForUpdates(true);
             context.updates.setLastCheckDate(
                 QDateTime(QDate(2026, 3, 14), QTime(8, 5), QTimeZone::utc()));
         }},
        {"general-launch-at-login-failed", SettingsSection::general, "launch-at-login-hint",
         [](ShotContext& context) {
             twoMicrophones(context);
             // The failure is armed before the window exists, and the click comes once it is
             // shown. showSettingsShot looks for the hint only after that click, so the hint need
             // not be there from the start.
             context.loginItem->failChanges = true;
             context.afterShow = [](QWidget& window) {
                 // Found by object name: a new name in the view has to be carried over here and
                 // into the row's `scrollTo`.
                 window.findChild<QCheckBox*>(QStringLiteral("launchAtLogin"))->click();
             };
         }},
        {"audio", SettingsSection::audio, nullptr, [](ShotContext&) {}},
        {"audio-noise-filter", SettingsSection::audio, "voiceFilterAggressiveness",
         [](ShotContext& context) {
             context.defaults->set(prefs::voiceFilterEnabled, true);
             context.defaults->set(prefs::silenceDetectionEnabled, false);
         }},
        {"writing", SettingsSection::writing, nullptr, [](ShotContext&) {}},
        {"writing-never-read", SettingsSection::writing, "choose-never-read-app",
         [](ShotContext& context) {
             context.defaults->set(prefs::contextNeverReadApps,
                                   QStringList{QStringLiteral("org.keepassxc.keepassxc")});
         }},
        {"writing-app-tones", SettingsSection::writing, "mappings",
         [](ShotContext& context) {
             // Tones go in through the preferences manager, which belongs to the state, so
             // `prepare` itself would be too early.
             context.withState = [](AppState& state) {
                 state.preferencesManager().setAppTone(WritingTone::professional,
                                                       QStringLiteral("com.example.mail"));
                 state.preferencesManager().setAppTone(WritingTone::casual,
                                                       QStringLiteral("org.example.chat"));
             };
         }},
        {"on-device", SettingsSection::local, nullptr, [](ShotContext&) {}},
        {"dictionary-empty", SettingsSection::dictionary, nullptr, [](ShotContext&) {}},
        {"dictionary", SettingsSection::dictionary, nullptr,
         [](ShotContext& context) {
             context.withState = [](AppState& state) {
                 // One fixed date for all entries, so that the list does not change with the day
                 // of the run.
                 const QDateTime at(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
                 QList<DictionaryEntry> entries;
                 // The null category becomes an entry without one, so the list shows both kinds.
                 // The words go through fromUtf8() because one of them has a letter outside ASCII.
                 const std::pair<const char*, const char*> words[] = {{"Corvandi", "name"},
                                                                      {"NATO", "acronym"},
                                                                      {"Kubernetes", "technical"},
                                                                      {"Reykjavík", "place"},
                                                                      {"nuvolet", nullptr}};
                 for (const auto& [word, category] : words)
                     entries.append(
                         {QString::fromUtf8(word),
                          category ? std::optional(QString::fromUtf8(category)) : std::nullopt,
                          at});
                 state.preferencesManager().setDictionaryEntries(entries);
             };
         }},
        {"permissions", SettingsSection::permissions, nullptr, [](ShotContext&) {}},
        {"permissions-missing", SettingsSection::permissions, nullptr,
         [](ShotContext& context) {
             // Not asked yet, in contrast to the refusal in the "permissions-off" row.
             context.permissions->microphone = MicrophoneAuthorization::notDetermined;
             context.permissions->accessibility = false;
         }},
        {"permissions-off", SettingsSection::permissions, "permissions-reset-accessibility",
         [](ShotContext& context) {
             context.permissions->microphone = MicrophoneAuthorization::denied;
             context.permissions->accessibility = false;
             context.defaults->set(PermissionManager::promptShownKey, true);
             // The click opens the troubleshooting part before `scrollTo` is looked up, so the
             // target may be a control that only appears there.
             context.afterShow = [](QWidget& window) {
                 window.findChild<QToolButton*>(QStringLiteral("permissions-troubleshooting"))
                     ->click();
             };
         }},
        {"account-signed-out", SettingsSection::account, nullptr,
         [](ShotContext& context) {
             context.withState = [](AppState& state) {
                 state.setAuthState(AuthState::unauthenticated());
             };
         }},
        {"account-signed-in", SettingsSection::account, nullptr,
         [](ShotContext& context) {
             context.withState = [](AppState& state) {
                 state.setAuthState(AuthState::authenticated({QStringLiteral("u1"),
                                                              QStringLiteral("ann@example.com"),
                                                              QStringLiteral("Ann Example")}));
                 UsageData usage;
                 // Keep the three figures in step: 7.46 used and 2.54 remaining make the limit of
                 // 10, so 74.6 percent is used.
                 usage.minutesUsedToday = 7.46f;
                 usage.minutesRemaining = 2.54f;
                 usage.limitMinutes = 10;
                 state.setUsageData(usage);
             };
         }},
        {"account-delete", SettingsSection::account, "delete-account",
         [](ShotContext& context) {
             context.withState = [](AppState& state) {
                 // The missing third value is the display name, so this account is known by its
                 // address alone, unlike the one in "account-signed-in".
                 state.setAuthState(AuthState::authenticated(
                     {QStringLiteral("u1"), QStringLiteral("ann@example.com"), std::nullopt}));
             };
         }},
    };
    return table;
}

// Several passes, because handling one event often posts others, such as a layout request followed
// by a repaint. It does not wait for time to pass; pause() is for that.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Lets transitions (the usage meter's percentage, a fade) reach their end.
void pause(int ms) {
    // A nested event loop, so timers and animations go on while the caller waits. A plain sleep
    // would freeze them where they are.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const User ann{QStringLiteral("u1"), QStringLiteral("ann@example.com"),
               QStringLiteral("Ann Example")};

// The popover in its own window, as the tray opens it, once the state is `auth`.
bool popover(ShotContext& context, const AuthState& auth, const QString& name,
             const SceneVisitor& visit) {
    AppState& state = *context.appState;
    // The sign-in form is made for the signed-out state: give it the links first.
    state.setAuthState(AuthState::loading());
    // The order matters: view, then its environment, then the real auth state. The view moves on
    // from loading when the state changes, and by then the links and the harmless callbacks are in
    // place.
    auto* view = new PopoverView(state);
    view->signInEnvironment.legalLinks = exampleLinks();
    view->signInEnvironment.openURL = [](const QUrl&) { return true; };
    view->quit = [] {};
    PopoverWindow window(view);
    state.setAuthState(auth);
    window.show();
    settle();
    // Long enough for the usage meter to arrive at its value; showSettingsShot waits equally long.
    pause(400);
    return visit(name, window);
}

// The indicator bubble as `drive` leaves it.
bool indicator(ShotContext& context, const std::function<void(FloatingIndicatorController&)>& drive,
               const QString& name, const SceneVisitor& visit) {
    // Runs on the shot's clock, which nothing here moves forward, so a timeout measured on it
    // cannot take the bubble away before the visit.
    FloatingIndicatorController controller(context.clock);
    drive(controller);
    settle();
    // The pulse and the spinner stopped at one moment, so that every run draws the same image.
    for (auto* animation : controller.panel()->findChildren<QVariantAnimation*>())
        if (animation->state() == QAbstractAnimation::Running) {
            // duration() is the length of one loop, and setCurrentTime() counts from the start of
            // the first. A pulse of 1000 ms is thus set to 500 ms of its first loop, whichever
            // loop it had reached. Pausing it first keeps it from running on. Animations that have
            // ended keep their final look.
            animation->pause();
            animation->setCurrentTime(animation->duration() / 2);
        }
    // Gives the bubble the chance to repaint with the frozen values before it is visited.
    settle();
    const bool result = visit(name, *controller.panel());
    controller.hide();
    return result;
}

// A shot that builds its own window. Unlike a Shot, it gets a context whose state is already made,
// and it has to call the visitor itself and return the visitor's result.
struct ViewShot {
    const char* name;
    std::function<bool(ShotContext&, const QString& name, const SceneVisitor&)> show;
};

using Controller = FloatingIndicatorController;

ViewShot indicatorShot(const char* name, std::function<void(Controller&)> drive) {
    // The step is moved into the stored function because the table keeps the row long after this
    // call has returned.
    return {name, [drive = std::move(drive)](ShotContext& context, const QString& shot,
                                             const SceneVisitor& visit) {
                return indicator(context, drive, shot, visit);
            }};
}

const std::vector<ViewShot>& viewShots() {
    static const std::vector<ViewShot> table{
        {"popover-signed-out",
         [](ShotContext& context, const QString& name, const SceneVisitor& visit) {
             return popover(context, AuthState::unauthenticated(), name, visit);
         }},
        {"popover-signed-in",
         [](ShotContext& context, const QString& name, const SceneVisitor& visit) {
             UsageData usage;
             usage.minutesUsedToday = 7.46f;
             usage.minutesRemaining = 2.54f;
             usage.limitMinutes = 10;
             // Can be set ahead of popover(), which changes the auth state and leaves the usage
             // alone.
             context.appState->setUsageData(usage);
             return popover(context, AuthState::authenticated(ann), name, visit);
         }},
        {"popover-permission-needed",
         [](ShotContext& context, const QString& name, const SceneVisitor& visit) {
             context.permissions->microphone = MicrophoneAuthorization::denied;
             context.permissions->accessibility = false;
             // The state already exists here, so changing the fake is not enough and it has to be
             // told to read the permissions again. The settings rows need no such call, as they
             // change the fake before the state is made.
             context.appState->refreshPermissions(QStringLiteral("screenshot"));
             return popover(context, AuthState::authenticated(ann), name, visit);
         }},
        {"app-picker",
         [](ShotContext&, const QString& name, const SceneVisitor& visit) {
             using App = platform::InstalledApplication;
             AppPickerDialog picker(
                 {App{"org.gnome.TextEditor", "Text Editor", "org.gnome.TextEditor",
                      "org.gnome.TextEditor"},
                  App{"firefox-esr", "Firefox ESR", "firefox-esr", "org.mozilla.firefox"},
                  App{"org.keepassxc.KeePassXC", "KeePassXC", "keepassxc",
                      "org.keepassxc.keepassxc"},
                  App{"thunderbird", "Thunderbird Mail", "thunderbird", "thunderbird"}});
             picker.select(1);
             // show() returns at once, where exec() would wait for the user to close the dialog
             // and the visitor would not get its turn.
             picker.show();
             settle();
             return visit(name, picker);
         }},
        indicatorShot("indicator-recording",
                      [](Controller& c) { c.update(RecordingState::recording()); }),
        indicatorShot("indicator-processing",
                      [](Controller& c) { c.update(RecordingState::processing()); }),
        indicatorShot("indicator-done",
                      [](Controller& c) {
                          // Two updates on purpose: the image shows what the step from processing
                          // to idle leaves on screen, not a bubble that was idle all along.
                          c.update(RecordingState::processing());
                          c.update(RecordingState::idle());
                      }),
        indicatorShot("indicator-error",
                      [](Controller& c) {
                          c.update(RecordingState::error(
                              QStringLiteral("Network error: Connection refused")));
                      }),
        indicatorShot("indicator-error-wrapped",
                      [](Controller& c) {
                          // Long enough to need more than one line, where the message of
                          // "indicator-error" is short.
                          c.update(RecordingState::error(QStringLiteral(
                              "Server error (503): The transcription service is busy right now. "
                              "Please try again in a moment.")));
                      }),
        indicatorShot("indicator-copied",
                      [](Controller& c) {
                          // Takes the program's own wording, so the image follows when the notice
                          // changes.
                          c.showMessage(TextInsertionManager::copiedNotice,
                                        FloatingIndicatorMessageStyle::info);
                      }),
    };
    return table;
}

// Takes one row from its bare context to the visit. The sequence is fixed: `prepare`, the state,
// `withState`, the window, `afterShow`, scrolling, the visit. Each step relies on what the one
// before has made.
bool showSettingsShot(const Shot& shot, QTextStream& out, const SceneVisitor& visit) {
    ShotContext context;
    shot.prepare(context);
    context.appState = makeAppState(context);
    if (context.withState)
        context.withState(*context.appState);
    // Requested before the view is built, so that the window opens on this section.
    context.appState->setRequestedSettingsSection(shot.section);

    // Declared after the context and so destroyed before it. The panes refer to the state, the
    // update status and the fakes until then.
    SettingsWindow window(new SettingsView(*context.appState, paneFactories(context)));
    window.show();
    settle();
    if (context.afterShow)
        context.afterShow(window);
    // Lets what `afterShow` set off, such as a hint or an opened part, come into being before the
    // lookup below.
    settle();
    if (shot.scrollTo) {
        QWidget* target = window.findChild<QWidget*>(QString::fromUtf8(shot.scrollTo));
        // A missing control ends the shot as failed, with a line in `out` and without a visit.
        // Otherwise a renamed control would quietly give an image of the wrong place.
        if (!target) {
            out << "no control " << shot.scrollTo << " in " << shot.name << Qt::endl;
            return false;
        }
        // Climbs from the control to the nearest scroll area around it and stops there. If there
        // is none, the window is shown as it stands.
        for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                // Keeps 24 pixels between the control and the upper or lower edge, so that it does
                // not stick to the border.
                scroll->ensureWidgetVisible(target, 0, 24);
                break;
            }
        }
    }
    settle();
    pause(400);
    const bool result = visit(QString::fromUtf8(shot.name), window);
    window.close();
    return result;
}

// The welcome's steps and the data-privacy window, built here over the same state: the states a
// new user meets on a desktop without a tray host, with each way out of a permission that is off.
struct WelcomeCase {
    // The middle part of the image name: case "ready" at step "consent" gives
    // "welcome-ready-consent".
    const char* name;
    // Changes the common starting state that showOnboarding() fills in first, so a case names only
    // what differs from it.
    std::function<void(WelcomeState&)> adjust;
};

const std::vector<WelcomeCase>& welcomeCases() {
    static const std::vector<WelcomeCase> cases{
        {"fresh", [](WelcomeState&) {}},
        {"denied-with-sound-settings",
         [](WelcomeState& s) {
             s.microphone = MicrophoneAccess::denied;
             // Names the place in the desktop's settings. The next case is also denied but has no
             // such place to point to.
             s.fixes.soundSettings = QStringLiteral("Settings › Sound");
         }},
        {"denied-without-settings",
         [](WelcomeState& s) {
             s.microphone = MicrophoneAccess::denied;
             // The starting state says true, so this has to be switched off expressly.
             s.fixes.canTurnOnAccessibility = false;
         }},
        {"own-switch",
         [](WelcomeState& s) {
             s.microphone = MicrophoneAccess::granted;
             s.fixes.accessibilitySettings = QStringLiteral("Settings Manager › Accessibility");
             s.fixes.accessibilitySwitchLabel = QStringLiteral("Enable assistive technologies");
         }},
        {"ready",
         [](WelcomeState& s) {
             // The only case with a tray; the others keep the false of the starting state.
             s.hasTray = true;
             s.consentGiven = true;
             // The same moment as the shot's clock, so consent appears as given just now.
             s.consentDate = QDateTime(QDate(2026, 3, 14), QTime(9, 30), QTimeZone::utc());
             s.microphone = MicrophoneAccess::granted;
             s.accessibilityOn = true;
             s.signedInEmail = QStringLiteral("ann@example.com");
             s.doublePress = true;
         }},
    };
    return cases;
}

// Goes through every case with every step, then both forms of the data-privacy window. With five
// pages in the stack, five cases give 25 visits, and the two further windows make 27.
bool showOnboarding(ShotContext& context, const SceneVisitor& visit) {
    auto workspace = std::make_shared<test::FakeWorkspace>();
    auto focus = std::make_shared<test::FakeAppFocus>();
    const platform::StaticBundleInfo bundle(
        QJsonObject{{"VoxletWebsiteURL", "https://nuvolet.example/"}});
    // Holds the address of the bundle description, which therefore has to stay in this scope until
    // the last window is gone.
    const OnboardingWindowEnvironment environment{workspace, focus, &bundle};
    bool result = true;
    // Must follow the pages of the "welcome-steps" stack in number and order, since the page index
    // below reads from this array. A page added to the welcome needs its name here.
    const QString steps[] = {QStringLiteral("intro"), QStringLiteral("consent"),
                             QStringLiteral("microphone"), QStringLiteral("accessibility"),
                             QStringLiteral("sign-in")};
    for (const WelcomeCase& c : welcomeCases()) {
        WelcomeState state;
        // The text comes from the program's own name for its default trigger, so the image follows
        // when that default changes.
        state.shortcut = *PreferencesManager::triggerDisplayName(ShortcutTrigger::defaultTrigger(),
                                                                 ShortcutAction::pushToTalk);
        state.holdToTalk = true;
        state.hasTray = false;
        state.fixes.canTurnOnAccessibility = true;
        // Comes after the common values, which would otherwise overwrite what the case has set.
        c.adjust(state);
        OnboardingWindow window(QStringLiteral("Welcome to nuvolet"),
                                QStringLiteral("VoxletWelcomeWindow"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = new WelcomeContentView(
            state, {}, environment, QLocale(QLocale::English, QLocale::UnitedStates), &window);
        layout->addWidget(content);
        window.centre();
        window.show();
        settle();
        auto* stack = content->findChild<QStackedWidget*>(QStringLiteral("welcome-steps"));
        for (int step = 0; step < stack->count(); ++step) {
            // Turns the page directly, without pressing any of the content's buttons, so each page
            // is visited in each case.
            stack->setCurrentIndex(step);
            settle();
            // The visit stands left of the &&, so it takes place even when an earlier one has
            // failed, and one failure still makes the total false.
            result =
                visit(QStringLiteral("welcome-%1-%2").arg(QString::fromUtf8(c.name), steps[step]),
                      window) &&
                result;
        }
        window.close();
    }
    // One model serves both windows. It reads the consent from this context's defaults, so the
    // consent of the "ready" case above, which is set only in its WelcomeState, does not show up
    // here.
    CloudConsentModel consent(CloudProcessingConsentStore(context.defaults), context.clock,
                              QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& [name, presentation] :
         {std::pair{"data-privacy-review", DataPrivacyPresentation::review},
          std::pair{"data-privacy-prompt", DataPrivacyPresentation::prompt}}) {
        CloudConsentWindowController controller(
            consent, [] {}, presentation, environment);
        controller.show(presentation);
        settle();
        result = visit(QString::fromUtf8(name), *controller.window()) && result;
        controller.window()->close();
    }
    return result;
}

} // namespace

// The welcome and data-privacy windows are listed under the single name "onboarding". showScenes()
// also takes their separate names, such as "welcome-fresh-intro", though this list does not offer
// them.
QStringList sceneNames(bool withOnboarding) {
    QStringList names;
    for (const Shot& shot : shots())
        names.append(QString::fromUtf8(shot.name));
    for (const ViewShot& shot : viewShots())
        names.append(QString::fromUtf8(shot.name));
    if (withOnboarding)
        names.append(QStringLiteral("onboarding"));
    return names;
}

// An empty `wanted` means every scene. Names are not checked here, so one that fits no scene shows
// nothing. The scenes after a failed one are still shown, and the result is true only if none has
// failed.
bool showScenes(const QStringList& wanted, bool withOnboarding, QTextStream& out,
                const SceneVisitor& visit) {
    bool result = true;
    for (const Shot& shot : shots()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromUtf8(shot.name)))
            continue;
        result = showSettingsShot(shot, out, visit) && result;
    }
    for (const ViewShot& shot : viewShots()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromUtf8(shot.name)))
            continue;
        // A new context for each shot, so a permission or usage figure changed by one row does not
        // reach the next.
        ShotContext context;
        context.appState = makeAppState(context);
        result = shot.show(context, QString::fromUtf8(shot.name), visit) && result;
    }
    // The flag decides first: without it, a name in `wanted` does not bring up these windows.
    if (withOnboarding) {
        ShotContext context;
        context.appState = makeAppState(context);
        // Each of its windows, or those `wanted` names.
        const bool all = wanted.isEmpty() || wanted.contains(QStringLiteral("onboarding"));
        result =
            showOnboarding(context,
                           [&](const QString& name, QWidget& window) {
                               // A window that is not wanted is still built and shown, just not
                               // visited, and it counts as a success. With only
                               // "welcome-ready-consent" wanted, `all` is false and a single
                               // window reaches the visitor.
                               return !all && !wanted.contains(name) ? true : visit(name, window);
                           }) &&
            result;
    }
    return result;
}

} // namespace voxlet::screens
