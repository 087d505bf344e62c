/*
 * Checks how the permission manager reads and requests permissions, and how the loss tracker turns
 * successive on and off readings into lost and regained reports. A test changes the fake
 * provider's fields, and the manager sees them at construction, on refresh() or during a request.
 * The tracker remembers through the defaults that a permission was held, which lets a new tracker
 * report a loss after a relaunch. Two further tests cover plain mappings, from a status number and
 * to a message text.
 */
#include "permissions/PermissionLossTracker.h"
#include "permissions/PermissionManager.h"

#include "support/FakePermissionProvider.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using Change = PermissionLossTracker::Change;
constexpr auto microphone = PermissionKind::microphone;
constexpr auto accessibility = PermissionKind::accessibility;

// The test keeps its own references, so it can change the provider and inspect the defaults while
// a manager or tracker uses them.
struct Fixture : ::testing::Test {
    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    std::shared_ptr<test::FakePermissionProvider> provider =
        std::make_shared<test::FakePermissionProvider>();
};

TEST(MicrophoneAuthorization, MapsThePlatformStatus) {
    EXPECT_EQ(microphoneAuthorizationFromStatus(0), MicrophoneAuthorization::notDetermined);
    EXPECT_EQ(microphoneAuthorizationFromStatus(1), MicrophoneAuthorization::restricted);
    EXPECT_EQ(microphoneAuthorizationFromStatus(2), MicrophoneAuthorization::denied);
    EXPECT_EQ(microphoneAuthorizationFromStatus(3), MicrophoneAuthorization::authorized);
    // 7 and -1 lie outside the known range of 0 to 3. They map to denied, so an unknown status is
    // taken neither as permission nor as a reason to prompt.
    EXPECT_EQ(microphoneAuthorizationFromStatus(7), MicrophoneAuthorization::denied);
    EXPECT_EQ(microphoneAuthorizationFromStatus(-1), MicrophoneAuthorization::denied);
}

TEST_F(Fixture, ConstructionMigratesOnceAndReadsThePermissions) {
    // Stored before the manager is built, because its constructor runs the migration.
    // Accessibility is off in the provider, so the flag checked below cannot come from a trusted
    // reading.
    defaults->set(PermissionManager::welcomeShownVersionKey, 1);
    provider->accessibility = false;
    PermissionManager manager(defaults, provider);
    EXPECT_TRUE(manager.hasMicrophonePermission());
    EXPECT_FALSE(manager.hasAccessibilityPermission());
    EXPECT_TRUE(manager.hasAskedForAccessibility()); // migrated for a user who saw the welcome

    // A second migration changes nothing, even over a value that is not a boolean.
    auto other = std::make_shared<test::InMemoryUserDefaults>();
    // The presence of this key marks the migration as done, whatever it holds. The stored welcome
    // version therefore no longer sets the prompt flag, and the odd value is left alone.
    other->set(PermissionManager::upgradeCheckedKey, QStringLiteral("junk"));
    other->set(PermissionManager::welcomeShownVersionKey, 2);
    PermissionManager::migrateAccessibilityPromptFlag(*other);
    EXPECT_FALSE(other->object(PermissionManager::promptShownKey).isValid());
    EXPECT_EQ(other->object(PermissionManager::upgradeCheckedKey).toString(), "junk");
}

TEST_F(Fixture, RefreshNotifiesOnlyRealChangesAndSetsThePromptFlagOnceTrusted) {
    provider->microphone = MicrophoneAuthorization::notDetermined;
    provider->accessibility = false;
    PermissionManager manager(defaults, provider);
    EXPECT_EQ(manager.microphoneAuthorization(), MicrophoneAuthorization::notDetermined);
    EXPECT_FALSE(manager.hasMicrophonePermission());
    // With accessibility off and no welcome version stored, construction leaves the flag unset, so
    // its later value comes from refresh().
    EXPECT_FALSE(defaults->object(PermissionManager::promptShownKey).isValid());

    int microphoneChanges = 0;
    int accessibilityChanges = 0;
    QObject::connect(&manager, &PermissionManager::hasMicrophonePermissionChanged, &manager,
                     [&] { ++microphoneChanges; });
    QObject::connect(&manager, &PermissionManager::hasAccessibilityPermissionChanged, &manager,
                     [&] { ++accessibilityChanges; });
    manager.refresh();
    EXPECT_EQ(microphoneChanges, 0);
    provider->accessibility = true;
    // The first call sees accessibility go from off to on and notifies; the second reads the same
    // value, and the count stays at 1.
    manager.refresh();
    manager.refresh();
    EXPECT_EQ(accessibilityChanges, 1);
    // No request was made: a trusted reading is enough to record the prompt as shown.
    EXPECT_TRUE(manager.hasAskedForAccessibility());
    EXPECT_TRUE(defaults->boolValue(PermissionManager::promptShownKey));
}

TEST_F(Fixture, MicrophoneRequestAsksOnlyWhenNeverAskedAndRefreshes) {
    provider->microphone = MicrophoneAuthorization::notDetermined;
    PermissionManager manager(defaults, provider);
    EXPECT_TRUE(test::runTask(manager.requestMicrophoneAccess()));
    EXPECT_EQ(provider->microphonePrompts, 1);
    // The request updates the manager itself; no separate refresh() is needed.
    EXPECT_TRUE(manager.hasMicrophonePermission());

    for (auto status : {MicrophoneAuthorization::denied, MicrophoneAuthorization::restricted}) {
        // A refusal is already an answer, so the prompt count stays at 1. On the first pass the
        // manager still holds the earlier grant, and the false result shows that the request reads
        // the provider again.
        provider->microphone = status;
        EXPECT_FALSE(test::runTask(manager.requestMicrophoneAccess()));
        EXPECT_EQ(provider->microphonePrompts, 1);
        EXPECT_FALSE(manager.hasMicrophonePermission());
    }
}

