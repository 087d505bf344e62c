#pragma once

#include "backend/RefinementService.h"
#include "insertion/ReplacementTarget.h"

#include <QString>

#include <optional>

namespace voxlet {

class Dictation;

// The last step of every road: the text goes in at the cursor, a spoken command rewrites the
// field, or the result is copied with a notice. Each ends the dictation (delivered, or failed
// where nothing could be written) and does nothing for a dictation that may no longer act.
namespace dictation {

void deliverRawText(Dictation& dictation, const QString& text);
// A refinement that failed or could not run: its trace says so and the unrefined text goes in.
void fallBackToRawText(Dictation& dictation, const QString& text, const QString& refinementSource);
void deliverRefinedResult(Dictation& dictation, const SmartRefinementResponse& answer,
                          const std::optional<QString>& rawTranscript,
                          const std::optional<ReplacementTarget>& target, bool selectionSource,
                          bool existingTextDropped);

} // namespace dictation
} // namespace voxlet
