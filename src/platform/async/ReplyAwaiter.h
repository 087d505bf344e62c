#pragma once

#include "platform/async/CancellationToken.h"

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace voxlet::platform {

// Resumes once `reply` has finished (at once when it already has), always on a later turn of
// the event loop through a queued connection, never inside the reply's own signal, so the
// caller may delete the reply right away. Cancelling `token` aborts the reply (which then
// finishes with QNetworkReply::OperationCanceledError). Also resumes when the reply is
// destroyed unfinished. Call on the reply's thread; the caller keeps ownership of the reply.
QCoro::Task<> awaitReply(QNetworkReply* reply, CancellationToken token = {});

} // namespace voxlet::platform
