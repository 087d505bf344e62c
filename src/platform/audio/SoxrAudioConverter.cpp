/*
 * Turns interleaved PCM of four sample types into 16-bit samples, changing the channel count first
 * and the rate second. Each buffer is read as floats into a mixed buffer with the output's
 * channels, passed through libsoxr if the rates differ, then rounded and clamped. The resampler's
 * filter state carries over from one convert() to the next, so buffers must come in stream order,
 * and drain() fetches the tail at the end. The factory refuses unsupported pairs, and the
 * converter relies on those checks.
 */
#include "platform/audio/AudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace voxlet::platform {

namespace {

// One sample type: its width and its value as a float in [-1, 1).
struct UInt8Sample {
    static constexpr int bytes = 1;
    static float read(const char* p) {
        // Unsigned samples are centred on 128: 0 becomes -1, 128 becomes 0 and 255 about 0.992.
        return (float(static_cast<unsigned char>(*p)) - 128.0f) / 128.0f;
    }
};
struct Int16Sample {
    static constexpr int bytes = 2;
    static float read(const char* p) {
        qint16 v;
        // Copied bytewise because the address need not be aligned for the type; the other wide
        // types do the same.
        std::memcpy(&v, p, sizeof v);
        return float(v) / 32768.0f;
    }
};
struct Int32Sample {
    static constexpr int bytes = 4;
    static float read(const char* p) {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return float(double(v) / 2147483648.0);
    }
};
struct Float32Sample {
    static constexpr int bytes = 4;
    static float read(const char* p) {
        float v;
        // Taken as it is, so values beyond 1 are possible here; toInt16() limits them at the end.
        std::memcpy(&v, p, sizeof v);
        return v;
    }
};

// Writes `frames` float frames of `sources.size()` channels into `out`: output channel c takes
// input channel sources[c], or the mean of all input channels when it is -1 (a mono output
// without a channel map). Everything that is fixed per buffer is decided before the loops.
template <typename Sample>
void mixFrames(const char* data, size_t frames, int inChannels, const std::vector<int>& sources,
               float* out) {
    // Bytes from one input frame to the next, for example 4 for stereo Int16.
    const size_t stride = size_t(inChannels) * Sample::bytes;
    const size_t outChannels = sources.size();
    if (outChannels == 1 && sources[0] < 0) {
        if (inChannels == 1) {
            for (size_t f = 0; f < frames; ++f)
                out[f] = Sample::read(data + f * stride);
            return;
        }
        // Dividing by the channel count keeps the mean within the range of the inputs: stereo
        // Int16 samples 16384 and 0 are 0.5 and 0, and give 0.25.
        const float scale = 1.0f / float(inChannels);
        for (size_t f = 0; f < frames; ++f) {
            const char* frame = data + f * stride;
            float sum = 0;
            for (int i = 0; i < inChannels; ++i)
                sum += Sample::read(frame + i * Sample::bytes);
            out[f] = sum * scale;
        }
        return;
    }
    // Needs each source to lie within the input's channels, which convert() has made sure of. With
    // sources {1} and stereo Int16, the sample at byte 2 of each frame is taken.
    for (size_t f = 0; f < frames; ++f) {
        const char* frame = data + f * stride;
        for (size_t c = 0; c < outChannels; ++c)
            out[f * outChannels + c] = Sample::read(frame + sources[c] * Sample::bytes);
    }
}

void mixFrames(AudioSampleType type, const char* data, size_t frames, int inChannels,
               const std::vector<int>& sources, float* out) {
    // Picks the typed loop once per buffer, so the type is not tested again for each sample.
    switch (type) {
    case AudioSampleType::UInt8:
        return mixFrames<UInt8Sample>(data, frames, inChannels, sources, out);
    case AudioSampleType::Int16:
        return mixFrames<Int16Sample>(data, frames, inChannels, sources, out);
    case AudioSampleType::Int32:
        return mixFrames<Int32Sample>(data, frames, inChannels, sources, out);
    case AudioSampleType::Float32:
        return mixFrames<Float32Sample>(data, frames, inChannels, sources, out);
    }
}

qint16 toInt16(float v) {
    // The factor mirrors Int16Sample::read(), so 16-bit samples that are neither mixed nor
    // resampled come back unchanged. 1.0 scales to 32768, which does not fit and becomes 32767;
    // -1.0 gives -32768 exactly.
    const float scaled = std::round(v * 32768.0f);
    return qint16(std::clamp(scaled, -32768.0f, 32767.0f));
}

class SoxrAudioConverter final : public AudioConverter {
public:
    // Takes over the resampler and deletes it in the destructor; null means that the rates are
    // equal.
    SoxrAudioConverter(const AudioFormat& from, const AudioFormat& to, soxr_t soxr)
        : m_from(from), m_to(to), m_soxr(soxr) {}
    ~SoxrAudioConverter() override {
        if (m_soxr)
            soxr_delete(m_soxr);
    }

    // Stored unchecked; the entries are tested against the input's channels in convert().
    void setChannelMap(std::vector<int> map) override { m_channelMap = std::move(map); }

