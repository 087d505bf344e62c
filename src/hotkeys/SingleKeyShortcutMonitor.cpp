#include "hotkeys/SingleKeyShortcutMonitor.h"

#include "app/Log.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace voxlet {

using Outcome = ModifierKeyGestureDetector::Outcome;

SingleKeyShortcutMonitor::SingleKeyShortcutMonitor(std::shared_ptr<platform::KeyEventSource> events,
                                                   std::shared_ptr<platform::KeyState> keyState,
                                                   std::shared_ptr<platform::Clock> clock,
                                                   QObject* parent)
    : QObject(parent), m_events(std::move(events)), m_keyState(std::move(keyState)),
      m_clock(std::move(clock)) {
    pressedKeysProvider = [state = m_keyState] { return defaultPressedKeys(*state); };
}

SingleKeyShortcutMonitor::~SingleKeyShortcutMonitor() {
    stop();
}

std::set<quint16> SingleKeyShortcutMonitor::defaultPressedKeys(const platform::KeyState& keyState) {
    std::set<quint16> keys;
    for (const quint16 code : keyState.pressedKeys())
        if (code < 128 && modifierKeyCodes().count(code) == 0)
            keys.insert(code);
    return keys;
}

QString SingleKeyShortcutMonitor::shortName(ModifierKey key) {
    return name(key);
}

void SingleKeyShortcutMonitor::start(Bindings bindings, bool includesKeyDown,
                                     const Policies& policies) {
    std::erase_if(bindings, [](const auto& entry) { return entry.second.rawValue == 0; });
    if (bindings.empty()) {
        stop();
        return;
    }
    Policies boundPolicies;
    for (const auto& [key, gestures] : bindings) {
        const auto policy = policies.find(key);
        boundPolicies.emplace(key, policy != policies.end()
                                       ? policy->second
                                       : ModifierKeyGestureDetector::policyFor(key));
    }
    if (bindings == m_bindings && boundPolicies == m_policies && m_running) {
        if (includesKeyDown != m_includesKeyDown) {
            m_includesKeyDown = includesKeyDown;
            m_events->setIncludesKeyDown(includesKeyDown);
        }
        return;
    }
    stop();
    m_bindings = std::move(bindings);
    m_policies = std::move(boundPolicies);
    m_includesKeyDown = includesKeyDown;
    makeDetectors();
    QPointer<SingleKeyShortcutMonitor> self(this);
    m_events->start(includesKeyDown, [self](const platform::MonitoredEvent& event) {
        if (self)
            self->handleEvent(event);
    });
    m_running = true;
    QStringList entries;
    for (const auto& [key, gestures] : m_bindings)
        entries.append(QStringLiteral("\"%1=%2\"").arg(shortName(key)).arg(gestures.rawValue));
    entries.sort();
    logInfo(QStringLiteral("SingleKeyShortcutMonitor: watching [%1]").arg(entries.join(", ")),
            Logger::hotKey());
}

void SingleKeyShortcutMonitor::stop() {
    if (m_running)
        m_events->stop();
    m_running = false;
    m_pollTimer.reset();
    m_detectors.clear();
    m_otherKeyWatchers.clear();
    m_bindings.clear();
    m_policies.clear();
    m_includesKeyDown = false;
}

bool SingleKeyShortcutMonitor::isAnyKeyDown() const {
    return std::any_of(m_detectors.begin(), m_detectors.end(),
                       [](const auto& entry) { return entry.second.isPressed(); });
}

void SingleKeyShortcutMonitor::makeDetectors() {
    m_detectors.clear();
    for (const auto& [key, gestures] : m_bindings)
        m_detectors.emplace(key, ModifierKeyGestureDetector(gestures, m_policies.at(key)));
}

void SingleKeyShortcutMonitor::handleEvent(const platform::MonitoredEvent& event) {
    using platform::MonitoredEvent;
    switch (event.type) {
    case MonitoredEvent::leftMouseDown:
    case MonitoredEvent::rightMouseDown:
    case MonitoredEvent::otherMouseDown:
        for (auto& [key, detector] : m_detectors)
            dispatch(detector.click());
        break;
    case MonitoredEvent::keyDown:
        for (auto& [key, detector] : m_detectors)
            dispatch(detector.otherInput(event.timestamp));
        break;
    case MonitoredEvent::flagsChanged: {
        std::optional<ModifierKey> changed;
        for (const ModifierKey key : allModifierKeys()) {
            if (keyCode(key) == event.keyCode) {
                changed = key;
                break;
            }
        }
        for (auto& [key, detector] : m_detectors) {
            if (key != changed) {
                dispatch(detector.otherInput(event.timestamp));
                continue;
            }
            const bool down = isDown(key, event.flags);
            if (down && !detector.isPressed()) {
                const Outcome outcome = detector.press(event.timestamp);
                m_otherKeyWatchers[key] = OtherKeyWatcher{pressedKeysProvider()};
                dispatch(outcome);
            } else if (!down && detector.isPressed()) {
                const Outcome outcome = detector.release(event.timestamp);
                m_otherKeyWatchers.erase(key);
                dispatch(outcome);
            }
        }
        break;
    }
    default:
        return;
    }
    updatePollTimer();
}

void SingleKeyShortcutMonitor::otherInput(ModifierKey key, double now) {
    const auto it = m_detectors.find(key);
    if (it != m_detectors.end())
        dispatch(it->second.otherInput(now));
}

void SingleKeyShortcutMonitor::updatePollTimer() {
    if (!isAnyKeyDown()) {
        m_pollTimer.reset();
        return;
    }
    if (m_pollTimer)
        return;
    QPointer<SingleKeyShortcutMonitor> self(this);
    m_pollTimer = m_clock->startTimer(std::chrono::milliseconds(20), true, this, [self] {
        if (self)
            self->tick();
    });
}

void SingleKeyShortcutMonitor::tick() {
    const double now = std::chrono::duration<double>(m_clock->monotonic()).count();
    const quint64 flags = m_keyState->flagsState();
    const std::set<quint16> pressed =
        m_otherKeyWatchers.empty() ? std::set<quint16>{} : pressedKeysProvider();
    poll(flags, pressed, now);
}

void SingleKeyShortcutMonitor::poll(quint64 flags, const std::set<quint16>& pressed, double now) {
    for (auto& [key, detector] : m_detectors) {
        if (!detector.isPressed())
            continue;
        if (!isDown(key, flags)) {
            const Outcome outcome = detector.release(now);
            m_otherKeyWatchers.erase(key);
            dispatch(outcome);
            continue;
        }
        const auto watcher = m_otherKeyWatchers.find(key);
        if (watcher != m_otherKeyWatchers.end()) {
            bool anyNew = false;
            for (const quint16 code : pressed)
                anyNew = anyNew || watcher->second.seen.count(code) == 0;
            watcher->second.seen = pressed;
            if (anyNew)
                otherInput(key, now);
        }
        dispatch(detector.heldTick(now));
    }
    updatePollTimer();
}

void SingleKeyShortcutMonitor::dispatch(Outcome outcome) {
    if (outcome == Outcome::none)
        return;
    logDebug(QStringLiteral("SingleKeyShortcutMonitor: ") + caseName(outcome), Logger::hotKey());
    switch (outcome) {
    case Outcome::startHold:
        handlers.startHold();
        break;
    case Outcome::endHold:
        handlers.endHold();
        break;
    case Outcome::cancelHold:
        handlers.cancelHold();
        break;
    case Outcome::toggle:
        handlers.toggle();
        break;
    case Outcome::none:
        break;
    }
}

} // namespace voxlet
