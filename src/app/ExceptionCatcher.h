#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace voxlet {

// An error made from a caught platform exception.
struct CaughtError {
    QString domain;
    int code = 0;
    QString localizedDescription;
    QVariantMap userInfo;

    bool operator==(const CaughtError&) const = default;
};

struct ExceptionCatcher {
    static constexpr const char* errorDomain = "dev.corvandi.voxlet.ExceptionCatcher";

    // Runs `action` at once on this thread. Returns nothing when it returns normally, or the
    // error describing the platform exception it raised: code -1, the exception's reason (or
    // its name when it has none) as description, its name under "ExceptionName". Any other
    // exception propagates.
    static std::optional<CaughtError> catchExceptionIn(const std::function<void()>& action);
};

} // namespace voxlet
