#pragma once

#include "platform/Clock.h"
#include "platform/async/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace voxlet::platform {

// One HTTP request as the callers build it. Header names compare case-insensitively; setting
// a header replaces an earlier value.
struct URLRequest {
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    // Longest wait without progress; zero: no such limit.
    std::chrono::milliseconds timeout{60000};
    // Longest time for the whole exchange, when set.
    std::optional<std::chrono::milliseconds> resourceTimeout;
    QNetworkRequest::CacheLoadControl cachePolicy = QNetworkRequest::PreferNetwork;
    QList<QPair<QByteArray, QByteArray>> headers;

    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// The answer's head: an HTTP status, or none for an answer that is not HTTP.
struct URLResponse {
    QUrl url;
    std::optional<int> statusCode;
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct DataAndResponse {
    QByteArray data;
    URLResponse response;
};

using NetworkSession = std::shared_ptr<QNetworkAccessManager>;

// A network manager deleted on its own thread once the last holder lets go, so requests
// running on it finish first.
NetworkSession makeNetworkSession();

// Sends one request on `session` and returns the answer; an HTTP error status is an answer,
// not a failure. Throws URLError when no answer arrived (either time-out is `timedOut`; a
// cancel through `token` is `cancelled`). `resourceTimeout` runs on `clock`, which must outlive
// the request. The session is kept alive until the request ends.
QCoro::Task<DataAndResponse> dataTask(NetworkSession session, URLRequest request,
                                      CancellationToken token = {},
                                      Clock& clock = *Clock::system());

} // namespace voxlet::platform
