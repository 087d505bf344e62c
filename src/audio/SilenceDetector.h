#pragma once

#include "platform/Clock.h"

#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

namespace voxlet {

// Decides buffer by buffer whether the speaker has been quiet long enough. Intervals are
// measured on the monotonic clock, so a change of the wall clock neither ends a recording
// nor delays its stop.
class SilenceDetector {
public:
    explicit SilenceDetector(double threshold = 346.0, int silenceDurationMs = 1500,
                             int minimumRecordingDurationMs = 1000,
                             std::shared_ptr<platform::Clock> clock = platform::Clock::system());

    // RMS level in raw 16-bit units; a buffer at or above it is loud.
    double threshold;
    int silenceDurationMs;
    int minimumRecordingDurationMs;

    // A new recording starts now; no quiet stretch yet.
    void reset();
    bool process(std::span<const qint16> samples);

    std::optional<std::chrono::nanoseconds> silenceStartTime() const { return m_silenceStart; }
    std::optional<std::chrono::nanoseconds> recordingStartTime() const { return m_recordingStart; }

private:
    std::shared_ptr<platform::Clock> m_clock;
    std::optional<std::chrono::nanoseconds> m_silenceStart;
    std::optional<std::chrono::nanoseconds> m_recordingStart;
};

} // namespace voxlet
