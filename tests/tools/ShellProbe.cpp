// Runs the program's shell on a desktop and drives it: "Check permissions…" twice, then the
// session's accessibility switch off and on again. Prints what it found; the first argument
// is where the screenshot goes. With "--startup" it only reports the end of the start-up; with
// "--welcome" whether the first-launch welcome opened and the stored welcome version; with
// "--screenshots DIR" it saves the onboarding windows' states there.
#include "onboarding/OnboardingCoordinator.h"
#include "onboarding/WelcomeContentView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/accessibility/SessionAccessibilitySwitch.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "shell/Program.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

using namespace voxlet;

namespace {

// Output is flushed line by line because stdout into a pipe is normally block-buffered: whoever
// reads the probe sees each step as it happens, and the lines already said survive an abrupt end
// of the process.
void say(const QString& line) {
    std::printf("probe: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// Counts hidden windows as well as visible ones, since topLevelWidgets() lists both. A second
// settings window would therefore show up in the count even if it had been closed but not
// destroyed.
int settingsWindows() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        count += window->objectName() == QLatin1String("VoxletSettingsWindow") ? 1 : 0;
    return count;
}

// Unlike settingsWindows(), this skips hidden windows, so a window that is built but not yet shown
// gives null and the pollers keep waiting. With several matches the first one listed is returned.
QWidget* visibleWindow(const QString& identifier) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == identifier && window->isVisible())
            return window;
    return nullptr;
}

// Calls `then` with the window once it is visible (at most 5 s), else with null.
void whenVisible(QObject* context, const QString& identifier, std::function<void(QWidget*)> then) {
    auto* poll = new QTimer(context);
    // Held on the heap because the lambda outlives this call and each tick must read the same
    // start time. It is no QObject and has no parent, so the lambda has to delete it on the tick
    // that ends the wait.
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    QObject::connect(poll, &QTimer::timeout, context, [poll, elapsed, identifier, then] {
        QWidget* window = visibleWindow(identifier);
        // Only a missing window within the bound keeps the poll going. A tick at 4950 ms without a
        // window returns here; one at 5000 ms or later falls through and hands null to `then`, so
        // every `then` must check for it.
        if (!window && elapsed->elapsed() < 5000)
            return;
        // The timer is still emitting the signal that runs this lambda, so it can't be deleted
        // directly; deleteLater() leaves that to the event loop.
        poll->deleteLater();
        delete elapsed;
        then(window);
    });
    poll->start(50);
}

// Blocks the caller but not the program: a nested event loop runs for 250 ms, so timers,
// animations and repaints go on before the window is grabbed. Other handlers can run in that time
// too. The line said afterwards carries the result of writing the file.
void save(QWidget* window, const QString& folder, const QString& name) {
    // Past the step's fade-in.
    QEventLoop pause;
    QTimer::singleShot(250, &pause, &QEventLoop::quit);
    pause.exec();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    say(QStringLiteral("saved %1: %2").arg(name).arg(window->grab().save(path)));
}

// Presses a button by object name as a user would, passing over those that can't be seen. Pages of
// the same window may hold buttons of the same name, so the name alone doesn't settle which one
// belongs to the current step.
void click(QWidget* window, const QString& name) {
    // Lets pending events run first, so that the visibility tested below reflects the latest
    // change of step.
    QCoreApplication::processEvents();
    // isVisibleTo(window) asks whether the button would be visible if `window` were shown, so a
    // button on a hidden page is skipped because its ancestor is hidden.
    for (QPushButton* button : window->findChildren<QPushButton*>(name))
        if (button->isVisibleTo(window)) {
            button->click();
            return;
        }
    say(QStringLiteral("no button ") + name);
}

