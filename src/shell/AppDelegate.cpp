/*
 * Runs the program from launch to exit: it settles which copy is the running one, builds the app
 * state, and ties the tray icon, the popover, onboarding and the settings window to it. Launch
 * goes in a fixed order: instance claim, tray icon, state, observers and subscriptions, and last
 * the onboarding and the asynchronous startup. Events then arrive as signals or notifications and
 * end in the small handlers below, which work on the shared m_appState. The popover and the
 * settings window are created on first use and kept for reuse. Quitting from the menu, the popover
 * or the settings panes goes through applicationWillTerminate(), and terminationFinished reports
 * that the cleanup is over.
 */
#include "shell/AppDelegate.h"

#include "app/BuildEnvironment.h"
#include "app/Log.h"
#include "app/PreferencesManager.h"
#include "app/ProcessingMode.h"
#include "app/SessionActivityMonitor.h"
#include "auth/AppleIDAuthorizationSession.h"
#include "backend/ApiHostSelector.h"
#include "insertion/AccessibilityBoost.h"
#include "local/LocalProcessingFactory.h"
#include "local/LocalServerManager.h"
#include "menubar/FloatingIndicatorController.h"
#include "menubar/MenuBarIconChoice.h"
#include "menubar/PopoverView.h"
#include "menubar/StatusImage.h"
#include "menubar/StatusItem.h"
#include "menubar/StatusMenu.h"
#include "onboarding/OnboardingCoordinator.h"
#include "permissions/CloudConsentModel.h"
#include "platform/UserDefaults.h"
#include "platform/instance/SingleInstance.h"
#include "platform/workspace/Workspace.h"
#include "settings/LaunchAtLogin.h"
#include "settings/SettingsWindow.h"
#include "shell/SettingsPanes.h"
#include "state/AppState.h"
#include "updates/AppUpdater.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace voxlet {

namespace {
// Serves two purposes that have to agree: callbackURL() looks for this scheme among the arguments,
// and the single-instance object is created with it.
const QString callbackScheme = QStringLiteral("voxlet");
// Both the window's fixed size and the placement arithmetic in togglePopover() use this, so the
// position can be worked out before the window has been shown.
constexpr QSize popoverSize{320, 400};

// The untinted icon colour: the palette's text colour.
QColor iconColor() {
    return QGuiApplication::palette().color(QPalette::WindowText);
}
} // namespace

// A frameless tool window around one content widget. It decides nothing about closing itself:
// Escape and loss of activation are passed to the two callbacks, which the owner sets after
// construction and may leave empty.
PopoverWindow::PopoverWindow(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("VoxletPopover"));
    setFixedSize(popoverSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the content to the installed layout makes it a child of this window, so it is deleted
    // along with it.
    layout->addWidget(content);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (onEscape)
            onEscape();
    });
}

// ActivationChange arrives on gaining activation as well as on losing it, so the handler checks
// that the window is now inactive. The visibility check keeps a window that is already hidden from
// reporting a deactivation.
void PopoverWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() &&
        onDeactivated)
        onDeactivated();
}

AppDelegate::AppDelegate(QStringList arguments, Options options, QObject* parent)
    : QObject(parent), m_arguments(std::move(arguments)), m_options(std::move(options)) {}

// Tears down by hand because the parts refer to each other: whatever uses the app state has to go
// before it, so the state is reset last.
AppDelegate::~AppDelegate() {
    // The observers hold a QPointer to this object, which is cleared only in QObject's own
    // destructor, after this body. Their null checks would therefore still pass here, so the
    // observers are removed before the members they use.
    for (const auto& [center, token] : m_observers)
        center->removeObserver(token);
    // The coordinator was given references to the consent model and the state, so it goes before
    // both.
    m_onboarding.reset();
    m_consentModel.reset();
    m_popover.reset();
    m_settingsWindow.reset();
    // The tray item was handed a plain pointer to the menu, so the item is destroyed first.
    m_statusItem.reset();
    m_statusMenu.reset();
    m_appState.reset();
}

