#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace voxlet {

// One realtime chunk: its sequence number in the recording and its samples as signed 16-bit
// little-endian bytes (16000 bytes for a full chunk of 8000 samples).
struct SequencedChunk {
    qint64 seq = 0;
    QByteArray data;

    bool operator==(const SequencedChunk&) const = default;
};

// The consumer of a recording's chunks. Lock order: the capture lock, then the sink's own
// lock; never the reverse.
class AudioChunkSink {
public:
    virtual ~AudioChunkSink() = default;
    // Stores one chunk. Called on the audio thread while the capture lock is held.
    virtual void push(SequencedChunk chunk) = 0;
    // Tells the consumer chunks are waiting. Called on the audio thread with no lock of the
    // audio side held.
    virtual void wake() = 0;
};

} // namespace voxlet
