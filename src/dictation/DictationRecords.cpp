/*
 * Condenses what was read around the cursor into the input of one dictation, and decides whether a
 * spoken edit may replace the field's text. The cloud and local targets share one matching rule
 * but normalize the existing text differently. The rest is bookkeeping for tasks, confidence
 * figures and trace ids.
 */
#include "dictation/DictationRecords.h"

#include "app/Text.h"
#include "backend/RefinementService.h"

#include <algorithm>

namespace voxlet {

DictationInput::DictationInput(const FocusedTextContext& focused,
                               std::optional<RefinementContext> gathered) {
    existingText = focused.existingText.value_or(QString());
    // Missing and empty text are treated alike: the source is then none, whatever the reading
    // claimed.
    existingTextSource = existingText.isEmpty() ? ExistingTextSource::none : focused.source;
    if (gathered) {
        // These two fields survive only with a reused snapshot; title, site, reply and terms stay
        // either way. The test for remaining content must come after the resets, so that a context
        // emptied by them is stored as none.
        if (!focused.snapshotWasReused) {
            gathered->beforeCursor.reset();
            gathered->fieldHint.reset();
        }
        const bool hasAny = gathered->beforeCursor || gathered->windowTitle ||
                            gathered->fieldHint || gathered->site || gathered->replyTo ||
                            !gathered->terms.isEmpty();
        if (hasAny)
            context = std::move(gathered);
    }
    if (!existingText.isEmpty())
        replacement = focused.replacement;
}

std::optional<QString> DictationInput::localExistingText() const {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(existingText);
    // The limit applies after trimming and nothing is cut to fit: 1200 characters pass, 1201 give
    // none.
    if (trimmed.isEmpty() || text::characterCount(trimmed) > 1200)
        return std::nullopt;
    return trimmed;
}

namespace {
std::optional<ReplacementTarget> matchingTarget(const std::optional<ReplacementTarget>& target,
                                                const std::optional<QString>& normalized) {
    if (!target || !normalized)
        return std::nullopt;
    // The comparison is exact, so an edit made on shortened or otherwise altered text cannot be
    // written over the full original.
    if (splitOuterWhitespace(target->rawText).core != *normalized)
        return std::nullopt;
    return target;
}
} // namespace

std::optional<ReplacementTarget> DictationInput::cloudReplacementTarget() const {
    return matchingTarget(replacement, RefinementService::normalizedExistingText(existingText));
}

// Text over the local limit has no local target, even where cloudReplacementTarget() finds one.
std::optional<ReplacementTarget> DictationInput::localReplacementTarget() const {
    return matchingTarget(replacement, localExistingText());
}

bool DictationTaskBook::cancel(const QUuid& id) {
    auto it = tasks.find(id);
    if (it == tasks.end())
        return false;
    // The handle is copied out because erasing destroys the stored one. Erasing first means that
    // code run by the cancel finds the id already gone.
    platform::TaskHandle task = it->second;
    tasks.erase(it);
    task.cancel();
    return true;
}

void DictationTaskBook::remove(const QUuid& id) { tasks.erase(id); }

// The starting minimum of 1 and maximum of 0 suit scores from 0 to 1: a first score of 0.4 becomes
// both.
void VoiceConfidenceMetrics::add(double score) {
    sampleCount += 1;
    cumulativeScore += score;
    minimumScore = std::min(score, minimumScore);
    maximumScore = std::max(score, maximumScore);
}

QString ProcessingTrace::shortId(const QUuid& id) {
    // Without braces the eight characters are the hex digits before the first hyphen.
    return id.toString(QUuid::WithoutBraces).left(8).toUpper();
}

} // namespace voxlet
