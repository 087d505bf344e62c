/*
 * Checks how apps are asked to build their accessibility tree by switching attributes on, and how
 * those attributes are switched off again. A boost remembers what it changed for each process;
 * restore(), the activation of another app or the restore at quit then undoes exactly that. Some
 * tests run the boost on a second thread with slow writes to make a restore overlap it. The fake
 * records each write, so tests can compare order and count as well as the final state.
 */
#include "InsertionFixture.h"

#include "insertion/AccessibilityBoost.h"

#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <thread>

namespace voxlet::test {
namespace {

using platform::AXValue;
using Kind = AccessibilityBoost::AppKind;

class AccessibilityBoostTest : public InsertionFixture {
protected:
    // Restores may still be running on the global pool. Waiting here, before the members are
    // destroyed, keeps the fakes alive until they end.
    ~AccessibilityBoostTest() override { QThreadPool::globalInstance()->waitForDone(); }

    // A failed read, a missing attribute and a value that is not a Boolean all count as off.
    bool attribute(qint64 pid, const char* name) {
        const auto result = accessibility->copyAttribute(accessibility->application(pid), name);
        return result.ok() && result.value.isBool() && result.value.boolean;
    }
    // Turns each write into text such as "4242 AXManualAccessibility=1": process id, attribute
    // name, and 1 or 0 for the Boolean.
    QStringList writes() {
        QStringList list;
        for (const auto& write : accessibility->writes())
            list.append(QStringLiteral("%1 %2=%3")
                            .arg(write.element.pid())
                            .arg(write.name)
                            .arg(write.value.boolean));
        return list;
    }

    // A private notification center, so that a post reaches only what this test created. It stands
    // above boost because the constructor below takes it.
    platform::NotificationCenter center;
    std::shared_ptr<AccessibilityBoost> boost =
        std::make_shared<AccessibilityBoost>(accessibility, workspace, center);
};

TEST_F(AccessibilityBoostTest, SetsOnlyWhatIsOffAndRestoresOnlyThat) {
    // One of Chromium's two attributes is already on, so only the other is written, and only that
    // one may be switched off later.
    accessibility->set(accessibility->application(appPid), "AXEnhancedUserInterface",
                       AXValue::ofBool(true));
    boost->boost(Kind::chromium, appPid, false);
    EXPECT_EQ(writes(), QStringList({"4242 AXManualAccessibility=1"}));
    EXPECT_EQ(accessibility->writes()[0].timeout, 0.15F);
    EXPECT_TRUE(
        logs.contains("AccessibilityBoost: asked for the accessibility tree (1 attributes)"));

    const int calls = accessibility->calls();
    logs.clear();
    boost->boost(Kind::chromium, appPid, false);
    EXPECT_EQ(accessibility->calls(), calls) << "a boosted app is left alone";
    EXPECT_TRUE(logs.texts().isEmpty());

    // Just one write is added. AXEnhancedUserInterface was on before the boost and has to survive
    // the restore.
    boost->restore();
    EXPECT_EQ(writes(),
              QStringList({"4242 AXManualAccessibility=1", "4242 AXManualAccessibility=0"}));
    EXPECT_TRUE(attribute(appPid, "AXEnhancedUserInterface"));
}

TEST_F(AccessibilityBoostTest, OnlyIfFrontmostLeavesABackgroundAppAlone) {
    // The frontmost process is 4242, so 99 is skipped before a single accessibility call.
    boost->boost(Kind::electron, 99, true);
    EXPECT_EQ(accessibility->calls(), 0);
    center.post(platform::WorkspaceNotification::didActivateApplication);
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0) << "no observer was installed";

