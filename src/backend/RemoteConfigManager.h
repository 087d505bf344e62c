#pragma once

#include "backend/ApiHostSelector.h"
#include "local/LocalModelCatalog.h"
#include "platform/UserDefaults.h"
#include "platform/async/Lifetime.h"
#include "platform/async/SharedResult.h"
#include "platform/network/URLSession.h"

#include <QDateTime>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

// Fetches the backend's remote configuration at most once per 300 seconds, keeps the last
// accepted answer in memory and in user defaults, and hands it to the local model catalogue.
// A bad or missing answer never replaces the cached configuration. Main thread. A fetch whose
// answer arrives after the manager is gone ends as not accepted and touches nothing.
class RemoteConfigManager {
public:
    enum class RejectReason {
        noResponse,
        httpStatus,
        notAnObject,
        errorField,
        missingVersion,
        emptyConfigs
    };

    static constexpr qint64 cacheFreshnessSeconds = 300;

    // Restores the cached configuration (loadCachedConfig).
    explicit RemoteConfigManager(
        std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard(),
        std::shared_ptr<ApiHostSelector> hostSelector = ApiHostSelector::shared(),
        ActiveLocalModelCatalog& catalog = ActiveLocalModelCatalog::shared(),
        QString appVersion = defaultAppVersion(),
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); });

    // The bundle's short version, else "0.0".
    static QString defaultAppVersion();

    void loadCachedConfig();
    // Fetches unless a fetch runs, or the last attempt or the last accepted fetch is less than
    // 300 seconds old.
    QCoro::Task<> refreshIfNeeded();
    // Joins the running fetch or starts one; true for an accepted answer.
    QCoro::Task<bool> fetchOnce();

    const QJsonObject& cachedConfig() const { return m_cachedConfig; }
    qint64 configVersion() const { return m_configVersion; }
    const std::optional<QDateTime>& lastFetchTime() const { return m_lastFetchTime; }
    const std::optional<QDateTime>& lastAttemptTime() const { return m_lastAttemptTime; }

    // Called on the main thread when an accepted answer changed the model catalogue.
    std::function<void()> onCatalogChanged;

    static QString rejectReasonName(RejectReason reason);
    // The reject reason of an answer, or none with `configs` and `version` filled.
    static std::optional<RejectReason> checkAnswer(const platform::DataAndResponse& answer,
                                                   QJsonObject& configs, qint64& version);

private:
    QCoro::Task<bool> fetch();

    platform::NetworkSession m_session;
    std::shared_ptr<platform::UserDefaults> m_defaults;
    std::shared_ptr<ApiHostSelector> m_hostSelector;
    ActiveLocalModelCatalog& m_catalog;
    QString m_appVersion;
    std::function<QDateTime()> m_now;

    QJsonObject m_cachedConfig;
    qint64 m_configVersion = 0;
    std::optional<QDateTime> m_lastFetchTime;
    std::optional<QDateTime> m_lastAttemptTime;
    std::optional<platform::SharedResult<bool>> m_inFlight;
    platform::Lifetime m_lifetime;
};

} // namespace voxlet
