/*
 * Sends recorded audio chunks one upload at a time, in order, once a session id is known. Chunks
 * travel from the inbox to a pending queue on the main thread, and a worker coroutine merges them
 * into uploads until the queue is empty. The worker ends then, and the next chunk starts a new
 * one. Cancelling closes the inbox and empties the queue.
 */
#include "realtime/RealtimeChunkUploader.h"

#include "app/Log.h"
#include "platform/async/OneShot.h"

#include <QCoreApplication>

#include <utility>

namespace voxlet {

std::shared_ptr<RealtimeChunkUploader> RealtimeChunkUploader::create(Send send,
                                                                     qint64 maxUploadBytes) {
    std::shared_ptr<RealtimeChunkUploader> uploader(
        new RealtimeChunkUploader(std::move(send), maxUploadBytes));
    // Called on the audio thread: only queues a drain on the main thread.
    uploader->m_inbox->setWake([weak = std::weak_ptr<RealtimeChunkUploader>(uploader)] {
        // Weak pointers keep neither the stored callback nor a queued drain from letting the
        // uploader go; a drain that arrives too late does nothing.
        platform::detail::postTo(QCoreApplication::instance(), [weak] {
            if (const auto alive = weak.lock())
                alive->drainInbox();
        });
    });
    return uploader;
}

RealtimeChunkUploader::RealtimeChunkUploader(Send send, qint64 maxUploadBytes)
    : m_send(std::move(send)), m_maxUploadBytes(maxUploadBytes) {}

void RealtimeChunkUploader::drainInbox() {
    std::vector<SequencedChunk> chunks = m_inbox->takeAll();
    for (SequencedChunk& chunk : chunks) {
        if (m_isCancelled || chunk.data.isEmpty())
            continue;
        m_pending.push_back(std::move(chunk));
        startWorkerIfNeeded();
    }
}

void RealtimeChunkUploader::sessionReady(const QString& sessionId) {
    // The first session id stays; later calls are ignored.
    if (m_isCancelled || m_sessionId)
        return;
    m_sessionId = sessionId;
    if (!m_pending.empty()) {
        qint64 bytes = 0;
        for (const SequencedChunk& chunk : m_pending)
            bytes += chunk.data.size();
        logDebug(QStringLiteral("Realtime session ready; sending %1 buffered chunk(s), %2 bytes")
                     .arg(m_pending.size())
                     .arg(bytes),
                 Logger::general());
    }
    startWorkerIfNeeded();
}

void RealtimeChunkUploader::cancel() {
    if (m_isCancelled)
        return;
    // Set before the rest, so a drain already queued discards its chunks and a worker returning
    // from a send stops.
    m_isCancelled = true;
    m_inbox->close();
    m_pending.clear();
    if (m_worker)
        m_worker->cancel();
}

void RealtimeChunkUploader::startWorkerIfNeeded() {
    // A set m_worker means a worker is running and will pick up new chunks itself; a second one
    // could send out of order. Before the session is ready, chunks simply wait in the queue.
    if (m_worker || m_isCancelled || !m_sessionId || m_pending.empty())
        return;
    auto body = [weak = weak_from_this(),
                 sessionId = *m_sessionId](platform::CancellationToken token) {
        return runWorker(weak, sessionId, std::move(token));
    };
    m_worker = platform::spawnOnMainLoop(std::move(body), QStringLiteral("realtime chunk upload"));
}

RealtimeChunkUploader::Upload RealtimeChunkUploader::nextUpload() {
    // Needs a non-empty queue. The upload carries the sequence number of its first chunk.
    Upload upload{m_pending.front().seq, std::move(m_pending.front().data)};
    m_pending.pop_front();
    // With a limit of 100, chunks of 60, 30 and 20 bytes give an upload of 90, and the 20 wait. A
    // first chunk above the limit is sent alone and uncut.
    while (!m_pending.empty() &&
           upload.data.size() + m_pending.front().data.size() <= m_maxUploadBytes) {
        upload.data += m_pending.front().data;
        m_pending.pop_front();
    }
    return upload;
}

QCoro::Task<> RealtimeChunkUploader::runWorker(std::weak_ptr<RealtimeChunkUploader> weak,
                                               QString sessionId,
                                               platform::CancellationToken token) {
    for (;;) {
        std::shared_ptr<RealtimeChunkUploader> self = weak.lock();
        if (!self)
            co_return;
        if (self->m_isCancelled || self->m_pending.empty()) {
            // Clearing the handle lets startWorkerIfNeeded start a new worker later.
            self->m_worker.reset();
            co_return;
        }
        Upload upload = self->nextUpload();
        ++self->m_uploadCount;
        // The operation's own copy lives in this frame for the whole send, whatever becomes of
        // the uploader meanwhile.
        const Send send = self->m_send;
        // Dropped before the wait, so a slow send does not keep the uploader alive; it is locked
        // again afterwards.
        self.reset();
        QCoro::Task<bool> sending = send(std::move(upload.data), sessionId, upload.seq, token);
        const bool delivered = co_await std::move(sending);
        self = weak.lock();
        if (!self)
            co_return;
        // A failed upload is counted and not sent again.
        if (!delivered)
            ++self->m_lostUploads;
    }
}

std::shared_ptr<RealtimeChunkUploader> RealtimeRecordingSlot::abandon() {
    if (startTask)
        startTask->cancel();
    // Empties the slot and returns the uploader already cancelled; a second call finds nothing and
    // returns null.
    std::shared_ptr<RealtimeChunkUploader> held = std::move(uploader);
    if (held)
        held->cancel();
    uploader.reset();
    startTask.reset();
    return held;
}

} // namespace voxlet
