/*
 * Writes the samples of a recording to a WAV file and cuts them into numbered chunks for a sink,
 * with one mutex guarding the state both threads share. The audio thread brackets each buffer with
 * beginBuffer() and endBuffer() and calls ingest() in between; the generation token ties the three
 * calls to one recording. The main thread starts with reset() and ends with finish() or cancel().
 */
#include "audio/AudioChunkCapture.h"

namespace voxlet {

AudioChunkCapture::AudioChunkCapture(int samplesPerChunk) {
    m_state.splitter = RealtimeChunkSplitter(samplesPerChunk);
}

void AudioChunkCapture::reset(std::unique_ptr<WavFileWriter> writer,
                              std::shared_ptr<AudioChunkSink> sink) {
    // The old writer is moved out and finalized after the lock is released, so that closing its
    // file doesn't hold up the audio thread.
    std::unique_ptr<WavFileWriter> previous;
    {
        std::lock_guard lock(m_lock);
        m_state.isCapturing = true;
        m_state.splitter.clear();
        previous = std::exchange(m_state.writer, std::move(writer));
        m_state.sink = std::move(sink);
        m_state.latestVoiceMetrics = {};
        m_state.nextChunkSeq = 0;
        // Buffers of the earlier recording no longer count: their tokens fail the generation check
        // in endBuffer(), so they can't lower the new count.
        m_state.buffersInFlight = 0;
        ++m_state.generation;
    }
    if (previous)
        previous->finalize();
}

bool AudioChunkCapture::waitForInFlight(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    return m_idle.wait_for(lock, timeout, [this] { return m_state.buffersInFlight <= 0; });
}

// The caller must hold m_lock, which is not recursive. Buffers in flight keep their count, but
// their later ingest() calls are dropped.
void AudioChunkCapture::closeLocked() {
    m_state.isCapturing = false;
    if (m_state.writer) {
        m_state.writer->finalize();
        m_state.writer.reset();
    }
    m_state.sink.reset();
}

std::optional<QByteArray> AudioChunkCapture::finish() {
    std::lock_guard lock(m_lock);
    if (!m_state.isCapturing)
        return std::nullopt;
    std::optional<QByteArray> remainder;
    // A recording that ended exactly on a chunk boundary has no remainder and returns nothing,
    // just as a second finish() does.
    if (!m_state.splitter.buffer().empty())
        remainder = m_state.splitter.takeRemainder();
    m_state.splitter.clear();
    closeLocked();
    return remainder;
}

void AudioChunkCapture::cancel() {
    std::lock_guard lock(m_lock);
    m_state.splitter.clear();
    closeLocked();
}

std::optional<quint64> AudioChunkCapture::beginBuffer() {
    std::lock_guard lock(m_lock);
    if (!m_state.isCapturing)
        return std::nullopt;
    ++m_state.buffersInFlight;
    return m_state.generation;
}

std::shared_ptr<AudioChunkSink> AudioChunkCapture::ingest(std::span<const qint16> samples,
                                                          const VoiceFilterMetrics& metrics,
                                                          quint64 token) {
    std::lock_guard lock(m_lock);
    if (!m_state.isCapturing || m_state.generation != token)
        return nullptr;
    m_state.latestVoiceMetrics = metrics;
    if (m_state.writer)
        m_state.writer->append(samples);
    const QList<QByteArray> chunks = m_state.splitter.append(samples);
    if (!m_state.sink || chunks.isEmpty())
        return nullptr;
    // Pushed under the lock so that sequence numbers reach the sink in order; the sink is returned
    // for the caller to wake once the lock is released.
    for (const QByteArray& chunk : chunks)
        m_state.sink->push(SequencedChunk{m_state.nextChunkSeq++, chunk});
    return m_state.sink;
}

void AudioChunkCapture::endBuffer(quint64 token) {
    {
        std::lock_guard lock(m_lock);
        if (m_state.generation != token)
            return;
        m_state.buffersInFlight = std::max(0, m_state.buffersInFlight - 1);
    }
    m_idle.notify_all();
}

bool AudioChunkCapture::isCapturing() const {
    std::lock_guard lock(m_lock);
    return m_state.isCapturing;
}
quint64 AudioChunkCapture::generation() const {
    std::lock_guard lock(m_lock);
    return m_state.generation;
}
int AudioChunkCapture::buffersInFlight() const {
    std::lock_guard lock(m_lock);
    return m_state.buffersInFlight;
}
qint64 AudioChunkCapture::nextChunkSeq() const {
    std::lock_guard lock(m_lock);
    return m_state.nextChunkSeq;
}
VoiceFilterMetrics AudioChunkCapture::latestVoiceMetrics() const {
    std::lock_guard lock(m_lock);
    return m_state.latestVoiceMetrics;
}

} // namespace voxlet
