#pragma once

#include <QByteArray>

#include <memory>

namespace voxlet::platform {

// Posts synthesized key events to whatever app has keyboard focus.
class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;

    // The paste chord: Control down (unless it is already held), the physical V key down and
    // up whatever the layout, Control up again if it was pressed here. False when the events
    // cannot be created (no display, no XTest, no V key).
    virtual bool postPasteChord() = 0;

    // XTest on a connection of its own to `display` (empty: $DISPLAY).
    static std::shared_ptr<KeyEventPoster> live(const QByteArray& display = {});
};

} // namespace voxlet::platform
