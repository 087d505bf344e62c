/*
 * Creates one logger per category on first use and sends the three level functions through one
 * helper, which checks the level before it writes. The loggers share a subsystem string that is
 * fixed at its first use.
 */
#include "app/Log.h"

#include "platform/BundleInfo.h"

namespace voxlet {

using platform::LogLevel;
using platform::OsLogger;

const QString& Logger::subsystem() {
    static const QString value =
        platform::BundleInfo::main().identifier().value_or(QStringLiteral("dev.corvandi.Voxlet"));
    return value;
}

// Each expansion gives an accessor its own function-local static, so concurrent first calls still
// build a single logger. A new category needs a line below and a declaration in the header.
#define VOXLET_CATEGORY_LOGGER(function, category)                                                 \
    const OsLogger& Logger::function() {                                                           \
        static const OsLogger logger(subsystem(), QStringLiteral(category));                       \
        return logger;                                                                             \
    }

VOXLET_CATEGORY_LOGGER(api, "API")
VOXLET_CATEGORY_LOGGER(auth, "Auth")
VOXLET_CATEGORY_LOGGER(hotKey, "HotKey")
VOXLET_CATEGORY_LOGGER(ui, "UI")
VOXLET_CATEGORY_LOGGER(general, "General")
VOXLET_CATEGORY_LOGGER(textInsertion, "TextInsertion")
VOXLET_CATEGORY_LOGGER(permissions, "Permissions")

#undef VOXLET_CATEGORY_LOGGER

namespace {
void writeLine(LogLevel level, const QString& message, const OsLogger& logger) {
    if (!logger.isEnabled(level))
        return;
    // The format is the constant "{}" and the message its argument, so braces in a message never
    // become part of the format.
    logger.write(level, "{}", {platform::LogArgument{message, true}});
}
} // namespace

void logDebug(const QString& message, const OsLogger& logger) {
    writeLine(LogLevel::Debug, message, logger);
}
void logInfo(const QString& message, const OsLogger& logger) {
    writeLine(LogLevel::Info, message, logger);
}
void logError(const QString& message, const OsLogger& logger) {
    writeLine(LogLevel::Error, message, logger);
}

} // namespace voxlet
