/*
 * Streams a reply's body into a partial file while a coroutine waits for the reply to finish. Each
 * readyRead signal runs drain(), which writes what has arrived and notes the first failure in a
 * shared Progress; after the wait, downloadTask() turns the recorded outcome into an exception or
 * a result. The partial file survives only if every check passes.
 */
#include "platform/network/DownloadTask.h"

#include "platform/async/ReplyAwaiter.h"
#include "platform/network/ReplyExchange.h"
#include "platform/network/URLError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QUuid>

namespace voxlet::platform {

namespace {

// Written from the reply's signals while the download runs; read once it has finished.
struct Progress {
    qint64 written = 0;
    std::optional<QString> failure;
    URLError::Code failureCode = URLError::Code::unknown;
};

void drain(QNetworkReply* reply, QFile& file, Progress& progress, std::optional<qint64> maxBytes) {
    // The first failure is final: later data is ignored and cannot overwrite its message.
    if (progress.failure)
        return;
    const QByteArray data = reply->readAll();
    if (data.isEmpty())
        return;
    // Checked before writing, so the file never exceeds the limit. With a limit of 100 and 90
    // bytes written, a chunk of 20 is refused whole, while one of 10 still fits.
    if (maxBytes && progress.written + data.size() > *maxBytes) {
        progress.failure = QStringLiteral("The download is larger than %1 bytes.").arg(*maxBytes);
        progress.failureCode = URLError::Code::dataLengthExceedsMaximum;
        // The failure is recorded before this call because abort() emits finished() at once, which
        // can resume the waiting coroutine.
        reply->abort();
        return;
    }
    if (file.write(data) != data.size()) {
        progress.failure =
            QStringLiteral("The download could not be written: %1").arg(file.errorString());
        reply->abort();
        return;
    }
    progress.written += data.size();
}

} // namespace

QCoro::Task<DownloadedFile> downloadTask(NetworkSession session, URLRequest request,
                                         QString destination, CancellationToken token,
                                         std::optional<qint64> maxBytes, Clock& clock) {
    const QFileInfo target(destination);
    // Staying in the destination's folder lets the caller finish with a plain rename. For
    // model.bin the name is .model.bin.<uuid>.partial.
    const QString partialPath = target.dir().filePath(
        QLatin1Char('.') + target.fileName() + QLatin1Char('.') +
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".partial"));
    auto file = std::make_shared<QFile>(partialPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw URLError(
            URLError::Code::unknown,
            QStringLiteral("The download could not be written: %1").arg(file->errorString()));
    bool keep = false;
    // Set up only after the open succeeded, and run on every exit, including each throw below.
    const auto cleanUp = qScopeGuard([&] {
        if (!keep) {
            file->close();
            QFile::remove(partialPath);
        }
    });

    QNetworkReply* reply =
        session->sendCustomRequest(detail::networkRequestFor(request), request.method);
    // deleteLater() because the coroutine may resume inside one of the reply's own signals, where
    // deleting it directly is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    // Shared with the slot, as the reply can outlive this coroutine's locals until its deferred
    // deletion.
    auto progress = std::make_shared<Progress>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, progress, maxBytes] {
        drain(reply, *file, *progress, maxBytes);
    });

    bool resourceTimedOut = false;
    std::shared_ptr<ClockTimer> limit =
        detail::startExchangeLimit(request, reply, clock, resourceTimedOut);

    co_await awaitReply(reply, token);
    limit.reset();
    // Picks up bytes that arrived after the last readyRead.
    drain(reply, *file, *progress, maxBytes);

    // The causes known here come before the reply's own error, since an aborted reply reports just
    // a cancelled operation.
    if (resourceTimedOut)
        throw URLError::timedOut();
    if (progress->failure)
        throw URLError(progress->failureCode, *progress->failure);
    URLResponse response = detail::answeredResponse(*reply, token.isCancelled());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    // Qt unpacks compressed bodies, so their written size differs from Content-Length; only
    // unencoded ones are compared.
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity") &&
        length.toLongLong() != progress->written)
        throw URLError(URLError::Code::networkConnectionLost,
                       QStringLiteral("The download ended after %1 of %2 bytes.")
                           .arg(progress->written)
                           .arg(length.toLongLong()));
    // Buffered bytes may fail only now, and close() returns no result.
    if (!file->flush())
        throw URLError(
            URLError::Code::unknown,
            QStringLiteral("The download could not be written: %1").arg(file->errorString()));
    file->close();

    DownloadedFile result;
    result.path = partialPath;
    result.response = std::move(response);
    keep = true;
    co_return result;
}

} // namespace voxlet::platform
