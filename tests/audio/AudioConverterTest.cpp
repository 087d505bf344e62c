/*
 * Converts synthetic PCM buffers to the recording format and checks the samples, covering channel
 * mixing and mapping, refused formats and streaming. A converter keeps resampler state between
 * convert calls, so a stream has to pass through one instance in order and end with drain, which
 * releases the samples still held back.
 */
#include "platform/audio/AudioConverter.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace voxlet::platform {
namespace {

const AudioFormat target = AudioFormat::recordingFormat();

// Samples are interleaved little-endian, four bytes per frame: the first channel at offset 4 * i,
// the second two bytes later.
AudioBuffer stereoInt16(const std::vector<std::pair<qint16, qint16>>& frames, double rate) {
    AudioBuffer buffer{{rate, 2, AudioSampleType::Int16},
                       QByteArray(qsizetype(frames.size()) * 4, '\0')};
    for (size_t i = 0; i < frames.size(); ++i) {
        qToLittleEndian<qint16>(frames[i].first, buffer.data.data() + 4 * i);
        qToLittleEndian<qint16>(frames[i].second, buffer.data.data() + 4 * i + 2);
    }
    return buffer;
}

TEST(AudioConverter, MixesDownOrHonoursTheChannelMap) {
    // Input and output rates are equal, so exact values can be compared: without a map the
    // channels are averaged, (1000 + 3000) / 2 = 2000.
    const std::vector<std::pair<qint16, qint16>> frames(160, {1000, 3000});
    auto mixed = makeSoxrAudioConverter({16000, 2, AudioSampleType::Int16}, target);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->convert(stereoInt16(frames, 16000)).samples, std::vector<qint16>(160, 2000));

    auto mapped = makeSoxrAudioConverter({16000, 2, AudioSampleType::Int16}, target);
    mapped->setChannelMap({0});
    EXPECT_EQ(mapped->convert(stereoInt16(frames, 16000)).samples, std::vector<qint16>(160, 1000));
    mapped->setChannelMap({1});
    EXPECT_EQ(mapped->convert(stereoInt16(frames, 16000)).samples, std::vector<qint16>(160, 3000));
    // Stereo has only channels 0 and 1. The bad index is reported by convert, through the error in
    // its result.
    mapped->setChannelMap({2});
    EXPECT_TRUE(mapped->convert(stereoInt16(frames, 16000)).error);
}

TEST(AudioConverter, RefusesFormatsItCannotConvert) {
    // The factory returns an empty result for a zero rate, zero channels or a float destination,
    // so callers must test it before use.
    EXPECT_FALSE(makeSoxrAudioConverter({0, 1, AudioSampleType::Float32}, target));
    EXPECT_FALSE(makeSoxrAudioConverter({48000, 0, AudioSampleType::Float32}, target));
    EXPECT_FALSE(makeSoxrAudioConverter({48000, 1, AudioSampleType::Float32},
                                        {16000, 1, AudioSampleType::Float32}));
}

TEST(AudioConverter, KeepsItsStateAcrossBuffers) {
    // A 48 kHz float sine converted in 0.1 s buffers equals the same sine converted at once:
    // no clicks or drift at the buffer boundaries.
    const AudioFormat from{48000, 1, AudioSampleType::Float32};
    const int frames = 48000;
    std::vector<float> sine(frames);
    for (int i = 0; i < frames; ++i)
        sine[size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * 300 * i / 48000.0));
    auto bufferOf = [&](int first, int count) {
        AudioBuffer b{from, QByteArray(qsizetype(count) * 4, '\0')};
        std::memcpy(b.data.data(), sine.data() + first, size_t(count) * 4);
        return b;
    };

    auto whole = makeSoxrAudioConverter(from, target);
    std::vector<qint16> once = whole->convert(bufferOf(0, frames)).samples;
    auto pieces = makeSoxrAudioConverter(from, target);
    std::vector<qint16> split;
    // Ten buffers of 4800 frames, all through the same converter; a new one for each piece would
    // lose the state under test.
    for (int first = 0; first < frames; first += 4800) {
        const auto out = pieces->convert(bufferOf(first, 4800)).samples;
        split.insert(split.end(), out.begin(), out.end());
    }
    // The resampler holds a few ms back (how much depends on the buffers it was given).
    ASSERT_NEAR(double(once.size()), 16000.0, 500.0);
    ASSERT_NEAR(double(split.size()), 16000.0, 500.0);

    // Draining hands out what the resampler held back: one second in, one second out, the
    // same samples whichever way the input was cut.
    const std::vector<qint16> onceTail = whole->drain().samples;
    once.insert(once.end(), onceTail.begin(), onceTail.end());
    const std::vector<qint16> tail = pieces->drain().samples;
    split.insert(split.end(), tail.begin(), tail.end());
    // Equal sizes are asserted first because the loop below indexes both vectors with one counter.
    ASSERT_EQ(once.size(), 16000u);
    ASSERT_EQ(split.size(), 16000u);
    int worst = 0;
    for (size_t i = 0; i < once.size(); ++i)
        worst = std::max(worst, std::abs(int(once[i]) - int(split[i])));
    // Two steps of a 16-bit sample leave room for rounding, while a click at a buffer edge would
    // be far larger on a half-scale sine.
    EXPECT_LE(worst, 2);
    // Draining ends the stream: a second drain is empty and further input gives an error, so new
    // audio needs a new converter.
    EXPECT_TRUE(pieces->drain().samples.empty());
    EXPECT_TRUE(pieces->convert(bufferOf(0, 4800)).error);
}

} // namespace
} // namespace voxlet::platform
