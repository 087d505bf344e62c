#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

enum class HeldRecordingVerdict { keep, keyReleased, tooLong };

QString caseName(HeldRecordingVerdict verdict);

// Ends a held recording whose key-up was never seen: every 0.25 s it checks that the held
// chord's key is still down, and it ends any hold after 300 s. Main thread only.
class HeldRecordingWatchdog : public QObject {
public:
    HeldRecordingWatchdog(std::function<bool(quint16)> isKeyDown,
                          std::shared_ptr<platform::Clock> clock, QObject* parent = nullptr);

    std::function<void(HeldRecordingVerdict)> onExpire = [](HeldRecordingVerdict) {};

    // No key code: a single-key hold, watched only for its length.
    void start(std::optional<quint16> keyCode);
    void stop();
    void tick();

    bool isRunning() const { return m_timer != nullptr; }
    std::optional<quint16> keyCode() const { return m_keyCode; }

    static constexpr double maximumHoldSeconds = 300.0;

private:
    double now() const;

    std::function<bool(quint16)> m_isKeyDown;
    std::shared_ptr<platform::Clock> m_clock;
    std::optional<quint16> m_keyCode;
    std::optional<double> m_startedAt;
    std::unique_ptr<platform::ClockTimer> m_timer;
};

} // namespace voxlet