std::optional<QUrl> AppDelegate::callbackURL(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        if (url.isValid() && url.scheme() == callbackScheme)
            return url;
    }
    return std::nullopt;
}

// Returns false only when another copy is already running. A failed check still lets the launch go
// on, but without m_instance, so no messages from later launches reach this copy.
bool AppDelegate::checkSingleInstance() {
    m_instance = std::make_unique<platform::SingleInstance>(
        platform::SingleInstance::defaultFolder(), callbackScheme);
    // A callback URL on this launch's command line goes along with the claim as encoded bytes;
    // without one the claim gets an empty array.
    const std::optional<QUrl> url = callbackURL(m_arguments);
    const auto claim =
        m_instance->claim(url ? url->toString(QUrl::FullyEncoded).toUtf8() : QByteArray());
    switch (claim.kind) {
    case platform::SingleInstance::Claim::Kind::duplicate:
        logError(QStringLiteral("Another nuvolet instance is already running (pid: %1). "
                                "Terminating duplicate launch.")
                     .arg(claim.runningProcessId),
                 Logger::general());
        m_instance.reset();
        return false;
    case platform::SingleInstance::Claim::Kind::failed:
        // Without the socket this copy runs on its own rather than not at all.
        logError(QStringLiteral("Single-instance check unavailable: ") + claim.error,
                 Logger::general());
        m_instance.reset();
        return true;
    // These signals are connected before the app state exists. The handlers cope with that:
    // handleURL() and togglePopover() return without a state, and the window branch tests for it.
    case platform::SingleInstance::Claim::Kind::primary:
        connect(m_instance.get(), &platform::SingleInstance::urlReceived, this,
                &AppDelegate::handleURL);
        connect(m_instance.get(), &platform::SingleInstance::activationRequested, this, [this] {
            logDebug(QStringLiteral("AppDelegate: activation requested by another launch"),
                     Logger::general());
            // Another start of the program opens it: the popover, under the icon or as the
            // window it is without a tray.
            if (m_statusItem && !(m_popover && m_popover->isVisible()))
                togglePopover();
            if (m_appState && !m_statusItem)
                popoverWindow().show();
            if (m_popover && m_popover->isVisible())
                raise(m_popover.get());
            // Raised after the popover, so an open settings window ends up in front of it.
            if (m_settingsWindow && m_settingsWindow->isVisible())
                raise(m_settingsWindow.get());
        });
        connect(m_instance.get(), &platform::SingleInstance::messageRefused, this, [] {
            logError(QStringLiteral("AppDelegate: refused a message from another launch"),
                     Logger::general());
        });
        return true;
    }
    return true;
}

