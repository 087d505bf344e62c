/*
 * Hands out one logind-backed session object, created on first use and then shared by later
 * callers.
 */
#include "platform/session/ConsoleSession.h"

#include "platform/session/LogindSession.h"

namespace voxlet::platform {

std::shared_ptr<const ConsoleSession> ConsoleSession::live() {
    static const std::shared_ptr<const ConsoleSession> session =
        std::make_shared<LogindConsoleSession>();
    return session;
}

} // namespace voxlet::platform
