/*
 * Folds workspace notifications about session, screens and sleep into three flags, and combines
 * them with the console session's facts to say whether the user's session is available. The
 * observers run on the posting thread and change a shared state block under its mutex, which the
 * queries take as well. The flags start out as active and awake and change only by notification,
 * so a condition that began before the monitor existed can show only through the console facts.
 */
#include "app/SessionActivityMonitor.h"

namespace voxlet {

namespace platform_names = platform::WorkspaceNotification;

const QList<SessionActivity::Event>& SessionActivity::allEvents() {
    // The constructor registers one observer per entry, so an event left out here would never
    // reach apply().
    static const QList<Event> all{Event::sessionResignedActive, Event::sessionBecameActive,
                                  Event::screensSlept,          Event::screensWoke,
                                  Event::systemWillSleep,       Event::systemDidWake};
    return all;
}

QString SessionActivity::notificationName(Event event) {
    switch (event) {
    case Event::sessionResignedActive:
        return platform_names::sessionDidResignActive;
    case Event::sessionBecameActive:
        return platform_names::sessionDidBecomeActive;
    case Event::screensSlept:
        return platform_names::screensDidSleep;
    case Event::screensWoke:
        return platform_names::screensDidWake;
    case Event::systemWillSleep:
        return platform_names::willSleep;
    case Event::systemDidWake:
        return platform_names::didWake;
    }
    return {};
}

// Each event sets one flag and leaves the other two alone: systemDidWake doesn't clear
// areScreensAsleep, which waits for screensWoke. Repeating an event changes nothing.
void SessionActivity::apply(Event event) {
    switch (event) {
    case Event::sessionResignedActive:
        isSessionActive = false;
        break;
    case Event::sessionBecameActive:
        isSessionActive = true;
        break;
    case Event::screensSlept:
        areScreensAsleep = true;
        break;
    case Event::screensWoke:
        areScreensAsleep = false;
        break;
    case Event::systemWillSleep:
        isSystemAsleep = true;
        break;
    case Event::systemDidWake:
        isSystemAsleep = false;
        break;
    }
}

SessionActivityMonitor::SessionActivityMonitor(
    platform::NotificationCenter& center, std::shared_ptr<const platform::ConsoleSession> console)
    : m_center(center), m_console(std::move(console)), m_state(std::make_shared<State>()) {
    for (const SessionActivity::Event event : SessionActivity::allEvents()) {
        // The callback captures the state weakly and never the monitor itself, so a notification
        // still in flight during destruction finds either a live state, kept alive by lock() while
        // it is changed, or nothing.
        std::weak_ptr<State> weakState = m_state;
        m_observers.push_back(
            m_center.addObserver(SessionActivity::notificationName(event), nullptr,
                                 platform::NotificationQueue::PostingThread,
                                 [weakState, event](const platform::Notification&) {
                                     if (const auto state = weakState.lock()) {
                                         std::lock_guard guard(state->lock);
                                         state->activity.apply(event);
                                     }
                                 }));
    }
}

SessionActivityMonitor::~SessionActivityMonitor() {
    for (const auto& token : m_observers)
        m_center.removeObserver(token);
}

SessionActivity SessionActivityMonitor::activity() const {
    std::lock_guard guard(m_state->lock);
    return m_state->activity;
}

bool SessionActivityMonitor::sessionAvailable() const {
    {
        std::lock_guard guard(m_state->lock);
        const SessionActivity& a = m_state->activity;
        if (!a.isSessionActive || a.areScreensAsleep || a.isSystemAsleep)
            return false;
    }
    // The console facts are read without the lock held.
    const auto session = m_console ? m_console->currentSessionDictionary() : std::nullopt;
    // With no console object or no dictionary, the flags alone decide.
    if (!session)
        return true;
    const QVariant onConsole = session->value(platform::ConsoleSession::onConsoleKey);
    // The type is checked because toBool() also gives false for a missing value; only a real
    // boolean false means off console.
    if (onConsole.typeId() == QMetaType::Bool && !onConsole.toBool())
        return false;
    const QVariant locked = session->value(platform::ConsoleSession::screenIsLockedKey);
    if (locked.typeId() == QMetaType::Bool && locked.toBool())
        return false;
    return true;
}

SessionActivityMonitor& SessionActivityMonitor::shared() {
    // Initialising a local static is thread-safe, so simultaneous first callers still get one
    // monitor.
    static SessionActivityMonitor* const monitor = [] {
        auto& center = platform::NotificationCenter::workspaceCenter();
        platform::startLiveWorkspaceSessionEvents(center);
        // Lives for the process: never destroyed, so no observer outlives its centre.
        return new SessionActivityMonitor(center);
    }();
    return *monitor;
}

bool SessionActivityMonitor::isSessionAvailable() {
    return shared().sessionAvailable();
}

} // namespace voxlet
