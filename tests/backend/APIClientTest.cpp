/*
 * Exercises APIClient against local HTTP servers: headers, the token check, the retry after 401,
 * error mapping, time limits, connection reuse, multipart bodies, warm-up and telemetry. A typical
 * test scripts a route, runs a request, and compares the answer or the thrown error with what the
 * server recorded and the log captured. Servers, token source, clock, uptime, log and host
 * selector come from the BackendTest fixture. Tests move its clock by hand, so a limit of a minute
 * is checked without waiting for it; routes and token behaviour have to be set before the request
 * starts.
 */
#include "BackendTestSupport.h"

#include <QCoreApplication>
#include <QTcpServer>

using namespace voxlet;
using namespace voxlet::test;

namespace {

// The body decodes as a Greeting whatever the status, so an error status has to be judged without
// regard to the body.
HttpResponse greeting(int status = 200) {
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("message"), "hello"}});
}

// A loopback URL on which nothing listens.
QUrl closedPortUrl() {
    QTcpServer probe;
    // Without a port argument the system picks a free one; once the listener is closed,
    // connections to that port are refused.
    probe.listen(QHostAddress::LocalHost);
    // Read while still listening, because serverPort() returns 0 after close().
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/usage").arg(port));
}

class APIClientTest : public BackendTest {};

} // namespace

TEST_F(APIClientTest, SendsClientHeadersAndBearerTokenWithoutRefreshHeaderWhenTheCheckDidNotWait) {
    primary.route("GET", "/v1/usage", [](const auto&) { return greeting(); });

    const Greeting answer =
        runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));

    EXPECT_EQ(answer.message, "hello");
    const RecordedRequest request = primary.requests("/v1/usage").at(0);
    EXPECT_EQ(request.header("x-client-platform"), "macos");
    EXPECT_EQ(request.header("x-client-version"), "1.2.3");
    EXPECT_EQ(request.header("x-device-model"), "Test Machine");
    EXPECT_EQ(request.header("x-os-version"), "6.1.0");
    EXPECT_EQ(request.header("authorization"), "Bearer token-1");
    // The clock did not move during the token check, so the wait is zero and the header is left
    // out rather than sent as 0.
    EXPECT_FALSE(request.headers.contains("x-token-refresh-ms"));
}

TEST_F(APIClientTest, ReportsTheTokenWaitAndSendsNoAuthorizationWithoutAToken) {
    primary.route("GET", "/v1/usage", [](const auto&) { return greeting(); });
    tokens.token.reset();
    // Moves the test clock inside the token check, which the client measures as a wait of 2 ms.
    tokens.duringEnsure = [this] { clock->advance(std::chrono::milliseconds(2)); };

    runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));

    const RecordedRequest request = primary.requests("/v1/usage").at(0);
    EXPECT_EQ(request.header("x-token-refresh-ms"), "2");
    EXPECT_FALSE(request.headers.contains("authorization"));
}

// The wait of the token check in whole milliseconds, truncated; none for less than one.
TEST_F(APIClientTest, TheTokenRefreshHeaderCarriesTheWholeMillisecondsWaited) {
    using std::chrono::microseconds;
    const std::pair<microseconds, QByteArray> cases[] = {
        {microseconds(1600), "1"}, {microseconds(999), ""}, {microseconds(12'900), "12"}};
    primary.route("GET", "/v1/usage", [](const auto&) { return greeting(); });
    for (const auto& [wait, header] : cases) {
        // Forgets the requests of the previous case, so at(0) is the current one; the route set
        // before the loop goes on answering.
        primary.clear();
        tokens.duringEnsure = [this, wait] { clock->advance(wait); };
        runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));
        const RecordedRequest request = primary.requests("/v1/usage").at(0);
        // header() gives an empty value for a header that was not sent, so its presence is checked
        // separately.
        EXPECT_EQ(request.headers.contains("x-token-refresh-ms"), !header.isEmpty())
            << header.data();
        EXPECT_EQ(request.header("x-token-refresh-ms"), header);
    }
}

TEST_F(APIClientTest, TheResendAfter401KeepsTheTokenRefreshHeader) {
    primary.setResponseSequence("GET", "/v1/usage",
                                {HttpResponse::json(401, QByteArray("{}")), greeting()});
    tokens.duringEnsure = [this] { clock->advance(std::chrono::microseconds(1600)); };

    runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));

    const auto requests = primary.requests("/v1/usage");
    ASSERT_EQ(requests.size(), 2);
    // 1600 microseconds truncate to 1, and the resend after the forced refresh has to report the
    // wait as well.
    EXPECT_EQ(requests[0].header("x-token-refresh-ms"), "1");
    EXPECT_EQ(requests[1].header("x-token-refresh-ms"), "1");
}

