#pragma once

#include <QByteArray>

#include <memory>

namespace voxlet::platform {

// Which keys paste: Control+V, or Control+Shift+V in a terminal (where Control+V reaches the
// shell as a control character).
enum class PasteChord { standard, terminal };

// Posts synthesized key events to whatever app has keyboard focus.
class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;

    // The paste chord: Control (and for a terminal Shift) down unless already held, the
    // physical V key down and up whatever the layout, then up again what was pressed here.
    // False when the events cannot be created (no display, no XTest, no V key).
    virtual bool postPasteChord(PasteChord chord) = 0;

    // XTest on a connection of its own to `display` (empty: $DISPLAY).
    static std::shared_ptr<KeyEventPoster> live(const QByteArray& display = {});
};

} // namespace voxlet::platform
