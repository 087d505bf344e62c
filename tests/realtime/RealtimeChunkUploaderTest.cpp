/*
 * Drives the chunk uploader with a send operation that records uploads instead of making them, and
 * checks the recording slot and the error classifiers beside it. A chunk is pushed to the inbox, a
 * drain moves it to the pending ones, and once the session is announced a worker sends them in
 * joined uploads, one after another. Tests wait until the uploader has no worker and then compare
 * the recorded uploads. A manual clock holds uploads open, so a test decides what happens while
 * one is out.
 */
#include "realtime/RealtimeChunkUploader.h"
#include "realtime/RealtimeErrorClassifiers.h"
#include "realtime/RealtimeStreamService.h"

#include "backend/BackendTestSupport.h"
#include "platform/async/CancellationError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace voxlet;
using namespace voxlet::test;
using namespace std::chrono_literals;

namespace {

// One recorded upload: the sequence number it was sent under, which is that of its first chunk,
// and its joined size.
struct Upload {
    qint64 seq;
    qsizetype bytes;
    bool operator==(const Upload&) const = default;
};

// Lets a failed comparison print uploads as "(3, 16000)".
std::ostream& operator<<(std::ostream& out, const Upload& u) {
    return out << "(" << u.seq << ", " << u.bytes << ")";
}

// A send operation that records each upload; while `hold` is set, each upload waits until the
// test releases it (or the uploader cancels it).
class Recorder {
public:
    // The returned operation refers to this recorder, which must therefore outlive every upload
    // made with it.
    RealtimeChunkUploader::Send send() {
        return [this](QByteArray data, QString sessionId, qint64 seq,
                      platform::CancellationToken token) -> QCoro::Task<bool> {
            // Recorded before any waiting, so a test can tell from the size of `uploads` that an
            // upload has begun.
            uploads.push_back({seq, data.size()});
            sessions.append(sessionId);
            if (hold) {
                // The hour passes on the manual clock, so the upload stays out until a test
                // advances that clock or the token is cancelled, which gives false.
                const bool released = co_await platform::cancellableSleep(1h, token, clock);
                if (!released) {
                    ++cancelled;
                    co_return true; // a cancellation is no loss
                }
            }
            co_return !failSeqs.contains(seq);
        };
    }

    std::vector<Upload> uploads;
    QStringList sessions;
    // Uploads with these sequence numbers fail. The number is that of the first chunk, so a chunk
    // joined behind another cannot be failed by itself.
    QList<qint64> failSeqs;
    bool hold = false;
    int cancelled = 0;
    ManualClock clock;
};

// Fills the inbox only; the chunk does not become pending until the inbox is drained.
void push(RealtimeChunkUploader& uploader, qint64 seq, qsizetype bytes) {
    uploader.inbox()->push({seq, QByteArray(bytes, 'x')});
}

// Also true before a first worker has started, so wait on it only after something was given to a
// ready uploader.
bool idle(const RealtimeChunkUploader& uploader) {
    return !uploader.worker();
}

// An uploader for a ready session whose first upload (sequence 0) is out and held by the
// recorder, with sequence 1 pushed behind it; none when that upload never began.
std::shared_ptr<RealtimeChunkUploader> uploaderWithOneUploadOut(Recorder& recorder) {
    // Must be set before the upload begins, because the send operation looks at it once, right
    // after recording.
    recorder.hold = true;
    auto uploader = RealtimeChunkUploader::create(recorder.send());
    uploader->sessionReady("s-1");
    push(*uploader, 0, 16000);
    uploader->drainInbox();
    if (!waitUntil([&] { return recorder.uploads.size() == 1; }))
        return nullptr;
    // Pushed but not drained: this chunk still lies in the inbox when the test gets the uploader.
    push(*uploader, 1, 16000);
    return uploader;
}

} // namespace

