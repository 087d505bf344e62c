#pragma once

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/async/MainLoopTask.h"
#include "platform/network/URLSession.h"
#include "updates/UpdateInfo.h"

#include <qcoro/qcorotask.h>

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

// Learns of new versions from the update manifest, 10 s after start and then daily, and
// offers a newer build the user has not dismissed. It never installs anything.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<UpdateInfo>()>;
    using UrlOpener = std::function<void(const QUrl&)>;

    static constexpr const char* dismissedBuildKey = "voxlet_update_dismissed_build";

    UpdateChecker(Fetch fetch, std::optional<qint64> currentBuild,
                  std::shared_ptr<platform::UserDefaults> defaults,
                  std::shared_ptr<platform::Clock> clock = platform::Clock::system(),
                  UrlOpener openUrl = {});
    ~UpdateChecker() override;

    // The bundle's build version as a base-10 whole number with an optional sign, else none.
    static std::optional<qint64>
    bundleBuildNumber(const platform::BundleInfo& bundle = platform::BundleInfo::main());
    // The bundle's "VoxletUpdateManifestURL", when set.
    static std::optional<QUrl>
    manifestLocation(const platform::BundleInfo& bundle = platform::BundleInfo::main());
    // The default fetch: a GET of `location` (https only, also after redirects), no cache,
    // 20 s, "Accept: application/json"; a non-2xx answer or an undecodable body throws.
    static Fetch manifestFetch(std::optional<QUrl> location, platform::NetworkSession session,
                               std::shared_ptr<platform::Clock> clock);
    static QCoro::Task<UpdateInfo> fetchManifest(std::optional<QUrl> location,
                                                 platform::NetworkSession session,
                                                 std::shared_ptr<platform::Clock> clock);

    std::optional<UpdateInfo> availableUpdate() const { return m_availableUpdate; }
    std::optional<qint64> currentBuild() const { return m_currentBuild; }
    bool isScheduled() const { return m_scheduleTask.has_value(); }

    void start();
    void apply(const UpdateInfo& info);
    void dismiss();
    void openDownload();

signals:
    void availableUpdateChanged(const std::optional<UpdateInfo>& update);

private:
    void setAvailableUpdate(const std::optional<UpdateInfo>& update);

    Fetch m_fetch;
    std::optional<qint64> m_currentBuild;
    std::shared_ptr<platform::UserDefaults> m_defaults;
    std::shared_ptr<platform::Clock> m_clock;
    UrlOpener m_openUrl;
    std::optional<UpdateInfo> m_availableUpdate;
    std::optional<platform::TaskHandle> m_scheduleTask;
};

} // namespace voxlet
