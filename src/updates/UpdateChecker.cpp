/*
 * Keeps one offer, m_availableUpdate, in step with the manifest and signals when it changes.
 * start() spawns a main-loop task that awaits the stored fetch function and hands the result to
 * apply(), which compares build numbers and goes through setAvailableUpdate(). dismiss() records
 * the offered build in user defaults, so a later apply() of the same build stays quiet. The task
 * reaches the checker through a QPointer, and the destructor cancels it.
 */
#include "updates/UpdateChecker.h"

#include "backend/APIError.h"
#include "backend/JsonCoding.h"
#include "platform/update/FeedUpdater.h"
#include "platform/update/UpdateError.h"

#include <QDesktopServices>
#include <QPointer>

namespace voxlet {

namespace {

constexpr std::chrono::seconds firstCheckDelay{10};
// One day (24 × 3600 s), counted from the end of one fetch to the start of the next.
constexpr std::chrono::seconds checkInterval{86400};
constexpr std::chrono::seconds manifestTimeout{20};

} // namespace

UpdateChecker::UpdateChecker(Fetch fetch, std::optional<qint64> currentBuild,
                             std::shared_ptr<platform::UserDefaults> defaults,
                             std::shared_ptr<platform::Clock> clock, UrlOpener openUrl)
    : m_fetch(std::move(fetch)), m_currentBuild(currentBuild), m_defaults(std::move(defaults)),
      m_clock(std::move(clock)), m_openUrl(std::move(openUrl)) {
    // Calling an empty std::function throws, so openDownload() relies on an opener being set here.
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

UpdateChecker::~UpdateChecker() {
    // Without the cancel, a sleeping task would notice that the checker is gone only after its
    // sleep ran out, up to a day later.
    if (m_scheduleTask)
        m_scheduleTask->cancel();
}

std::optional<qint64> UpdateChecker::bundleBuildNumber(const platform::BundleInfo& bundle) {
    return platform::parseBuildNumber(bundle.buildVersion());
}

std::optional<QUrl> UpdateChecker::manifestLocation(const platform::BundleInfo& bundle) {
    const auto value = bundle.infoValue(QStringLiteral("VoxletUpdateManifestURL"));
    if (!value)
        return std::nullopt;
    // A malformed value gives an invalid QUrl rather than none; fetchManifest() turns that down
    // before any request.
    return QUrl(*value, QUrl::StrictMode);
}

UpdateChecker::Fetch UpdateChecker::manifestFetch(std::optional<QUrl> location,
                                                  platform::NetworkSession session,
                                                  std::shared_ptr<platform::Clock> clock) {
    return [location, session, clock] { return fetchManifest(location, session, clock); };
}

QCoro::Task<UpdateInfo> UpdateChecker::fetchManifest(std::optional<QUrl> location,
                                                     platform::NetworkSession session,
                                                     std::shared_ptr<platform::Clock> clock) {
    // In a coroutine this throw reaches the code that awaits the task, not the code that creates
    // it.
    if (!location || !UpdateInfo::isSecureAddress(*location))
        throw platform::UpdateError(
            QStringLiteral("The update manifest address is not a secure (https) address."));
    platform::URLRequest request;
    request.url = *location;
    request.timeout = manifestTimeout;
    request.resourceTimeout = manifestTimeout;
    request.cachePolicy = QNetworkRequest::AlwaysNetwork;
    request.setHeader("Accept", "application/json");
    const platform::CancellationToken token;
    const platform::DataAndResponse answer =
        co_await platform::dataTask(session, request, token, *clock);
    const auto status = answer.response.statusCode;
    // The address tested here is the response's own, so a redirect that ends on plain http is
    // refused although the request began on https. The test for a missing status must stay ahead
    // of the dereferences.
    if (!UpdateInfo::isSecureAddress(answer.response.url) || !status || *status < 200 ||
        *status > 299)
        throw platform::UpdateError(QStringLiteral("The update server sent a bad answer."));
    co_return UpdateInfo::fromJson(json::parseObject(answer.data));
}

void UpdateChecker::start() {
    // The handle is never reset, so a second call does nothing and two schedules can't run side by
    // side.
    if (m_scheduleTask)
        return;
    const QPointer<UpdateChecker> self(this);
    const std::shared_ptr<platform::Clock> clock = m_clock;
    auto body = [self, clock](platform::CancellationToken token) -> QCoro::Task<> {
        bool awake = co_await platform::cancellableSleep(firstCheckDelay, token, *clock);
        while (awake) {
            if (token.isCancelled() || !self)
                co_return;
            // The copy keeps the function and what it captured alive through the co_await, even if
            // the checker is destroyed meanwhile.
            const Fetch fetch = self->m_fetch;
            try {
                const UpdateInfo info = co_await fetch();
                // The checker may have been destroyed or the task cancelled during the fetch, so
                // both are tested again before the result is used.
                if (self && !token.isCancelled())
                    self->apply(info);
            } catch (...) {
                // Failures wait for the next daily check.
            }
            awake = co_await platform::cancellableSleep(checkInterval, token, *clock);
        }
    };
    m_scheduleTask = platform::spawnOnMainLoop(std::move(body), QStringLiteral("update manifest"));
}

// With build 40 running and 41 dismissed, a manifest for 41 gives no offer and one for 42 does. A
// manifest that fails the test also withdraws an earlier offer, and without a known current build
// nothing is offered.
void UpdateChecker::apply(const UpdateInfo& info) {
    const qint64 dismissed = m_defaults->integer(QLatin1String(dismissedBuildKey));
    if (m_currentBuild && *m_currentBuild < info.build && dismissed < info.build)
        setAvailableUpdate(info);
    else
        setAvailableUpdate(std::nullopt);
}

void UpdateChecker::dismiss() {
    if (!m_availableUpdate)
        return;
    // The build must be stored first, because the next call clears the offer it is read from.
    m_defaults->set(QLatin1String(dismissedBuildKey), m_availableUpdate->build);
    setAvailableUpdate(std::nullopt);
}

void UpdateChecker::openDownload() {
    // apply() is public and takes any UpdateInfo, so the address is tested again here and not only
    // in fromJson().
    if (m_availableUpdate && UpdateInfo::isSecureAddress(m_availableUpdate->url))
        m_openUrl(m_availableUpdate->url);
}

void UpdateChecker::setAvailableUpdate(const std::optional<UpdateInfo>& update) {
    // The comparison covers every field: an unchanged daily manifest emits nothing, while new
    // notes for the same build do.
    if (m_availableUpdate == update)
        return;
    m_availableUpdate = update;
    emit availableUpdateChanged(m_availableUpdate);
}

} // namespace voxlet
