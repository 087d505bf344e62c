#pragma once

#include <QtGlobal>

#include <span>
#include <vector>

namespace voxlet {

// The measures of one filtered buffer.
struct VoiceFilterMetrics {
    double inputRms = 0;
    double outputRms = 0;
    double peakLevel = 0;
    double voiceActivity = 0;
    double appliedGain = 1;
    int clippedSampleCount = 0;

    bool operator==(const VoiceFilterMetrics&) const = default;
};

struct VoiceFilterOutput {
    std::vector<qint16> filteredSamples;
    VoiceFilterMetrics metrics;
};

// Second-order high-pass (transposed direct form II).
struct BiquadHighPass {
    BiquadHighPass(double cutoff, double sampleRate);

    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
};

// The software voice filter: high-pass, gated smoothed gain towards a target level, soft clip.
// It measures every buffer, enabled or not.
class VoiceFilterProcessor {
public:
    struct Configuration {
        bool isEnabled = false;
        double noiseGateThreshold = 0.01;
        double targetRms = 0.12;
        double maxGain = 3.0;

        bool operator==(const Configuration&) const = default;
    };

    VoiceFilterProcessor();
    explicit VoiceFilterProcessor(Configuration configuration);

    Configuration configuration;

    VoiceFilterOutput process(std::span<const qint16> samples);
    // Clears the filter delays, the mean square and the envelope, and sets the gain to 1.
    void resetState();

    const BiquadHighPass& highPass() const { return m_highPass; }
    double meanSquare() const { return m_meanSquare; }
    double envelope() const { return m_envelope; }
    double gain() const { return m_gain; }

private:
    BiquadHighPass m_highPass;
    double m_meanSquare = 0;
    double m_envelope = 0;
    double m_gain = 1;
};

} // namespace voxlet
