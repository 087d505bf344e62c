#pragma once

#include "dictation/DictationRecords.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <optional>

namespace voxlet {

class Dictation;

// The file road: the recording is normalised, uploaded to the transcription endpoint and the
// transcript refined with the refinement endpoint. The realtime road falls back to it, and
// hands it its transcript when the combined refinement cannot be used.
namespace dictation {

// The whole road, from the recording in the key-up snapshot.
QCoro::Task<> runFileRoad(std::shared_ptr<Dictation> dictation);
// The road from a recording that has not been normalised yet, with the input already known.
QCoro::Task<> transcribeFromFile(std::shared_ptr<Dictation> dictation, DictationInput input);
// Normalises the recording in place, off the main thread.
QCoro::Task<> normalizeRecording(std::shared_ptr<Dictation> dictation, QString file);
// The stop keyword, then the combined refinement when it can be used, else the refinement
// endpoint; the result is delivered.
QCoro::Task<> refineAndDeliver(std::shared_ptr<Dictation> dictation, QString transcript,
                               DictationInput input, std::optional<CombinedRefinement> combined);

} // namespace dictation
} // namespace voxlet