TEST(RealtimeChunkUploader, JoinsPendingChunksUpToTheLimitInSequenceOrder) {
    // The limit here is 48000 bytes. Four chunks of 16000 give one upload of three and one that
    // starts at 3. With 16000, 16000 and 20000 the third would make 52000, so it goes alone as
    // number 2. A chunk of 50000 is sent whole, not split. An empty chunk 1 vanishes, and chunk 2
    // still joins chunk 0.
    const struct {
        const char* name;
        std::vector<qsizetype> sizes;
        std::vector<Upload> expected;
    } cases[] = {
        {"four full chunks", {16000, 16000, 16000, 16000}, {{0, 48000}, {3, 16000}}},
        {"a chunk that would overflow", {16000, 16000, 20000}, {{0, 32000}, {2, 20000}}},
        {"one oversized chunk", {50000}, {{0, 50000}}},
        {"six full chunks", {16000, 16000, 16000, 16000, 16000, 16000}, {{0, 48000}, {3, 48000}}},
        {"an empty chunk", {16000, 0, 16000}, {{0, 32000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto uploader = RealtimeChunkUploader::create(recorder.send());
        for (size_t i = 0; i < c.sizes.size(); ++i)
            push(*uploader, qint64(i), c.sizes[i]);
        // Drained before the session is known, so all chunks are waiting when the first upload is
        // put together and the outcome does not depend on timing.
        uploader->drainInbox();
        // Empty chunks are dropped by the drain already: sizes 16000, 0, 16000 leave two pending.
        const auto empty = std::count(c.sizes.begin(), c.sizes.end(), 0);
        EXPECT_EQ(uploader->pendingCount(), qsizetype(c.sizes.size()) - empty);
        uploader->sessionReady("s-1");
        ASSERT_TRUE(waitUntil([&] { return idle(*uploader); }));
        EXPECT_EQ(recorder.uploads, c.expected);
        EXPECT_EQ(uploader->uploadCount(), qint64(c.expected.size()));
        EXPECT_EQ(recorder.sessions, QStringList(qsizetype(c.expected.size()), "s-1"));
    }
}

TEST(RealtimeChunkUploader, UploadsOneAtATimeJoiningOnlyWhatWaitedWhenAnUploadBegins) {
    Recorder recorder;
    recorder.hold = true;
    LogCapture logs;
    auto uploader = RealtimeChunkUploader::create(recorder.send());
    uploader->sessionReady("s-1");
    // With nothing buffered, the announcement logs nothing.
    EXPECT_TRUE(logs.texts("General").isEmpty());

    push(*uploader, 0, 16000);
    uploader->drainInbox();
    ASSERT_TRUE(waitUntil([&] { return recorder.uploads.size() == 1; }));
    push(*uploader, 1, 16000);
    push(*uploader, 2, 16000);
    uploader->drainInbox();
    EXPECT_EQ(recorder.uploads.size(), 1u); // serial: the first is still out
    recorder.clock.advance(1h);
    ASSERT_TRUE(waitUntil([&] { return recorder.uploads.size() == 2; }));
    // Affects later uploads only. The second one is already asleep and still needs the clock to
    // move.
    recorder.hold = false;
    recorder.clock.advance(1h);
    ASSERT_TRUE(waitUntil([&] { return idle(*uploader); }));
    // Chunks 1 and 2 came in while 0 was out, so they wait together and leave as one upload of
    // 32000 bytes.
    EXPECT_EQ(recorder.uploads, (std::vector<Upload>{{0, 16000}, {1, 32000}}));

    // A second announcement is ignored.
    uploader->sessionReady("s-2");
    EXPECT_EQ(uploader->sessionId(), "s-1");
}

TEST(RealtimeChunkUploader, AnnouncingTheSessionSendsWhatWasBufferedAndLogsIt) {
    // Filter rules hold for the whole process, so they are set again at the end of the test.
    QLoggingCategory::setFilterRules(QStringLiteral("dev.corvandi.Voxlet.*.debug=true"));
    Recorder recorder;
    LogCapture logs;
    auto uploader = RealtimeChunkUploader::create(recorder.send());
    push(*uploader, 0, 16000);
    push(*uploader, 1, 100);
    uploader->drainInbox();
    // Without a session, chunks are kept but not sent.
    EXPECT_TRUE(recorder.uploads.empty());
    uploader->sessionReady("s-1");
    EXPECT_TRUE(logs.contains("Realtime session ready; sending 2 buffered chunk(s), 16100 bytes",
                              "General"));
    ASSERT_TRUE(waitUntil([&] { return idle(*uploader); }));
    EXPECT_EQ(recorder.uploads, (std::vector<Upload>{{0, 16100}}));
    QLoggingCategory::setFilterRules(QString());
}

TEST(RealtimeChunkUploader, CancellingStopsForGoodAndIsNoLoss) {
    Recorder recorder;
    auto uploader = uploaderWithOneUploadOut(recorder);
    ASSERT_TRUE(uploader);

    // The second call must change nothing; the recorder still sees one cancellation below.
    uploader->cancel();
    uploader->cancel();
    EXPECT_TRUE(uploader->inbox()->isClosed());
    push(*uploader, 2, 16000);
    uploader->drainInbox();
    // Covers both chunk 1, which lay in the inbox at the time, and chunk 2, pushed after the inbox
    // was closed.
    EXPECT_EQ(uploader->pendingCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return idle(*uploader); }));
    EXPECT_EQ(recorder.cancelled, 1);
    EXPECT_EQ(recorder.uploads.size(), 1u);
    EXPECT_EQ(uploader->lostUploads(), 0);

    // Cancelled before its session is known, the uploader ignores the later announcement and keeps
    // no session id.
    auto late = RealtimeChunkUploader::create(recorder.send());
    late->cancel();
    late->sessionReady("s-1");
    EXPECT_FALSE(late->sessionId());
}

TEST(RealtimeChunkUploader, CountsTheUploadsGivenUpForGood) {
    Recorder recorder;
    recorder.failSeqs = {1};
    // A limit of one chunk keeps the three from being joined, so the failure hits chunk 1 alone.
    auto uploader = RealtimeChunkUploader::create(recorder.send(), 16000);
    uploader->sessionReady("s-1");
    for (qint64 seq = 0; seq < 3; ++seq)
        push(*uploader, seq, 16000);
    uploader->drainInbox();
    ASSERT_TRUE(waitUntil([&] { return idle(*uploader); }));
    // A failed upload does not stop the ones after it.
    EXPECT_EQ(recorder.uploads, (std::vector<Upload>{{0, 16000}, {1, 16000}, {2, 16000}}));
    EXPECT_EQ(uploader->lostUploads(), 1);
    // The failed upload counts as an upload too.
    EXPECT_EQ(uploader->uploadCount(), 3);
}

TEST(RealtimeChunkUploader, TheAudioThreadsWakeQueuesADrainAndOutlivesTheUploader) {
    Recorder recorder;
    auto uploader = RealtimeChunkUploader::create(recorder.send());
    uploader->sessionReady("s-1");
    // The inbox is shared, so the audio thread can hold it without holding the uploader.
    std::shared_ptr<RealtimeChunkInbox> inbox = uploader->inbox();
    std::thread audio([inbox] {
        inbox->push({0, QByteArray(16000, 'a')});
        inbox->wake();
    });
    audio.join();
    // The drain runs here, on the main loop, and not on the thread that called wake().
    ASSERT_TRUE(waitUntil([&] { return recorder.uploads.size() == 1 && idle(*uploader); }));

    // A wake queued after the uploader is gone finds nothing to do.
    inbox->push({1, QByteArray(16000, 'b')});
    inbox->wake();
    // The uploader goes before events are processed, so the queued wake arrives when it no longer
    // exists.
    uploader.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.uploads.size(), 1u);
}

