#include "platform/async/ReplyAwaiter.h"

#include "platform/async/OneShot.h"

#include <QNetworkReply>
#include <QPointer>

#include <variant>

namespace voxlet::platform {

QCoro::Task<> awaitReply(QNetworkReply* reply, CancellationToken token) {
    if (!reply || reply->isFinished())
        co_return;
    auto done = std::make_shared<detail::OneShot<std::monostate>>();
    QObject* context = detail::currentThreadContext();
    const auto wake = [done] {
        done->trySet(std::monostate{}, detail::Resume::InlineOnSameThread);
    };
    // Queued: the wake-up runs on a later turn, after the reply's own signal has returned.
    const auto finishedConnection =
        QObject::connect(reply, &QNetworkReply::finished, context, wake, Qt::QueuedConnection);
    const auto destroyedConnection =
        QObject::connect(reply, &QObject::destroyed, context, wake, Qt::QueuedConnection);
    const QPointer<QNetworkReply> guarded(reply);
    // cancel() may come from any thread: abort on the reply's thread, on a later turn.
    const auto registration = token.onCancel([context, guarded] {
        detail::postTo(context, [guarded] {
            if (guarded)
                guarded->abort();
        });
    });
    co_await done->wait();
    QObject::disconnect(finishedConnection);
    QObject::disconnect(destroyedConnection);
}

} // namespace voxlet::platform