TEST_F(APIClientTest, RetriesOnceWithARefreshedTokenAfter401) {
    primary.setResponseSequence("GET", "/v1/usage",
                                {HttpResponse::json(401, QByteArray("{}")), greeting()});

    const Greeting answer =
        runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));

    EXPECT_EQ(answer.message, "hello");
    // The 401 leads to one forced refresh, after which the token source hands out token-2, and the
    // same request is sent again with it.
    EXPECT_EQ(tokens.forceCalls, 1);
    const auto requests = primary.requests("/v1/usage");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer token-1");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer token-2");
    EXPECT_EQ(logs.texts("APIClient").count("Received 401, attempting token refresh and retry"), 1);
}

TEST_F(APIClientTest, ASecond401IsUnauthorized) {
    primary.route("GET", "/v1/usage",
                  [](const auto&) { return HttpResponse::json(401, QByteArray("{}")); });

    try {
        runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));
        FAIL() << "expected unauthorized";
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::unauthorized);
        EXPECT_EQ(error.description(), "Authentication required. Please sign in.");
    }
    // Two sends and one forced refresh: the second 401 ends the request instead of starting
    // another round.
    EXPECT_EQ(primary.requestCount("/v1/usage"), 2);
    EXPECT_EQ(tokens.forceCalls, 1);
}

TEST_F(APIClientTest, AFailedTokenCheckSendsNothing) {
    tokens.ensureThrows = true;
    EXPECT_THROW(runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage")))),
                 std::runtime_error);
    EXPECT_EQ(primary.requestCount(), 0);
}

TEST_F(APIClientTest, AnErrorStatusIsAServerErrorWithTheReasonPhrase) {
    primary.route("GET", "/v1/usage", [](const auto&) { return greeting(503); });

    try {
        runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));
        FAIL() << "expected serverError";
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::serverError);
        EXPECT_EQ(error.statusCode(), 503);
        EXPECT_EQ(error.description(), "Server error (503): Service Unavailable");
        // The host did answer, if with an error, so this must not count as a sign that it is
        // unreachable.
        EXPECT_FALSE(ApiHostSelector::isTransportFailure(error));
    }
}

TEST_F(APIClientTest, AnUndecodableAnswerLogsTheErrorAndTheRawBodyOnlyWhenItIsUtf8) {
    struct Case {
        QByteArray body;
        bool logsRawBody;
    };
    // The first body is valid JSON but lacks the message field. The second is not UTF-8, where the
    // byte ff cannot occur, so there is no text to log.
    const Case cases[] = {{R"({"other":1})", true}, {QByteArray("\xff\xfe{", 3), false}};
    for (const Case& c : cases) {
        // Emptied for each case, because the lines are checked by position and number.
        logs.clear();
        primary.route("GET", "/v1/usage",
                      [body = c.body](const auto&) { return HttpResponse::json(200, body); });
        try {
            runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));
            ADD_FAILURE() << "expected decodingError";
        } catch (const APIError& error) {
            EXPECT_EQ(error.kind(), APIError::Kind::decodingError);
            EXPECT_TRUE(error.description().startsWith("Failed to decode response: "));
        }
        const QStringList lines = logs.texts("APIClient");
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith("Decoding failed: "));
        EXPECT_EQ(lines.size(), c.logsRawBody ? 2 : 1);
        if (c.logsRawBody) {
            EXPECT_EQ(lines[1], "Raw response: " + QString::fromUtf8(c.body));
        }
        // The raw answer is never written in the clear.
        for (const auto& entry : logs.entries())
            for (const auto& argument : entry.arguments)
                EXPECT_FALSE(argument.isPublic);
    }
}