TEST(RealtimeRecordingSlot, AbandonCancelsWhatItHeldAndEmptiesTheSlot) {
    RealtimeRecordingSlot slot;
    // An empty slot has nothing to cancel and gives back null.
    EXPECT_EQ(slot.abandon(), nullptr);

    Recorder recorder;
    auto uploader = RealtimeChunkUploader::create(recorder.send());
    slot.uploader = uploader;
    slot.startTask = platform::spawnOnMainLoop(
        [](platform::CancellationToken) -> QCoro::Task<> { co_return; }, "start");
    // A copy of the handle, since abandon() empties the slot and the task's state is checked
    // afterwards.
    const platform::TaskHandle start = *slot.startTask;
    EXPECT_EQ(slot.abandon(), uploader);
    EXPECT_TRUE(uploader->isCancelled());
    EXPECT_TRUE(start.isCancelled());
    EXPECT_FALSE(slot.uploader);
    EXPECT_FALSE(slot.startTask);
    // Lets the cancelled task come to its end before the test leaves.
    runTask(start.finished());
}

TEST(RealtimeErrorClassifiers, TellRetryableFailuresAndCancellations) {
    using platform::URLError;
    const URLError timedOut = URLError::timedOut();
    const URLError cancelled = URLError::cancelled();
    const URLError lost(URLError::Code::networkConnectionLost, "lost");
    // No row expects both answers to be true: a cancellation is not to be retried. Of the server
    // statuses, 408, 429 and 503 are worth another try, while 401 and 404 are not. URL errors give
    // the same answer bare or wrapped in an APIError, so the classifiers must look inside the
    // wrapper.
    const struct {
        const char* name;
        std::exception_ptr error;
        bool retryable;
        bool cancellation;
    } cases[] = {
        {"server 503", std::make_exception_ptr(APIError::serverError(503, "x")), true, false},
        {"server 429", std::make_exception_ptr(APIError::serverError(429, "x")), true, false},
        {"server 408", std::make_exception_ptr(APIError::serverError(408, "x")), true, false},
        {"server 404", std::make_exception_ptr(APIError::serverError(404, "x")), false, false},
        {"server 401", std::make_exception_ptr(APIError::serverError(401, "x")), false, false},
        {"unauthorized", std::make_exception_ptr(APIError::unauthorized()), false, false},
        {"decoding", std::make_exception_ptr(APIError::decodingError(DecodingError("x"))), false,
         false},
        {"network time-out", std::make_exception_ptr(APIError::networkError(timedOut)), true,
         false},
        {"network cancellation", std::make_exception_ptr(APIError::networkError(cancelled)), false,
         true},
        {"bare connection loss", std::make_exception_ptr(lost), true, false},
        {"bare URL cancellation", std::make_exception_ptr(cancelled), false, true},
        {"task cancellation", std::make_exception_ptr(platform::CancellationError()), false, true},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isRetryableRealtimeError(c.error), c.retryable);
        EXPECT_EQ(isCancellationError(c.error), c.cancellation);
    }
}

