#include "local/RemoteConfigCache.h"

#include <QJsonDocument>

#include <cmath>

namespace voxlet {

std::optional<RemoteConfigCache::Snapshot>
RemoteConfigCache::load(const platform::UserDefaults& defaults) {
    const std::optional<QByteArray> data = defaults.data(QString::fromLatin1(cacheKey));
    if (!data)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        document.object().isEmpty())
        return std::nullopt;
    const qint64 version = defaults.integer(QString::fromLatin1(versionKey));
    if (version <= 0)
        return std::nullopt;
    Snapshot snapshot;
    snapshot.configs = document.object();
    snapshot.version = version;
    // A stamp far out of range is held at a far date (in the future, so it reads as stale),
    // where differences to now cannot overflow.
    const double lastFetch = defaults.doubleValue(QString::fromLatin1(lastFetchKey));
    if (lastFetch > 0) {
        constexpr double limitMs = 4e18;
        const double ms = std::min(lastFetch * 1000.0, limitMs);
        snapshot.lastFetch = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
    }
    return snapshot;
}

} // namespace voxlet