TEST_F(APIClientTest, AConnectionFailureIsANetworkErrorAndProbesOnlyWhenArmed) {
    serveHealthy(primary);
    serveHealthy(fallback);
    // The unarmed case has to come first: the armed one leaves a health probe in the server's
    // record, which would spoil the count of 0.
    for (const bool armed : {false, true}) {
        selector = makeSelector();
        if (armed)
            selector->arm();
        APIClient apiClient(tokens.source(), selector, identity(), clock);
        try {
            // The request goes to a closed port, so whatever reaches the primary server is the
            // selector's probe.
            runTask(apiClient.sendAuthorized<Greeting>(getRequest(closedPortUrl())));
            ADD_FAILURE() << "expected networkError";
        } catch (const APIError& error) {
            EXPECT_EQ(error.kind(), APIError::Kind::networkError);
            ASSERT_TRUE(error.underlyingURLError());
            EXPECT_EQ(error.underlyingURLError()->code(),
                      platform::URLError::Code::cannotConnectToHost);
            EXPECT_TRUE(ApiHostSelector::isTransportFailure(error));
        }
        if (armed) {
            EXPECT_TRUE(primary.waitForRequests(1));
            EXPECT_TRUE(waitUntil([&] { return !selector->state().inFlight; }));
        } else {
            // Gives a wrongly started probe the chance to show itself before its absence is
            // checked.
            QCoreApplication::processEvents();
            EXPECT_FALSE(selector->state().inFlight);
            EXPECT_EQ(primary.requestCount("/v1/health"), 0);
        }
    }
}

TEST_F(APIClientTest, TheWholeExchangeIsCutOffAtItsResourceLimit) {
    primary.route("GET", "/v1/config", [](const auto&) { return HttpResponse::hang(); });
    platform::URLRequest request = getRequest(primary.url("/v1/config"));
    request.timeout = std::chrono::seconds(10);
    request.resourceTimeout = std::chrono::milliseconds(200);

    // Calls dataTask directly, without a client, so the time-out arrives as a bare URLError. Of
    // the two limits, the 200 ms for the entire exchange run out long before the 10 s.
    auto exchange = platform::dataTask(platform::makeNetworkSession(), request, {}, *clock);
    ASSERT_TRUE(primary.waitForRequests(1));
    // One millisecond short of the limit the exchange must still be waiting; 199 + 1 = 200 ends
    // it.
    clock->advance(std::chrono::milliseconds(199));
    QCoreApplication::processEvents();
    EXPECT_FALSE(exchange.isReady());
    clock->advance(std::chrono::milliseconds(1));
    try {
        runTask(std::move(exchange));
        FAIL() << "expected a time-out";
    } catch (const platform::URLError& error) {
        EXPECT_EQ(error.code(), platform::URLError::Code::timedOut);
    }
}

TEST_F(APIClientTest, AnExchangeWithoutALimitOfItsOwnEndsAfterSixtySecondsOnTheClientsClock) {
    primary.route("GET", "/v1/usage", [](const auto&) { return HttpResponse::hang(); });
    // The request sets no limit, so the client's default applies: 59,999 ms are too few, 60,000 ms
    // end it.
    auto exchange = client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage")));
    ASSERT_TRUE(primary.waitForRequests(1));
    clock->advance(std::chrono::milliseconds(59999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(exchange.isReady());
    clock->advance(std::chrono::milliseconds(1));
    try {
        runTask(std::move(exchange));
        FAIL() << "expected a time-out";
    } catch (const APIError& error) {
        // Through the client the URLError comes wrapped in an APIError, unlike the one from
        // dataTask.
        ASSERT_TRUE(error.underlyingURLError());
        EXPECT_EQ(error.underlyingURLError()->code(), platform::URLError::Code::timedOut);
    }
    EXPECT_EQ(primary.requestCount("/v1/usage"), 1);
}

TEST_F(APIClientTest, ATimeOutIsATransportFailure) {
    primary.route("GET", "/v1/usage", [](const auto&) { return HttpResponse::hang(); });
    platform::URLRequest request = getRequest(primary.url("/v1/usage"));
    // The test does not advance the clock here, unlike the two tests above, so the 200 ms have to
    // run out by themselves.
    request.timeout = std::chrono::milliseconds(200);

    try {
        runTask(client().sendAuthorized<Greeting>(request));
        FAIL() << "expected networkError";
    } catch (const APIError& error) {
        ASSERT_TRUE(error.underlyingURLError());
        EXPECT_EQ(error.underlyingURLError()->code(), platform::URLError::Code::timedOut);
        EXPECT_TRUE(ApiHostSelector::isTransportFailure(error));
    }
}

TEST_F(APIClientTest, ADroppedConnectionIsANetworkErrorButNoTransportFailure) {
    primary.route("GET", "/v1/usage", [](const auto&) { return HttpResponse::drop(); });
    try {
        runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));
        FAIL() << "expected networkError";
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::networkError);
        // The server was reached and then closed the connection, so being a networkError is not
        // enough to mark the host as unreachable.
        EXPECT_FALSE(ApiHostSelector::isTransportFailure(error));
    }
}