// The data-privacy window in both presentations and the welcome's five steps.
void saveOnboardingScreenshots(AppDelegate& delegate, const QString& folder) {
    // The work is a chain of callbacks, each starting the next: review window, prompt, then
    // welcome. Every path that gives up must call applicationWillTerminate() itself, as nothing
    // else in this mode ends the run.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(OnboardingCoordinator::showDataPrivacyNotification);
    whenVisible(
        &delegate, QStringLiteral("VoxletDataPrivacyWindow"), [&delegate, folder](QWidget* review) {
            if (!review) {
                say("no data-privacy window");
                delegate.applicationWillTerminate();
                return;
            }
            save(review, folder, QStringLiteral("data-privacy-review"));
            // Posted while the review window is still open. The same `review` pointer is saved
            // again 200 ms later under the prompt's name, so both pictures come from one window.
            platform::NotificationCenter::defaultCenter().post(
                QStringLiteral("dev.corvandi.voxlet.cloudConsentRequested"));
            QTimer::singleShot(200, &delegate, [&delegate, folder, review] {
                save(review, folder, QStringLiteral("data-privacy-prompt"));
                // Closed before the welcome is asked for, so that only one onboarding window is up
                // while the steps are saved.
                review->close();
                platform::NotificationCenter::defaultCenter().post(
                    OnboardingCoordinator::showWelcomeNotification);
                whenVisible(&delegate, QStringLiteral("VoxletWelcomeWindow"),
                            [&delegate, folder](QWidget* welcome) {
                                if (!welcome) {
                                    say("no welcome window");
                                    delegate.applicationWillTerminate();
                                    return;
                                }
                                const QStringList names{"intro", "consent", "microphone",
                                                        "accessibility", "sign-in"};
                                // One entry fewer than `names`: next[i] is the button that leads
                                // from step i to step i + 1. Step 0 saves "welcome-intro" and
                                // clicks "continue"; step 4 saves "welcome-sign-in" and clicks
                                // nothing. A step added to one list needs its place in the other.
                                const QStringList next{"continue", "not-now", "continue", "skip"};
                                for (int step = 0; step < names.size(); ++step) {
                                    save(welcome, folder, QStringLiteral("welcome-") + names[step]);
                                    if (step < next.size()) {
                                        auto* content = welcome->findChild<WelcomeContentView*>();
                                        // The step's own main button, whatever the live permissions
                                        // are.
                                        const bool hasSkip = [&] {
                                            for (QPushButton* b :
                                                 welcome->findChildren<QPushButton*>(
                                                     QStringLiteral("skip")))
                                                if (b->isVisibleTo(welcome))
                                                    return true;
                                            return false;
                                        }();
                                        QString name = next[step];
                                        // Only the accessibility step asks for "skip". When no
                                        // such button is visible there, "continue" is clicked
                                        // instead, so the walk still reaches the last step.
                                        if (name == QLatin1String("skip") && !hasSkip)
                                            name = QStringLiteral("continue");
                                        click(welcome, name);
                                        if (content && content->isAskingForMicrophone())
                                            say("asking for the microphone");
                                    }
                                }
                                say(QStringLiteral("screenshots done"));
                                delegate.applicationWillTerminate();
                            });
            });
        });
}

// The section the settings window shows, or "none".
QString settingsSection(const AppDelegate& delegate) {
    // Either the window or the view inside it may be absent; both cases end as "none" rather than
    // a null dereference.
    const QWidget* window = delegate.settingsWindow();
    const auto* view = window ? window->findChild<SettingsView*>() : nullptr;
    return view ? rawValue(view->selectedSection()) : QStringLiteral("none");
}

} // namespace

