/*
 * Listens for source events of the sound server and reports each burst of them once on the thread
 * that set up the watch. libpulse calls back on its own thread; from there a queued call restarts
 * a timer on the creating thread, and the timer's expiry calls the user's function. Dropping the
 * handle stops libpulse's thread before anything it uses is freed.
 */
#include "platform/audio/SoundServerSourceWatch.h"

#include <QObject>
#include <QTimer>

#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace voxlet::platform {
namespace {

// One connection to the server on libpulse's own thread, which sleeps until the server writes.
class SourceWatch {
public:
    explicit SourceWatch(std::function<void()> changed) : m_changed(std::move(changed)) {
        m_settle.setSingleShot(true);
        m_settle.setInterval(SoundServerSourceWatch::settleMs);
        QObject::connect(&m_settle, &QTimer::timeout, &m_settle, [this] { m_changed(); });
    }

    ~SourceWatch() {
        // Also cleans up after a start() that failed halfway, when the loop or the context may be
        // null.
        if (m_loop) {
            pa_threaded_mainloop_stop(m_loop); // joins the thread: no callback runs after this
            if (m_context) {
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
            }
            pa_threaded_mainloop_free(m_loop);
        }
    }

    bool start() {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "nuvolet");
        if (!m_context)
            return false;
        // Both callbacks are set before connecting and before the thread runs, so no state change
        // is missed and no loop lock is needed here.
        pa_context_set_state_callback(m_context, &SourceWatch::stateChanged, this);
        pa_context_set_subscribe_callback(m_context, &SourceWatch::event, this);
        // A null name means the default server, and the flag keeps libpulse from launching one.
        // The connection is completed on the loop's thread, and its outcome arrives in
        // stateChanged().
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return pa_threaded_mainloop_start(m_loop) >= 0;
    }

private:
    // On libpulse's thread.
    static void stateChanged(pa_context* context, void* data) {
        auto* self = static_cast<SourceWatch*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Subscribing is possible only once the context is ready. The unref gives up our
            // reference to the operation; the request itself goes on.
            if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE,
                                                        nullptr, nullptr))
                pa_operation_unref(op);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The server went, and its sources with it.
            self->notify();
            break;
        default:
            break;
        }
    }

    static void event(pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
        static_cast<SourceWatch*>(data)->notify();
    }

    void notify() {
        // Each event starts the 250 ms afresh: events at 0, 100 and 200 ms lead to one call at
        // about 450 ms. With the timer as context, a call still queued when the watch is destroyed
        // is discarded.
        QMetaObject::invokeMethod(&m_settle, [this] { m_settle.start(); }, Qt::QueuedConnection);
    }

    std::function<void()> m_changed;
    QTimer m_settle; // on the creating thread
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace

// The handle hides the type but still runs SourceWatch's destructor. It should be released on the
// thread that called watch(), since the timer belongs there.
std::shared_ptr<void> SoundServerSourceWatch::watch(std::function<void()> changed) {
    auto watch = std::make_shared<SourceWatch>(std::move(changed));
    if (!watch->start())
        return nullptr;
    return watch;
}

} // namespace voxlet::platform
