#pragma once

#include <QByteArray>

#include <memory>

namespace voxlet::platform {

// Which keys paste: Control+V; Control+Shift+V in a terminal (where Control+V reaches the shell
// as a control character); Shift+Insert, which xterm binds to inserting the primary selection.
enum class PasteChord { standard, terminal, primarySelection };

// Posts synthesized key events to whatever app has keyboard focus.
class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;

    // The paste chord, found by its symbols in the keyboard's active group (the key that types
    // "v", or "Insert"), so that it pastes whatever the layout. Modifier keys the user still
    // holds are released first and pressed again after, so that only the chord's own modifiers
    // reach the app. False when the events cannot be created (no display, no XTest, no key).
    virtual bool postPasteChord(PasteChord chord) = 0;
    // Escape, found and posted the same way: it gives the keyboard back from an app's menu bar.
    virtual bool postEscape() = 0;

    // XTest on a connection of its own to `display` (empty: $DISPLAY).
    static std::shared_ptr<KeyEventPoster> live(const QByteArray& display = {});
};

} // namespace voxlet::platform
