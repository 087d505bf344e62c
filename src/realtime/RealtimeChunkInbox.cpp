/*
 * Buffers chunks under one lock until they are taken in a batch, and keeps a callback that tells
 * the taker to come.
 */
#include "realtime/RealtimeChunkInbox.h"

#include <utility>

namespace voxlet {

void RealtimeChunkInbox::push(SequencedChunk chunk) {
    m_state.withLock([&chunk](State& state) {
        if (!state.isClosed)
            state.chunks.push_back(std::move(chunk));
    });
}

void RealtimeChunkInbox::wake() {
    const Wake callback = m_state.withLock([](const State& state) { return state.wake; });
    if (callback)
        callback();
}

std::vector<SequencedChunk> RealtimeChunkInbox::takeAll() {
    return m_state.withLock([](State& state) { return std::exchange(state.chunks, {}); });
}

void RealtimeChunkInbox::close() {
    // Declared outside the lambda so that the old chunks and callback are destroyed after the lock
    // is released.
    std::vector<SequencedChunk> dropped;
    Wake removed;
    m_state.withLock([&](State& state) {
        state.isClosed = true;
        dropped = std::exchange(state.chunks, {});
        removed = std::exchange(state.wake, {});
    });
}

void RealtimeChunkInbox::setWake(Wake wake) {
    // The swap leaves the previous callback in the parameter, to be destroyed outside the lock.
    m_state.withLock([&wake](State& state) { std::swap(state.wake, wake); });
}

bool RealtimeChunkInbox::isClosed() const {
    return m_state.withLock([](const State& state) { return state.isClosed; });
}

} // namespace voxlet
