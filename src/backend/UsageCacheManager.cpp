#include "backend/UsageCacheManager.h"

#include "app/Log.h"
#include "backend/JsonCoding.h"
#include "platform/LocalizedError.h"
#include "platform/async/StartTask.h"

namespace voxlet {

AudioUsage AudioUsage::fromJson(const QJsonObject& object) {
    AudioUsage usage;
    usage.minutesUsedToday = json::requireNonNegativeFloat(object, "minutes_used_today");
    usage.minutesRemaining = json::requireNonNegativeFloat(object, "minutes_remaining");
    usage.limitMinutes = json::requireNonNegativeFloat(object, "limit_minutes");
    usage.resetsAt = json::requireString(object, "resets_at");
    return usage;
}

UsageStatsResponse UsageStatsResponse::fromJson(const QJsonObject& object) {
    UsageStatsResponse response;
    response.userId = json::requireString(object, "user_id");
    response.tier = json::requireString(object, "tier");
    response.audio = AudioUsage::fromJson(json::requireObject(object, "audio"));
    return response;
}

UsageData UsageData::from(const UsageStatsResponse& response) {
    return {response.audio.minutesUsedToday, response.audio.minutesRemaining,
            response.audio.limitMinutes, response.audio.resetsAt, response.tier};
}

UsageCacheManager::UsageCacheManager(APIClient& apiClient, std::shared_ptr<platform::Clock> clock)
    : m_apiClient(apiClient), m_clock(std::move(clock)) {}

bool UsageCacheManager::isCacheFresh() const {
    return m_cachedUsage && m_lastFetchTime &&
           m_lastFetchTime->msecsTo(m_clock->now()) < cacheFreshnessSeconds * 1000;
}

QCoro::Task<UsageData> UsageCacheManager::usage() {
    if (isCacheFresh())
        co_return *m_cachedUsage;
    co_return co_await fetchUsage();
}

bool UsageCacheManager::refusesForExhaustedQuota() {
    if (!m_cachedUsage || !(m_cachedUsage->minutesRemaining <= 0))
        return false;
    if (!isCacheFresh() && !m_recheckRunning) {
        m_recheckRunning = true;
        platform::startTask(recheck(this, m_lifetime.watch()), QStringLiteral("usage re-check"));
    }
    return true;
}

QCoro::Task<> UsageCacheManager::recheck(UsageCacheManager* self, platform::Lifetime::Watch alive) {
    try {
        QCoro::Task<UsageData> fetch = self->fetchUsage();
        co_await std::move(fetch);
    } catch (const std::exception& error) {
        logError(QStringLiteral("Failed to re-check usage: ") +
                     platform::localizedDescriptionOf(error),
                 Logger::general());
    }
    // `self` is touched only while the manager lives.
    if (alive)
        self->m_recheckRunning = false;
}

QCoro::Task<UsageData> UsageCacheManager::fetchUsage() {
    const std::optional<QUrl> url = m_apiClient.endpoint(QStringLiteral("v1/usage"));
    if (!url)
        throw APIError::invalidURL();
    platform::URLRequest request;
    request.url = *url;
    request.method = "GET";
    request.timeout = std::chrono::seconds(60);
    request.cachePolicy = QNetworkRequest::PreferNetwork;

    const quint64 generation = m_generation;
    const auto alive = m_lifetime.watch();
    const UsageStatsResponse response =
        co_await m_apiClient.sendAuthorized<UsageStatsResponse>(std::move(request));
    const UsageData data = UsageData::from(response);
    // An answer that arrives after forgetUsage() belongs to the account that was forgotten.
    if (alive && generation == m_generation) {
        m_cachedUsage = data;
        m_lastFetchTime = m_clock->now();
    }
    co_return data;
}

void UsageCacheManager::forgetUsage() {
    ++m_generation;
    m_cachedUsage.reset();
    m_lastFetchTime.reset();
}

} // namespace voxlet
