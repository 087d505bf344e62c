#pragma once

#include "platform/async/SharedResult.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace voxlet {

// Terms for matching a Claude Code session: `strong` names the current work (title, document,
// focused labels, selected items), `weak` is other text seen in the window. Single-line,
// non-empty, each text once.
struct SessionHints {
    static constexpr qsizetype maxStrong = 40;
    static constexpr qsizetype maxWeak = 150;
    static constexpr qsizetype maxLength = 300; // UTF-16 units

    QStringList strong;
    QStringList weak;

    bool isEmpty() const { return strong.isEmpty() && weak.isEmpty(); }
    bool operator==(const SessionHints&) const = default;
};

// What one read of the frontmost window found; what was not read stays empty.
struct WindowTextSnapshot {
    std::optional<QString> windowTitle;
    bool windowFound = false;
    bool focusFound = false;
    std::optional<QString> focusedRole;
    QStringList focusedLabels;
    bool focusedIsSecure = false;
    bool focusedIsEditable = false;
    bool focusLooksLikeATerminal = false;
    std::optional<QString> nearbyText;
    SessionHints hints;
    int visitedNodes = 0;
    int staticTextNodes = 0;
    bool incomplete = false;

    bool operator==(const WindowTextSnapshot&) const = default;
};

// The one background read of the frontmost window of a dictation, started at creation and
// shared by every provider that awaits it; each await gets the same snapshot.
class WindowTextRead {
public:
    explicit WindowTextRead(platform::SharedResult<WindowTextSnapshot> task)
        : task(std::move(task)) {}

    platform::SharedResult<WindowTextSnapshot> task;
};

} // namespace voxlet
