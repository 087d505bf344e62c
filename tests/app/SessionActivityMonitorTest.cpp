/*
 * Drives a session monitor through a notification center and a fake console, and checks when it
 * reports the session as available. Two sources feed that answer: flags changed by posted
 * notifications, and a console dictionary read when availability is asked for. Either one can
 * veto. The last two tests leave the fixture to cover posting from another thread, the end of a
 * monitor's life, and the shared monitor over the live console.
 */
#include "app/SessionActivityMonitor.h"
#include "support/FakeConsoleSession.h"

#include <gtest/gtest.h>

#include <thread>

using namespace voxlet;
using Event = SessionActivity::Event;
namespace names = platform::WorkspaceNotification;

namespace {

const QString onConsole = platform::ConsoleSession::onConsoleKey;
const QString locked = platform::ConsoleSession::screenIsLockedKey;

// Member order matters: the monitor is built from center and console, and being declared last it
// is destroyed first, while the center it must unregister from still exists.
struct MonitorFixture : ::testing::Test {
    platform::NotificationCenter center;
    std::shared_ptr<test::FakeConsoleSession> console =
        std::make_shared<test::FakeConsoleSession>();
    SessionActivityMonitor monitor{center, console};
};

} // namespace

TEST_F(MonitorFixture, NotificationsDriveTheFlags) {
    EXPECT_EQ(monitor.activity(), SessionActivity{});
    EXPECT_TRUE(monitor.sessionAvailable());

    // The steps build on each other, so their order is part of the test. After the screens sleep
    // and the session resigns, waking the screens gives {false, false, false}: still unavailable,
    // because the session itself is inactive. An unknown name leaves the flags as they were.
    const struct {
        QString name;
        SessionActivity after;
        bool available;
    } steps[] = {
        {names::screensDidSleep, {true, true, false}, false},
        {names::sessionDidResignActive, {false, true, false}, false},
        {names::screensDidWake, {false, false, false}, false},
        {names::sessionDidBecomeActive, {true, false, false}, true},
        {names::willSleep, {true, false, true}, false},
        {names::didWake, {true, false, false}, true},
        {QStringLiteral("some.other.notification"), {true, false, false}, true},
    };
    for (const auto& step : steps) {
        center.post(step.name);
        EXPECT_EQ(monitor.activity(), step.after) << step.name.toStdString();
        EXPECT_EQ(monitor.sessionAvailable(), step.available) << step.name.toStdString();
    }
}

TEST_F(MonitorFixture, ConsoleFactsCountOnlyWhenTheyAreBooleans) {
    // A missing dictionary, a missing key or a value of another type is no objection. The last two
    // rows would come out unavailable if values were converted: 0 and "false" turn into false,
    // "yes" and 1 into true.
    const struct {
        std::optional<QVariantMap> dictionary;
        bool available;
    } cases[] = {
        {std::nullopt, true},
        {QVariantMap{}, true},
        {QVariantMap{{onConsole, true}, {locked, false}}, true},
        {QVariantMap{{onConsole, false}}, false},
        {QVariantMap{{locked, true}}, false},
        {QVariantMap{{onConsole, true}, {locked, true}}, false},
        {QVariantMap{{onConsole, 0}, {locked, QStringLiteral("yes")}}, true},
        {QVariantMap{{onConsole, QStringLiteral("false")}, {locked, 1}}, true},
    };
    for (const auto& c : cases) {
        console->setDictionary(c.dictionary);
        EXPECT_EQ(monitor.sessionAvailable(), c.available);
    }
}

TEST_F(MonitorFixture, SleepingScreensWinOverAnUnlockedConsole) {
    console->setDictionary(QVariantMap{{onConsole, true}, {locked, false}});
    center.post(names::screensDidSleep);
    const int readsBefore = console->reads();
    EXPECT_FALSE(monitor.sessionAvailable());
    EXPECT_EQ(console->reads(), readsBefore); // the flags answer before the console is asked
}

TEST(SessionActivityMonitor, NotificationsFromOtherThreadsAndAfterDestruction) {
    platform::NotificationCenter center;
    auto console = std::make_shared<test::FakeConsoleSession>();
    {
        SessionActivityMonitor monitor(center, console);
        // No event loop runs here, so the flag must already be set once the posting thread has
        // been joined.
        std::thread poster([&center] { center.post(names::willSleep); });
        poster.join();
        EXPECT_TRUE(monitor.activity().isSystemAsleep);
    }
    // The monitor is gone and has removed its observers: posting does nothing.
    center.post(names::sessionDidResignActive);
    SessionActivityMonitor fresh(center, console);
    EXPECT_EQ(fresh.activity(), SessionActivity{});
}

TEST(SessionActivityMonitor, SharedMonitorAnswersWithoutASessionBus) {
    // The live console side reports an active, unlocked session when logind is unreachable.
    EXPECT_EQ(&SessionActivityMonitor::shared(), &SessionActivityMonitor::shared());
    const auto facts = platform::ConsoleSession::live()->currentSessionDictionary();
    ASSERT_TRUE(facts.has_value());
    // A missing onConsole would read as false here, while the monitor ignores missing keys, so the
    // two sides agree only if the live dictionary carries that key.
    EXPECT_EQ(SessionActivityMonitor::isSessionAvailable(),
              facts->value(onConsole).toBool() && !facts->value(locked).toBool());
}
