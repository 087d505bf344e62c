#pragma once

#include "platform/audio/AudioEngine.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voxlet::platform {

// What the system reports of one audio device; an absent value could not be read.
struct AudioDeviceProperties {
    AudioDeviceId id = 0;
    // Channels of the first input stream buffer; 0 for a device without input streams.
    std::optional<int> inputChannels;
    std::optional<QString> name;
    std::optional<QString> uid;
    std::optional<double> nominalSampleRate;

    bool operator==(const AudioDeviceProperties&) const = default;
};

// The system's audio devices, with listeners for changes of the list and of the default
// input. Listeners run on the main thread; used on the main thread only.
class AudioDeviceList {
public:
    using Listener = std::function<void()>;
    using Token = std::shared_ptr<void>;
    enum class Property { Devices, DefaultInput };

    virtual ~AudioDeviceList() = default;

    // All devices in the system's order, or nothing when the list cannot be read.
    virtual std::optional<std::vector<AudioDeviceProperties>> devices() const = 0;

    // The listener is called until the token is passed to removeListener.
    virtual Token addListener(Property property, Listener listener) = 0;
    virtual void removeListener(const Token& token) = 0;

    // The live list (Qt Multimedia).
    static std::shared_ptr<AudioDeviceList> live();
};

} // namespace voxlet::platform
