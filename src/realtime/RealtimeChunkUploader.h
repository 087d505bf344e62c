#pragma once

#include "platform/async/CancellationToken.h"
#include "platform/async/MainLoopTask.h"
#include "realtime/RealtimeChunkInbox.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

// Carries a recording's chunks from the inbox to the backend, one upload at a time, in
// sequence order, joining chunks that piled up into uploads of at most `maxUploadBytes` (the
// first chunk of an upload always goes, whatever its size). Nothing is sent before the
// session is known. Main thread; held in a std::shared_ptr (the inbox's wake callback and the
// worker hold it weakly).
class RealtimeChunkUploader : public std::enable_shared_from_this<RealtimeChunkUploader> {
public:
    // Uploads one piece with whatever retries the caller wants; false only when the audio is
    // given up for good (a cancellation is no loss). `token` is cancelled with the uploader.
    using Send = std::function<QCoro::Task<bool>(QByteArray data, QString sessionId, qint64 seq,
                                                 platform::CancellationToken token)>;

    static constexpr qint64 defaultMaxUploadBytes = 48000;

    static std::shared_ptr<RealtimeChunkUploader>
    create(Send send, qint64 maxUploadBytes = defaultMaxUploadBytes);

    // Handed to the recorder as its chunk sink.
    const std::shared_ptr<RealtimeChunkInbox>& inbox() const { return m_inbox; }

    // Moves what the inbox holds into the queue and starts uploading when it can.
    void drainInbox();
    // Announces the session, once; ignored after cancel().
    void sessionReady(const QString& sessionId);
    // Stops for good: the inbox closes, queued chunks are dropped, the running upload's token
    // is cancelled.
    void cancel();

    const std::optional<QString>& sessionId() const { return m_sessionId; }
    bool isCancelled() const { return m_isCancelled; }
    qsizetype pendingCount() const { return qsizetype(m_pending.size()); }
    // The running upload task, awaited by the drain after key-up; none once it has ended.
    const std::optional<platform::TaskHandle>& worker() const { return m_worker; }
    // Uploads begun.
    qint64 uploadCount() const { return m_uploadCount; }
    // Uploads whose audio was given up for good; never reset.
    qint64 lostUploads() const { return m_lostUploads; }

private:
    struct Upload {
        qint64 seq = 0;
        QByteArray data;
    };

    RealtimeChunkUploader(Send send, qint64 maxUploadBytes);
    void startWorkerIfNeeded();
    Upload nextUpload();
    static QCoro::Task<> runWorker(std::weak_ptr<RealtimeChunkUploader> weak, QString sessionId,
                                   platform::CancellationToken token);

    Send m_send;
    qint64 m_maxUploadBytes;
    std::shared_ptr<RealtimeChunkInbox> m_inbox = std::make_shared<RealtimeChunkInbox>();
    std::deque<SequencedChunk> m_pending;
    std::optional<platform::TaskHandle> m_worker;
    std::optional<QString> m_sessionId;
    bool m_isCancelled = false;
    qint64 m_uploadCount = 0;
    qint64 m_lostUploads = 0;
};

// The realtime state of the current recording. Main thread.
struct RealtimeRecordingSlot {
    std::shared_ptr<RealtimeChunkUploader> uploader;
    // Starts the recording's realtime session; never fails, carries no value.
    std::optional<platform::TaskHandle> startTask;

    // Cancels the start and the uploader, empties the slot and returns the uploader it held
    // (whose session the caller cancels on the backend).
    std::shared_ptr<RealtimeChunkUploader> abandon();
};

} // namespace voxlet
