/*
 * Runs 16-bit samples one at a time through a high-pass, a level tracker that steers a smoothed
 * gain, a gate driven by the peak envelope and a soft clip, and gathers the metrics in the same
 * loop. The filter delays, mean square, envelope and gain carry over between process calls, so
 * buffers must arrive in order and resetState has to separate unrelated recordings. The filter and
 * the smoothing rates are fixed for 16 kHz input.
 */
#include "audio/VoiceFilterProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voxlet {

namespace {

// Each rate is the share of the remaining distance covered per sample, 1 - exp(-1 / (16000 * t));
// 5 ms gives 1 - exp(-1/80), about 0.01242. Another sample rate needs new values.
constexpr double meanSquareRise = 0.012422199506118559;   // 5 ms
constexpr double meanSquareFall = 0.00024996875260396845; // 250 ms
constexpr double gainFall = 0.006230509376605298;         // 10 ms
constexpr double gainRise = 0.0002083116334513635;        // 300 ms
constexpr double envelopeRise = 0.03076676552365587;      // 2 ms
constexpr double envelopeFall = 0.0012492190754190835;    // 50 ms
constexpr double softClipKnee = 0.8;
constexpr double softClipRange = 0.19999999999999996;

double smoothstep(double x) {
    return x * x * (3 - 2 * x);
}

// 0.5 becomes 16383.5 and rounds to 16384. The clamp must precede the cast, which is undefined for
// a double outside the range.
qint16 toSample(double e) {
    const double scaled = std::round(e * 32767.0); // ties away from zero
    return qint16(std::clamp(scaled, -32768.0, 32767.0));
}

} // namespace

// Dividing by a0 here keeps it out of the per-sample recurrence. b0 + b1 + b2 is 0, so a constant
// offset in the input dies away.
BiquadHighPass::BiquadHighPass(double cutoff, double sampleRate) {
    const double w0 = 2 * std::numbers::pi * cutoff / sampleRate;
    const double alpha = std::sin(w0) / 1.414213562373095;
    const double a0 = 1 + alpha;
    const double c = std::cos(w0);
    b0 = 0.5 * (1 + c) / a0;
    b1 = -(1 + c) / a0;
    b2 = 0.5 * (1 + c) / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

VoiceFilterProcessor::VoiceFilterProcessor() : VoiceFilterProcessor(Configuration{}) {}

VoiceFilterProcessor::VoiceFilterProcessor(Configuration configuration)
    : configuration(configuration), m_highPass(80, 16000) {}

void VoiceFilterProcessor::resetState() {
    m_highPass.z1 = 0;
    m_highPass.z2 = 0;
    m_meanSquare = 0;
    m_envelope = 0;
    m_gain = 1;
}

VoiceFilterOutput VoiceFilterProcessor::process(std::span<const qint16> samples) {
    VoiceFilterOutput out;
    const size_t n = samples.size();
    if (n == 0)
        return out;
    const double gate = std::clamp(configuration.noiseGateThreshold, 0.0, 1.0);
    VoiceFilterMetrics& m = out.metrics;

    // Disabled, the levels come from the raw input and the smoothing state stays as the last
    // enabled buffer left it.
    if (!configuration.isEnabled) {
        out.filteredSamples.assign(samples.begin(), samples.end());
        double sum = 0;
        size_t active = 0;
        for (const qint16 s : samples) {
            const double x = s / 32768.0;
            sum += x * x;
            m.peakLevel = std::max(m.peakLevel, std::abs(x));
            if (std::abs(x) >= gate)
                ++active;
        }
        m.inputRms = m.outputRms = std::sqrt(sum / double(n));
        m.voiceActivity = double(active) / double(n);
        m.appliedGain = 1;
        return out;
    }

    const double target = configuration.targetRms > 0 ? configuration.targetRms : 0;
    const double maxG = configuration.maxGain > 1 ? configuration.maxGain : 1;
    BiquadHighPass& hp = m_highPass;
    out.filteredSamples.reserve(n);
    double sumIn = 0, sumOut = 0, sumGain = 0;
    size_t active = 0;
    for (const qint16 s : samples) {
        const double x = s / 32768.0;
        // The order matters: y needs the old z1, and z1 needs the old z2.
        const double y = hp.z1 + hp.b0 * x;
        hp.z1 = hp.z2 + hp.b1 * x - hp.a1 * y;
        hp.z2 = hp.b2 * x - hp.a2 * y;
        const double ay = std::abs(y);
        m.peakLevel = std::max(m.peakLevel, ay);
        if (ay >= gate)
            ++active;

        const double y2 = y * y;
        m_meanSquare += (y2 > m_meanSquare ? meanSquareRise : meanSquareFall) * (y2 - m_meanSquare);
        const double rms = std::sqrt(m_meanSquare);

        // With target 0.12 and maxGain 3, an rms of 0.06 gives a boost of 1 and an rms of 0.005 is
        // capped at 2. The boost is never negative, so loud input is not turned down here.
        double boost = 0;
        if (m_meanSquare > 0 && target != 0 && target / rms > 1)
            boost = std::min(maxG, target / rms) - 1;
        const double opening = gate == 0 ? 1 : std::clamp(rms / gate, 0.0, 1.0);
        // At half the gate level smoothstep gives 0.5, so a boost of 2 asks for a gain of 2.
        const double wanted = 1 + smoothstep(opening) * boost;
        m_gain += (m_gain > wanted ? gainFall : gainRise) * (wanted - m_gain);

        m_envelope += (ay > m_envelope ? envelopeRise : envelopeFall) * (ay - m_envelope);
        const double closing = gate == 0 ? 1 : std::clamp(m_envelope / gate, 0.0, 1.0);
        // Below the gate the signal fades to half at the lowest, never to silence.
        const double factor = 0.5 + 0.5 * smoothstep(closing);

        double e = y * m_gain * factor;
        // Counted before the soft clip, which brings the value back within full scale: 1.0 becomes
        // about 0.952.
        if (std::abs(e) > 1)
            ++m.clippedSampleCount;
        if (std::abs(e) > softClipKnee)
            e = std::copysign(softClipKnee +
                                  softClipRange *
                                      std::tanh((std::abs(e) - softClipKnee) / softClipRange),
                              e);
        const qint16 sample = toSample(e);
        out.filteredSamples.push_back(sample);

        sumIn += y2;
        const double o = sample / 32768.0;
        sumOut += o * o;
        sumGain += m_gain;
    }
    m.inputRms = std::sqrt(sumIn / double(n));
    m.outputRms = std::sqrt(sumOut / double(n));
    m.voiceActivity = double(active) / double(n);
    m.appliedGain = sumGain / double(n);
    return out;
}

} // namespace voxlet