class ChunkConnectionTest : public BackendTest {};

TEST_F(ChunkConnectionTest, ADroppedChunkConnectionIsRetryable) {
    primary.route("POST", "/v1/transcribe/realtime/chunk",
                  [](const auto&) { return HttpResponse::drop(); });
    auto service = RealtimeStreamService::create(client());
    try {
        runTask(service->sendChunk("s-1", QByteArray(16000, 'x'), 0));
        // Reached only when the send returns without throwing.
        FAIL() << "expected a network error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::networkError);
        EXPECT_TRUE(isRetryableRealtimeError(error));
        EXPECT_FALSE(isCancellationError(error));
    }
}

TEST(RealtimeChunkUploader, AnUploaderReleasedMidUploadLetsTheSendFinish) {
    Recorder recorder;
    auto uploader = uploaderWithOneUploadOut(recorder);
    ASSERT_TRUE(uploader);
    // Makes chunk 1 pending behind the upload that is out, so there is something left that could
    // be sent.
    uploader->drainInbox();
    // Copied out because the uploader is released before its worker has finished.
    const platform::TaskHandle worker = *uploader->worker();
    uploader.reset();
    recorder.clock.advance(std::chrono::hours(1));
    runTask(worker.finished());
    // The upload under way ends normally, but the pending chunk 1 is not sent once the uploader is
    // gone.
    EXPECT_EQ(recorder.uploads.size(), 1u);
}