// Returns false for a duplicate launch, before any window, tray icon or state has been made. On
// true the interface is up, while the startup task may still be running.
bool AppDelegate::applicationDidFinishLaunching() {
    if (!checkSingleInstance())
        return false;
    logInfo(QStringLiteral("nuvolet launched"), Logger::general());

    // The status item first, and its icon's requests out to the window system before the rest
    // is made, so that the tray host embeds the icon meanwhile. Only the window system's own
    // events are handled here: input and another launch's messages wait for the state.
    m_statusItem = StatusItem::systemTray();
    // m_statusItem stays null on a desktop without a tray. That one fact selects the behaviour
    // later on: no menu, no icon updates, and a popover that acts as an ordinary window.
    if (m_statusItem) {
        m_statusItem->setImage(
            statusImage({QStringLiteral("mic"), QStringLiteral("mic"),
                         MenuBarIconChoice::Tint::none, QStringLiteral("nuvolet")},
                        iconColor()),
            QStringLiteral("nuvolet"));
        m_statusItem->onActivated = [this] { togglePopover(); };
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
    }

    AppState::Dependencies dependencies;
    dependencies.makeFloatingIndicator = [this]() -> std::unique_ptr<FloatingIndicator> {
        auto indicator = std::make_unique<FloatingIndicatorController>();
        // Ownership leaves with the returned pointer; m_indicator is a borrowed copy, kept so that
        // recording changes can be forwarded to the indicator.
        m_indicator = indicator.get();
        return indicator;
    };
    dependencies.startUpdater = [](AppState& state) {
        AppUpdaterEnvironment environment;
        // The updater's callbacks hold the state weakly. Once it is gone, the two questions about
        // recording answer false and observing does nothing.
        QPointer<AppState> weak = &state;
        environment.isRecording = [weak] {
            return weak && weak->recordingController().isRecording();
        };
        environment.hasProcessingTimeouts = [weak] {
            return weak && !weak->recordingController().processingTimeouts().empty();
        };
        environment.observeRecordingState = [weak](QObject* context,
                                                   std::function<void()> onChange) {
            if (!weak)
                return;
            // Called once straight away so the observer starts from the present state; later calls
            // follow the signal until either the context or the state is destroyed.
            onChange();
            QObject::connect(weak.data(), &AppState::recordingStateChanged, context,
                             [onChange] { onChange(); });
        };
        environment.isActiveApplication = [] {
            return QGuiApplication::applicationState() == Qt::ApplicationActive;
        };
        environment.activateIgnoringOtherApps = [] {};
        return AppUpdater::startIfAllowed(std::move(environment), BuildEnvironment::current(),
                                          platform::BundleInfo::main());
    };
    dependencies.loginItemEnabled = [] { return isLaunchAtLoginEnabled(*programLoginItem()); };
    dependencies.setLaunchAtLogin = [](bool on) { applyLaunchAtLogin(*programLoginItem(), on); };
    // Has to exist before the launch URL is handled below, because handleURL() drops a URL that
    // arrives without a state.
    m_appState = std::make_unique<AppState>(std::move(dependencies));
    AppState* state = m_appState.get();

    // Every sign-in callback URL (this launch's, or a later launch's) goes to the session.
    if (const std::optional<QUrl> url = callbackURL(m_arguments))
        handleURL(*url);

    m_focus = platform::AppFocus::live();
    // Takes a first reading, since the observer below reports only later activations.
    // returnFocusToFrontApp() hands the focus to the app remembered here.
    m_lastForeignApp = m_focus->captureFrontmostApp();
    m_observers.emplace_back(
        &platform::NotificationCenter::workspaceCenter(),
        platform::NotificationCenter::workspaceCenter().addObserver(
            platform::WorkspaceNotification::didActivateApplication, nullptr,
            platform::NotificationQueue::Main,
            [self = QPointer<AppDelegate>(this)](const platform::Notification&) {
                if (!self)
                    return;
                // An empty capture leaves the previously remembered app in place.
                if (auto front = self->m_focus->captureFrontmostApp())
                    self->m_lastForeignApp = std::move(front);
            }));
    m_observers.emplace_back(
        &platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            openSettingsNotificationName(), nullptr, platform::NotificationQueue::Main,
            [self = QPointer<AppDelegate>(this)](const platform::Notification&) {
                if (self)
                    self->handleOpenSettings();
            }));
    if (m_statusItem) {
        m_statusMenu = std::make_unique<StatusMenu>(*state);
        m_statusMenu->quit = [this] { applicationWillTerminate(); };
        m_statusItem->setMenu(m_statusMenu.get());
    }

    // Indicator and subscriptions; its panel is made when it is first shown.
    m_appState->floatingIndicator();
    // Queued, so the handler runs from the event loop with its own copy of the recording state,
    // not inside the code that changed it.
    connect(
        state, &AppState::recordingStateChanged, this,
        [this](const RecordingState& recording) {
            if (m_indicator)
                m_indicator->update(recording);
            updateStatusIcon(recording);
        },
        Qt::QueuedConnection);
    // The icon depends on lost permissions as well as on recording, so a change of alerts redraws
    // it with the current recording state.
    connect(
        state, &AppState::permissionAlertsChanged, this,
        [this] { updateStatusIcon(m_appState->recordingState()); }, Qt::QueuedConnection);
    // Signals announce only changes, so this queued call gives the indicator and the icon their
    // first values once the event loop runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_indicator)
                m_indicator->update(m_appState->recordingState());
            updateStatusIcon(m_appState->recordingState());
        },
        Qt::QueuedConnection);

    // Platform events.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // The window is null when focus leaves the program's windows; only gaining focus rechecks
        // the permissions.
        if (window)
            handlePermissionRecheckRequest();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState applicationState) {
                if (applicationState == Qt::ApplicationActive)
                    applicationDidBecomeActive();
                else
                    platform::NotificationCenter::defaultCenter().post(
                        UpdateActivityNotification::applicationDidResignActive);
            });
    SessionActivityMonitor::shared();
    m_observers.emplace_back(
        &platform::NotificationCenter::workspaceCenter(),
        platform::NotificationCenter::workspaceCenter().addObserver(
            platform::WorkspaceNotification::didWake, nullptr, platform::NotificationQueue::Main,
            [self = QPointer<AppDelegate>(this)](const platform::Notification&) {
                if (self)
                    self->handleSystemWake();
            }));

    if (!m_statusItem) {
        // Without a tray the popover is an ordinary window, open from the start.
        logInfo(QStringLiteral("No system tray: the popover opens as a window"), Logger::general());
        PopoverWindow& popover = popoverWindow();
        // Replaces the frameless tool flags with those of a normal window. This comes before
        // show() because changing the flags hides a visible widget.
        popover.setWindowFlags(Qt::Window);
        popover.setWindowTitle(QStringLiteral("nuvolet"));
        // Losing focus must not close this window. Escape stays connected, but closePopover()
        // returns at once when there is no tray item.
        popover.onDeactivated = nullptr;
        popover.show();
    }

    onboarding().start(platform::UserDefaults::standard());

    // The returned task is dropped on purpose of running in the background: a QCoro task starts at
    // once and carries on after its handle is destroyed.
    launchTask(this);
    return true;
}

