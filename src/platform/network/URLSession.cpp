/*
 * Runs one HTTP exchange as a coroutine: it sends the request, suspends until the reply has
 * finished, then returns head and body or throws. The request, session and token are held by the
 * frame, while the clock is only referred to. The reply is handed to an owner before the first
 * suspension, so each way out releases it.
 */
#include "platform/network/URLSession.h"

#include "platform/async/ReplyAwaiter.h"
#include "platform/network/LowDelaySockets.h"
#include "platform/network/ReplyExchange.h"
#include "platform/network/URLError.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace voxlet::platform {

void URLRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // The entry keeps its place and the spelling of its name; only the value changes.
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
    // A kept-open connection sends this request's body without waiting on acknowledgements.
    setLowDelayOnTcpSockets();
    auto* buffer = new QBuffer;
    buffer->setData(request.body);
    buffer->open(QIODevice::ReadOnly);
    // Only a GET with an empty body goes out without a device; a POST with an empty body still
    // gets the empty buffer.
    QNetworkReply* reply = session->sendCustomRequest(
        detail::networkRequestFor(request), request.method,
        request.body.isEmpty() && request.method == "GET" ? nullptr : buffer);
    // Qt reads the body from the buffer while sending, so the buffer has to live as long as the
    // reply.
    buffer->setParent(reply);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    // The limit belongs to this frame: it cannot fire once the frame is gone.
    bool resourceTimedOut = false;
    std::shared_ptr<ClockTimer> limit =
        detail::startExchangeLimit(request, reply, clock, resourceTimedOut);

    co_await awaitReply(reply, token);
    limit.reset();
    // The connection this exchange opened is kept for the next one.
    setLowDelayOnTcpSockets();

    // Comes before the reply is judged: the limit's abort would otherwise be reported as
    // `cancelled` if the token had been cancelled as well.
    if (resourceTimedOut)
        throw URLError::timedOut();
    DataAndResponse result;
    result.response = detail::answeredResponse(*reply, token.isCancelled());
    result.data = reply->readAll();
    co_return result;
}

} // namespace voxlet::platform
