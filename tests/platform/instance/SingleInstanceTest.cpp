#include "platform/instance/SingleInstance.h"

#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace voxlet::platform {
namespace {

using Kind = SingleInstance::Claim::Kind;

struct Instance : ::testing::Test {
    QTemporaryDir base;
    QString folder = base.filePath("nuvolet");
};

TEST_F(Instance, TheFirstListensAndALaterClaimHandsItsURLOver) {
    SingleInstance primary(folder, "voxlet");
    ASSERT_EQ(primary.claim({}).kind, Kind::primary);
    EXPECT_EQ(QFile(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    QList<QUrl> urls;
    int activations = 0;
    QObject::connect(&primary, &SingleInstance::urlReceived, &primary,
                     [&](const QUrl& url) { urls.append(url); });
    QObject::connect(&primary, &SingleInstance::activationRequested, &primary,
                     [&] { ++activations; });

    // The later launch blocks while it waits for the answer: it runs on a thread of its own.
    SingleInstance::Claim second;
    QThread* client = QThread::create([&] {
        SingleInstance later(folder, "voxlet");
        second = later.claim("voxlet://auth/callback?code=x");
    });
    client->start();
    ASSERT_TRUE(test::waitUntil([&] { return client->isFinished(); }));
    delete client;
    EXPECT_EQ(second.kind, Kind::duplicate);
    EXPECT_TRUE(second.delivered);
    EXPECT_EQ(second.runningProcessId, qint64(::getpid()));
    ASSERT_TRUE(test::waitUntil([&] { return !urls.isEmpty(); }));
    EXPECT_EQ(urls.first(), QUrl("voxlet://auth/callback?code=x"));
    EXPECT_EQ(activations, 0);
}

TEST_F(Instance, OtherMessagesAreRefusedAndAStaleSocketIsReplaced) {
    {
        SingleInstance first(folder, "voxlet");
        ASSERT_EQ(first.claim({}).kind, Kind::primary);
        int refused = 0;
        QObject::connect(&first, &SingleInstance::messageRefused, &first, [&] { ++refused; });
        for (const QByteArray& message : {QByteArray("https://x\n"), QByteArray("quit\n")}) {
            QLocalSocket socket;
            socket.connectToServer(first.socketPath());
            ASSERT_TRUE(socket.waitForConnected(2000));
            socket.write(message);
            socket.flush();
            ASSERT_TRUE(
                test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
            EXPECT_TRUE(socket.readAll().isEmpty());
        }
        EXPECT_EQ(refused, 2);
    }
    // A socket file nobody listens on is taken over.
    QFile stale(QDir(folder).filePath("instance.socket"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(folder, "voxlet");
    EXPECT_EQ(next.claim({}).kind, Kind::primary);
}

TEST_F(Instance, AFolderThatIsALinkIsRefused) {
    ASSERT_TRUE(QFile::link(base.path(), folder));
    SingleInstance instance(folder, "voxlet");
    const auto claim = instance.claim({});
    EXPECT_EQ(claim.kind, Kind::failed);
    EXPECT_FALSE(claim.error.isEmpty());
}

} // namespace
} // namespace voxlet::platform