TEST_F(APIClientTest, AFreshConnectionLeavesTheSharedSessionUntouched) {
    primary.route("GET", "/v1/usage", [](const auto&) { return greeting(); });
    const auto send = [this](bool fresh) {
        runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage")), fresh));
        // The client's port identifies the TCP connection: the same port on two requests means
        // that the connection was reused.
        return primary.requests("/v1/usage").last().clientPort;
    };
    const platform::NetworkSession shared = client().sessions().current();

    const quint16 first = send(false);
    const quint16 fresh = send(true);
    // The third request shows that the fresh one in between did not replace or close the shared
    // connection.
    const quint16 again = send(false);

    EXPECT_NE(fresh, first);
    EXPECT_EQ(again, first);
    EXPECT_EQ(client().sessions().current(), shared);
}

TEST_F(APIClientTest, ARequestStartedBeforeASwapStillCompletes) {
    primary.route("GET", "/v1/slow", [](const auto&) { return greeting().delayed(300); });
    primary.route("GET", "/v1/usage", [](const auto&) { return greeting(); });
    runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));
    const quint16 before = primary.requests("/v1/usage").last().clientPort;

    auto slow = client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/slow")));
    // Counts both requests, so the slow one has reached the server before the swap, while its
    // answer is still held back by the 300 ms delay.
    ASSERT_TRUE(primary.waitForRequests(2));
    // From here on new requests take a new session and with it a new connection, while the slow
    // request must still finish on the one it began with.
    client().sessions().swap();
    runTask(client().sendAuthorized<Greeting>(getRequest(primary.url("/v1/usage"))));
    const Greeting late = runTask(std::move(slow));

    EXPECT_EQ(late.message, "hello");
    EXPECT_NE(primary.requests("/v1/usage").last().clientPort, before);
}

