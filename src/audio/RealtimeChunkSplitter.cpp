/*
 * Collects samples in a buffer, cuts full chunks from its front as little-endian bytes and keeps
 * the rest for the next call or the final remainder.
 */
#include "audio/RealtimeChunkSplitter.h"

#include <QtEndian>

namespace voxlet {

QByteArray RealtimeChunkSplitter::toBytes(std::span<const qint16> samples) {
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    char* out = bytes.data();
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], out + 2 * i);
    return bytes;
}

QList<QByteArray> RealtimeChunkSplitter::append(std::span<const qint16> samples) {
    m_buffer.insert(m_buffer.end(), samples.begin(), samples.end());
    QList<QByteArray> chunks;
    size_t offset = 0;
    // With 8000 per chunk and 17000 samples buffered, two chunks leave and 1000 samples stay.
    while (m_buffer.size() - offset >= size_t(m_samplesPerChunk)) {
        chunks.append(toBytes(std::span(m_buffer).subspan(offset, size_t(m_samplesPerChunk))));
        offset += size_t(m_samplesPerChunk);
    }
    // Erased once after the loop, so the rest is moved only once.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + qsizetype(offset));
    return chunks;
}

QByteArray RealtimeChunkSplitter::takeRemainder() {
    QByteArray bytes = toBytes(m_buffer);
    m_buffer.clear();
    return bytes;
}

} // namespace voxlet
