#pragma once

#include "dictation/RecordingState.h"
#include "platform/NotificationCenter.h"
#include "platform/focus/AppFocus.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voxlet {

class AppState;
class CloudConsentModel;
class FloatingIndicatorController;
class OnboardingCoordinator;
class StatusItem;
class StatusMenu;
namespace platform {
class SingleInstance;
}

// The popover's window: a frameless tool window that reports losing activation, which stands
// for a click outside it, and Escape pressed in it.
class PopoverWindow final : public QWidget {
    Q_OBJECT

public:
    explicit PopoverWindow(QWidget* content);
    std::function<void()> onDeactivated;
    std::function<void()> onEscape;

protected:
    void changeEvent(QEvent* event) override;
};

// The process's shell: keeps one running copy, owns the state, the status item, the popover
// and the settings window, and turns the platform's events into calls on the state.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Makes the settings window's content; default a SettingsView over
        // settingsPaneFactories().
        std::function<QWidget*(AppState&)> makeSettingsView;
    };

    // `arguments` are the program's own (the first is the program).
    explicit AppDelegate(QStringList arguments, Options options = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // False when another copy runs (it was handed this launch's URL or "activate"): the caller
    // ends with status 0.
    bool applicationDidFinishLaunching();
    // The termination steps; `terminationFinished` is emitted once they are done.
    void applicationWillTerminate();
    void applicationDidBecomeActive();
    void handleSystemWake();
    void handlePermissionRecheckRequest();
    void handleOpenSettings();
    void togglePopover();
    void closePopover();
    bool popoverShouldClose() const;

    // A "voxlet" URL this program was given, or none.
    static std::optional<QUrl> callbackURL(const QStringList& arguments);

    AppState& appState() { return *m_appState; }
    // The popover's window once it has been made, or null.
    QWidget* popover() const { return m_popover.get(); }
    // The popover's window, made on first use (its first show).
    PopoverWindow& popoverWindow();
    QWidget* settingsWindow() const { return m_settingsWindow.get(); }
    // The welcome and data-privacy flows, made on first use.
    OnboardingCoordinator& onboarding();

signals:
    void terminationFinished();

private:
    bool checkSingleInstance();
    void handleURL(const QUrl& url);
    void updateStatusIcon(const RecordingState& state);
    void openSettingsWindow();
    void raise(QWidget* window);
    void returnFocusToFrontApp();
    static QCoro::Task<> launchTask(QPointer<AppDelegate> self);
    static QCoro::Task<> stopLocalServers(QPointer<AppDelegate> self);

    QStringList m_arguments;
    Options m_options;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<AppState> m_appState;
    FloatingIndicatorController* m_indicator = nullptr;
    // The icon's right-click menu; outlives the icon that shows it.
    std::unique_ptr<StatusMenu> m_statusMenu;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<PopoverWindow> m_popover;
    std::shared_ptr<platform::AppFocus> m_focus;
    // The last app other than this one that was in front: where a dictation started or stopped
    // from the popover delivers.
    std::optional<platform::FrontmostApp> m_lastForeignApp;
    std::unique_ptr<QWidget> m_settingsWindow;
    // The program's one consent model, shared by the onboarding windows.
    std::unique_ptr<CloudConsentModel> m_consentModel;
    std::unique_ptr<OnboardingCoordinator> m_onboarding;
    std::vector<std::pair<platform::NotificationCenter*, platform::NotificationCenter::Token>>
        m_observers;
    bool m_terminating = false;
};

} // namespace voxlet