TEST_F(APIClientTest, TheMultipartBodyHasTheExactBytes) {
    // The file bytes include a NUL, hence the explicit length of 6; read as a C string they would
    // end after RIFF. QMap iterates by key, which puts chunk_seq before session_id, and the file
    // part comes last.
    const QByteArray body = APIClient::multipartFormBody(
        "Boundary-X", QByteArray("RIFF\0\1", 6), "chunk.wav", "audio/wav",
        QMap<QString, QString>{{"chunk_seq", "3"}, {"session_id", "s-1"}});
    const QByteArray expected = "--Boundary-X\r\n"
                                "Content-Disposition: form-data; name=\"chunk_seq\"\r\n\r\n"
                                "3\r\n"
                                "--Boundary-X\r\n"
                                "Content-Disposition: form-data; name=\"session_id\"\r\n\r\n"
                                "s-1\r\n"
                                "--Boundary-X\r\n"
                                "Content-Disposition: form-data; name=\"file\"; "
                                "filename=\"chunk.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\n" +
                                QByteArray("RIFF\0\1", 6) +
                                "\r\n"
                                "--Boundary-X--\r\n";
    EXPECT_EQ(body, expected);

    const QByteArray fileOnly =
        APIClient::multipartFormBody("B", "x", "a.wav", "audio/wav", std::nullopt);
    EXPECT_EQ(fileOnly, "--B\r\nContent-Disposition: form-data; name=\"file\"; "
                        "filename=\"a.wav\"\r\nContent-Type: audio/wav\r\n\r\nx\r\n--B--\r\n");

    const QString boundary = APIClient::makeMultipartBoundary();
    EXPECT_TRUE(QRegularExpression("^Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                   "[0-9A-F]{12}$")
                    .match(boundary)
                    .hasMatch());
    EXPECT_NE(boundary, APIClient::makeMultipartBoundary());
}

TEST_F(APIClientTest, WarmUpIsThrottledFor20SecondsButAlwaysChecksTheFallbackLapse) {
    serveHealthy(primary);
    primary.route("GET", "/v1/warm",
                  [](const auto&) { return HttpResponse::json(200, QByteArray("{}")); });
    // Sets the uptime that the throttle goes by. The test clock is separate and stands still,
    // hence the 0 ms in the log lines.
    const auto warmUpAt = [this](int seconds) {
        uptime = std::chrono::hours(1) + std::chrono::seconds(seconds);
        client().warmUp("key-down");
    };

    warmUpAt(0);
    ASSERT_TRUE(waitUntil([&] { return logs.contains("Warm-up done (key-down, 0 ms)", "API"); }));
    warmUpAt(5);
    // The call at 5 s is throttled. The one at 21 s passes because the window counts from the last
    // warm-up sent, at 0 s; counted from the throttled call it would be only 16 s.
    warmUpAt(21);
    ASSERT_TRUE(
        waitUntil([&] { return logs.texts("API").count("Warm-up done (key-down, 0 ms)") == 2; }));
    EXPECT_EQ(primary.requestCount("/v1/warm"), 2);
    EXPECT_EQ(primary.requests("/v1/warm").at(0).header("authorization"), "Bearer token-1");
    // An uptime earlier than the stored one (a restarted clock) never throttles.
    warmUpAt(10);
    ASSERT_TRUE(
        waitUntil([&] { return logs.texts("API").count("Warm-up done (key-down, 0 ms)") == 3; }));

    // Armed on the fallback without a stamp: even a throttled warm-up probes.
    fallback.route("GET", "/v1/warm",
                   [](const auto&) { return HttpResponse::json(200, QByteArray("{}")); });
    // Stored before makeSelector(), so that the new selector starts on the fallback host.
    defaults->set(ApiHostSelector::hostKey, fallback.baseUrl().toString());
    selector = makeSelector();
    selector->arm();
    // Uptime stays at 0: the first warm-up has to go out all the same, since there is no earlier
    // one, and the second falls into the throttle window.
    APIClient other(tokens.source(), selector, identity(), clock,
                    [] { return std::chrono::nanoseconds(0); });
    other.warmUp("first");
    other.warmUp("throttled");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("Warm-up done (first, 0 ms)", "API"); }));
    ASSERT_TRUE(
        waitUntil([&] { return selector->currentAPIBaseURL() == primary.baseUrl().toString(); }));
    EXPECT_TRUE(logs.contains(
        "API host switched to " + primary.baseUrl().toString() + " (fallback lapsed)", "API"));
}

TEST_F(APIClientTest, AWarmUpRefusedTwiceLogsTheFailure) {
    primary.route("GET", "/v1/warm",
                  [](const auto&) { return HttpResponse::json(401, QByteArray("{}")); });
    client().warmUp("key-down");
    // The warm-up ends in the background, so the test waits for its log line. The text is that of
    // the unauthorized error which follows the second 401.
    EXPECT_TRUE(waitUntil([&] {
        return logs.contains(
            "Warm-up failed, ignored (key-down): Authentication required. Please sign in.", "API");
    }));
}

TEST_F(APIClientTest, AFailedWarmUpLogsTheUserTextOfAnyError) {
    // An error of another subsystem (the token check's) reports its user text, not its name.
    struct SignInNeeded : platform::LocalizedError {
        QString localizedDescription() const override {
            return QStringLiteral("No refresh token available. Please sign in again.");
        }
        // If the log used what() instead of the localized text, this name would appear and the
        // expected line would not.
        const char* what() const noexcept override { return "noRefreshToken"; }
    };
    tokens.duringEnsure = [] { throw SignInNeeded(); };
    client().warmUp("wake");
    EXPECT_TRUE(waitUntil([&] {
        return logs.contains("Warm-up failed, ignored (wake): No refresh token available. Please "
                             "sign in again.",
                             "API");
    }));
}

