#pragma once

#include "platform/Clock.h"
#include "platform/async/CancellationToken.h"
#include "platform/network/URLSession.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

namespace voxlet::platform {

// Streams a GET answer's body into `destination`, through a "."-named staging file beside it
// that is removed on any failure and renamed into place on a 2xx answer. Requests, errors and
// cancellation are dataTask's; a body longer than `byteLimit` or short of its Content-Length is
// a transfer failure (URLError). An error status is an answer: nothing is written then.
using FileDownload = std::function<QCoro::Task<URLResponse>(URLRequest request, QString destination,
                                                            std::optional<qint64> byteLimit,
                                                            CancellationToken token)>;

// The download on `session`, its time-out on `clock`.
FileDownload makeFileDownload(NetworkSession session, std::shared_ptr<Clock> clock);

} // namespace voxlet::platform