// Creates the popover on the first call and returns the same window afterwards. It dereferences
// m_appState, so callers make sure the state exists first.
PopoverWindow& AppDelegate::popoverWindow() {
    if (m_popover)
        return *m_popover;
    auto* view = new PopoverView(*m_appState);
    view->quit = [this] { applicationWillTerminate(); };
    view->returnFocus = [this] { returnFocusToFrontApp(); };
    m_popover = std::make_unique<PopoverWindow>(view);
    // "Settings…" wherever the program's windows have the focus.
    auto* settingsShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), m_popover.get());
    // Posts the notification instead of opening the window directly, so the shortcut takes the
    // same route through handleOpenSettings() as other requests.
    connect(settingsShortcut, &QShortcut::activated, this, [] {
        platform::NotificationCenter::defaultCenter().post(openSettingsNotificationName());
    });
    m_popover->onEscape = [this] { closePopover(); };
    m_popover->onDeactivated = [this] { closePopover(); };
    return *m_popover;
}

OnboardingCoordinator& AppDelegate::onboarding() {
    if (!m_onboarding) {
        // Made before the coordinator, which is constructed with a reference to it.
        m_consentModel = std::make_unique<CloudConsentModel>();
        QPointer<AppDelegate> self = this;
        m_onboarding = std::make_unique<OnboardingCoordinator>(
            *m_appState, *m_consentModel,
            [self] {
                if (self)
                    self->closePopover();
            },
            [self] {
                if (self)
                    self->togglePopover();
            });
    }
    return *m_onboarding;
}

// Takes weak pointers by value because either object may be destroyed while the coroutine is
// suspended. The caller must pass a live delegate with a state, as both are used before the first
// suspension; after it they are checked again.
QCoro::Task<> AppDelegate::launchTask(QPointer<AppDelegate> self) {
    QPointer<AppState> state = &self->appState();
    co_await state->startup();
    if (!self || !state)
        co_return;
    if (state->isLocalModePossible()) {
        const platform::UserDefaults& defaults = state->preferencesManager().defaults();
        // The idle time is at least one minute: a stored 0 or negative value becomes 1, while 15
        // stays 15.
        LocalServerManager::shared()->configureIdleUnload(
            defaults.boolValue(prefs::idleUnloadEnabled),
            std::max<qint64>(1, defaults.integer(prefs::idleUnloadMinutes)));
    }
}