    AudioConversionResult convert(const AudioBuffer& input) override {
        if (m_drained)
            return {{}, QStringLiteral("the converter's stream has ended")};
        // The mixing and the filter state are tied to one input format, so a change of format
        // needs a new converter.
        if (input.format != m_from)
            return {{},
                    QStringLiteral("input buffer format %1 differs from the converter's %2")
                        .arg(input.format.description(), m_from.description())};
        const int frames = input.frameCount();
        const int inChannels = m_from.channelCount;
        const int outChannels = m_to.channelCount;
        // Only entries that an output channel will use are checked; with a mono output, the second
        // entry of {1, 5} is never looked at.
        for (int c = 0; c < std::min<int>(outChannels, int(m_channelMap.size())); ++c) {
            if (m_channelMap[c] < 0 || m_channelMap[c] >= inChannels)
                return {
                    {},
                    QStringLiteral("channel map entry %1 is out of range").arg(m_channelMap[c])};
        }
        // The input channel of each output channel; -1: the mean of all of them.
        m_sources.resize(size_t(outChannels));
        // Outputs beyond the end of the map take the input channel of the same number: map {1}
        // with two outputs over stereo gives {1, 1}. A mono output without a map takes the mean.
        for (int c = 0; c < outChannels; ++c) {
            if (c < int(m_channelMap.size()))
                m_sources[c] = m_channelMap[c];
            else if (outChannels == 1)
                m_sources[c] = -1;
            else
                m_sources[c] = std::min(c, inChannels - 1);
        }
        m_mixed.resize(size_t(frames) * outChannels);
        mixFrames(m_from.sampleType, input.data.constData(), size_t(frames), inChannels, m_sources,
                  m_mixed.data());

        AudioConversionResult result;
        // At equal rates the mixed frames are rounded directly, and only channel 0 of each goes
        // into the result.
        if (!m_soxr) {
            result.samples.reserve(frames);
            for (int f = 0; f < frames; ++f)
                result.samples.push_back(toInt16(m_mixed[size_t(f) * outChannels]));
            return result;
        }

        // The resampler keeps its filter state between calls; feed until it took everything.
        const double ratio = m_to.sampleRate / m_from.sampleRate;
        size_t offset = 0;
        const size_t total = size_t(frames);
        // Room for the expected output and 64 frames more: 480 frames from 48000 to 16000 Hz give
        // 160 + 64 = 224. Should that not suffice, the loop goes round again.
        m_resampled.resize((size_t(std::ceil(frames * ratio)) + 64) * outChannels);
        do {
            size_t consumed = 0;
            size_t produced = 0;
            // The lengths count frames, not floats, hence the factor outChannels on the offset and
            // the division of the buffer size.
            const soxr_error_t error = soxr_process(m_soxr, m_mixed.data() + offset * outChannels,
                                                    total - offset, &consumed, m_resampled.data(),
                                                    m_resampled.size() / outChannels, &produced);
            if (error)
                return {{}, QString::fromUtf8(error)};
            for (size_t f = 0; f < produced; ++f)
                result.samples.push_back(toInt16(m_resampled[f * outChannels]));
            offset += consumed;
            // Without this, a call that neither takes nor gives anything would repeat forever.
            if (consumed == 0 && produced == 0)
                break;
        } while (offset < total);
        return result;
    }

    AudioConversionResult drain() override {
        AudioConversionResult result;
        // At equal rates nothing is held back, and a second drain has nothing left to fetch.
        if (!m_soxr || m_drained)
            return result;
        // Set before the loop, so the stream counts as ended even if fetching the tail fails.
        m_drained = true;
        const int outChannels = m_to.channelCount;
        // The block fetched per round: 10 ms of output but at least 64 frames, so 160 at 16000 Hz
        // and 64 at 4000 Hz. The tail may be longer, as the loop runs until nothing comes.
        m_resampled.resize(size_t(std::max(m_to.sampleRate * 0.01, 64.0)) * outChannels);
        // A null input tells the resampler the stream ended; it then hands out its delay.
        for (;;) {
            size_t produced = 0;
            const soxr_error_t error = soxr_process(m_soxr, nullptr, 0, nullptr, m_resampled.data(),
                                                    m_resampled.size() / outChannels, &produced);
            if (error)
                return {{}, QString::fromUtf8(error)};
            if (produced == 0)
                break;
            for (size_t f = 0; f < produced; ++f)
                result.samples.push_back(toInt16(m_resampled[f * outChannels]));
        }
        return result;
    }

private:
    AudioFormat m_from;
    AudioFormat m_to;
    soxr_t m_soxr = nullptr;
    bool m_drained = false;
    std::vector<int> m_channelMap;
    // This and the two vectors below are working space, kept between calls so that their memory is
    // reused.
    std::vector<int> m_sources;
    std::vector<float> m_mixed;
    std::vector<float> m_resampled;
};

} // namespace

std::unique_ptr<AudioConverter> makeSoxrAudioConverter(const AudioFormat& from,
                                                       const AudioFormat& to) {
    // Written as a negated comparison so that a rate that is not a number is refused as well as 0
    // and negative ones.
    if (!(from.sampleRate > 0) || from.channelCount <= 0 || !(to.sampleRate > 0) ||
        to.channelCount <= 0 || to.sampleType != AudioSampleType::Int16 ||
        to.channelCount > std::max(from.channelCount, 1))
        return nullptr;
    soxr_t soxr = nullptr;
    if (from.sampleRate != to.sampleRate) {
        // Interleaved floats on both sides, the layout of m_mixed and m_resampled.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
        soxr_error_t error = nullptr;
        // Created for the output's channel count, because the channels are mixed before
        // resampling.
        soxr = soxr_create(from.sampleRate, to.sampleRate, unsigned(to.channelCount), &error, &io,
                           &quality, nullptr);
        if (error || !soxr) {
            if (soxr)
                soxr_delete(soxr);
            return nullptr;
        }
    }
    // From here on the converter owns the resampler, which is null when the rates are equal.
    return std::make_unique<SoxrAudioConverter>(from, to, soxr);
}

} // namespace voxlet::platform