TEST_F(Fixture, MicrophoneRequestOutlivesItsManager) {
    provider->microphone = MicrophoneAuthorization::notDetermined;
    auto manager = std::make_unique<PermissionManager>(defaults, provider);
    auto request = manager->requestMicrophoneAccess();
    // The manager is destroyed between creating the request and waiting for it. The task has to
    // keep what it needs itself and still return the answer.
    manager.reset();
    EXPECT_TRUE(test::runTask(std::move(request)));
}

TEST_F(Fixture, LossIsReportedOnceUntilBackOrDismissed) {
    PermissionLossTracker tracker(std::make_shared<UserDefaultsPermissionMemory>(defaults));
    // Never held: never lost.
    EXPECT_EQ(tracker.update(microphone, false), std::nullopt);
    // A first reading of off is no loss, but it is written down: the key now holds an explicit
    // false instead of being absent.
    EXPECT_FALSE(defaults->boolValue(UserDefaultsPermissionMemory::key(microphone)));
    EXPECT_TRUE(defaults->object(UserDefaultsPermissionMemory::key(microphone)).isValid());

    EXPECT_EQ(tracker.update(accessibility, true), std::nullopt);
    // Off after a remembered on is a loss. The same reading again gives nothing, because the kind
    // is already in lost().
    EXPECT_EQ(tracker.update(accessibility, false), Change::lost(accessibility));
    EXPECT_EQ(tracker.update(accessibility, false), std::nullopt);
    EXPECT_EQ(tracker.lost(), QList<PermissionKind>{accessibility});
    EXPECT_EQ(tracker.update(accessibility, true), Change::regained(accessibility));
    EXPECT_TRUE(tracker.lost().isEmpty());

    // A relaunch while it is still off reports it again.
    EXPECT_EQ(tracker.update(accessibility, false), Change::lost(accessibility));
    // The new tracker shares the defaults but starts without the old one's lost list. It can
    // report the loss only because the memory still says the permission was held, so reporting a
    // loss must not clear that.
    PermissionLossTracker relaunched(std::make_shared<UserDefaultsPermissionMemory>(defaults));
    EXPECT_EQ(relaunched.update(accessibility, false), Change::lost(accessibility));

    // Dismissed: not reported again, not "back" when on, a new loss when off again.
    relaunched.forget(accessibility);
    EXPECT_TRUE(relaunched.lost().isEmpty());
    EXPECT_EQ(relaunched.update(accessibility, false), std::nullopt);
    // Not regained, since the kind has left lost(). The reading is still remembered, which makes
    // the next off a new loss.
    EXPECT_EQ(relaunched.update(accessibility, true), std::nullopt);
    EXPECT_EQ(relaunched.update(accessibility, false), Change::lost(accessibility));
}

TEST_F(Fixture, AStoredFlagThatIsNotABooleanReadsAsAbsent) {
    // QVariant converts "yes" to true when asked for a boolean. A lenient read would take the
    // permission as once held and report a loss here.
    defaults->set(UserDefaultsPermissionMemory::key(microphone), QStringLiteral("yes"));
    PermissionLossTracker tracker(std::make_shared<UserDefaultsPermissionMemory>(defaults));
    EXPECT_EQ(tracker.update(microphone, false), std::nullopt);
    // The update replaces the text with a real boolean.
    EXPECT_EQ(defaults->object(UserDefaultsPermissionMemory::key(microphone)), QVariant(false));
}

TEST(LossMessage, FollowsTheLostKindsTheBuildAndTheTrigger) {
    struct Case {
        QList<PermissionKind> lost;
        bool appStore;
        bool combination;
        const char* text;
    };
    // For a lost accessibility, the text about key combinations needs appStore false and
    // combination true; otherwise the user is told that words are copied. The same two flags
    // choose between the texts when both kinds are lost. The order of the list does not matter:
    // {accessibility, microphone} still reads "Microphone and Accessibility".
    const Case cases[] = {
        {{}, false, true, ""},
        {{microphone},
         true,
         true,
         "Microphone access was turned off. nuvolet cannot record until it is back."},
        {{accessibility},
         false,
         true,
         "Accessibility was turned off. Pasting and key combinations stop until it is back."},
        {{accessibility},
         false,
         false,
         "Accessibility was turned off. Your words are copied instead of pasted: press Ctrl+V "
         "(Ctrl+Shift+V in a terminal)."},
        {{accessibility},
         true,
         true,
         "Accessibility was turned off. Your words are copied instead of pasted: press Ctrl+V "
         "(Ctrl+Shift+V in a terminal)."},
        {{accessibility, microphone},
         false,
         true,
         "Microphone and Accessibility were turned off. nuvolet cannot record, paste or use key "
         "combinations until they are back."},
        {{microphone, accessibility},
         false,
         false,
         "Microphone and Accessibility were turned off. nuvolet cannot record until the "
         "microphone is back."},
        {{microphone, accessibility},
         true,
         true,
         "Microphone and Accessibility were turned off. nuvolet cannot record until the "
         "microphone is back."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PermissionLossTracker::lossMessage(c.lost, c.appStore, c.combination),
                  QString::fromUtf8(c.text));
}

} // namespace
} // namespace voxlet