// Offers the URL to the web sign-in session. Whether the session took it affects only the log
// line.
void AppDelegate::handleURL(const QUrl& url) {
    if (!m_appState)
        return;
    const bool taken = m_appState->authManager().webAuthenticationSession().handleCallbackURL(url);
    // The URL carries a sign-in code: it is never logged.
    logInfo(taken ? QStringLiteral("AppDelegate: sign-in callback received (taken)")
                  : QStringLiteral("AppDelegate: sign-in callback received (not taken)"),
            Logger::general());
}

// Picks the icon and the tooltip from the same two inputs, the recording state and whether any
// permission alert is present, so the two agree.
void AppDelegate::updateStatusIcon(const RecordingState& recording) {
    if (!m_statusItem)
        return;
    const bool lost = !m_appState->permissionAlerts().isEmpty();
    const MenuBarIconChoice choice = MenuBarIconChoice::choice(recording, lost);
    m_statusItem->setImage(statusImage(choice, iconColor()), choice.accessibilityDescription);
    m_statusItem->setToolTip(MenuBarIconChoice::toolTip(recording, lost));
}

// Hides a visible popover, otherwise places and shows it. When closePopover() declines to hide it,
// the call has no further effect.
void AppDelegate::togglePopover() {
    if (!m_appState)
        return;
    if (m_popover && m_popover->isVisible()) {
        closePopover();
        return;
    }
    PopoverWindow& popover = popoverWindow();
    // Read before the popover is shown and activated, while the other app can still be in front.
    // An empty result keeps the earlier app.
    if (auto front = m_focus ? m_focus->captureFrontmostApp() : std::nullopt)
        m_lastForeignApp = std::move(front);
    // Below the tray icon, or at the cursor when the desktop does not say where it is.
    const QRect anchor = m_statusItem ? m_statusItem->geometry() : QRect();
    QPoint topLeft = anchor.isEmpty() ? QCursor::pos()
                                      : QPoint(anchor.center().x() - popoverSize.width() / 2,
                                               anchor.bottom() + 4);
    // A point outside every screen falls back to the primary one.
    if (const QScreen* screen = QGuiApplication::screenAt(topLeft)
                                    ? QGuiApplication::screenAt(topLeft)
                                    : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the whole popover inside the usable area. On a screen 1920 wide starting at 0, an
        // icon centred at x 1811 gives 1811 - 160 = 1651; the right edge is 1919, so the limit is
        // 1919 - 320 = 1599 and the popover moves left to it. Vertically the same step lifts it
        // above a panel at the bottom.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), area.right() - popoverSize.width()));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), area.bottom() - popoverSize.height()));
    }
    popover.move(topLeft);
    popover.show();
    raise(&popover);
    platform::NotificationCenter::defaultCenter().post(UpdateActivityNotification::popoverDidShow);
    m_appState->refreshRemoteConfigIfAllowed();
}

// False while an authorization session is current. Through closePopover() this keeps the popover
// open against Escape, loss of focus and a settings request alike.
bool AppDelegate::popoverShouldClose() const {
    return AppleIDAuthorizationSession::current() == nullptr;
}

void AppDelegate::closePopover() {
    // Without a tray the popover is an ordinary window that only its user closes: hidden, it
    // could not be opened again.
    if (!m_popover || !m_statusItem || !m_popover->isVisible() || !popoverShouldClose())
        return;
    // Reached only for a visible popover, so popoverDidClose is posted after an actual hide and
    // not for calls that changed nothing.
    m_popover->hide();
    platform::NotificationCenter::defaultCenter().post(UpdateActivityNotification::popoverDidClose);
}

// Closes the popover first, then activates the remembered app. With no app remembered, or one that
// has ended, it logs and leaves the focus alone.
void AppDelegate::returnFocusToFrontApp() {
    closePopover();
    if (!m_focus || !m_lastForeignApp || m_focus->isTerminated(*m_lastForeignApp)) {
        logInfo(QStringLiteral("No app to hand the focus back to; the text will stay on the "
                               "clipboard"),
                Logger::general());
        return;
    }
    m_focus->activate(*m_lastForeignApp);
}

