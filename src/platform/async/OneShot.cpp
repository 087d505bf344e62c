/*
 * Picks the QObject that stands for the calling thread and queues functions to an object's thread,
 * which lets OneShot resume waiters where they suspended.
 */
#include "platform/async/OneShot.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace voxlet::platform::detail {

QObject* currentThreadContext() {
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    if (app && app->thread() == QThread::currentThread())
        return app;
    // Constructed on, and destroyed with, the calling thread.
    thread_local QObject context;
    return &context;
}

void postTo(QObject* context, std::function<void()> fn) {
    // Queued even when the caller is already on that thread, so `fn` never runs inside postTo.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace voxlet::platform::detail
