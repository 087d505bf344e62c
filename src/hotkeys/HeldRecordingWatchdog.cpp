/*
 * Polls a running hold on a repeating timer and reports once through onExpire when its key is up
 * or its time has run out, having first returned to idle.
 */
#include "hotkeys/HeldRecordingWatchdog.h"

#include <QPointer>

namespace voxlet {

QString caseName(HeldRecordingVerdict verdict) {
    switch (verdict) {
    case HeldRecordingVerdict::keep:
        return QStringLiteral("keep");
    case HeldRecordingVerdict::keyReleased:
        return QStringLiteral("keyReleased");
    case HeldRecordingVerdict::tooLong:
        return QStringLiteral("tooLong");
    }
    return {};
}

HeldRecordingWatchdog::HeldRecordingWatchdog(std::function<bool(quint16)> isKeyDown,
                                             std::shared_ptr<platform::Clock> clock,
                                             QObject* parent)
    : QObject(parent), m_isKeyDown(std::move(isKeyDown)), m_clock(std::move(clock)) {}

double HeldRecordingWatchdog::now() const {
    return std::chrono::duration<double>(m_clock->monotonic()).count();
}

void HeldRecordingWatchdog::start(std::optional<quint16> keyCode) {
    m_keyCode = keyCode;
    m_startedAt = now();
    // A start during a run replaces the key and the start time and keeps the timer.
    if (m_timer)
        return;
    QPointer<HeldRecordingWatchdog> self(this);
    m_timer = m_clock->startTimer(std::chrono::milliseconds(250), true, this, [self] {
        if (self)
            self->tick();
    });
}

void HeldRecordingWatchdog::stop() {
    m_timer.reset();
    m_keyCode.reset();
    m_startedAt.reset();
}

void HeldRecordingWatchdog::tick() {
    // The manager also calls tick() itself, often with no hold running.
    if (!m_startedAt)
        return;
    // A hold begun at 10 s expires at the first tick from 310 s on; if its key is up as well,
    // keyReleased is reported.
    const double current = now();
    if (m_keyCode && !m_isKeyDown(*m_keyCode)) {
        stop();
        onExpire(HeldRecordingVerdict::keyReleased);
    } else if (current - *m_startedAt >= maximumHoldSeconds) {
        stop();
        onExpire(HeldRecordingVerdict::tooLong);
    }
}

} // namespace voxlet
