/*
 * Checks a loopback HTTP server from the client side, partly through QNetworkAccessManager and
 * partly through raw sockets where the exact bytes or their order matter. The tests build their
 * own servers and share no state. A typical test adds routes, sends requests, waits with finish()
 * or readUntil(), then compares both the answer and what the server recorded. The blocking socket
 * waits work because the server answers from a thread of its own, while network replies need the
 * event loop that finish() or waitForRequests() spins. The waits are bounded, so a silent server
 * shows up as a failed expectation instead of a stuck run.
 */
#include "LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace voxlet::test {
namespace {

// Waits (with a limit) until the reply finished; the reply is deleted with the returned pointer.
std::unique_ptr<QNetworkReply> finish(QNetworkReply* reply, int timeoutMs = 5000) {
    // Takes ownership at once, so the caller must not keep another owner; callers holding a
    // unique_ptr pass release().
    std::unique_ptr<QNetworkReply> owned(reply);
    // A reply that has already finished would not emit its signal again, so waiting for it would
    // use up the whole limit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        // The loop is the timer's context object: when the reply finishes first and the loop is
        // destroyed, the pending shot goes with it.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A timeout is reported here but does not end the test; the caller still gets the unfinished
    // reply.
    EXPECT_TRUE(reply->isFinished()) << "no answer within " << timeoutMs << " ms";
    return owned;
}

// Gives 0 when the reply carries no status, since an invalid QVariant converts to 0.
int statusOf(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Reads from a raw socket until `done` holds for what was read, or the limit passes.
QByteArray readUntil(QTcpSocket& socket, const std::function<bool(const QByteArray&)>& done,
                     int timeoutMs = 5000) {
    QByteArray received;
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the first read, on an empty array, so it must not hold for
    // empty text unless the caller wants to return at once.
    while (!done(received) && elapsed.elapsed() < timeoutMs) {
        // Data already buffered is taken without waiting; otherwise the wait gets only what is
        // left of the limit. When the wait fails, by timeout or because the peer closed, the part
        // read so far is returned and the caller has to judge it.
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(timeoutMs - elapsed.elapsed())))
            break;
        received += socket.readAll();
    }
    return received;
}

// Asks for at least that many matches, so text that arrives beyond the expected amount does not
// keep a reader waiting.
bool containsTimes(const QByteArray& text, const QByteArray& needle, int times) {
    return text.count(needle) >= times;
}

// Sends one request over a connection of its own, which closes when the local socket goes out of
// scope. Successive calls therefore never share parser state on the server side.
QByteArray rawExchange(quint16 port, const QByteArray& request,
                       const std::function<bool(const QByteArray&)>& done) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // EXPECT is needed here, as the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write(request);
    return readUntil(socket, done);
}

