#pragma once

#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioFormat.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet::platform {

using AudioDeviceId = quint32;

// The result of reading the input's current device: status 0 and the device, or the error
// status.
struct AudioDeviceQuery {
    int status = 0;
    AudioDeviceId deviceId = 0;
};

// An audio engine with one input: a tap on it delivers buffers on the engine's own audio
// thread. When the engine's configuration changes under it (the device went away, the
// system default moved), it stops and posts `configurationChangeNotification` with itself
// as sender on the notification centre it was given.
class AudioEngine {
public:
    static constexpr const char* configurationChangeNotification =
        "dev.corvandi.voxlet.audioEngineConfigurationChange";

    using TapBlock = std::function<void(const AudioBuffer&)>;

    virtual ~AudioEngine() = default;

    virtual bool isRunning() const = 0;
    // Returns the error's description when the engine cannot start.
    virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;

    // The input's format on bus 0 (its hardware format); sample rate 0 when there is no
    // input.
    virtual AudioFormat inputFormat() const = 0;
    // Installs the tap on bus 0 delivering buffers of `bufferFrames` frames in `format`, or in
    // the hardware format when none is given. Throws PlatformException when the engine refuses
    // (a format the input cannot deliver, a tap already installed).
    virtual void installTap(int bufferFrames, std::optional<AudioFormat> format,
                            TapBlock block) = 0;
    // Removes the tap on bus 0; may throw PlatformException.
    virtual void removeTap() = 0;

    virtual std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from,
                                                          const AudioFormat& to) = 0;

    // The input's device selection unit; absent units make the calls below meaningless.
    virtual bool hasInputUnit() const = 0;
    virtual AudioDeviceQuery currentDevice() const = 0;
    // Makes `deviceId` the input, or follows the system's default input for none. 0 on
    // success, else an error status.
    virtual int setCurrentDevice(std::optional<AudioDeviceId> deviceId) = 0;

    // The system's own voice processing on the input.
    virtual bool isVoiceProcessingEnabled() const = 0;
    // Returns the error's description when the switch is refused.
    virtual std::optional<QString> setVoiceProcessingEnabled(bool enabled) = 0;
    virtual void setVoiceProcessingBypassed(bool bypassed) = 0;
    virtual void setVoiceProcessingAGCEnabled(bool enabled) = 0;
    virtual void setVoiceProcessingInputMuted(bool muted) = 0;
};

class NotificationCenter;

// The live engine (Qt Multimedia), posting its configuration changes on `center`.
std::shared_ptr<AudioEngine> makeLiveAudioEngine(NotificationCenter& center);

} // namespace voxlet::platform
