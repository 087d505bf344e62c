#pragma once

#include "platform/NotificationCenter.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace voxlet::platform {

// The facts of the console session the user's session runs in.
class ConsoleSession {
public:
    // Keys of the session dictionary; each holds a boolean when known.
    static inline const QString onConsoleKey = QStringLiteral("kCGSSessionOnConsoleKey");
    static inline const QString screenIsLockedKey = QStringLiteral("CGSSessionScreenIsLocked");

    virtual ~ConsoleSession() = default;

    // The current session dictionary, or nothing when there is none. Callable from any thread.
    virtual std::optional<QVariantMap> currentSessionDictionary() const = 0;

    // Linux: logind over the system bus (the session's Active and LockedHint); without a
    // reachable logind, an active, unlocked session.
    static std::shared_ptr<const ConsoleSession> live();
};

// Relays logind's session and sleep signals into `center` as workspace notifications:
// Active false/true as session did resign/become active, PrepareForSleep true/false as
// will sleep / did wake. Does nothing without a system bus. Started once per process;
// later calls return the first call's answer. Call it on the main thread.
bool startLiveWorkspaceSessionEvents(NotificationCenter& center);

} // namespace voxlet::platform