TEST(LoopbackHttpServerTest, GetAndPostReachTheHandlerAndAreRecorded) {
    LoopbackHttpServer server;
    EXPECT_EQ(server.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())));
    server.route("GET", "/v1/status", [](const RecordedRequest& request) {
        return HttpResponse::json(200, QJsonObject{{"echo", request.query.queryItemValue("q")}});
    });
    server.route("*", "/v1/items", [](const RecordedRequest& request) {
        // Uses the raw byte overload, so the body comes back unparsed and can be compared byte for
        // byte with what was posted.
        HttpResponse response = HttpResponse::json(201, request.body);
        response.headers.insert("X-Method", request.method.toUtf8());
        return response;
    });

    QNetworkAccessManager manager;
    // The space is sent as %20; the handler and the recorded query must both yield "a b", which
    // shows that decoding happens on the server side.
    QNetworkRequest get(server.url("/v1/status?q=a%20b&n=2"));
    get.setRawHeader("Authorization", "Bearer token-1");
    get.setRawHeader("X-Tag", "one");
    auto reply = finish(manager.get(get));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(statusOf(*reply), 200);
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("echo").toString(), "a b");

    QNetworkRequest post(server.url("/v1/items"));
    post.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray json = R"({"name":"dictation","count":3})";
    reply = finish(manager.post(post, json));
    EXPECT_EQ(statusOf(*reply), 201);
    EXPECT_EQ(reply->rawHeader("X-Method"), "POST");
    EXPECT_EQ(reply->readAll(), json);

    // The route is registered with a plain space, while the request below carries %20 and a query;
    // it matches only if the path is decoded and the query cut off first.
    server.route("DELETE", "/v1/files/a b",
                 [](const RecordedRequest&) { return HttpResponse::text(204, ""); });
    EXPECT_EQ(statusOf(*finish(
                  manager.deleteResource(QNetworkRequest(server.url("/v1/files/a%20b?force=1"))))),
              204)
        << "routes match the decoded path";

    // GET, POST and DELETE make three. The lookups below use value(0), which gives a default
    // request instead of crashing if a path was not recorded.
    ASSERT_EQ(server.requestCount(), 3);
    const RecordedRequest first = server.requests("/v1/status").value(0);
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.path, "/v1/status");
    EXPECT_EQ(first.query.queryItemValue("q", QUrl::FullyDecoded), "a b");
    EXPECT_EQ(first.query.queryItemValue("n"), "2");
    EXPECT_EQ(first.headers.value("authorization"), "Bearer token-1");
    // The header was sent as X-Tag and is asked for as X-TAG, so this covers the lookup in any
    // case; the line above reads the map directly and needs the lower-case name.
    EXPECT_EQ(first.header("X-TAG"), "one");
    EXPECT_TRUE(first.body.isEmpty());
    EXPECT_TRUE(first.receivedAt.isValid());

    const RecordedRequest second = server.requests("/v1/items").value(0);
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.body, json);
    EXPECT_EQ(second.jsonBody().value("count").toInt(), 3);
    EXPECT_EQ(second.headers.value("content-type"), "application/json");
    EXPECT_EQ(server.requestCount("/v1/items"), 1);

    server.clear();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(LoopbackHttpServerTest, UnroutedAndRemovedRoutesAnswer404AndAThrowingHandler500) {
    LoopbackHttpServer server;
    // The default response has status 200, so a GET that wrongly reached this POST route could not
    // pass for a 404.
    server.route("POST", "/only-post", [](const RecordedRequest&) { return HttpResponse{}; });
    server.route("GET", "/throws",
                 [](const RecordedRequest&) -> HttpResponse { throw std::runtime_error("boom"); });
    QNetworkAccessManager manager;

    const struct {
        const char* path;
        int status;
    } cases[] = {{"/missing", 404}, {"/only-post", 404}, {"/throws", 500}};
    for (const auto& c : cases) {
        auto reply = finish(manager.get(QNetworkRequest(server.url(c.path))));
        EXPECT_EQ(statusOf(*reply), c.status) << c.path;
    }
    // The request whose handler threw counts as well: two without a matching route plus one that
    // failed make three.
    EXPECT_EQ(server.requestCount(), 3) << "unrouted requests are recorded too";

    // The same path is requested before and after the removal, so the 404 comes from the removal
    // and not from a wrong path.
    server.route("GET", "/later",
                 [](const RecordedRequest&) { return HttpResponse::text(200, "x"); });
    EXPECT_EQ(statusOf(*finish(manager.get(QNetworkRequest(server.url("/later"))))), 200);
    server.removeRoute("GET", "/later");
    EXPECT_EQ(statusOf(*finish(manager.get(QNetworkRequest(server.url("/later"))))), 404);
}

TEST(LoopbackHttpServerTest, OneManagerReusesItsConnectionAndAnotherUsesItsOwn) {
    LoopbackHttpServer server;
    server.route("GET", "/ping",
                 [](const RecordedRequest&) { return HttpResponse::text(200, "pong"); });

    QNetworkAccessManager manager;
    QNetworkAccessManager otherManager;
    // Each request finishes before the next starts. Overlapping requests could make one manager
    // open a second connection, and the equal ports expected below would no longer be certain.
    finish(manager.get(QNetworkRequest(server.url("/ping"))));
    finish(manager.get(QNetworkRequest(server.url("/ping"))));
    finish(otherManager.get(QNetworkRequest(server.url("/ping"))));

    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    // Without this check, two unset ports of 0 would pass the equality test that follows.
    EXPECT_NE(requests[0].clientPort, 0);
    EXPECT_EQ(requests[0].clientPort, requests[1].clientPort);
    EXPECT_NE(requests[0].clientPort, requests[2].clientPort);
}

TEST(LoopbackHttpServerTest, KeepAliveAnswersInOrderAndConnectionCloseIsHonoured) {
    LoopbackHttpServer server;
    server.route("GET", "/a", [](const RecordedRequest&) {
        return HttpResponse::text(200, "first").delayed(100);
    });
    server.route("GET", "/b",
                 [](const RecordedRequest&) { return HttpResponse::text(200, "second"); });

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Two pipelined requests: the delayed first answer still comes first; the second asks to close.
    socket.write("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
                 "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The second body comes last, so reading up to it collects both answers in the order they were
    // sent.
    const QByteArray received =
        readUntil(socket, [](const QByteArray& text) { return text.endsWith("second"); });
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n")) << received.constData();
    EXPECT_LT(received.indexOf("first"), received.indexOf("second")) << received.constData();
    // Five is the length of "first"; the body "second" has six bytes, so this header can only
    // belong to the delayed answer.
    EXPECT_TRUE(received.contains("Content-Length: 5\r\n"));
    EXPECT_TRUE(received.contains("Connection: close\r\n"));
    // The disconnect may already have been processed during the reads above, and
    // waitForDisconnected() returns false on an unconnected socket, so the state is looked at
    // first.
    EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState ||
                socket.waitForDisconnected(5000))
        << "the server closes after a request that asked to";
}

