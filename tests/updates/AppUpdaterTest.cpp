/*
 * Drives an AppUpdater against a fake update framework, a manual clock and plain fields that hold
 * the app's state. The environment's closures read those fields when called, so a test sets a
 * field and then prods the updater through the fake, a posted notification, the clock or the
 * recording callback. Results are read back from the fake's counters, the AppUpdateStatus and the
 * captured log. The updater has to be started before a test touches the fake or the recording
 * callback. The last test goes without the fixture, because startIfAllowed works on the shared
 * status.
 */
#include "updates/AppUpdater.h"

#include "app/BuildEnvironment.h"
#include "platform/BundleInfo.h"

#include "support/FakeUpdateFramework.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

using namespace std::chrono_literals;

// The members are public because the case table of the idle test reaches them through an
// AppUpdaterTest&, which protected access from the derived test class would not allow.
class AppUpdaterTest : public ::testing::Test {
public:
    AppUpdaterEnvironment environment() {
        AppUpdaterEnvironment env;
        // The factory gets the address of the pointer, so the fixture learns of the framework only
        // when the updater has it made.
        env.makeFramework = FakeUpdateFramework::factory(&fake);
        env.isRecording = [this] { return recording; };
        env.hasProcessingTimeouts = [this] { return processing; };
        // The context object is ignored and the callback kept, so a test can announce a state
        // change at the moment it chooses.
        env.observeRecordingState = [this](QObject*, std::function<void()> onChange) {
            recordingStateChanged = std::move(onChange);
        };
        env.modifierFlags = [this] { return flags; };
        env.isActiveApplication = [this] { return active; };
        env.activateIgnoringOtherApps = [this] { ++activations; };
        env.notifications = &center;
        env.clock = clock;
        return env;
    }

    void startUpdater() {
        // On a second call within one test the new updater is constructed while the old one still
        // exists; the old one is destroyed by the assignment, before start() runs.
        updater = std::make_unique<AppUpdater>(environment(), status);
        updater->start();
        // A fatal failure here leaves only this helper; the calling test would carry on.
        ASSERT_NE(fake, nullptr);
        // Set after start(), so the start itself still sees no feed; the first test, which expects
        // "feed none" in the log, does not depend on it.
        fake->feed = QUrl("https://updates.example/feed.json");
    }

    // The field changes before the callback runs, because the updater asks isRecording again from
    // inside it. Needs a started updater: calling an empty std::function throws.
    void setRecording(bool value) {
        recording = value;
        recordingStateChanged();
    }

    // A downloaded update announced, with both switches on.
    void makeReady() {
        EXPECT_TRUE(fake->announceReady("2.0"));
        EXPECT_EQ(status.readyVersion(), "2.0");
    }

