#pragma once

#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

namespace voxlet {

// The backend's remote configuration as last accepted, kept in user defaults. Written by
// RemoteConfigManager; read back by it at start and by the local model catalogue.
struct RemoteConfigCache {
    static constexpr const char* cacheKey = "voxlet_remote_config_cache";
    static constexpr const char* versionKey = "voxlet_remote_config_version";
    static constexpr const char* lastFetchKey = "voxlet_remote_config_last_fetch";

    struct Snapshot {
        QJsonObject configs; // never empty
        qint64 version = 0;  // above 0
        std::optional<QDateTime> lastFetch;

        bool operator==(const Snapshot&) const = default;
    };

    // None unless the cached data is a non-empty JSON object and the version is above 0. A
    // last-fetch stamp of 0 or less reads as none; one beyond any real date as a far future.
    static std::optional<Snapshot> load(const platform::UserDefaults& defaults);
};

} // namespace voxlet
