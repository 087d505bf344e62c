/*
 * Passes events made by the test to the handler given to start, on the caller's stack. The helpers
 * for single event types all go through deliver, which holds the checks for running and key-down
 * watching.
 */
#include "support/FakeKeyEventSource.h"

namespace voxlet::test {

void FakeKeyEventSource::start(bool includesKeyDown, Handler handler) {
    ++starts;
    m_running = true;
    m_includesKeyDown = includesKeyDown;
    m_handler = std::move(handler);
}

void FakeKeyEventSource::stop() {
    // Stopping an idle source isn't counted, so stops can't exceed starts.
    if (m_running)
        ++stops;
    m_running = false;
    m_includesKeyDown = false;
    m_handler = nullptr;
}

bool FakeKeyEventSource::deliver(const platform::MonitoredEvent& event) {
    if (!m_running || !m_handler)
        return false;
    if (event.type == platform::MonitoredEvent::keyDown && !m_includesKeyDown)
        return false;
    // The copy keeps the callable alive if the handler calls stop(), which clears m_handler.
    const Handler handler = m_handler;
    handler(event);
    return true;
}

bool FakeKeyEventSource::flagsChanged(quint16 keyCode, quint64 flags, double timestamp) {
    return deliver({platform::MonitoredEvent::flagsChanged, keyCode, flags, timestamp});
}

bool FakeKeyEventSource::keyDown(quint16 keyCode, double timestamp) {
    return deliver({platform::MonitoredEvent::keyDown, keyCode, 0, timestamp});
}

bool FakeKeyEventSource::click(double timestamp, quint32 type) {
    return deliver({type, 0, 0, timestamp});
}

} // namespace voxlet::test
