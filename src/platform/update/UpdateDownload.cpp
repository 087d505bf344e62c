// The updater's own streaming download. It stands alone so that a shared streaming download
// beside dataTask can take its place behind FileDownload.
#include "platform/update/UpdateDownload.h"

#include "platform/async/ReplyAwaiter.h"
#include "platform/network/URLError.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voxlet::platform {

namespace {

// Shared by the coroutine and the readyRead handler, so the descriptor is closed and the staging
// file unlinked when the last of them lets go. An empty path means there is no file left to
// remove.
struct Sink {
    int fd = -1;
    QByteArray path;
    qint64 written = 0;
    bool failed = false;
    bool tooLong = false;

    ~Sink() {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};

QCoro::Task<URLResponse> download(NetworkSession session, std::shared_ptr<Clock> clock,
                                  URLRequest request, QString destination,
                                  std::optional<qint64> byteLimit, CancellationToken token) {
    const QFileInfo target(destination);
    auto sink = std::make_shared<Sink>();
    // A destination of /a/b/app is staged as /a/b/.app.download. Staying in the same folder keeps
    // the final rename within one file system.
    sink->path = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") +
                                   target.fileName() + QStringLiteral(".download"));
    ::unlink(sink->path.constData());
    // O_EXCL refuses a name that already exists, even a link, which is why a leftover from an
    // earlier run is unlinked first.
    sink->fd = ::open(sink->path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (sink->fd < 0) {
        // Nothing was created here, so the destructor must not unlink whatever holds that name.
        sink->path.clear();
        throw URLError(URLError::Code::unknown, QStringLiteral("The download could not be saved."));
    }

    QNetworkRequest networkRequest(request.url);
    // This limits a silence in the transfer, not its total length; the timer on resourceTimeout
    // does that.
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, request.cachePolicy);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply* reply = session->get(networkRequest);
    // deleteLater lets the reply finish delivering its own signals before it is destroyed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink, byteLimit] {
        // Read even when the bytes are then dropped, so that an unwanted body does not pile up in
        // the reply's buffer.
        const QByteArray chunk = reply->readAll();
        if (sink->failed || sink->tooLong)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
            return;
        // Tested before writing, so the file cannot pass the limit: with a limit of 1000 and 900
        // written, a chunk of 100 is stored and one of 101 aborts.
        if (byteLimit && sink->written + chunk.size() > *byteLimit) {
            // Set before abort(), which finishes the reply and may let the coroutine go on to read
            // the flag.
            sink->tooLong = true;
            reply->abort();
            return;
        }
        qsizetype done = 0;
        // write() may take only part of the chunk: if 4000 of 4096 bytes go out, the next round
        // offers the remaining 96.
        while (done < chunk.size()) {
            const ssize_t put =
                ::write(sink->fd, chunk.constData() + done, size_t(chunk.size() - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                sink->failed = true;
                reply->abort();
                return;
            }
            done += put;
        }
        sink->written += chunk.size();
    });

    // The timer's handler writes this by reference. Declared before `limit`, it is destroyed after
    // it.
    bool resourceTimedOut = false;
    std::shared_ptr<ClockTimer> limit;
    if (request.resourceTimeout) {
        limit =
            clock->startTimer(*request.resourceTimeout, false, reply, [reply, &resourceTimedOut] {
                if (reply->isFinished())
                    return;
                resourceTimedOut = true;
                reply->abort();
            });
    }

    co_await awaitReply(reply, token);
    limit.reset();

    // The handlers' own reasons come first, because their abort() also leaves a cancellation error
    // on the reply that would otherwise be reported instead.
    if (sink->tooLong)
        throw URLError(URLError::Code::networkConnectionLost,
                       QStringLiteral("The download is longer than expected."));
    if (sink->failed)
        throw URLError(URLError::Code::unknown, QStringLiteral("The download could not be saved."));
    if (resourceTimedOut)
        throw URLError::timedOut();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = reply->error();
    // Qt numbers network and proxy errors below 200 and HTTP status errors above. A 404 gives 203,
    // so it passes here and is returned as an answer.
    if (!status.isValid() || (error > 0 && error < 200))
        throw URLError::fromReply(*reply, token.isCancelled());

    URLResponse response;
    response.url = reply->url();
    response.statusCode = status.toInt();
    response.headers = reply->rawHeaderPairs();
    if (*response.statusCode < 200 || *response.statusCode > 299)
        co_return response;

    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    // Catches a cut-off body: 5000 declared and 4200 written throws. Without the header there is
    // nothing to compare.
    if (declared.isValid() && declared.toLongLong() != sink->written)
        throw URLError(URLError::Code::networkConnectionLost,
                       QStringLiteral("The download ended before it was complete."));
    if (::fsync(sink->fd) != 0 || ::close(sink->fd) != 0) {
        sink->fd = -1;
        throw URLError(URLError::Code::unknown, QStringLiteral("The download could not be saved."));
    }
    // The descriptor is closed already; -1 keeps the destructor from closing a number that may
    // have been reused.
    sink->fd = -1;
    if (::rename(sink->path.constData(), QFile::encodeName(destination).constData()) != 0)
        throw URLError(URLError::Code::unknown, QStringLiteral("The download could not be saved."));
    // The staging name is gone after the rename, so the destructor has nothing to unlink.
    sink->path.clear();
    co_return response;
}

} // namespace

FileDownload makeFileDownload(NetworkSession session, std::shared_ptr<Clock> clock) {
    return [session = std::move(session),
            clock = std::move(clock)](URLRequest request, QString destination,
                                      std::optional<qint64> byteLimit, CancellationToken token) {
        // The coroutine takes its arguments by value, so a running download does not depend on
        // this function object staying alive.
        return download(session, clock, std::move(request), std::move(destination), byteLimit,
                        std::move(token));
    };
}

} // namespace voxlet::platform
