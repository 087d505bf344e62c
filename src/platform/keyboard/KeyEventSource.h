#pragma once

#include <QtGlobal>

#include <functional>

namespace voxlet::platform {

// One observed input event.
struct MonitoredEvent {
    // Event types: left mouse down 1, right mouse down 3, other mouse down 25, key down 10,
    // flags changed 12.
    static constexpr quint32 leftMouseDown = 1;
    static constexpr quint32 rightMouseDown = 3;
    static constexpr quint32 otherMouseDown = 25;
    static constexpr quint32 keyDown = 10;
    static constexpr quint32 flagsChanged = 12;

    quint32 type = 0;
    // The mac virtual key code of key-down and flags-changed events; 0 otherwise.
    quint16 keyCode = 0;
    // The 64-bit mac-style flag word after the event.
    quint64 flags = 0;
    // Seconds on the clock's monotonic time base.
    double timestamp = 0;
};

// Watches the keyboard and mouse of the whole session without ever holding an event back:
// modifier changes and mouse-button presses always, key presses of other apps only while
// `includesKeyDown` (those bound for this app's own windows always). Events arrive on the
// main thread.
class KeyEventSource {
public:
    using Handler = std::function<void(const MonitoredEvent&)>;

    virtual ~KeyEventSource() = default;

    virtual void start(bool includesKeyDown, Handler handler) = 0;
    virtual void setIncludesKeyDown(bool includesKeyDown) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

} // namespace voxlet::platform
