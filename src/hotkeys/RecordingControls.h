#pragma once

#include <chrono>
#include <functional>

namespace voxlet {

// What the hot keys ask of the recording controller.
class RecordingControls {
public:
    virtual ~RecordingControls() = default;

    virtual bool isRecording() const = 0;
    // Changes nothing; stale figures of a reached daily limit are asked for again in the
    // background, at most once per cache period.
    virtual bool canStartRecording() const = 0;
    // True when a recording started.
    virtual bool startRecording(bool silenceStopAllowed) = 0;
    // A start by a held key that is a quick tap if let go within `tapWindow` (and then
    // cancelled): the recording starts at once, and what the start sends waits until the
    // recording has outlasted `tapWindow`, so a tap sends nothing. True when a recording started.
    virtual bool startHeldRecording(std::chrono::milliseconds tapWindow) = 0;
    virtual void stopRecording() = 0;
    virtual void cancelRecording() = 0;
};

// Reaches the recording controller weakly: null once its owner is gone.
using RecordingControlsProvider = std::function<RecordingControls*()>;

} // namespace voxlet
