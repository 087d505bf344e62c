#pragma once

#include "platform/Log.h"

#include <QString>

namespace voxlet {

// The shared category loggers, each created once on first use under the log subsystem.
struct Logger {
    // The main bundle's identifier, or "dev.corvandi.Voxlet" when there is none.
    static const QString& subsystem();

    static const platform::OsLogger& api();
    static const platform::OsLogger& auth();
    static const platform::OsLogger& hotKey();
    static const platform::OsLogger& ui();
    static const platform::OsLogger& general();
    static const platform::OsLogger& textInsertion();
    static const platform::OsLogger& permissions();
};

// Each writes the whole message, public, at its level; nothing is formatted when the level
// is disabled.
void logDebug(const QString& message, const platform::OsLogger& logger);
void logInfo(const QString& message, const platform::OsLogger& logger);
void logError(const QString& message, const platform::OsLogger& logger);

} // namespace voxlet
