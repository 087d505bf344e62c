#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet::platform {

// One update named by the feed.
struct UpdateItem {
    QString displayVersionString;
    qint64 build = 0;
    QUrl url;
    qint64 length = 0;
    QByteArray signature; // Ed25519, detached, over every byte of the file
    std::optional<QString> notes;

    bool operator==(const UpdateItem&) const = default;
};

// A block handed to the delegate: runs its work at most once, on the main thread, however
// often it is called or copied.
class UpdateBlock {
public:
    UpdateBlock() = default;
    explicit UpdateBlock(std::function<void()> work);

    void operator()() const;
    explicit operator bool() const;

private:
    std::shared_ptr<std::function<void()>> m_work;
};

// How an update reaches the user when the updater shows it.
struct UpdateUserState {
    bool userInitiated = false;
};

// The updater's delegate and its user driver's delegate in one. Every call comes on the main
// thread.
class UpdateDelegate {
public:
    virtual ~UpdateDelegate() = default;

    // A check found nothing newer (`error` is the reason when there is one).
    virtual void updaterDidNotFindUpdate(const std::optional<QString>& error) = 0;
    // A cycle ended; `error` is the localised description of what ended it, when anything did.
    virtual void didFinishUpdateCycle(bool userInitiated, const std::optional<QString>& error) = 0;
    // True holds the relaunch until `relaunch` runs; false relaunches at once.
    virtual bool shouldPostponeRelaunch(const UpdateItem& item, UpdateBlock relaunch) = 0;
    // A verified update waits to be installed on quit; `installNow` installs it and relaunches.
    virtual bool willInstallUpdateOnQuit(const UpdateItem& item, UpdateBlock installNow) = 0;
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // Asked for an update found by a scheduled check: true lets the updater show its dialog.
    virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& item,
                                                    bool immediateFocus) = 0;
    virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                         const UpdateUserState& state) = 0;
    virtual void didReceiveUserAttention(const UpdateItem& item) = 0;
};

// The standard updater controller: made unstarted with its delegate, started once.
class UpdateFramework : public QObject {
    Q_OBJECT
public:
    ~UpdateFramework() override = default;

    virtual void startUpdater() = 0;
    // A user-initiated check, with the updater's own dialog.
    virtual void checkForUpdates() = 0;

    virtual std::optional<QUrl> feedURL() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual bool allowsAutomaticUpdates() const = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    virtual bool canCheckForUpdates() const = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

// Makes the controller, unstarted, with `delegate` in both roles. The delegate outlives it.
using UpdateFrameworkFactory = std::function<std::unique_ptr<UpdateFramework>(UpdateDelegate&)>;

} // namespace voxlet::platform
