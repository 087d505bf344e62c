/*
 * Runs synthetic signals through the voice filter and checks samples, metrics and the state left
 * behind. Switched off, the filter measures but doesn't alter the samples; switched on, it removes
 * low frequencies, raises quiet voice up to a capped gain and clips softly. Gain, envelope and
 * high-pass memory carry over between calls until resetState(), so comparisons start from fresh
 * processors.
 */
#include "audio/VoiceFilterProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace voxlet {
namespace {

// `amplitude` is a fraction of full scale and the rate is fixed at 16 kHz, so a count of 32000
// gives 2 s of tone.
std::vector<qint16> sine(double amplitude, double hz, int count) {
    std::vector<qint16> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = qint16(
            std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * i / 16000)));
    return samples;
}

VoiceFilterProcessor enabled(double gate = 0.01, double target = 0.12, double maxGain = 3.0) {
    return VoiceFilterProcessor({true, gate, target, maxGain});
}

TEST(VoiceFilter, HighPassCoefficientsFor80HzAt16kHz) {
    const BiquadHighPass hp(80, 16000);
    const double w0 = 2 * std::numbers::pi * 80 / 16000;
    // Dividing by the square root of 2 gives the second-order section a Q of 0.707, the flat
    // Butterworth response. The coefficients below are divided by 1 + alpha.
    const double alpha = std::sin(w0) / 1.414213562373095;
    EXPECT_DOUBLE_EQ(hp.b0, 0.5 * (1 + std::cos(w0)) / (1 + alpha));
    EXPECT_DOUBLE_EQ(hp.b1, -2 * hp.b0);
    EXPECT_DOUBLE_EQ(hp.a2, (1 - alpha) / (1 + alpha));
    EXPECT_EQ(hp.z1, 0);
    EXPECT_EQ(hp.z2, 0);
}

TEST(VoiceFilter, DisabledPassesSamplesThroughAndMeasuresThem) {
    VoiceFilterProcessor filter; // disabled by default
    const std::vector<qint16> samples = {16384, -16384, 0, 32767, -32768, 100};
    const VoiceFilterOutput out = filter.process(samples);
    EXPECT_EQ(out.filteredSamples, samples);
    EXPECT_EQ(out.metrics.appliedGain, 1);
    EXPECT_EQ(out.metrics.clippedSampleCount, 0);
    // Levels are relative to 32768, so -32768 gives exactly 1.0 where 32767 would fall just short.
    EXPECT_DOUBLE_EQ(out.metrics.peakLevel, 1.0);
    EXPECT_DOUBLE_EQ(out.metrics.inputRms, out.metrics.outputRms);
    // The samples 0 and 100 don't count: 100 / 32768 is about 0.003.
    EXPECT_DOUBLE_EQ(out.metrics.voiceActivity, 4.0 / 6.0); // |x| >= 0.01
    EXPECT_EQ(filter.gain(), 1);
    EXPECT_EQ(filter.highPass().z1, 0);

    const VoiceFilterOutput empty = enabled().process({});
    EXPECT_TRUE(empty.filteredSamples.empty());
    EXPECT_EQ(empty.metrics, VoiceFilterMetrics{});
}

TEST(VoiceFilter, FullScaleSquareWaveClipsInsideRange) {
    VoiceFilterProcessor filter = enabled();
    std::vector<qint16> square(16000);
    // The sign flips every 40 samples, which makes a 200 Hz wave, well above the 80 Hz corner of
    // the high-pass.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 40) % 2 ? -32768 : 32767;
    const VoiceFilterOutput out = filter.process(square);
    EXPECT_GT(out.metrics.clippedSampleCount, 0);
    for (qint16 s : out.filteredSamples) {
        EXPECT_LE(s, 32767);
        EXPECT_GE(s, -32767); // the soft clip stays below full scale
    }
}

TEST(VoiceFilter, QuietSteadyInputIsRaisedTowardsTheCappedGain) {
    // rms 0.02 wants 0.12 / 0.02 = 6, capped at maxGain 3; the gain rises with the 300 ms
    // coefficient, so after 2 s it is close to 3 and never above it.
    VoiceFilterProcessor filter = enabled();
    // A sine's rms is its amplitude divided by the square root of 2, so this factor gives the rms
    // of 0.02.
    const auto tone = sine(0.02 * std::sqrt(2.0), 1000, 32000);
    VoiceFilterOutput out = filter.process(tone);
    EXPECT_GT(filter.gain(), 2.9);
    EXPECT_LE(filter.gain(), 3.0);
    EXPECT_GT(out.metrics.appliedGain, 2.0);
    // Less than the final gain of almost 3, because the start of the tone is output while the gain
    // still climbs from 1.
    EXPECT_GT(out.metrics.outputRms, 2.5 * out.metrics.inputRms);

    filter.resetState();
    EXPECT_EQ(filter.gain(), 1);
    EXPECT_EQ(filter.meanSquare(), 0);
    EXPECT_EQ(filter.envelope(), 0);
    EXPECT_EQ(filter.highPass().z1, 0);
}

TEST(VoiceFilter, ConstantInputDecaysToZero) {
    VoiceFilterProcessor filter = enabled();
    const VoiceFilterOutput out = filter.process(std::vector<qint16>(16000, 8000));
    // The jump from silence to 8000 passes the high-pass; the constant level after it has no
    // frequency content to pass and fades out within the second.
    EXPECT_NE(out.filteredSamples.front(), 0);
    EXPECT_EQ(out.filteredSamples.back(), 0);
}

TEST(VoiceFilter, GateBoundsAreClamped) {
    const auto tone = sine(0.05, 500, 4000);
    struct Case {
        double gate;
        double sameAs;
    };
    // Above 1 acts as 1, negative as 0.
    for (const Case c : {Case{5.0, 1.0}, Case{-0.5, 0.0}}) {
        VoiceFilterProcessor a = enabled(c.gate), b = enabled(c.sameAs);
        const auto outA = a.process(tone), outB = b.process(tone);
        EXPECT_EQ(outA.filteredSamples, outB.filteredSamples) << c.gate;
        EXPECT_EQ(outA.metrics, outB.metrics) << c.gate;
    }
    // Gate 0: the gate is open at any level and every sample counts as voice.
    VoiceFilterProcessor open = enabled(0.0);
    // The tone peaks at about 33 of 32767 and contains zeros; with a gate of 0 even those satisfy
    // |x| >= gate.
    const auto out = open.process(sine(0.001, 500, 16000));
    EXPECT_DOUBLE_EQ(out.metrics.voiceActivity, 1.0);
    EXPECT_GT(out.metrics.appliedGain, 1.5);
}

} // namespace
} // namespace voxlet
