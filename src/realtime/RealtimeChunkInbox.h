#pragma once

#include "audio/AudioChunkSink.h"
#include "platform/async/LockedState.h"

#include <functional>
#include <vector>

namespace voxlet {

// The hand-over point between the audio thread and the uploader. The audio side pushes
// chunks while it holds its capture lock, so the lock order is: capture lock, then this
// inbox's lock. The inbox's lock is held only to copy or replace its state: nothing is called
// and no other lock is taken while it is held.
class RealtimeChunkInbox final : public AudioChunkSink {
public:
    using Wake = std::function<void()>;

    // AudioChunkSink: a closed inbox drops the chunk without a word.
    void push(SequencedChunk chunk) override;
    // Calls the installed callback, after releasing the lock.
    void wake() override;

    // Every chunk, in arrival order, leaving none.
    std::vector<SequencedChunk> takeAll();
    // For good: no more chunks are kept and the callback is removed.
    void close();
    void setWake(Wake wake);
    bool isClosed() const;

private:
    struct State {
        std::vector<SequencedChunk> chunks;
        bool isClosed = false;
        Wake wake;
    };
    platform::LockedState<State> m_state;
};

} // namespace voxlet
