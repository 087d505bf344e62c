/*
 * Setters log the call and change the field their getter reads, while startUpdater() and
 * checkForUpdates() only log. Nothing else happens until the test calls setCanCheck(),
 * announceReady() or askToRelaunch().
 */
#include "support/FakeUpdateFramework.h"

namespace voxlet::test {

platform::UpdateFrameworkFactory FakeUpdateFramework::factory(FakeUpdateFramework** made) {
    // `made` is captured as a pointer, so the variable it points to must still exist whenever the
    // factory runs.
    return [made](platform::UpdateDelegate& delegate) {
        auto fake = std::make_unique<FakeUpdateFramework>(delegate);
        // The test gets a pointer without ownership, valid only while the returned object lives.
        if (made)
            *made = fake.get();
        return std::unique_ptr<platform::UpdateFramework>(std::move(fake));
    };
}

void FakeUpdateFramework::setCanCheck(bool value) {
    // Stored before the signal, so a slot that asks canCheckForUpdates() gets the new value.
    canCheck = value;
    emit canCheckForUpdatesChanged(value);
}

platform::UpdateItem FakeUpdateFramework::item(const QString& version) {
    platform::UpdateItem item;
    item.displayVersionString = version;
    item.build = 42;
    item.url = QUrl(QStringLiteral("https://updates.example/nuvolet"));
    item.length = 1;
    return item;
}

bool FakeUpdateFramework::announceReady(const QString& version) {
    // The block captures `this`, so it must not run once the fake is gone.
    return delegate.willInstallUpdateOnQuit(item(version),
                                            platform::UpdateBlock([this] { ++installRuns; }));
}

bool FakeUpdateFramework::askToRelaunch(const QString& version) {
    return delegate.shouldPostponeRelaunch(item(version),
                                           platform::UpdateBlock([this] { ++relaunchRuns; }));
}

void FakeUpdateFramework::startUpdater() {
    calls.append(QStringLiteral("startUpdater"));
}

void FakeUpdateFramework::checkForUpdates() {
    calls.append(QStringLiteral("checkForUpdates"));
}

void FakeUpdateFramework::setAutomaticallyChecksForUpdates(bool on) {
    // The bool is formatted as a number: the entry reads "setAutomaticallyChecks(1)" or
    // "setAutomaticallyChecks(0)".
    calls.append(QStringLiteral("setAutomaticallyChecks(%1)").arg(on));
    checks = on;
}

void FakeUpdateFramework::setAutomaticallyDownloadsUpdates(bool on) {
    calls.append(QStringLiteral("setAutomaticallyDownloads(%1)").arg(on));
    downloads = on;
}

} // namespace voxlet::test
