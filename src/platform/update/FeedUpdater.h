#pragma once

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/async/CancellationToken.h"
#include "platform/network/URLSession.h"
#include "platform/update/UpdateDialog.h"
#include "platform/update/UpdateFramework.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet::platform {

// Where the updater finds its feed and its files, and what it acts through.
struct FeedUpdaterConfiguration {
    std::optional<QUrl> feedURL;
    QByteArray publicKey; // Ed25519, 32 bytes
    // The running build number; none never finds an update.
    std::optional<qint64> currentBuild;
    // The running executable; replaced in place only where installationRefusal allows it.
    QString executablePath;
    // Private folder of downloaded updates.
    QString updatesFolder;
    // Where a verified update is handed over when it cannot be installed in place.
    QString downloadsFolder;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Clock> clock;
    NetworkSession session;
    // Opens a folder or page for the user.
    std::function<void(const QUrl&)> openURL;
    // Ends the program and starts `executable` in its place.
    std::function<void(const QString& executable)> relaunch;

    // The live configuration from `bundle`'s "VoxletUpdateFeedURL" and "VoxletUpdatePublicKey",
    // the "dev.corvandi.voxlet.updater" suite and $XDG_CACHE_HOME/nuvolet/updates.
    static FeedUpdaterConfiguration live(const BundleInfo& bundle);
};

// A base-10 whole number with an optional sign and nothing else, or none.
std::optional<qint64> parseBuildNumber(const QString& text);

// The update framework of this program: a signed JSON feed checked on a daily schedule, the
// download verified against the build's Ed25519 key before anything else touches it, and the
// running executable replaced by rename where this user owns the installation.
class FeedUpdater final : public UpdateFramework {
    Q_OBJECT
public:
    FeedUpdater(UpdateDelegate& delegate, FeedUpdaterConfiguration configuration);
    ~FeedUpdater() override;

    static UpdateFrameworkFactory factory(std::function<FeedUpdaterConfiguration()> configuration);

    // Strictly decodes a feed answer; throws UpdateError.
    static UpdateItem decodeFeed(const QByteArray& data);

    void startUpdater() override;
    void checkForUpdates() override;
    std::optional<QUrl> feedURL() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    bool allowsAutomaticUpdates() const override;
    std::optional<QDateTime> lastUpdateCheckDate() const override;
    bool canCheckForUpdates() const override;

    // The dialog of the running user-initiated check, if any.
    UpdateDialog* dialog() const { return m_dialog; }
    // Installs a ready update without relaunching (what quitting does).
    void installOnQuit();

private:
    struct Ready {
        UpdateItem item;
        QString path;
    };

    // What the dialog shows, so that a late press of a hidden stage's button does nothing.
    enum class Stage { none, checking, available, downloading, ready, done };

    void scheduleNextCheck();
    void setBusy(bool busy);
    QCoro::Task<> scheduledCycle();
    QCoro::Task<> userCycle();
    QCoro::Task<> userDownload(UpdateItem item, bool install);
    QCoro::Task<> installNow();
    void announceReady(const UpdateItem& item, const QString& path);
    void dropReady();
    UpdateDialog* openDialog();
    void closeDialog();
    void endCycle(bool userInitiated, const std::optional<QString>& error);

    UpdateDelegate& m_delegate;
    FeedUpdaterConfiguration m_config;
    bool m_installAllowed = false;
    bool m_started = false;
    bool m_busy = false;
    bool m_installing = false;
    std::optional<Ready> m_ready;
    UpdateBlock m_installBlock;
    std::optional<UpdateItem> m_found;
    Stage m_stage = Stage::none;
    std::chrono::nanoseconds m_startedAt{0};
    std::optional<std::chrono::nanoseconds> m_lastAttempt;
    std::unique_ptr<ClockTimer> m_schedule;
    CancellationToken m_userToken;
    QPointer<UpdateDialog> m_dialog;
};

} // namespace voxlet::platform
