#pragma once

#include "backend/APIClient.h"
#include "platform/Clock.h"
#include "platform/async/Lifetime.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace voxlet {

struct AudioUsage {
    float minutesUsedToday = 0;
    float minutesRemaining = 0;
    float limitMinutes = 0;
    QString resetsAt;

    static AudioUsage fromJson(const QJsonObject& object);
    bool operator==(const AudioUsage&) const = default;
};

// The answer of "v1/usage"; every field is required.
struct UsageStatsResponse {
    QString userId;
    QString tier;
    AudioUsage audio;

    static UsageStatsResponse fromJson(const QJsonObject& object);
    bool operator==(const UsageStatsResponse&) const = default;
};

// The account's daily quota as the rest of the system sees it.
struct UsageData {
    float minutesUsedToday = 0;
    float minutesRemaining = 0;
    float limitMinutes = 0;
    QString resetsAt;
    QString tier;

    static UsageData from(const UsageStatsResponse& response);
    bool operator==(const UsageData&) const = default;
};

// Fetches the account's usage through the backend client and keeps it for 30 seconds.
// Main thread. A fetch answered after the manager is gone hands its figures to its caller
// only.
class UsageCacheManager {
public:
    static constexpr qint64 cacheFreshnessSeconds = 30;

    explicit UsageCacheManager(APIClient& apiClient,
                               std::shared_ptr<platform::Clock> clock = platform::Clock::system());

    // The cached usage while it is less than 30 seconds old (or stamped in the future), else
    // a fetch.
    QCoro::Task<UsageData> usage();
    // Always asks the backend; a failure leaves the cache as it was.
    QCoro::Task<UsageData> fetchUsage();

    // The quota check of a cloud dictation's start: true while the cached usage shows no
    // minutes left (false with none cached). When those figures are 30 seconds old or more, the
    // check also asks the backend again in the background, one request at a time; its answer
    // replaces the cache (a failure leaves it and is logged), so a quota that has come back is
    // seen by the next start rather than only after the next sign-in.
    bool refusesForExhaustedQuota();

    const std::optional<UsageData>& cachedUsage() const { return m_cachedUsage; }
    const std::optional<QDateTime>& lastFetchTime() const { return m_lastFetchTime; }

    // Drops the cached usage and its time, and the answer of any fetch still running, so the
    // next account never sees the previous one's figures. Called on every sign-out and
    // account deletion.
    void forgetUsage();

private:
    bool isCacheFresh() const;
    static QCoro::Task<> recheck(UsageCacheManager* self, platform::Lifetime::Watch alive);

    APIClient& m_apiClient;
    std::shared_ptr<platform::Clock> m_clock;
    std::optional<UsageData> m_cachedUsage;
    std::optional<QDateTime> m_lastFetchTime;
    quint64 m_generation = 0;
    bool m_recheckRunning = false;
    platform::Lifetime m_lifetime;
};

} // namespace voxlet
