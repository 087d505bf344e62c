#pragma once

#include "platform/NotificationCenter.h"
#include "platform/session/ConsoleSession.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace voxlet {

// What the workspace's session, screen and sleep notifications have said so far.
struct SessionActivity {
    enum class Event {
        sessionResignedActive,
        sessionBecameActive,
        screensSlept,
        screensWoke,
        systemWillSleep,
        systemDidWake,
    };

    bool isSessionActive = true;
    bool areScreensAsleep = false;
    bool isSystemAsleep = false;

    bool operator==(const SessionActivity&) const = default;

    void apply(Event event);

    static const QList<Event>& allEvents();
    // The workspace notification each event is tied to.
    static QString notificationName(Event event);
};

// Answers whether the user's session is available right now: active, screens and system
// awake, and the console session neither off console nor locked.
class SessionActivityMonitor {
public:
    // Registers the six observers on `center` at once.
    explicit SessionActivityMonitor(
        platform::NotificationCenter& center,
        std::shared_ptr<const platform::ConsoleSession> console = platform::ConsoleSession::live());
    ~SessionActivityMonitor();
    SessionActivityMonitor(const SessionActivityMonitor&) = delete;
    SessionActivityMonitor& operator=(const SessionActivityMonitor&) = delete;

    SessionActivity activity() const;
    // This monitor's answer; callable from any thread.
    bool sessionAvailable() const;

    // The shared monitor on the workspace centre, created on first use (which also starts the
    // live session events), and its answer.
    static SessionActivityMonitor& shared();
    static bool isSessionAvailable();

private:
    struct State {
        mutable std::mutex lock; // guards activity; never held while calling out
        SessionActivity activity;
    };

    platform::NotificationCenter& m_center;
    std::shared_ptr<const platform::ConsoleSession> m_console;
    std::shared_ptr<State> m_state;
    std::vector<platform::NotificationCenter::Token> m_observers;
};

} // namespace voxlet
