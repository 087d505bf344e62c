/*
 * Reports silence once the RMS level has stayed below a threshold long enough, timed by the clock
 * between calls and not by sample counts. `reset` must come first; until then `process` answers
 * false.
 */
#include "audio/SilenceDetector.h"

#include <cmath>

namespace voxlet {

namespace {
double millisecondsBetween(std::chrono::nanoseconds from, std::chrono::nanoseconds to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace

SilenceDetector::SilenceDetector(double threshold, int silenceDurationMs,
                                 int minimumRecordingDurationMs,
                                 std::shared_ptr<platform::Clock> clock)
    : threshold(threshold), silenceDurationMs(silenceDurationMs),
      minimumRecordingDurationMs(minimumRecordingDurationMs), m_clock(std::move(clock)) {}

void SilenceDetector::reset() {
    m_silenceStart.reset();
    m_recordingStart = m_clock->monotonic();
}

bool SilenceDetector::process(std::span<const qint16> samples) {
    if (!m_recordingStart)
        return false;
    const std::chrono::nanoseconds now = m_clock->monotonic();
    if (millisecondsBetween(*m_recordingStart, now) < minimumRecordingDurationMs)
        return false;
    double sum = 0;
    for (const qint16 s : samples)
        sum += double(s) * double(s);
    const double rms = samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
    // One loud buffer restarts the count. An empty buffer has level 0 and so counts as silence
    // under a positive threshold.
    if (!(rms < threshold)) {
        m_silenceStart.reset();
        return false;
    }
    if (!m_silenceStart) {
        m_silenceStart = now;
        return false;
    }
    // With 1500 ms, quiet buffers at 2000 and 3400 ms give false, and one at 3500 ms gives true.
    return millisecondsBetween(*m_silenceStart, now) >= silenceDurationMs;
}

} // namespace voxlet