TEST(LoopbackHttpServerTest, ChunkedUploadAndExpectContinueAreUnderstood) {
    LoopbackHttpServer server;
    server.route("PUT", "/upload", [](const RecordedRequest& request) {
        return HttpResponse::text(200, QByteArray::number(request.body.size()));
    });

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // The chunk sizes are hexadecimal byte counts: 5 for "hello" and 7 for ", world", which join
    // to the 12 bytes of "hello, world". The second chunk adds an extension and the end a trailer,
    // neither of which may leak into the body.
    socket.write("PUT /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "5\r\nhello\r\n");
    socket.write("7;ext=1\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n");
    // The second request sends its body only after the interim answer.
    socket.write("PUT /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                 "Expect: 100-continue\r\n\r\n");
    // The answer to the chunked upload precedes the interim one on this connection, so the text
    // read here may hold a complete 200 answer too.
    const QByteArray interim = readUntil(socket, [](const QByteArray& text) {
        return text.contains("HTTP/1.1 100 Continue\r\n\r\n");
    });
    EXPECT_TRUE(interim.contains("HTTP/1.1 100 Continue\r\n\r\n")) << interim.constData();
    socket.write("body");
    // Counts over both reads together, because the first "200 OK" may already sit in the interim
    // text; counting only the new bytes could wait for a second one that never comes.
    const QByteArray rest = interim + readUntil(socket, [&](const QByteArray& text) {
                                return containsTimes(interim + text, "200 OK", 2);
                            });

    const QList<RecordedRequest> requests = server.requests("/upload");
    ASSERT_EQ(requests.size(), 2) << rest.constData();
    EXPECT_EQ(requests[0].body, "hello, world");
    EXPECT_EQ(requests[0].header("x-trailer"), "") << "trailers are not headers";
    EXPECT_EQ(requests[1].body, "body");
    // Equal ports show that the connection survived the chunked body: its end was found exactly,
    // and the next request was parsed from the byte after it.
    EXPECT_EQ(requests[0].clientPort, requests[1].clientPort);
}

TEST(LoopbackHttpServerTest, RepeatedHeadersAreJoinedAndMalformedRequestsGet400) {
    LoopbackHttpServer server;
    server.route("GET", "/h", [](const RecordedRequest&) { return HttpResponse{}; });

    // The empty response has no body, so the blank line that ends the header block marks the whole
    // answer. The two names differ in case only and must land under one key, in order of arrival.
    rawExchange(server.port(), "GET /h HTTP/1.1\r\nHost: x\r\nX-A: 1\r\nx-a: 2\r\n\r\n",
                [](const QByteArray& text) { return text.contains("\r\n\r\n"); });
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("x-a"), "1, 2");

    // One case for each parsing stage: the request line, a header line, the body length and a
    // chunk size that is not hexadecimal.
    const QByteArray malformed[] = {
        "NONSENSE\r\n\r\n",
        "GET /h HTTP/1.1\r\nno colon here\r\n\r\n",
        "POST /h HTTP/1.1\r\nContent-Length: -3\r\n\r\n",
        "POST /h HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    };
    for (const QByteArray& request : malformed) {
        const QByteArray answer = rawExchange(server.port(), request, [](const QByteArray& text) {
            return text.contains("\r\n\r\n");
        });
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 Bad Request\r\n")) << request.constData();
    }
    // Still the one valid request from above: input rejected with 400 is never recorded.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(LoopbackHttpServerTest, DelayAnswersLaterWithoutHoldingUpOtherConnections) {
    LoopbackHttpServer server;
    server.route("GET", "/slow", [](const RecordedRequest&) {
        return HttpResponse::text(200, "slow").delayed(400);
    });
    server.route("GET", "/fast",
                 [](const RecordedRequest&) { return HttpResponse::text(200, "fast"); });

    QNetworkAccessManager manager;
    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_ptr<QNetworkReply> slow(manager.get(QNetworkRequest(server.url("/slow"))));
    // Spins the event loop so that the manager really sends the slow request, and makes sure the
    // server has it before the fast one starts. Otherwise the fast answer could come first simply
    // by arriving first.
    ASSERT_TRUE(server.waitForRequests(1));
    auto fast = finish(manager.get(QNetworkRequest(server.url("/fast"))));
    EXPECT_EQ(fast->readAll(), "fast");
    EXPECT_FALSE(slow->isFinished()) << "the fast answer did not wait for the slow one";
    // Ownership passes to finish(), whose returned pointer deletes the reply at the end of this
    // statement.
    finish(slow.release());
    // The timer was started before the slow request was sent, so the total includes the full delay
    // of 400 ms.
    EXPECT_GE(elapsed.elapsed(), 400);
}

TEST(LoopbackHttpServerTest, HangTimesTheClientOutAndDropIsATransportError) {
    LoopbackHttpServer server;
    server.route("GET", "/hang", [](const RecordedRequest&) { return HttpResponse::hang(); });
    server.route("POST", "/drop", [](const RecordedRequest&) { return HttpResponse::drop(); });
    server.route("POST", "/drop-later",
                 [](const RecordedRequest&) { return HttpResponse::drop().delayed(50); });

    QNetworkAccessManager manager;
    QNetworkRequest hang(server.url("/hang"));
    // The client gives up after 300 ms, well inside the 5000 ms of finish(), so the reply ends by
    // the transfer timeout and not by the helper's limit.
    hang.setTransferTimeout(300);
    auto hung = finish(manager.get(hang));
    EXPECT_EQ(hung->error(), QNetworkReply::OperationCanceledError)
        << hung->errorString().toStdString();
    // No status line ever arrived, so the attribute is unset; a status of 0 from statusOf() would
    // not show that as clearly.
    EXPECT_FALSE(hung->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());

    // The immediate and the delayed drop must look the same to the client: closed by the remote
    // host, with no status.
    for (const char* path : {"/drop", "/drop-later"}) {
        QNetworkRequest request(server.url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        auto dropped = finish(manager.post(request, "x"));
        EXPECT_EQ(dropped->error(), QNetworkReply::RemoteHostClosedError)
            << path << ": " << dropped->errorString().toStdString();
        EXPECT_FALSE(dropped->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    }
}

TEST(LoopbackHttpServerTest, StoppingTheServerEndsAHungExchange) {
    auto server = std::make_unique<LoopbackHttpServer>();
    server->route("GET", "/hang", [](const RecordedRequest&) { return HttpResponse::hang(); });
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server->url("/hang"))));
    // The exchange has to be hanging in the server before it is stopped; stopping earlier would
    // only test a refused or unfinished connection.
    ASSERT_TRUE(server->waitForRequests(1));
    // Destroys the server while the reply is open. The reply has to finish by itself within the
    // limit of finish(), with an error.
    server.reset();
    reply = finish(reply.release());
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
}

TEST(LoopbackHttpServerTest, ResponseSequenceAnswersInTurnAndRepeatsTheLast) {
    LoopbackHttpServer server;
    server.setResponseSequence(
        "GET", "/retry",
        {HttpResponse::text(503, "busy"), HttpResponse::json(200, QJsonArray{1, 2})});
    QNetworkAccessManager manager;
    QList<int> statuses;
    // Three requests against two responses: the first gets 503, the second 200, and the third
    // repeats the 200.
    for (int i = 0; i < 3; ++i)
        statuses.append(statusOf(*finish(manager.get(QNetworkRequest(server.url("/retry"))))));
    EXPECT_EQ(statuses, (QList<int>{503, 200, 200}));

    // A route may be replaced while the server runs.
    server.route("GET", "/retry",
                 [](const RecordedRequest&) { return HttpResponse::text(418, ""); });
    auto replaced = finish(manager.get(QNetworkRequest(server.url("/retry"))));
    EXPECT_EQ(statusOf(*replaced), 418);
    // For 418 the server has no phrase of its own and sends the generic "Status"; the test pins
    // that fallback.
    EXPECT_EQ(replaced->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), "Status");
}

