#pragma once

#include "platform/update/UpdateFramework.h"

#include <QStringList>

namespace voxlet::test {

// An update framework driven by the test: its switches and dates are public fields, every call
// of the wrapper is recorded in `calls`, and the script helpers make the delegate calls a real
// updater makes, with blocks that count their runs.
class FakeUpdateFramework final : public platform::UpdateFramework {
public:
    explicit FakeUpdateFramework(platform::UpdateDelegate& delegate) : delegate(delegate) {}

    // A factory that makes one fake per call and keeps the last one in `*made`.
    static platform::UpdateFrameworkFactory factory(FakeUpdateFramework** made);

    platform::UpdateDelegate& delegate;
    QStringList calls;
    std::optional<QUrl> feed;
    bool checks = true;
    bool downloads = true;
    bool allows = true;
    std::optional<QDateTime> lastCheck;
    bool canCheck = false;
    int installRuns = 0;
    int relaunchRuns = 0;

    void setCanCheck(bool value);
    static platform::UpdateItem item(const QString& version);
    // willInstallUpdateOnQuit with a block that counts installRuns; its answer.
    bool announceReady(const QString& version);
    // shouldPostponeRelaunch with a block that counts relaunchRuns; its answer.
    bool askToRelaunch(const QString& version);

    void startUpdater() override;
    void checkForUpdates() override;
    std::optional<QUrl> feedURL() const override { return feed; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override;
    bool allowsAutomaticUpdates() const override { return allows; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    bool canCheckForUpdates() const override { return canCheck; }
};

} // namespace voxlet::test
