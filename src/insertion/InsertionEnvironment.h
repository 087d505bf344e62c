#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

namespace platform {
class Accessibility;
class KeyEventPoster;
class Pasteboard;
class UserDefaults;
class Workspace;
} // namespace platform

// The rules and text functions of context gathering that the focused-field read applies,
// injected by the composition root.
struct ContextRules {
    // `isNeverReadApp`: password managers and the user's own list.
    std::function<bool(const std::optional<QString>& bundleIdentifier, const QStringList& list)>
        isNeverReadApp;
    // `appSetContains` of the identifier in `terminalAppBundleIdentifiers`.
    std::function<bool(const std::optional<QString>& bundleIdentifier)> isTerminalApp;
    // `WindowTextReader.isEditableField`.
    std::function<bool(const std::optional<QString>& role, const std::optional<QString>& subrole,
                       bool hasSelectedRange)>
        isEditableField;
    // `lastLine`.
    std::function<std::optional<QString>(const std::optional<QString>& text)> lastLine;
    // `ContextRedactor.redact`: every rule in order, then the long tokens.
    std::function<QString(const QString& text)> redact;
};

enum class FloatingIndicatorMessageStyle { warning, info };

// The collaborators of text insertion and focused-field access.
struct InsertionEnvironment {
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    std::shared_ptr<platform::KeyEventPoster> keyPoster;
    std::shared_ptr<platform::UserDefaults> defaults;
    // `BuildEnvironment.isSandboxed`.
    std::function<bool()> isSandboxed;
    // `CGPreflightPostEventAccess`.
    std::function<bool()> mayPostEvents;
    // Blocks the calling thread (the pause before the paste, the wait for the focus to leave a
    // menu bar).
    std::function<void(std::chrono::milliseconds)> pause;
    ContextRules rules;
    // `FloatingIndicatorController.showMessage`.
    std::function<void(const QString& text, FloatingIndicatorMessageStyle style)> showMessage;
    // Monotonic time, for the insertion step's duration.
    std::function<std::chrono::nanoseconds()> monotonic;

    // The desktop's collaborators (accessibility, workspace, clipboard, XTest, the standard
    // settings, the build environment), with the given rules and message function.
    static InsertionEnvironment
    live(ContextRules rules,
         std::function<void(const QString&, FloatingIndicatorMessageStyle)> showMessage);
};

} // namespace voxlet
