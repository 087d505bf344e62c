#include "auth/TokenManager.h"
#include "platform/credentials/CredentialStore.h"

#include "support/InMemoryUserDefaults.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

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

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath("run"));
    QFile::setPermissions(home.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(insideVariable, "1");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");

    // Exit 77 when the keyring can't start; otherwise the exit status of this test run inside.
    const QString script = QStringLiteral(
        "printf 'test' | gnome-keyring-daemon --daemonize --unlock --components=secrets "
        ">/dev/null 2>&1 || exit 77; echo keyring-ready; "
        "exec \"$0\" --gtest_filter=CredentialStoreLiveTest.SecretServiceWritesReadsAndRemoves");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(dbusRunSession,
                  {"--", "sh", "-c", script, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(process.waitForStarted(10000));
    const bool finished = process.waitForFinished(60000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        FAIL() << "the live store test did not finish within 60 s";
    }
    const QString output = QString::fromUtf8(process.readAll());
    if (!output.contains("keyring-ready"))
        GTEST_SKIP() << "no session bus with an unlocked gnome-keyring could be started: "
                     << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace voxlet::test
