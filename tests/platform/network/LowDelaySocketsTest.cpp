/*
 * Checks over live loopback connections that setLowDelayOnTcpSockets turns on TCP_NODELAY for the
 * TCP sockets this process holds and returns how many it changed. The first test reads the option
 * back from the kernel, so it does not rest on the returned count alone. The second uses that
 * count as a probe: after an HTTP upload, a result of 0 means no open socket still had Nagle on.
 */
#include "platform/network/LowDelaySockets.h"

#include "platform/network/URLSession.h"
#include "support/LoopbackHttpServer.h"
#include "support/TaskRunner.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace voxlet;

namespace {

// A failed getsockopt also gives false, so a bad descriptor reads as Nagle still on.
bool noDelay(qintptr fd) {
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

TEST(LowDelaySockets, TurnsNagleOffOnBothEndsOfAConnectionOnce) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    ASSERT_FALSE(noDelay(client.socketDescriptor())) << "Qt's default keeps Nagle on";

    // At least 2, for the two ends of the connection; other TCP sockets of the process may raise
    // the count.
    EXPECT_GE(platform::setLowDelayOnTcpSockets(), 2);
    EXPECT_TRUE(noDelay(client.socketDescriptor()));
    EXPECT_TRUE(noDelay(accepted->socketDescriptor()));
    // The listening socket counts too; nothing is left to change.
    EXPECT_EQ(platform::setLowDelayOnTcpSockets(), 0);
}

TEST(LowDelaySockets, AnExchangeLeavesItsKeptConnectionWithNagleOff) {
    test::LoopbackHttpServer server;
    server.route("POST", "/upload", [](const test::RecordedRequest& request) {
        return test::HttpResponse::text(200, QByteArray::number(request.body.size()));
    });
    platform::NetworkSession session = platform::makeNetworkSession();
    // The session outlives both passes, so the second upload can travel over the connection the
    // first one left open.
    for (int i = 0; i < 2; ++i) {
        platform::URLRequest request;
        request.url = server.url("/upload");
        request.method = "POST";
        request.body = QByteArray(40 * 1024, 'a'); // more than one of Qt's 16 KiB pieces
        request.timeout = std::chrono::seconds(5);
        const platform::DataAndResponse answer =
            test::runTask(platform::dataTask(session, request), 10000);
        EXPECT_EQ(answer.response.statusCode, std::optional<int>(200));
        EXPECT_EQ(answer.data, "40960");
        EXPECT_EQ(platform::setLowDelayOnTcpSockets(), 0) << "exchange " << i;
    }
}

} // namespace
