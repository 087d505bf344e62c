/*
 * Holds the steps around one HTTP exchange: building the Qt request, limiting its total time, and
 * turning the finished reply into a response head or a URLError. The time limit reports through a
 * flag owned by the caller, which must be looked at before the reply is judged, because the abort
 * it causes looks like a cancel.
 */
#include "platform/network/ReplyExchange.h"

#include "platform/network/URLError.h"

#include <QNetworkReply>

namespace voxlet::platform::detail {

QNetworkRequest networkRequestFor(const URLRequest& request) {
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, request.cachePolicy);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    return networkRequest;
}

std::shared_ptr<ClockTimer> startExchangeLimit(const URLRequest& request, QNetworkReply* reply,
                                               Clock& clock, bool& timedOut) {
    if (!request.resourceTimeout)
        return nullptr;
    std::shared_ptr<ClockTimer> limit =
        clock.startTimer(*request.resourceTimeout, false, reply, [reply, &timedOut] {
            if (reply->isFinished())
                return;
            // Set before abort(), which emits finished() and may wake the code that reads the
            // flag.
            timedOut = true;
            reply->abort();
        });
    // The connection lasts as long as the reply but holds the timer weakly, so the returned
    // pointer alone keeps it alive from here.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [weakLimit = std::weak_ptr<ClockTimer>(limit)] {
                         if (const auto timer = weakLimit.lock())
                             timer->cancel();
                     });
    return limit;
}

URLResponse answeredResponse(const QNetworkReply& reply, bool cancelledByCaller) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt numbers the failures below HTTP (and of a proxy) under 200; a status that arrived
    // before such a failure (a body cut off) is no complete answer.
    const int error = reply.error();
    // A 404 arrives as error 203 with a status and passes as an answer; a status of 200 with error
    // 2 (connection closed) throws.
    if (!status.isValid() || (error > 0 && error < 200))
        throw URLError::fromReply(reply, cancelledByCaller);
    URLResponse response;
    response.url = reply.url();
    response.statusCode = status.toInt();
    response.headers = reply.rawHeaderPairs();
    return response;
}

} // namespace voxlet::platform::detail