int main(int argc, char** argv) {
    // The first argument is either a mode or the screenshot's path: the branches below compare it
    // with each mode, and what matches none is used as the path. Empty means no screenshot.
    const QString screenshot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The program gets only its own name, so the probe's options never reach its argument parsing.
    // The closing null follows the convention for argv.
    char* programArguments[] = {argv[0], nullptr};
    if (screenshot == QLatin1String("--startup")) {
        // Only the start-up: say when it has run to its end, then quit.
        return runProgram(1, programArguments, [](AppDelegate& delegate) {
            QObject::connect(&delegate.appState(), &AppState::startupFinished, &delegate,
                             [&delegate] {
                                 say(QStringLiteral("startup finished"));
                                 delegate.applicationWillTerminate();
                             });
        });
    }
    if (screenshot == QLatin1String("--first-show")) {
        // The windows made by the start-up, then the first click on the tray icon.
        return runProgram(1, programArguments, [](AppDelegate& delegate) {
            QObject::connect(
                &delegate.appState(), &AppState::startupFinished, &delegate, [&delegate] {
                    // Looks for the window whether visible or not, which tells if the start-up
                    // built it ahead of the first click.
                    const auto made = [](const QString& identifier) {
                        for (QWidget* window : QApplication::topLevelWidgets())
                            if (window->objectName() == identifier)
                                return QStringLiteral("made");
                        return QStringLiteral("none");
                    };
                    say(QStringLiteral("tray: %1")
                            .arg(QSystemTrayIcon::isSystemTrayAvailable() ? "yes" : "no"));
                    say(QStringLiteral("popover at start: %1")
                            .arg(made(QStringLiteral("VoxletPopover"))));
                    say(QStringLiteral("indicator at start: %1")
                            .arg(made(QStringLiteral("floatingIndicator"))));
                    // Times the togglePopover() call alone, with the lookups above kept outside
                    // it. 12,345,678 ns is printed as "12.3 ms".
                    QElapsedTimer firstShow;
                    firstShow.start();
                    delegate.togglePopover();
                    say(QStringLiteral("first show took %1 ms")
                            .arg(double(firstShow.nsecsElapsed()) / 1e6, 0, 'f', 1));
                    // Read after the toggle, so it is the popover as the first click left it.
                    QWidget* popover = delegate.popover();
                    const auto* check = popover ? popover->findChild<QPushButton*>(
                                                      QStringLiteral("popover-check-permissions"))
                                                : nullptr;
                    // "shown" needs the popover and its permissions button both visible; a popover
                    // that opens without that button counts as "missing".
                    say(QStringLiteral("popover on first show: %1")
                            .arg(popover && popover->isVisible() && check && check->isVisible()
                                     ? "shown"
                                     : "missing"));
                    delegate.togglePopover();
                    say(QStringLiteral("popover after second click: %1")
                            .arg(popover && !popover->isVisible() ? "closed" : "open"));
                    delegate.applicationWillTerminate();
                });
        });
    }
    if (screenshot == QLatin1String("--welcome")) {
        // The first-launch welcome: whether it opened within the bound, and what was stored.
        return runProgram(1, programArguments, [](AppDelegate& delegate) {
            // The clock starts in the start-up callback itself, not at startupFinished, so the
            // 1500 ms below include whatever start-up work is still to come.
            auto* elapsed = new QElapsedTimer;
            elapsed->start();
            auto* poll = new QTimer(&delegate);
            QObject::connect(poll, &QTimer::timeout, &delegate, [&delegate, poll, elapsed] {
                const bool shown = visibleWindow(QStringLiteral("VoxletWelcomeWindow"));
                // Ends at the first tick that sees the window. Without one, polling goes on until
                // 1500 ms have passed and the result is "none".
                if (!shown && elapsed->elapsed() < 1500)
                    return;
                // Stopped before `elapsed` is deleted, since another tick would read the freed
                // clock. The timer itself belongs to the delegate and goes with it.
                poll->stop();
                delete elapsed;
                say(QStringLiteral("welcome window: %1").arg(shown ? "shown" : "none"));
                say(QStringLiteral("welcome shown version: %1")
                        .arg(platform::UserDefaults::standard()->integer(
                            OnboardingCoordinator::welcomeShownVersionKey)));
                delegate.applicationWillTerminate();
            });
            poll->start(50);
        });
    }
    if (screenshot == QLatin1String("--screenshots") && argc > 2) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        // Done before the program starts, so a folder that can't be made ends the probe with 1 and
        // no window opens. An existing folder counts as success.
        if (!QDir().mkpath(folder)) {
            say(QStringLiteral("could not create ") + folder);
            return 1;
        }
        // `folder` is copied into both lambdas: the inner one runs when the start-up finishes,
        // after this callback has returned.
        return runProgram(1, programArguments, [folder](AppDelegate& delegate) {
            QObject::connect(&delegate.appState(), &AppState::startupFinished, &delegate,
                             [&delegate, folder] { saveOnboardingScreenshots(delegate, folder); });
        });
    }
    // The user's own setting, before the program reads it.
    platform::SessionAccessibilitySwitch::setEnabled(true, 2000);
    return runProgram(1, programArguments, [screenshot](AppDelegate& delegate) {
        AppState& state = delegate.appState();
        QObject::connect(&state, &AppState::startupFinished, &delegate, [&delegate, screenshot] {
            // Found through the popover's window without opening it; click() works on a hidden
            // button as long as it is enabled.
            auto* check = delegate.popoverWindow().findChild<QPushButton*>(
                QStringLiteral("popover-check-permissions"));
            if (!check) {
                say("no check-permissions button");
                delegate.applicationWillTerminate();
                return;
            }
            check->click();
            // The 300 ms pauses return to the event loop, so each click's effects can settle
            // before the next step. The second click tests that the open settings window is used
            // again: the count said below is then 1.
            QTimer::singleShot(300, &delegate, [&delegate, check, screenshot] {
                check->click();
                QTimer::singleShot(300, &delegate, [&delegate, screenshot] {
                    say(QStringLiteral("settings windows: %1").arg(settingsWindows()));
                    say(QStringLiteral("settings section: %1").arg(settingsSection(delegate)));
                    // Window 0 stands for the whole screen, so the picture shows the desktop
                    // around the program's windows too.
                    if (!screenshot.isEmpty())
                        QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot);
                    say(QStringLiteral("accessibility switch off"));
                    // The last step of this chain. From here the run is carried on by the
                    // permissionAlertsChanged handler below, which answers the alert this change
                    // raises.
                    platform::SessionAccessibilitySwitch::setEnabled(false, 2000);
                });
            });
        });
        // Connected before the clicks begin, so the handler is in place when the switch goes off.
        // The expected order is a list with accessibility, which turns the switch back on, then an
        // empty list, which ends the run.
        QObject::connect(&state, &AppState::permissionAlertsChanged, &delegate,
                         [&delegate](const QList<PermissionKind>& alerts) {
                             if (alerts.contains(PermissionKind::accessibility)) {
                                 say(QStringLiteral("accessibility switch on"));
                                 platform::SessionAccessibilitySwitch::setEnabled(true, 2000);
                             } else if (alerts.isEmpty()) {
                                 // A list that holds only other permissions matches neither
                                 // branch: the probe does nothing and waits for the next change.
                                 say(QStringLiteral("done"));
                                 delegate.applicationWillTerminate();
                             }
                         });
    });
}
