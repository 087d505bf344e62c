#pragma once

#include "app/ShortcutTrigger.h"
#include "hotkeys/ModifierKeyGestureDetector.h"
#include "platform/Clock.h"
#include "platform/keyboard/KeyEventSource.h"
#include "platform/keyboard/KeyState.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace voxlet {

// The ordinary keys already down at the last look during one press of a watched key.
struct OtherKeyWatcher {
    std::set<quint16> seen;
    bool operator==(const OtherKeyWatcher&) const = default;
};

// Single modifier keys as triggers: one gesture detector per bound key, fed by the session's
// modifier changes, key presses and mouse clicks, and by a 0.02 s poll of the key state while a
// watched key is down. Main thread only.
class SingleKeyShortcutMonitor : public QObject {
public:
    struct Handlers {
        std::function<void()> startHold = [] {};
        std::function<void()> endHold = [] {};
        std::function<void()> cancelHold = [] {};
        std::function<void()> toggle = [] {};
    };
    using Bindings = std::map<ModifierKey, ModifierKeyGestureDetector::Gestures>;
    using Policies = std::map<ModifierKey, ModifierKeyGestureDetector::HoldPolicy>;

    SingleKeyShortcutMonitor(std::shared_ptr<platform::KeyEventSource> events,
                             std::shared_ptr<platform::KeyState> keyState,
                             std::shared_ptr<platform::Clock> clock, QObject* parent = nullptr);
    ~SingleKeyShortcutMonitor() override;

    Handlers handlers;
    std::function<std::set<quint16>()> pressedKeysProvider;

    // Empty bindings (or only empty gesture sets) stop the monitor. Unchanged bindings and
    // hold policies keep the detectors and only switch key-press watching. A bound key missing
    // from `policies` takes ModifierKeyGestureDetector::policyFor(key).
    void start(Bindings bindings, bool includesKeyDown, const Policies& policies = {});
    void stop();
    bool isAnyKeyDown() const;
    const Bindings& bindings() const { return m_bindings; }
    // The hold policy of each bound key.
    const Policies& policies() const { return m_policies; }
    bool includesKeyDown() const { return m_includesKeyDown; }
    bool isPolling() const { return m_pollTimer != nullptr; }
    const std::map<ModifierKey, ModifierKeyGestureDetector>& detectors() const {
        return m_detectors;
    }

    void handleEvent(const platform::MonitoredEvent& event);
    void poll(quint64 flags, const std::set<quint16>& pressed, double now);

    // Key codes 0 to 127 down in `keyState`, without the modifier key codes 54 to 63.
    static std::set<quint16> defaultPressedKeys(const platform::KeyState& keyState);
    // "Right Alt", ..., "Fn".
    static QString shortName(ModifierKey key);

private:
    void makeDetectors();
    void otherInput(ModifierKey key, double now);
    void updatePollTimer();
    void dispatch(ModifierKeyGestureDetector::Outcome outcome);
    void tick();

    std::shared_ptr<platform::KeyEventSource> m_events;
    std::shared_ptr<platform::KeyState> m_keyState;
    std::shared_ptr<platform::Clock> m_clock;
    Bindings m_bindings;
    Policies m_policies;
    std::map<ModifierKey, ModifierKeyGestureDetector> m_detectors;
    std::map<ModifierKey, OtherKeyWatcher> m_otherKeyWatchers;
    bool m_running = false;
    std::unique_ptr<platform::ClockTimer> m_pollTimer;
    bool m_includesKeyDown = false;
};

} // namespace voxlet
