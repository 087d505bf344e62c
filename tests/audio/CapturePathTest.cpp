/*
 * Tests the path from converted samples to file and chunks without an engine.
 * RealtimeChunkSplitter cuts the sample stream into chunks of 8000, and AudioChunkCapture adds the
 * WAV writer, the sink and the chunk numbers around it. A buffer is bracketed by beginBuffer and
 * endBuffer with a token that ties it to one recording, so a late buffer cannot reach the next
 * one. finish or cancel then closes the recording.
 */
#include "audio/AudioChunkCapture.h"
#include "audio/RealtimeChunkSplitter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <mutex>

namespace voxlet {
namespace {

// Consecutive values make a lost, repeated or swapped sample visible. The modulo keeps them within
// 16 bits, and start lets one ramp continue where another ended.
std::vector<qint16> ramp(int count, int start = 0) {
    std::vector<qint16> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = qint16((start + i) % 30000);
    return samples;
}

// Records what it receives, with its own lock taken inside the capture lock.
class RecordingSink final : public AudioChunkSink {
public:
    void push(SequencedChunk chunk) override {
        std::lock_guard lock(m_mutex);
        m_chunks.push_back(std::move(chunk));
    }
    void wake() override {
        std::lock_guard lock(m_mutex);
        ++m_wakes;
    }
    std::vector<SequencedChunk> chunks() const {
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    int wakes() const {
        std::lock_guard lock(m_mutex);
        return m_wakes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SequencedChunk> m_chunks;
    int m_wakes = 0;
};

struct SplitCase {
    const char* name;
    std::vector<int> buffers;
    int expectedChunks;
    size_t expectedRemainder;
};

TEST(RealtimeChunkSplitter, CutsWholeChunksAndKeepsTheRest) {
    // Two buffers of 12000 show the carry: the first gives one chunk and leaves 4000, and the
    // second brings that to 16000, two more chunks.
    const SplitCase cases[] = {
        {"one full chunk", {8000}, 1, 0}, {"one short of a chunk", {7999}, 0, 7999},
        {"7999 then 1", {7999, 1}, 1, 0}, {"two buffers of 12000", {12000, 12000}, 3, 0},
        {"3000 only", {3000}, 0, 3000},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        RealtimeChunkSplitter splitter;
        std::vector<qint16> all;
        QList<QByteArray> chunks;
        int offset = 0;
        for (int n : c.buffers) {
            const auto samples = ramp(n, offset);
            offset += n;
            all.insert(all.end(), samples.begin(), samples.end());
            chunks += splitter.append(samples);
        }
        ASSERT_EQ(chunks.size(), c.expectedChunks);
        EXPECT_EQ(splitter.buffer().size(), c.expectedRemainder);
        for (int i = 0; i < chunks.size(); ++i) {
            // 8000 samples of two bytes each.
            ASSERT_EQ(chunks[i].size(), 16000);
            // Little-endian samples, in order, across buffer boundaries.
            EXPECT_EQ(chunks[i], RealtimeChunkSplitter::toBytes(
                                     std::span(all).subspan(size_t(i) * 8000, 8000)));
        }
    }
}

class CaptureTest : public ::testing::Test {
protected:
    QString wavPath() const { return dir.filePath(QStringLiteral("capture.wav")); }
    // The writer is opened before it is handed over; reset then takes ownership of it.
    std::unique_ptr<WavFileWriter> openWriter() {
        auto writer = std::make_unique<WavFileWriter>(wavPath());
        writer->open();
        return writer;
    }
    // Passes one buffer through in the required order: begin, ingest with the token, end. A
    // returned sink means chunks were pushed and it should be woken. Null means no chunk, no sink
    // or no running recording.
    std::shared_ptr<AudioChunkSink> ingestBuffer(AudioChunkCapture& capture, int samples) {
        const auto token = capture.beginBuffer();
        if (!token)
            return nullptr;
        auto sink = capture.ingest(ramp(samples), {}, *token);
        capture.endBuffer(*token);
        return sink;
    }
    qint64 fileSize() const { return QFileInfo(wavPath()).size(); }

    QTemporaryDir dir;
};

TEST_F(CaptureTest, PushesSequencedChunksAndReturnsTheRemainderAtFinish) {
    AudioChunkCapture capture;
    auto sink = std::make_shared<RecordingSink>();
    capture.reset(openWriter(), sink);

    EXPECT_EQ(ingestBuffer(capture, 12000), sink);
    EXPECT_EQ(ingestBuffer(capture, 12000), sink);
    EXPECT_EQ(ingestBuffer(capture, 3000), nullptr); // no chunk completed: no wake
    const auto chunks = sink->chunks();
    ASSERT_EQ(chunks.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chunks[size_t(i)].seq, i);
    EXPECT_EQ(capture.nextChunkSeq(), 3);

    const auto remainder = capture.finish();
    ASSERT_TRUE(remainder);
    EXPECT_EQ(remainder->size(), 6000); // 3000 samples left after three chunks
    EXPECT_EQ(fileSize(), 44 + 2 * 27000);

    // After finish a buffer writes and pushes nothing.
    EXPECT_FALSE(capture.beginBuffer());
    EXPECT_FALSE(capture.finish());
    EXPECT_EQ(sink->chunks().size(), 3u);
}

TEST_F(CaptureTest, WithoutSinkTheFileIsWrittenAndTheSequenceStays) {
    AudioChunkCapture capture;
    capture.reset(openWriter(), nullptr);
    // 16000 samples are two full chunks, but without a sink they are not numbered, so the sequence
    // stays at 0.
    EXPECT_EQ(ingestBuffer(capture, 16000), nullptr);
    EXPECT_EQ(capture.nextChunkSeq(), 0);
    EXPECT_FALSE(capture.finish()); // everything was cut into chunks
    EXPECT_EQ(fileSize(), 44 + 32000);
}

TEST_F(CaptureTest, ABufferOfAnEarlierRecordingIsDropped) {
    AudioChunkCapture capture;
    auto sink = std::make_shared<RecordingSink>();
    capture.reset(openWriter(), sink);
    // This buffer is left open across the reset, as if the audio thread were still busy with it
    // when the next recording began.
    const auto staleToken = capture.beginBuffer();
    ASSERT_TRUE(staleToken);

    QFile::remove(wavPath());
    capture.reset(openWriter(), sink);
    EXPECT_EQ(capture.ingest(ramp(8000), {}, *staleToken), nullptr);
    // Opens a buffer of the new recording and never ends it, which is why one stays in flight and
    // the wait below times out.
    ASSERT_TRUE(capture.beginBuffer());
    capture.endBuffer(*staleToken); // leaves the new recording's count alone
    EXPECT_EQ(capture.buffersInFlight(), 1);
    EXPECT_TRUE(sink->chunks().empty());
    EXPECT_FALSE(capture.waitForInFlight(std::chrono::milliseconds(1)));
}

TEST_F(CaptureTest, CancelFinalizesTheFileAndDropsTheRemainder) {
    AudioChunkCapture capture;
    capture.reset(openWriter(), nullptr);
    ingestBuffer(capture, 100);
    // The 100 samples are too few for a chunk. They are in the file, but finish no longer returns
    // them.
    capture.cancel();
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(capture.finish());
    QFile file(wavPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The data size in the header must be filled in on cancel too: 100 samples are 200 bytes.
    EXPECT_EQ(qFromLittleEndian<quint32>(file.readAll().constData() + 40), 200u);
}

} // namespace
} // namespace voxlet
