#include "backend/RemoteConfigManager.h"

#include "app/Log.h"
#include "backend/APIError.h"
#include "local/RemoteConfigCache.h"
#include "platform/BundleInfo.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace voxlet {

RemoteConfigManager::RemoteConfigManager(std::shared_ptr<platform::UserDefaults> defaults,
                                         std::shared_ptr<ApiHostSelector> hostSelector,
                                         ActiveLocalModelCatalog& catalog, QString appVersion,
                                         std::function<QDateTime()> now)
    : m_session(platform::makeNetworkSession()), m_defaults(std::move(defaults)),
      m_hostSelector(std::move(hostSelector)), m_catalog(catalog),
      m_appVersion(std::move(appVersion)), m_now(std::move(now)) {
    loadCachedConfig();
}

QString RemoteConfigManager::defaultAppVersion() {
    const QString version = platform::BundleInfo::main().shortVersion();
    return version.isEmpty() ? QStringLiteral("0.0") : version;
}

void RemoteConfigManager::loadCachedConfig() {
    const std::optional<RemoteConfigCache::Snapshot> snapshot =
        RemoteConfigCache::load(*m_defaults);
    if (!snapshot)
        return;
    m_cachedConfig = snapshot->configs;
    m_configVersion = snapshot->version;
    m_lastFetchTime = snapshot->lastFetch;
    logDebug(QStringLiteral("Loaded ") + QString::number(m_cachedConfig.size()) +
                 QStringLiteral(" cached config values (version ") +
                 QString::number(m_configVersion) + QStringLiteral(")"),
             Logger::general());
}

QCoro::Task<> RemoteConfigManager::refreshIfNeeded() {
    const QDateTime t = m_now();
    if (m_inFlight)
        co_return;
    // An attempt or fetch stamp in the future (a clock set back, a damaged store) counts as
    // stale, so it cannot block refreshes until that time comes.
    if (m_lastAttemptTime) {
        const qint64 sinceAttempt = m_lastAttemptTime->msecsTo(t);
        if (sinceAttempt >= 0 && sinceAttempt < cacheFreshnessSeconds * 1000)
            co_return;
    }
    if (m_lastFetchTime) {
        const qint64 age = m_lastFetchTime->msecsTo(t);
        if (age >= 0 && age < cacheFreshnessSeconds * 1000)
            co_return;
    }
    co_await fetchOnce();
}

QCoro::Task<bool> RemoteConfigManager::fetchOnce() {
    if (m_inFlight) {
        const platform::SharedResult<bool> running = *m_inFlight;
        co_return co_await running.get();
    }
    const auto alive = m_lifetime.watch();
    const platform::SharedResult<bool> started(fetch());
    m_inFlight = started;
    bool accepted = false;
    try {
        accepted = co_await started.get();
    } catch (...) {
        if (alive)
            m_inFlight.reset();
        throw;
    }
    if (alive)
        m_inFlight.reset();
    co_return accepted;
}

QString RemoteConfigManager::rejectReasonName(RejectReason reason) {
    switch (reason) {
    case RejectReason::noResponse:
        return QStringLiteral("noResponse");
    case RejectReason::httpStatus:
        return QStringLiteral("httpStatus");
    case RejectReason::notAnObject:
        return QStringLiteral("notAnObject");
    case RejectReason::errorField:
        return QStringLiteral("errorField");
    case RejectReason::missingVersion:
        return QStringLiteral("missingVersion");
    case RejectReason::emptyConfigs:
        return QStringLiteral("emptyConfigs");
    }
    return {};
}

std::optional<RemoteConfigManager::RejectReason>
RemoteConfigManager::checkAnswer(const platform::DataAndResponse& answer, QJsonObject& configs,
                                 qint64& version) {
    if (!answer.response.statusCode)
        return RejectReason::noResponse;
    const int status = *answer.response.statusCode;
    if (status < 200 || status > 299)
        return RejectReason::httpStatus;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return RejectReason::notAnObject;
    const QJsonObject object = document.object();
    if (object.contains(QLatin1String("error")))
        return RejectReason::errorField;
    const auto versionValue = object.constFind(QLatin1String("version"));
    const std::optional<qint64> parsed =
        jsonIntegerValue(versionValue == object.constEnd() ? std::optional<QJsonValue>()
                                                           : std::optional(versionValue.value()));
    if (!parsed || *parsed <= 0)
        return RejectReason::missingVersion;
    const QJsonValue configsValue = object.value(QLatin1String("configs"));
    if (!configsValue.isObject() || configsValue.toObject().isEmpty())
        return RejectReason::emptyConfigs;
    configs = configsValue.toObject();
    version = *parsed;
    return std::nullopt;
}

QCoro::Task<bool> RemoteConfigManager::fetch() {
    const auto alive = m_lifetime.watch();
    m_lastAttemptTime = m_now();

    QUrl url(m_hostSelector->currentAPIBaseURL() + QStringLiteral("v1/config"), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        co_return false;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("macos"));
    query.addQueryItem(QStringLiteral("version"), m_appVersion);
    url.setQuery(query);

    platform::URLRequest request;
    request.url = url;
    request.method = "GET";
    // The session's limit of 15 seconds without progress applies to this request.
    request.timeout = std::chrono::seconds(15);
    request.resourceTimeout = std::chrono::seconds(30);
    request.cachePolicy = QNetworkRequest::PreferNetwork;
    request.setHeader("Accept", "application/json");

    std::optional<platform::DataAndResponse> answer;
    std::optional<platform::URLError> failure;
    try {
        answer = co_await platform::dataTask(m_session, std::move(request));
    } catch (const platform::URLError& error) {
        failure = error;
    }
    if (!alive)
        co_return false;
    if (failure) {
        logDebug(QStringLiteral("Remote config fetch failed, keeping cached config: ") +
                     failure->localizedDescription(),
                 Logger::general());
        if (ApiHostSelector::isTransportFailure(*failure) && m_hostSelector->isArmed())
            m_hostSelector->probeHosts(QStringLiteral("transport failure"));
        co_return false;
    }

    QJsonObject configs;
    qint64 version = 0;
    if (const std::optional<RejectReason> reason = checkAnswer(*answer, configs, version)) {
        logDebug(QStringLiteral("Remote config answer rejected (") + rejectReasonName(*reason) +
                     QStringLiteral("), keeping cached config"),
                 Logger::general());
        co_return false;
    }

    const bool catalogChanged = m_catalog.applyRemoteConfig(configs);
    const QDateTime t = m_now();
    m_cachedConfig = configs;
    m_configVersion = version;
    m_lastFetchTime = t;
    m_defaults->set(QString::fromLatin1(RemoteConfigCache::cacheKey),
                    QJsonDocument(configs).toJson(QJsonDocument::Compact));
    m_defaults->set(QString::fromLatin1(RemoteConfigCache::versionKey), version);
    m_defaults->set(QString::fromLatin1(RemoteConfigCache::lastFetchKey),
                    double(t.toMSecsSinceEpoch()) / 1000.0);
    logInfo(QStringLiteral("Config updated: ") + QString::number(configs.size()) +
                QStringLiteral(" values (version ") + QString::number(version) +
                QStringLiteral(")"),
            Logger::general());
    if (catalogChanged && onCatalogChanged)
        onCatalogChanged();
    co_return true;
}

} // namespace voxlet
