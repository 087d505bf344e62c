#pragma once

#include "platform/audio/AudioFormat.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace voxlet::platform {

struct AudioConversionResult {
    // The converted frames, channel 0 of the target format.
    std::vector<qint16> samples;
    // Set when the conversion failed; `samples` is then empty.
    std::optional<QString> error;
};

// Converts buffers of one format into 16-bit frames of another, keeping its state between
// buffers (a stream, not independent pieces). Used by one thread at a time.
class AudioConverter {
public:
    virtual ~AudioConverter() = default;

    // Takes input channel `map[i]` as output channel i; empty mixes all input channels down.
    virtual void setChannelMap(std::vector<int> map) = 0;
    virtual AudioConversionResult convert(const AudioBuffer& input) = 0;
    // Ends the stream: returns the frames the converter still holds back (a resampler's
    // delay). Nothing may be converted after it.
    virtual AudioConversionResult drain() = 0;
};

// A libsoxr converter from `from` to `to` (which must be signed 16-bit with at most as many
// channels), or null when the pair is not supported (a rate or channel count of 0, say).
std::unique_ptr<AudioConverter> makeSoxrAudioConverter(const AudioFormat& from,
                                                       const AudioFormat& to);

} // namespace voxlet::platform
