#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace voxlet {

class Dictation;
struct DictationPipeline;

// The realtime road: key-down starts a streaming session (one retry on a fresh connection or
// a refreshed token, hedged after 1.2 s) and the recording's chunks stream to it as they are
// cut; key-up completes the session with the final chunk and the refine block, and hands the
// transcript to the refinement. Where no session came up in time, audio was lost or the
// completion failed, the file road takes over with the recording.
namespace dictation {

// Key-down: fills the pipeline's realtime slot with the recording's uploader and, unless a
// pre-warmed session is taken, the start task.
void startRealtimeSession(const std::shared_ptr<DictationPipeline>& pipeline);
// The two halves of the start. Preparing puts a new uploader in the slot, which keeps the
// recording's chunks and sends nothing until a session is up. Opening gives the slot's uploader
// its session: the pre-warmed one, else a start request; it does nothing when the slot holds no
// uploader or its session is already up or starting.
void prepareRealtimeSession(const std::shared_ptr<DictationPipeline>& pipeline);
void openRealtimeSession(const std::shared_ptr<DictationPipeline>& pipeline);

// The road after key-up.
QCoro::Task<> runRealtimeRoad(std::shared_ptr<Dictation> dictation);

} // namespace dictation
} // namespace voxlet