// Both calls are needed: raise() changes the stacking order, and activateWindow() asks for the
// keyboard focus.
void AppDelegate::raise(QWidget* window) {
    window->raise();
    window->activateWindow();
}

void AppDelegate::handleOpenSettings() {
    logDebug(QStringLiteral("AppDelegate: open settings requested"), Logger::general());
    closePopover();
    // Opens the window 50 ms after the popover was told to close. The timer is bound to this
    // object, so it does not fire once the delegate is gone. A second request in the meantime just
    // brings the same window forward.
    QTimer::singleShot(50, this, [this] { openSettingsWindow(); });
}

// Creates the settings window once and shows it again on later requests. The view comes from
// m_options when a factory is set there, which replaces the standard panes and their quit
// callback.
void AppDelegate::openSettingsWindow() {
    if (m_settingsWindow) {
        logDebug(QStringLiteral("AppDelegate: reusing settings window"), Logger::general());
        m_settingsWindow->show();
        raise(m_settingsWindow.get());
        return;
    }
    auto window = std::make_unique<SettingsWindow>(
        m_options.makeSettingsView
            ? m_options.makeSettingsView(*m_appState)
            : new SettingsView(*m_appState, settingsPaneFactories([self = QPointer(this)] {
                  if (self)
                      self->applicationWillTerminate();
              })));
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), window.get());
    connect(shortcut, &QShortcut::activated, this, [] {
        platform::NotificationCenter::defaultCenter().post(openSettingsNotificationName());
    });
    m_settingsWindow = std::move(window);
    logDebug(QStringLiteral("AppDelegate: created settings window"), Logger::general());
    m_settingsWindow->show();
    raise(m_settingsWindow.get());
}

void AppDelegate::applicationDidBecomeActive() {
    m_appState->refreshPermissions(QStringLiteral("app-became-active"));
    m_appState->warmUpIfSignedIn();
}

// Besides the warm-up that activation also does, waking probes the hosts again and refreshes the
// remote configuration.
void AppDelegate::handleSystemWake() {
    logInfo(QStringLiteral("System wake detected, warming up connections"), Logger::api());
    m_appState->hostSelector().probeHosts(QStringLiteral("wake"));
    m_appState->warmUpIfSignedIn();
    m_appState->refreshRemoteConfigIfAllowed();
}

void AppDelegate::handlePermissionRecheckRequest() {
    m_appState->refreshPermissions(QStringLiteral("window-key"));
}

// Starts the shutdown and reports its end through terminationFinished, which may come after this
// call has returned. Several controls can ask to quit, so the flag lets the first request through
// and ignores repeats.
void AppDelegate::applicationWillTerminate() {
    if (m_terminating)
        return;
    m_terminating = true;
    if (m_appState) {
        m_appState->stopTokenRefreshTimer();
        m_appState->stopPermissionWatch();
    }
    // Boosts go over the session bus; without one there is nothing to undo (and the
    // accessibility layer cannot start).
    if (QDBusConnection::sessionBus().isConnected())
        AccessibilityBoost::shared()->restoreAtTermination();
    // With local mode possible, stopLocalServers() emits the signal after its wait; otherwise it
    // is emitted here. Just one of the two paths runs.
    if (isLocalModePossible(BuildEnvironment::current())) {
        stopLocalServers(this);
        return;
    }
    emit terminationFinished();
}

QCoro::Task<> AppDelegate::stopLocalServers(QPointer<AppDelegate> self) {
    // Bounded by the factory: the servers are stopped and reaped before the program ends, so
    // the next launch finds their ports free.
    try {
        // An exception here is swallowed so that a failed stop still reaches the signal below and
        // the program can end.
        co_await LocalProcessingFactory::shared().stopAllServers();
    } catch (...) {
    }
    // The delegate may have been destroyed during the wait, in which case there is nobody left to
    // emit the signal.
    if (self)
        emit self->terminationFinished();
}

} // namespace voxlet