    boost->boost(Kind::other, appPid, true);
    EXPECT_EQ(writes(), QStringList({"4242 AXManualAccessibility=1"}));
}

TEST_F(AccessibilityBoostTest, ActivatingAnotherAppRestoresTheRestOnAPoolThread) {
    boost->boost(Kind::firefox, 7, false);
    boost->boost(Kind::electron, appPid, false);
    ASSERT_TRUE(attribute(7, "AXEnhancedUserInterface"));
    // The notification names appPid as the active app, so only process 7 is restored.
    center.post(platform::WorkspaceNotification::didActivateApplication, nullptr,
                {{platform::WorkspaceNotification::applicationProcessIdKey, qint64(appPid)}});
    // The restore runs on another thread and writes one attribute after the other, so each is
    // awaited separately.
    EXPECT_TRUE(waitUntil([this] { return !attribute(7, "AXManualAccessibility"); }));
    EXPECT_TRUE(waitUntil([this] { return !attribute(7, "AXEnhancedUserInterface"); }));
    EXPECT_TRUE(attribute(appPid, "AXManualAccessibility")) << "the active app keeps its boost";
    boost->restore();
    EXPECT_FALSE(attribute(appPid, "AXManualAccessibility"));
}

TEST_F(AccessibilityBoostTest, ARestoreDuringABoostStillSwitchesItOff) {
    // Chromium needs two writes. At 150 ms each, the boost is still busy when the first write
    // shows up, which leaves room for the restore.
    accessibility->setWriteLatency(std::chrono::milliseconds(150));
    std::thread booster([this] { boost->boost(Kind::chromium, appPid, false); });
    ASSERT_TRUE(waitUntil([this] { return !accessibility->writes().empty(); }));
    boost->restore(); // takes the entry while the boost writes
    // The attributes are checked only after the boost thread has ended, as it may write after
    // restore() has returned.
    booster.join();
    accessibility->setWriteLatency(std::chrono::milliseconds(0));
    EXPECT_FALSE(attribute(appPid, "AXManualAccessibility"));
    EXPECT_FALSE(attribute(appPid, "AXEnhancedUserInterface"));

    // The restore must also have removed the app's entry; otherwise this call would be taken for a
    // repeated boost and do nothing.
    boost->boost(Kind::electron, appPid, false);
    EXPECT_TRUE(attribute(appPid, "AXManualAccessibility")) << "the app can be boosted again";
}

TEST_F(AccessibilityBoostTest, TheQuitRestoreWaitsForBoostsUnderWay) {
    accessibility->setWriteLatency(std::chrono::milliseconds(100));
    std::thread booster([this] { boost->boost(Kind::chromium, appPid, false); });
    ASSERT_TRUE(waitUntil([this] { return !accessibility->writes().empty(); }));
    boost->restoreAtTermination();
    // Checked before the join: when the call returns, both attributes have been switched on and
    // then off. A quitting process gets no later chance to undo a write.
    EXPECT_EQ(writes(),
              QStringList({"4242 AXManualAccessibility=1", "4242 AXEnhancedUserInterface=1",
                           "4242 AXManualAccessibility=0", "4242 AXEnhancedUserInterface=0"}));
    booster.join();
    // The boost thread adds nothing after the restore, so no attribute is switched on again.
    EXPECT_EQ(accessibility->writes().size(), 4u);
}

TEST_F(AccessibilityBoostTest, ADestroyedBoostIgnoresLateActivations) {
    boost->boost(Kind::electron, appPid, false);
    // Destroying the object does not restore anything, so the attribute stays on.
    boost.reset();
    center.post(platform::WorkspaceNotification::didActivateApplication);
    // A restore started by the late notification would have finished by now and would show in the
    // check below.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(attribute(appPid, "AXManualAccessibility"));
}

TEST(AccessibilityBoostKindTest, ElectronOrChromiumAppsByTheirFiles) {
    QTemporaryDir electron;
    QTemporaryDir cef;
    QTemporaryDir plain;
    ASSERT_TRUE(QDir(electron.path()).mkpath("resources"));
    // Opening for writing creates an empty file. That is enough, as the check goes by the files'
    // presence and not their content.
    QFile(electron.filePath("resources/app.asar")).open(QIODevice::WriteOnly);
    QFile(cef.filePath("libcef.so")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(AccessibilityBoost::isElectronOrChromiumApp(electron.path()));
    EXPECT_TRUE(AccessibilityBoost::isElectronOrChromiumApp(cef.path()));
    EXPECT_FALSE(AccessibilityBoost::isElectronOrChromiumApp(plain.path()));
    EXPECT_FALSE(AccessibilityBoost::isElectronOrChromiumApp(std::nullopt));
    EXPECT_EQ(AccessibilityBoost::attributes(Kind::other), QStringList({"AXManualAccessibility"}));
}

} // namespace
} // namespace voxlet::test
