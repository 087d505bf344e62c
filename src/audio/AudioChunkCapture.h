#pragma once

#include "audio/AudioChunkSink.h"
#include "audio/RealtimeChunkSplitter.h"
#include "audio/VoiceFilterProcessor.h"
#include "audio/WavFileWriter.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace voxlet {

// What the audio thread shares with the recorder, under one lock (the capture lock): the WAV
// writer, the chunk splitter and the chunk sink. Lock order: capture lock, then the sink's
// lock; never the reverse.
class AudioChunkCapture {
public:
    explicit AudioChunkCapture(int samplesPerChunk = 8000);

    // Main thread: starts a new recording; its generation increases by one.
    void reset(std::unique_ptr<WavFileWriter> writer, std::shared_ptr<AudioChunkSink> sink);
    // Main thread: true once no buffer is in flight, false after `timeout`.
    bool waitForInFlight(std::chrono::milliseconds timeout);
    // Main thread: ends the recording, finalizing the WAV file; returns the samples the
    // splitter still held (never pushed to the sink), or nothing.
    std::optional<QByteArray> finish();
    // Main thread: ends the recording without a result.
    void cancel();

    // Audio thread: a buffer begins; returns its generation token, or nothing when not
    // capturing.
    std::optional<quint64> beginBuffer();
    // Audio thread: writes and cuts the filtered samples of the current recording; returns the
    // sink to wake when at least one chunk was pushed.
    std::shared_ptr<AudioChunkSink> ingest(std::span<const qint16> samples,
                                           const VoiceFilterMetrics& metrics, quint64 token);
    // Audio thread: the buffer begun with `token` is done.
    void endBuffer(quint64 token);

    bool isCapturing() const;
    quint64 generation() const;
    int buffersInFlight() const;
    qint64 nextChunkSeq() const;
    VoiceFilterMetrics latestVoiceMetrics() const;

private:
    struct State {
        bool isCapturing = false;
        RealtimeChunkSplitter splitter;
        std::unique_ptr<WavFileWriter> writer;
        std::shared_ptr<AudioChunkSink> sink;
        VoiceFilterMetrics latestVoiceMetrics;
        qint64 nextChunkSeq = 0;
        int buffersInFlight = 0;
        quint64 generation = 0;
    };

    void closeLocked();

    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    State m_state;
};

} // namespace voxlet
