#pragma once

#include "platform/keyboard/KeyEventSource.h"

namespace voxlet::test {

// An event source driven by the test: records starts and stops and hands events to the
// running handler, dropping key presses while key-down watching is off.
class FakeKeyEventSource final : public platform::KeyEventSource {
public:
    void start(bool includesKeyDown, Handler handler) override;
    void setIncludesKeyDown(bool includesKeyDown) override { m_includesKeyDown = includesKeyDown; }
    void stop() override;
    bool isRunning() const override { return m_running; }
    bool includesKeyDown() const { return m_includesKeyDown; }

    int starts = 0;
    int stops = 0;

    // False when nothing received it.
    bool deliver(const platform::MonitoredEvent& event);
    bool flagsChanged(quint16 keyCode, quint64 flags, double timestamp);
    bool keyDown(quint16 keyCode, double timestamp);
    bool click(double timestamp, quint32 type = platform::MonitoredEvent::leftMouseDown);

private:
    bool m_running = false;
    bool m_includesKeyDown = false;
    Handler m_handler;
};

} // namespace voxlet::test
