#pragma once

#include "platform/Clock.h"
#include "platform/network/URLSession.h"

#include <QNetworkRequest>

#include <memory>

class QNetworkReply;

// The steps every exchange of this family shares, apart from how it reads the body.
namespace voxlet::platform::detail {

// The Qt request for `request`: URL, inactivity limit, cache policy and headers.
QNetworkRequest networkRequestFor(const URLRequest& request);

// Starts the whole-exchange limit of `request`, if it has one, on `clock`: when it falls due
// before `reply` finished, `timedOut` is set and the reply aborted. The reply's own finish stops
// it, so a limit that falls due while the resumption is queued does not turn a complete answer
// into a time-out. Keep the result and `timedOut` alive until the reply has been awaited.
std::shared_ptr<ClockTimer> startExchangeLimit(const URLRequest& request, QNetworkReply* reply,
                                               Clock& clock, bool& timedOut);

// The answer's head once `reply` has finished. Throws URLError when no complete HTTP answer
// arrived: no status, or a failure below HTTP (a body cut off after the status line).
URLResponse answeredResponse(const QNetworkReply& reply, bool cancelledByCaller);

} // namespace voxlet::platform::detail
