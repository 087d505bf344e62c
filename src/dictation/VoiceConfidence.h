#pragma once

#include "dictation/DictationRecords.h"

#include <QString>

#include <optional>

namespace voxlet {

struct VoiceFilterMetrics;

namespace platform {
class UserDefaults;
}

namespace dictation {

// Adds the score of one capture hop's voice figures to `metrics`.
void sampleVoiceConfidence(VoiceConfidenceMetrics& metrics, const VoiceFilterMetrics& hop,
                           platform::UserDefaults& defaults, const QString& source);

// The warning for a dictation that ended with `text` after a recording with `metrics`; none
// when warnings are off, the voice was clear, or the words came at a normal pace.
std::optional<QString> lowVoiceConfidenceWarning(const VoiceConfidenceMetrics& metrics,
                                                 const ProcessingTrace* trace, const QString& text,
                                                 platform::UserDefaults& defaults);

} // namespace dictation
} // namespace voxlet
