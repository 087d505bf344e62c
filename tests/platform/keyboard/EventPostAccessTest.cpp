#include "platform/keyboard/EventPostAccess.h"

#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

#include "support/TaskRunner.h"

#include <unistd.h>

namespace voxlet::platform {
namespace {

TEST(EventPostAccessTest, AWaylandSessionNeverPosts) {
    test::ScopedEnvironmentVariable session("XDG_SESSION_TYPE", "wayland");
    EXPECT_FALSE(preflightPostEventAccess());
}

TEST(EventPostAccessTest, NoReachableDisplayMeansNoAccess) {
    test::ScopedEnvironmentVariable session("XDG_SESSION_TYPE", "x11");
    EXPECT_FALSE(preflightPostEventAccess(":4242"));
}

TEST(EventPostAccessTest, AServerThatHadBothExtensionsIsNotAskedAgain) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    test::ScopedEnvironmentVariable session("XDG_SESSION_TYPE", "x11");
    const int number = 700 + int(::getpid() % 200);
    const QByteArray display = ":" + QByteArray::number(number);
    QProcess server;
    server.start(
        xvfb, {QString::fromLatin1(display), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(5000));
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    if (!test::waitUntil([&] { return QFileInfo::exists(socket); }, 10000) ||
        server.state() != QProcess::Running)
        GTEST_SKIP() << "Xvfb did not start on " << display.constData();

    EXPECT_TRUE(preflightPostEventAccess(display));
    server.terminate();
    server.waitForFinished(5000);
    // The server is gone: only the kept answer can say yes.
    EXPECT_TRUE(preflightPostEventAccess(display));
    EXPECT_FALSE(preflightPostEventAccess(":4243"));
}

} // namespace
} // namespace voxlet::platform
