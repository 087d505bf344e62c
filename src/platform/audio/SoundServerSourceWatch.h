#pragma once

#include <functional>
#include <memory>

namespace voxlet::platform {

// The sound server's own source events (PulseAudio, or PipeWire's pulse interface), in place
// of polling the device list: Qt Multimedia keeps its list current but does not say when.
class SoundServerSourceWatch {
public:
    // Calls `changed` on the calling thread's event loop once a burst of source events has
    // settled (a source came, went or changed), for as long as the returned handle lives.
    // Nothing when no sound server answers.
    static std::shared_ptr<void> watch(std::function<void()> changed);

    // How long the events of one change are gathered; also the time Qt Multimedia's own
    // connection has to bring its list up to date before the reading.
    static constexpr int settleMs = 250;
};

} // namespace voxlet::platform
