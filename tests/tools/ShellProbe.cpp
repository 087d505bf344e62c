// Runs the program's shell on a desktop and drives it: "Check permissions…" twice, then the
// session's accessibility switch off and on again. Prints what it found; the first argument
// is where the screenshot goes. With "--startup" it only reports the end of the start-up.
#include "platform/accessibility/SessionAccessibilitySwitch.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "shell/Program.h"
#include "state/AppState.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

using namespace voxlet;

namespace {

void say(const QString& line) {
    std::printf("probe: %s\n", qPrintable(line));
    std::fflush(stdout);
}

int settingsWindows() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        count += window->objectName() == QLatin1String("VoxletSettingsWindow") ? 1 : 0;
    return count;
}

// The section the settings window shows, or "none".
QString settingsSection(const AppDelegate& delegate) {
    const QWidget* window = delegate.settingsWindow();
    const auto* view = window ? window->findChild<SettingsView*>() : nullptr;
    return view ? rawValue(view->selectedSection()) : QStringLiteral("none");
}

} // namespace

int main(int argc, char** argv) {
    const QString screenshot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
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
    // The user's own setting, before the program reads it.
    platform::SessionAccessibilitySwitch::setEnabled(true, 2000);
    return runProgram(1, programArguments, [screenshot](AppDelegate& delegate) {
        AppState& state = delegate.appState();
        QObject::connect(&state, &AppState::startupFinished, &delegate, [&delegate, screenshot] {
            auto* check = delegate.popover()->findChild<QPushButton*>(
                QStringLiteral("popover-check-permissions"));
            if (!check) {
                say("no check-permissions button");
                delegate.applicationWillTerminate();
                return;
            }
            check->click();
            QTimer::singleShot(300, &delegate, [&delegate, check, screenshot] {
                check->click();
                QTimer::singleShot(300, &delegate, [&delegate, screenshot] {
                    say(QStringLiteral("settings windows: %1").arg(settingsWindows()));
                    say(QStringLiteral("settings section: %1").arg(settingsSection(delegate)));
                    if (!screenshot.isEmpty())
                        QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot);
                    say(QStringLiteral("accessibility switch off"));
                    platform::SessionAccessibilitySwitch::setEnabled(false, 2000);
                });
            });
        });
        QObject::connect(&state, &AppState::permissionAlertsChanged, &delegate,
                         [&delegate](const QList<PermissionKind>& alerts) {
                             if (alerts.contains(PermissionKind::accessibility)) {
                                 say(QStringLiteral("accessibility switch on"));
                                 platform::SessionAccessibilitySwitch::setEnabled(true, 2000);
                             } else if (alerts.isEmpty()) {
                                 say(QStringLiteral("done"));
                                 delegate.applicationWillTerminate();
                             }
                         });
    });
}