TEST_F(APIClientTest, TelemetryLogsAnyStatusAndNeverThrows) {
    primary.route("POST", "/v1/telemetry/dictation",
                  [](const auto&) { return HttpResponse::json(500, QByteArray("{}")); });
    // The empty optional has to be left out of the JSON body checked below, not written as null;
    // the two ids give the ids=2 of the log line.
    DictationTelemetryRequest record{{"a", "b"}, 1234, std::nullopt};

    // runTask rethrows what a task throws, so returning normally shows that the status 500 did not
    // become an exception.
    runTask(client().sendDictationTelemetry(record));

    EXPECT_TRUE(
        logs.contains("Dictation telemetry sent | status=500 client_total_ms=1234 ids=2", "API"));
    const RecordedRequest request = primary.requests("/v1/telemetry/dictation").at(0);
    EXPECT_EQ(request.body, R"({"request_ids":["a","b"],"client_total_ms":1234})");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-client-platform"), "macos");

    // A transport failure is logged too.
    selector = std::make_shared<ApiHostSelector>(
        closedPortUrl().resolved(QUrl("/")).toString(), fallback.baseUrl().toString(), defaults,
        [this] { return wallClock; }, ApiHostSelector::liveFetch());
    // The selector's primary host is now the closed port without the path, so the connection is
    // refused; the telemetry call has to log that and return.
    APIClient unreachable(tokens.source(), selector, identity(), clock);
    runTask(unreachable.sendDictationTelemetry(record));
    EXPECT_TRUE(waitUntil([&] {
        for (const QString& line : logs.texts("API"))
            if (line.startsWith("Dictation telemetry failed, ignored: "))
                return true;
        return false;
    }));
}

// A client destroyed while a request waits for its token check, or for the answer of a request
// answered 401, ends that request as cancelled and touches nothing of itself; its warm-up runs
// to its end.
TEST_F(APIClientTest, AClientDestroyedMidRequestEndsItAsCancelled) {
    struct Case {
        const char* name;
        // True holds the request at its token check; false lets it go out and be answered 401,
        // after which a resend would need the client.
        bool gateTheTokenCheck;
    };
    for (const Case c : {Case{"during the token check", true}, Case{"before the resend", false}}) {
        SCOPED_TRACE(c.name);
        primary.clear();
        primary.route("GET", "/v1/usage",
                      [](const auto&) { return HttpResponse::json(401, QByteArray("{}")); });
        primary.route("GET", "/v1/warm", [](const auto&) { return greeting(); });
        auto gate = std::make_shared<platform::detail::OneShot<bool>>();
        AccessTokenSource source = tokens.source();
        if (c.gateTheTokenCheck) {
            source.ensureValidAccessToken = [gate]() -> QCoro::Task<> { co_await gate->wait(); };
        }
        auto apiClient = std::make_unique<APIClient>(source, makeSelector(), identity(), clock,
                                                     [this] { return uptime; });
        // The warm-up makes the same token check, so in the gated case it waits at the gate as
        // well.
        apiClient->warmUp("test");
        auto request = apiClient->sendAuthorizedData(getRequest(primary.url("/v1/usage")));
        // The request has started but not ended when its client goes. The gate must open only
        // afterwards, so that the request resumes with no client left; without a gated check
        // nothing waits on it.
        apiClient.reset();
        gate->trySet(true, platform::detail::Resume::InlineOnSameThread);

        try {
            runTask(std::move(request));
            ADD_FAILURE() << "the request succeeded";
        } catch (const APIError& error) {
            EXPECT_EQ(error.kind(), APIError::Kind::networkError);
            ASSERT_TRUE(error.underlyingURLError());
            EXPECT_EQ(error.underlyingURLError()->code(), platform::URLError::Code::cancelled);
        }
        // 0 in the gated case, as the request ends before it is sent; otherwise 1, the first send,
        // with no resend after the 401.
        EXPECT_EQ(primary.requestCount("/v1/usage"), c.gateTheTokenCheck ? 0 : 1);
        // Success and failure lines both match. Waiting here keeps a late warm-up line from
        // turning up in the next case, after logs.clear().
        EXPECT_TRUE(waitUntil([&] {
            const QStringList lines = logs.texts();
            return std::any_of(lines.begin(), lines.end(),
                               [](const QString& line) { return line.startsWith("Warm-up "); });
        }));
        logs.clear();
    }
}
