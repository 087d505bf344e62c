#pragma once

#include <QByteArray>
#include <QList>

#include <span>
#include <vector>

namespace voxlet {

// Cuts a stream of 16-bit samples into chunks of `samplesPerChunk`, keeping the rest.
class RealtimeChunkSplitter {
public:
    explicit RealtimeChunkSplitter(int samplesPerChunk = 8000)
        : m_samplesPerChunk(samplesPerChunk) {}

    int samplesPerChunk() const { return m_samplesPerChunk; }
    const std::vector<qint16>& buffer() const { return m_buffer; }

    // Returns the chunks now complete, as little-endian byte blocks.
    QList<QByteArray> append(std::span<const qint16> samples);
    // The samples left as bytes; empties the buffer.
    QByteArray takeRemainder();
    void clear() { m_buffer.clear(); }

    static QByteArray toBytes(std::span<const qint16> samples);

private:
    int m_samplesPerChunk;
    std::vector<qint16> m_buffer;
};

} // namespace voxlet