TEST(LoopbackHttpServerTest, TwoServersRunSideBySide) {
    LoopbackHttpServer primary;
    LoopbackHttpServer fallback;
    EXPECT_NE(primary.port(), fallback.port());
    // Both servers route the same path with different answers, so a shared route table or request
    // list would show up in the bodies or in the counts.
    primary.route("GET", "/x",
                  [](const RecordedRequest&) { return HttpResponse::text(500, "down"); });
    fallback.route("GET", "/x",
                   [](const RecordedRequest&) { return HttpResponse::text(200, "up"); });

    QNetworkAccessManager manager;
    EXPECT_EQ(statusOf(*finish(manager.get(QNetworkRequest(primary.url("/x"))))), 500);
    EXPECT_EQ(finish(manager.get(QNetworkRequest(fallback.url("/x"))))->readAll(), "up");
    EXPECT_EQ(primary.requestCount(), 1);
    EXPECT_EQ(fallback.requestCount(), 1);
}

TEST(LoopbackHttpServerTest, WaitForRequestsGivesUpAtItsLimit) {
    LoopbackHttpServer server;
    QElapsedTimer elapsed;
    elapsed.start();
    // No request is sent, so the only way out is the limit: the result must be false and must not
    // come before the 100 ms have passed.
    EXPECT_FALSE(server.waitForRequests(1, 100));
    EXPECT_GE(elapsed.elapsed(), 100);
}

} // namespace
} // namespace voxlet::test
