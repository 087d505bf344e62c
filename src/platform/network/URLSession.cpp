#include "platform/network/URLSession.h"

#include "platform/async/ReplyAwaiter.h"
#include "platform/network/URLError.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace voxlet::platform {

void URLRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> URLRequest::header(const QByteArray& name) const {
    for (const auto& entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    return std::nullopt;
}

NetworkSession makeNetworkSession() {
    return NetworkSession(new QNetworkAccessManager,
                          [](QNetworkAccessManager* manager) { manager->deleteLater(); });
}

QCoro::Task<DataAndResponse> dataTask(NetworkSession session, URLRequest request,
                                      CancellationToken token, Clock& clock) {
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, request.cachePolicy);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    auto* buffer = new QBuffer;
    buffer->setData(request.body);
    buffer->open(QIODevice::ReadOnly);
    QNetworkReply* reply = session->sendCustomRequest(
        networkRequest, request.method,
        request.body.isEmpty() && request.method == "GET" ? nullptr : buffer);
    buffer->setParent(reply);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    // The limit belongs to this frame: it cannot fire once the frame is gone.
    bool resourceTimedOut = false;
    std::shared_ptr<ClockTimer> limit;
    if (request.resourceTimeout) {
        limit =
            clock.startTimer(*request.resourceTimeout, false, reply, [reply, &resourceTimedOut] {
                if (reply->isFinished())
                    return;
                resourceTimedOut = true;
                reply->abort();
            });
        // Stopped by the finish itself, so a limit that falls due while the resumption is
        // queued does not turn a complete answer into a time-out.
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [weakLimit = std::weak_ptr<ClockTimer>(limit)] {
                             if (const auto timer = weakLimit.lock())
                                 timer->cancel();
                         });
    }

    co_await awaitReply(reply, token);
    limit.reset();

    if (resourceTimedOut)
        throw URLError::timedOut();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt numbers the failures below HTTP (and of a proxy) under 200; a status that arrived
    // before such a failure (a body cut off) is no complete answer.
    const int error = reply->error();
    if (!status.isValid() || (error > 0 && error < 200)) {
        throw URLError::fromReply(*reply, token.isCancelled());
    }
    DataAndResponse result;
    result.data = reply->readAll();
    result.response.url = reply->url();
    result.response.statusCode = status.toInt();
    result.response.headers = reply->rawHeaderPairs();
    co_return result;
}

} // namespace voxlet::platform
