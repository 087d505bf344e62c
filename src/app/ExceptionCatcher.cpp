/*
 * Runs a callback and turns a platform exception into an error value, so that callers can test a
 * result; an empty result means the callback ran to its end.
 */
#include "app/ExceptionCatcher.h"

#include "platform/PlatformException.h"

namespace voxlet {

std::optional<CaughtError> ExceptionCatcher::catchExceptionIn(const std::function<void()>& action) {
    try {
        action();
        return std::nullopt;
    } catch (const platform::PlatformException& e) {
        return CaughtError{
            QString::fromUtf8(errorDomain),
            -1,
            e.reason().isEmpty() ? e.name() : e.reason(),
            {{QStringLiteral("ExceptionName"), e.name()}},
        };
    }
}

} // namespace voxlet
