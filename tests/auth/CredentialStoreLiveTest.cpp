#include "auth/TokenManager.h"
#include "platform/credentials/CredentialStore.h"

#include "support/InMemoryUserDefaults.h"
#include "support/PrivateSessionRun.h"
#include "support/TaskRunner.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

using platform::CredentialRead;

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_KEYRING";

// The real store, run inside a private session bus with an unlocked gnome-keyring.
void exerciseLiveStore() {
    const auto store = platform::CredentialStore::live();
    const QString service = QStringLiteral("dev.corvandi.voxlet.test");
    EXPECT_EQ(runTask(store->read(service, "missing"), 20000).status,
              CredentialRead::Status::notFound);
    EXPECT_TRUE(runTask(store->write(service, "item", "first"), 20000));
    EXPECT_TRUE(runTask(store->write(service, "item", "second"), 20000));
    const CredentialRead read = runTask(store->read(service, "item"), 20000);
    EXPECT_EQ(read.status, CredentialRead::Status::found);
    EXPECT_EQ(read.data, "second");
    EXPECT_TRUE(runTask(store->remove(service, "item"), 20000));
    EXPECT_EQ(runTask(store->read(service, "item"), 20000).status,
              CredentialRead::Status::notFound);
    EXPECT_TRUE(runTask(store->remove(service, "item"), 20000));

    const TokenManager tokens(store, std::make_shared<InMemoryUserDefaults>());
    EXPECT_TRUE(
        runTask(tokens.write(TokenManager::userDisplayNameItem, QStringLiteral("Zoë ✓")), 20000));
    EXPECT_EQ(runTask(tokens.read(TokenManager::userDisplayNameItem), 20000),
              QStringLiteral("Zoë ✓"));
    runTask(tokens.removeAll(), 20000);
    EXPECT_EQ(runTask(tokens.read(TokenManager::userDisplayNameItem), 20000), std::nullopt);
}

TEST(CredentialStoreLiveTest, SecretServiceWritesReadsAndRemoves) {
    if (qEnvironmentVariableIsSet(insideVariable)) {
        exerciseLiveStore();
        return;
    }
    const QString dbusRunSession = QStandardPaths::findExecutable("dbus-run-session");
    const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
    if (dbusRunSession.isEmpty() || keyring.isEmpty())
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";

    PrivateSessionRun session(insideVariable);
    ASSERT_TRUE(session.isValid());
    session.environment().insert("XDG_DATA_HOME", session.path("data"));
    session.environment().insert("QT_QPA_PLATFORM", "offscreen");

    // Exit 77 when the keyring can't start; otherwise the exit status of this test run inside.
    const QString script = QStringLiteral(
        "printf 'test' | gnome-keyring-daemon --daemonize --unlock --components=secrets "
        ">/dev/null 2>&1 || exit 77; echo keyring-ready; "
        "exec \"$0\" --gtest_filter=CredentialStoreLiveTest.SecretServiceWritesReadsAndRemoves");
    const PrivateSessionRun::Result run = session.run(dbusRunSession, script, 60000);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    if (!run.finished)
        FAIL() << "the live store test did not finish within 60 s";
    const QString& output = run.output;
    if (!output.contains("keyring-ready"))
        GTEST_SKIP() << "no session bus with an unlocked gnome-keyring could be started: "
                     << output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace voxlet::test
