/*
 * Collects voice confidence scores during a dictation and decides afterwards whether to warn about
 * the transcript. Each sample adds a score to the caller's metrics; the warning compares their
 * average with the threshold in the user defaults, unless the speaking pace suggests that the
 * words were heard properly.
 */
#include "dictation/VoiceConfidence.h"

#include "app/Log.h"
#include "app/PreferencesManager.h"
#include "app/Text.h"
#include "audio/VoiceFilterProcessor.h"
#include "dictation/DictationPipeline.h"
#include "dictation/DictationText.h"
#include "platform/UserDefaults.h"

namespace voxlet::dictation {

void sampleVoiceConfidence(VoiceConfidenceMetrics& metrics, const VoiceFilterMetrics& hop,
                           platform::UserDefaults& defaults, const QString& source) {
    std::optional<qint64> level;
    // The level stays empty when the voice filter is off, so the score is computed without one.
    if (defaults.boolValue(prefs::voiceFilterEnabled))
        level = defaults.integer(prefs::voiceFilterAggressiveness);
    const double score = voiceConfidenceScore(hop, level);
    metrics.add(score);
    if (metrics.sampleCount % 10 == 0)
        logDebug(
            QStringLiteral("Voice confidence sample | source=%1 value=%2 samples=%3 "
                           "activity=%4 peak=%5")
                .arg(source, text::formatFixed(score, 3))
                .arg(metrics.sampleCount)
                .arg(text::formatFixed(hop.voiceActivity, 3), text::formatFixed(hop.peakLevel, 3)),
            Logger::general());
}

std::optional<QString> lowVoiceConfidenceWarning(const VoiceConfidenceMetrics& metrics,
                                                 const ProcessingTrace* trace, const QString& text,
                                                 platform::UserDefaults& defaults) {
    if (!defaults.boolValue(prefs::showLowVoiceConfidenceWarnings))
        return std::nullopt;
    // Without samples there is no average, and the division below would be by zero.
    if (metrics.sampleCount < 1)
        return std::nullopt;
    const double average = metrics.cumulativeScore / double(metrics.sampleCount);
    const double threshold = defaults.doubleValue(prefs::lowVoiceConfidenceThreshold);
    // An average equal to the threshold gives no warning, nor does one that is not a number.
    if (!(average < threshold))
        return std::nullopt;
    if (trace && trace->keyDownUptime) {
        const double seconds = trace->keyUpUptime - *trace->keyDownUptime;
        // At least one word per second cancels the warning: 12 words in 10 seconds do (1.2), 5 do
        // not (0.5). Without a key-down time or a positive duration, the confidence alone decides.
        if (seconds > 0 && double(paceWordCount(text)) / seconds >= 1) {
            logInfo(QStringLiteral("Voice confidence below threshold, transcript at a normal "
                                   "pace, no warning | avg=%1 seconds=%2")
                        .arg(text::formatFixed(average, 3), text::formatFixed(seconds, 1)),
                    Logger::general());
            return std::nullopt;
        }
    }
    logError(QStringLiteral("Voice confidence below threshold | avg=%1 threshold=%2 samples=%3")
                 .arg(text::formatFixed(average, 3), text::formatFixed(threshold, 3))
                 .arg(metrics.sampleCount),
             Logger::general());
    // Fractions are shown as whole percentages: 0.42 against 0.5 reads "42% < 50%".
    return QStringLiteral("Low voice confidence (%1% < %2%). Transcript inserted "
                          "— review for accuracy.")
        .arg(roundHalfAway(average * 100))
        .arg(roundHalfAway(threshold * 100));
}

} // namespace voxlet::dictation