    // Lets the idle timer fire once after `idle` of quiet.
    void passIdle(std::chrono::milliseconds idle) { clock->advance(idle); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    platform::NotificationCenter center;
    AppUpdateStatus status;
    // Not owned: the updater receives the framework as a unique_ptr, so this must not be used once
    // the updater is gone, until another start sets it again.
    FakeUpdateFramework* fake = nullptr;
    // Declared after the notification center and the status, so it is destroyed before them; it
    // works with both by address.
    std::unique_ptr<AppUpdater> updater;
    std::function<void()> recordingStateChanged;
    bool recording = false;
    bool processing = false;
    bool active = false;
    quint64 flags = 0;
    int activations = 0;
};

TEST_F(AppUpdaterTest, StartAttachesStartsTheFrameworkAndMirrorsIt) {
    LogCapture log;
    updater = std::make_unique<AppUpdater>(environment(), status);
    updater->start();
    EXPECT_EQ(fake->calls, QStringList{"startUpdater"});
    EXPECT_TRUE(status.isRunning());
    EXPECT_EQ(status.controller(), updater.get());
    EXPECT_EQ(log.texts("General"), QStringList{"Updater started (feed none)"});

    // Set before the canCheck change, so that the date is already in place when that change is
    // mirrored into the status.
    fake->lastCheck = clock->now();
    fake->setCanCheck(true);
    ASSERT_TRUE(waitUntil([this] { return status.canCheckForUpdates(); }));
    EXPECT_EQ(status.lastCheckDate(), clock->now());

    // Destroying the updater must also detach it from the status, which outlives it.
    updater.reset();
    EXPECT_EQ(status.controller(), nullptr);
    status.checkForUpdates(); // nothing attached: nothing happens
}

TEST_F(AppUpdaterTest, RelaunchWaitsForTheDictationToEnd) {
    startUpdater();
    LogCapture log;
    // Set without the callback: the relaunch request has to look at the current state itself. True
    // from askToRelaunch means the relaunch is held back.
    recording = true;
    EXPECT_TRUE(fake->askToRelaunch("2.0"));
    EXPECT_TRUE(updater->isHoldingRelaunch());
    setRecording(true);
    EXPECT_EQ(fake->relaunchRuns, 0);

    // Processing: the state is idle but a time-out is pending.
    processing = true;
    setRecording(false);
    EXPECT_EQ(fake->relaunchRuns, 0);
    processing = false; // the time-outs go without a state change: still waiting
    EXPECT_EQ(fake->relaunchRuns, 0);
    // A held relaunch is looked at again only on a state change. This one finds both recording and
    // processing false, so it runs.
    recordingStateChanged();
    EXPECT_EQ(fake->relaunchRuns, 1);
    // A further state change must not run the same relaunch twice.
    recordingStateChanged();
    EXPECT_EQ(fake->relaunchRuns, 1);
    EXPECT_FALSE(updater->isHoldingRelaunch());
    EXPECT_EQ(log.texts("General"),
              (QStringList{"Update ready, waiting for the dictation to finish before restarting",
                           "Dictation finished: restarting to finish the update"}));

    // Idle: the relaunch goes ahead at once.
    EXPECT_FALSE(fake->askToRelaunch("2.0"));
}

TEST_F(AppUpdaterTest, RestartToUpdateLogsInstallsOrChecks) {
    startUpdater();
    LogCapture log;
    // With no update ready the call falls back to a check and brings the app to the front.
    updater->restartToUpdate();
    EXPECT_EQ(fake->calls, (QStringList{"startUpdater", "checkForUpdates"}));
    EXPECT_EQ(activations, 1);

    makeReady();
    EXPECT_TRUE(updater->hasIdleTimer());
    updater->restartToUpdate();
    EXPECT_EQ(fake->installRuns, 1);
    EXPECT_FALSE(updater->hasIdleTimer());

    recording = true;
    // Asked for while recording, so the relaunch is held; restartToUpdate() then only logs and
    // leaves it waiting.
    fake->askToRelaunch("2.0");
    log.clear();
    updater->restartToUpdate();
    EXPECT_EQ(log.texts("General"),
              QStringList{"Restart already asked for: it waits for the dictation to finish"});
    EXPECT_EQ(fake->relaunchRuns, 0);
    // Still 1 from the first call: neither the install nor the held restart activated the app.
    EXPECT_EQ(activations, 1);
}

TEST_F(AppUpdaterTest, IdleCheckInstallsOnlyWhenNothingIsGoingOn) {
    struct Case {
        const char* name;
        std::function<void(AppUpdaterTest&)> arrange;
        std::chrono::milliseconds idle;
        bool installs;
    };
    // 1800 s is the full 30 minutes, so 1799 s must not install. Caps Lock alone does not count as
    // a held key. The last case moves the date by two days but lets only 60 s pass, so idleness
    // has to follow elapsed time and not the date.
    const QList<Case> cases = {
        {"Caps Lock held", [](AppUpdaterTest& t) { t.flags = 0x10000; }, 1800s, true},
        {"Command held", [](AppUpdaterTest& t) { t.flags = 0x100000; }, 1800s, false},
        {"Function held", [](AppUpdaterTest& t) { t.flags = 0x800000; }, 1800s, false},
        {"one second short", [](AppUpdaterTest&) {}, 1799s, false},
        {"two popovers shown, one closed",
         [](AppUpdaterTest& t) {
             // Two shown less one closed leaves one popover open. A plain open/closed flag would
             // be cleared by the single close and let the install through.
             t.center.post(UpdateActivityNotification::popoverDidShow);
             t.center.post(UpdateActivityNotification::popoverDidShow);
             t.center.post(UpdateActivityNotification::popoverDidClose);
             QCoreApplication::processEvents();
         },
         1800s, false},
        {"active app", [](AppUpdaterTest& t) { t.active = true; }, 1800s, false},
        {"recording", [](AppUpdaterTest& t) { t.recording = true; }, 1800s, false},
        {"wall clock set forward",
         [](AppUpdaterTest& t) { t.clock->setNow(t.clock->now().addDays(2)); }, 60s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flags = 0;
        active = recording = false;
        startUpdater();
        makeReady();
        // Arranged after the update is ready, so the idle timer is already running and the state
        // has to be judged when it fires.
        c.arrange(*this);
        LogCapture log;
        passIdle(c.idle);
        EXPECT_EQ(fake->installRuns, c.installs ? 1 : 0);
        EXPECT_EQ(log.contains("Idle for 30 minutes with an update ready: installing it"),
                  c.installs);
        // Each case needs a fresh updater, or the popover left open by one case would block the
        // next.
        updater.reset();
    }
}

TEST_F(AppUpdaterTest, ActivityPostponesAndSwitchesGateTheIdleTimer) {
    startUpdater();
    makeReady();
    passIdle(1200s);
    // Activity restarts the wait: 2400 s after the update became ready only 1200 s have been
    // quiet, and the further 600 s complete the 1800.
    center.post(UpdateActivityNotification::applicationDidResignActive);
    // The notification has to be handled before the clock moves on, or the quiet time would not
    // count from this point.
    QCoreApplication::processEvents();
    passIdle(1200s);
    EXPECT_EQ(fake->installRuns, 0);
    passIdle(600s);
    EXPECT_EQ(fake->installRuns, 1);

    startUpdater();
    makeReady();
    updater->setInstallsAutomatically(false);
    EXPECT_FALSE(updater->hasIdleTimer());
    EXPECT_FALSE(status.installsAutomatically());
    passIdle(3600s);
    EXPECT_EQ(fake->installRuns, 0);
    // The update is still ready, so switching back on arms the timer again without a new
    // announcement.
    updater->setInstallsAutomatically(true);
    EXPECT_TRUE(updater->hasIdleTimer());

    // Not allowed: the switch changes nothing.
    fake->allows = false;
    const QStringList before = fake->calls;
    updater->setInstallsAutomatically(false);
    EXPECT_TRUE(status.installsAutomatically());
    EXPECT_EQ(fake->calls, before);

    // The idle timer needs automatic checks as well. Unlike the install switch, this one takes
    // effect even while the framework does not allow automatic installs.
    updater->setChecksAutomatically(false);
    EXPECT_FALSE(status.checksAutomatically());
    EXPECT_FALSE(updater->hasIdleTimer());
}

TEST_F(AppUpdaterTest, CycleEndWithoutInstallingDropsTheReadyState) {
    startUpdater();
    LogCapture log;
    // With no update ready, the end of a cycle is normal and logs nothing.
    fake->delegate.didFinishUpdateCycle(false, std::nullopt);
    EXPECT_TRUE(log.texts("General").isEmpty());

    makeReady();
    log.clear();
    fake->delegate.didFinishUpdateCycle(false, std::nullopt);
    EXPECT_EQ(log.texts("General"),
              QStringList{"Update session ended without installing: no error"});
    // Logged as an error although the framework reported none, since a ready update was lost.
    EXPECT_EQ(log.entries().value(0).level, platform::LogLevel::Error);
    EXPECT_EQ(status.readyVersion(), std::nullopt);
    EXPECT_FALSE(updater->hasIdleTimer());
    // The earlier install offer is spent: the call must start a new check and not run the old
    // install.
    updater->restartToUpdate();
    EXPECT_EQ(fake->installRuns, 0);
    EXPECT_EQ(fake->calls.last(), "checkForUpdates");
}

TEST_F(AppUpdaterTest, FoundUpdatesAreLeftToTheNoticeUntilTheUserSeesThem) {
    startUpdater();
    auto& delegate = fake->delegate;
    EXPECT_FALSE(
        delegate.shouldHandleShowingScheduledUpdate(FakeUpdateFramework::item("2.0"), false));
    EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
    delegate.willHandleShowingUpdate(false, FakeUpdateFramework::item("2.0"), {});
    EXPECT_EQ(status.availableVersion(), "2.0");
    delegate.didReceiveUserAttention(FakeUpdateFramework::item("2.0"));
    EXPECT_EQ(status.availableVersion(), std::nullopt);
    // Each way of clearing the version gets a fresh announcement first, so the empty value after
    // it can come only from that step.
    delegate.willHandleShowingUpdate(false, FakeUpdateFramework::item("2.1"), {});
    delegate.willHandleShowingUpdate(true, FakeUpdateFramework::item("2.1"), {});
    EXPECT_EQ(status.availableVersion(), std::nullopt);
    delegate.willHandleShowingUpdate(false, FakeUpdateFramework::item("2.1"), {});
    delegate.updaterDidNotFindUpdate(std::nullopt);
    EXPECT_EQ(status.availableVersion(), std::nullopt);
    delegate.willHandleShowingUpdate(false, FakeUpdateFramework::item("2.1"), {});
    makeReady();
    EXPECT_EQ(status.availableVersion(), std::nullopt);
}

TEST(AppUpdaterStart, StartsOnlyWhereAllowedAndOnce) {
    int made = 0;
    auto environment = [&made] {
        AppUpdaterEnvironment env;
        env.makeFramework = [&made](platform::UpdateDelegate& delegate) {
            ++made;
            return std::unique_ptr<platform::UpdateFramework>(new FakeUpdateFramework(delegate));
        };
        env.clock = std::make_shared<ManualClock>();
        return env;
    };
    const platform::StaticBundleInfo configured(QJsonObject{
        {"VoxletUpdateFeedURL", "https://h/feed.json"}, {"VoxletUpdatePublicKey", "key"}});
    const platform::StaticBundleInfo noKey(
        QJsonObject{{"VoxletUpdateFeedURL", "https://h/feed.json"}});
    LogCapture log;
    // Either of the first two build flags, or a missing public key, is enough to refuse. Each
    // refusal logs one line and stops before a framework is made.
    EXPECT_FALSE(AppUpdater::startIfAllowed(environment(), BuildEnvironment{true, false, false},
                                            configured));
    EXPECT_FALSE(AppUpdater::startIfAllowed(environment(), BuildEnvironment{false, true, false},
                                            configured));
    EXPECT_FALSE(AppUpdater::startIfAllowed(environment(), BuildEnvironment{}, noKey));
    EXPECT_EQ(log.texts("General").size(), 3);
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(AppUpdateStatus::shared().isRunning());

    EXPECT_TRUE(AppUpdater::startIfAllowed(environment(), BuildEnvironment{}, configured));
    // A repeated call reports success but keeps the running updater, so the framework count stays
    // at 1.
    EXPECT_TRUE(AppUpdater::startIfAllowed(environment(), BuildEnvironment{}, configured));
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(AppUpdateStatus::shared().isRunning());
    EXPECT_EQ(AppUpdateStatus::shared().controller(), AppUpdater::running());
}

} // namespace
} // namespace voxlet::test
