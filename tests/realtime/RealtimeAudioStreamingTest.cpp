/*
 * Sends synthesized speech along the whole upload path and checks that no byte is lost, repeated
 * or moved. A fake engine plays a WAV file into the recorder, which pushes chunks to the
 * uploader's inbox; the uploader posts them through the stream service to the test backend. The
 * order matters: the session is announced after chunks have piled up, recording stops after the
 * file has played, and the uploader is drained before the requests are read. The posted audio plus
 * the recorder's final chunk must then equal the samples in the recorded file.
 */
#include "audio/AudioRecorder.h"
#include "realtime/RealtimeChunkUploader.h"
#include "realtime/RealtimeStreamService.h"

#include "backend/BackendTestSupport.h"
#include "support/FakeAudioEngine.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace voxlet;
using namespace voxlet::test;

namespace {

// The file part of a chunk form.
QByteArray filePart(const RecordedRequest& request) {
    // Reads the boundary from the content-type header (9 is the length of "boundary=") and takes
    // the bytes between the part's headers and the closing boundary. The search for the end runs
    // from the back, because audio bytes may hold anything. It relies on the file being the last
    // part of the form.
    const QByteArray type = request.header("content-type");
    const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    const QByteArray head = "Content-Type: audio/wav\r\n\r\n";
    const qsizetype start = request.body.indexOf(head) + head.size();
    const qsizetype end = request.body.lastIndexOf("\r\n--" + boundary + "--\r\n");
    return request.body.mid(start, end - start);
}

// Finds the part whose name is directly followed by a blank line, so a part with a file name or
// further headers does not match. The value ends at the next line break.
QByteArray formField(const RecordedRequest& request, const QByteArray& name) {
    const QByteArray head = "name=\"" + name + "\"\r\n\r\n";
    const qsizetype start = request.body.indexOf(head) + head.size();
    return request.body.mid(start, request.body.indexOf("\r\n", start) - start);
}

class RealtimeAudioStreamingTest : public BackendTest {};

} // namespace

TEST_F(RealtimeAudioStreamingTest, SpokenAudioReachesTheBackendInOrderedChunksWithNothingLost) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    // Needs espeak-ng on the PATH; execute() returns a negative value when it cannot be started,
    // which fails here too.
    ASSERT_EQ(QProcess::execute(QStringLiteral("espeak-ng"),
                                {QStringLiteral("-w"), speech,
                                 QStringLiteral("The quick brown fox jumps over the lazy dog. "
                                                "Every chunk of this sentence must arrive.")}),
              0);

    // A short delay per answer lets chunks pile up, so that uploads are joined.
    primary.route("POST", "/v1/transcribe/realtime/chunk", [](const RecordedRequest&) {
        return HttpResponse::json(200, QJsonObject{{"session_id", "s-1"},
                                                   {"received", true},
                                                   {"chunk_duration_ms", 500},
                                                   {"chunks_sent", 1},
                                                   {"total_duration_ms", 500}})
            .delayed(20);
    });
    auto service = RealtimeStreamService::create(client());
    // Holds the service weakly, so the callback stored in the uploader does not keep it alive, and
    // locks it for the length of one send. An exception becomes false, which the uploader counts
    // as a lost upload. The arguments are taken by value so that they live on in the coroutine
    // while it is suspended.
    auto send = [weak = std::weak_ptr<RealtimeStreamService>(service)](
                    QByteArray data, QString sessionId, qint64 seq,
                    platform::CancellationToken token) -> QCoro::Task<bool> {
        const auto alive = weak.lock();
        if (!alive)
            co_return false;
        try {
            co_await alive->sendChunk(sessionId, data, seq, token);
        } catch (const std::exception&) {
            co_return false;
        }
        co_return true;
    };
    auto uploader = RealtimeChunkUploader::create(send, 48000);

    platform::NotificationCenter center;
    auto engine = std::make_shared<FakeAudioEngine>(center);
    ASSERT_TRUE(engine->loadWav(speech));
    AudioRecorder recorder(engine, center,
                           RecordingsFolder(dir.filePath(QStringLiteral("recordings"))), clock);
    ASSERT_TRUE(recorder.startRecording(uploader->inbox()));
    // The session is known only after some audio has queued up.
    ASSERT_TRUE(waitUntil([&] { return uploader->pendingCount() >= 3; }));
    // With at least three chunks waiting and room for three of 16000 bytes in one upload, the
    // uploader has something to join from the start.
    uploader->sessionReady("s-1");
    ASSERT_TRUE(engine->waitUntilPlayed());
    const AudioRecorder::StopResult stopped = recorder.stopRecording();
    ASSERT_TRUE(stopped.fileURL);

    // The drain after key-up: empty the inbox and await the worker until none is left.
    for (;;) {
        // Each round may start a worker for newly drained chunks, so the inbox is drained again
        // after every wait. No worker after a drain means nothing is left to send.
        uploader->drainInbox();
        const std::optional<platform::TaskHandle> worker = uploader->worker();
        if (!worker)
            break;
        runTask(worker->finished(), 20000);
    }
    EXPECT_EQ(uploader->lostUploads(), 0);

    QFile file(*stopped.fileURL);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Skips the 44 bytes of WAV header, leaving the samples that the uploads are compared with.
    const QByteArray samples = file.readAll().mid(44);
    ASSERT_GT(samples.size(), 3 * 16000);

    const QList<RecordedRequest> chunks = primary.requests("/v1/transcribe/realtime/chunk");
    // One request for each upload: nothing was posted twice.
    EXPECT_EQ(qint64(chunks.size()), uploader->uploadCount());
    QByteArray uploaded;
    qint64 expectedSeq = 0;
    bool joined = false;
    for (const RecordedRequest& request : chunks) {
        EXPECT_EQ(formField(request, "session_id"), "s-1");
        const QByteArray audio = filePart(request);
        EXPECT_EQ(formField(request, "chunk_seq").toLongLong(), expectedSeq);
        EXPECT_LE(audio.size(), 48000);
        EXPECT_EQ(audio.size() % 16000, 0);
        joined = joined || audio.size() > 16000;
        // A sequence number counts chunks, not uploads. An upload with number 0 and 48000 bytes
        // holds three chunks, so the next must carry 3.
        expectedSeq += audio.size() / 16000;
        uploaded += audio;
    }
    EXPECT_TRUE(joined);
    ASSERT_TRUE(stopped.finalChunk);
    // The final chunk is the tail that was handed back on stopping instead of being uploaded.
    // Comparing the joined bytes catches gaps, repeats and wrong order at once.
    EXPECT_EQ(uploaded + *stopped.finalChunk, samples);
}
