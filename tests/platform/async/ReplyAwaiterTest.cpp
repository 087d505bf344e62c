#include "platform/async/ReplyAwaiter.h"

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using voxlet::platform::awaitReply;
using voxlet::platform::CancellationToken;
using voxlet::test::runTask;
using voxlet::test::waitUntil;

namespace {

// Accepts connections on 127.0.0.1; answers each request with `answer`, or never when empty.
class SilentServer {
public:
    explicit SilentServer(QByteArray answer = {}) : m_answer(std::move(answer)) {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->setParent(&m_server);
                if (!m_answer.isEmpty())
                    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                     [socket, this] { socket->write(m_answer); });
            }
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }

    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
    }
    int connections() const { return m_connections; }

private:
    QByteArray m_answer;
    QTcpServer m_server;
    int m_connections = 0;
};

struct Observed {
    bool signalReturned = false;
    bool resumedAfterSignal = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Awaits the reply, then deletes it at once: safe only when resumed outside its signal.
QCoro::Task<> fetch(QNetworkReply* reply, CancellationToken token, Observed& seen) {
    co_await awaitReply(reply, token);
    seen.resumedAfterSignal = seen.signalReturned;
    seen.error = reply->error();
    if (seen.error == QNetworkReply::NoError)
        seen.body = reply->readAll();
    delete reply;
}

} // namespace

TEST(ReplyAwaiter, CancelAbortsAHangingReply) {
    SilentServer server;
    QNetworkAccessManager network;
    CancellationToken token;
    Observed seen;
    QNetworkReply* reply = network.get(QNetworkRequest(server.url()));
    auto task = fetch(reply, token, seen);
    // Connected after the awaiter's own connection: runs later in the same emission.
    QObject::connect(reply, &QNetworkReply::finished, reply, [&] { seen.signalReturned = true; });
    ASSERT_TRUE(waitUntil([&] { return server.connections() == 1; }));
    EXPECT_FALSE(task.isReady());

    token.cancel();
    runTask(std::move(task));
    EXPECT_EQ(seen.error, QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(seen.resumedAfterSignal);
}

TEST(ReplyAwaiter, ResumesOnceAnsweredAndAtOnceWhenAlreadyFinished) {
    SilentServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    QNetworkAccessManager network;
    Observed seen;
    QNetworkReply* reply = network.get(QNetworkRequest(server.url()));
    auto task = fetch(reply, {}, seen);
    QObject::connect(reply, &QNetworkReply::finished, reply, [&] { seen.signalReturned = true; });
    runTask(std::move(task));
    EXPECT_EQ(seen.error, QNetworkReply::NoError);
    EXPECT_EQ(seen.body, "hello");
    EXPECT_TRUE(seen.resumedAfterSignal);

    std::unique_ptr<QNetworkReply> again(network.get(QNetworkRequest(server.url())));
    ASSERT_TRUE(waitUntil([&] { return again->isFinished(); }));
    auto immediate = awaitReply(again.get());
    EXPECT_TRUE(immediate.isReady());
}

TEST(ReplyAwaiter, ResumesWhenTheReplyIsDestroyedUnfinished) {
    SilentServer server;
    QNetworkAccessManager network;
    auto* reply = network.get(QNetworkRequest(server.url()));
    auto task = awaitReply(reply);
    ASSERT_TRUE(waitUntil([&] { return server.connections() == 1; }));
    delete reply;
    runTask(std::move(task));
}
