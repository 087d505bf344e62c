/*
 * Drives the host selector against two loopback servers and a wall clock the tests set, then
 * checks which servers were asked for their health, which host and stamp were stored and what was
 * logged. A stored choice is written before the selector is built, since the selector reports it
 * at once. A probe runs as a task: probeHosts gives a handle, or an empty one when it starts
 * nothing, and results are read once finished() has run. checkFallbackLapse gives no handle, so
 * its tests wait for state().inFlight to fall.
 */
#include "BackendTestSupport.h"

using namespace voxlet;
using namespace voxlet::test;

namespace {

class ApiHostSelectorTest : public BackendTest {
protected:
    QString primaryUrl() const { return primary.baseUrl().toString(); }
    QString fallbackUrl() const { return fallback.baseUrl().toString(); }

    void serveUnhealthy(LoopbackHttpServer& server) {
        server.route("GET", "/v1/health",
                     [](const auto&) { return HttpResponse::json(500, QByteArray("{}")); });
    }

    // Plays a choice kept from an earlier run. Without a time it writes the host alone and leaves
    // a stamp already in the store as it is. The stamp is in seconds, with the milliseconds as its
    // fraction.
    void rememberFallback(std::optional<QDateTime> chosenAt) {
        defaults->set(ApiHostSelector::hostKey, fallbackUrl());
        if (chosenAt)
            defaults->set(ApiHostSelector::chosenAtKey,
                          double(chosenAt->toMSecsSinceEpoch()) / 1000.0);
    }

    void probe(ApiHostSelector& s, const QString& reason) {
        const auto handle = s.probeHosts(reason);
        ASSERT_TRUE(handle);
        runTask(handle->finished());
    }

    // Which servers got a health request, in order.
    QStringList probeOrder() const {
        QList<QPair<QDateTime, QString>> all;
        for (const auto& r : primary.requests("/v1/health"))
            all.append({r.receivedAt, "primary"});
        for (const auto& r : fallback.requests("/v1/health"))
            all.append({r.receivedAt, "fallback"});
        // Requests received at the same time keep the order they were appended in, so a tie reads
        // as primary first.
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList order;
        for (const auto& entry : all)
            order.append(entry.second);
        return order;
    }

    double storedStamp() const { return defaults->doubleValue(ApiHostSelector::chosenAtKey); }
};

} // namespace

TEST_F(ApiHostSelectorTest, AHealthyPrimaryAtFirstLaunchIsStampedWithoutASwitch) {
    serveHealthy(primary);
    serveHealthy(fallback);
    const auto s = makeSelector();
    EXPECT_EQ(s->currentAPIBaseURL(), primaryUrl());

    probe(*s, "launch");

    // The first healthy host ends the cycle, so the fallback is not asked although it would
    // answer.
    EXPECT_EQ(probeOrder(), QStringList{"primary"});
    EXPECT_EQ(defaults->string(ApiHostSelector::hostKey), primaryUrl());
    EXPECT_EQ(storedStamp(), double(wallClock.toMSecsSinceEpoch()) / 1000.0);
    EXPECT_EQ(s->state().chosenAt, wallClock);
    EXPECT_FALSE(logs.contains("API host switched to " + primaryUrl() + " (launch)"));
    const RecordedRequest health = primary.requests("/v1/health").at(0);
    EXPECT_EQ(health.header("accept"), "application/json");
}

TEST_F(ApiHostSelectorTest, ADownPrimarySwitchesToTheFallbackAndRemembersIt) {
    serveUnhealthy(primary);
    serveHealthy(fallback);
    const auto s = makeSelector();

    probe(*s, "launch");

    EXPECT_EQ(s->currentAPIBaseURL(), fallbackUrl());
    EXPECT_EQ(probeOrder(), (QStringList{"primary", "fallback"}));
    EXPECT_EQ(defaults->string(ApiHostSelector::hostKey), fallbackUrl());
    EXPECT_EQ(storedStamp(), double(wallClock.toMSecsSinceEpoch()) / 1000.0);
    EXPECT_TRUE(logs.contains("API host switched to " + fallbackUrl() + " (launch)", "API"));
}

// A choice 600 seconds old still holds, so the fallback goes first and the healthy primary is not
// asked. Keeping the old stamp means that repeated probes do not prolong the hold: it still runs
// from the first choice.
TEST_F(ApiHostSelectorTest, AHeldFallbackIsTriedFirstAndNotRestamped) {
    serveHealthy(primary);
    serveHealthy(fallback);
    const QDateTime chosen = wallClock.addSecs(-600);
    rememberFallback(chosen);
    const auto s = makeSelector();
    EXPECT_EQ(s->currentAPIBaseURL(), fallbackUrl());
    EXPECT_EQ(s->state().chosenAt, chosen);

    probe(*s, "launch");

    EXPECT_EQ(probeOrder(), QStringList{"fallback"});
    EXPECT_EQ(s->state().chosenAt, chosen);
    EXPECT_EQ(storedStamp(), double(chosen.toMSecsSinceEpoch()) / 1000.0);
}

TEST_F(ApiHostSelectorTest, ALapsedOrUnstampedFallbackProbesThePrimaryFirstOnceArmed) {
    serveHealthy(primary);
    serveHealthy(fallback);
    for (const std::optional<QDateTime>& chosen :
         {std::optional(wallClock.addSecs(-3601)), std::optional<QDateTime>()}) {
        primary.clear();
        fallback.clear();
        // The first pass ends with a switch to the primary, which stores a fresh stamp. Left in
        // place, it would make the second pass's unstamped fallback look newly chosen.
        defaults->remove(ApiHostSelector::chosenAtKey);
        rememberFallback(chosen);
        const auto s = makeSelector();
        EXPECT_EQ(s->currentAPIBaseURL(), fallbackUrl());

        s->checkFallbackLapse(); // unarmed: nothing
        QCoreApplication::processEvents();
        EXPECT_FALSE(s->state().inFlight);

        s->arm();
        s->checkFallbackLapse();
        // Read straight after the call, so the check has to mark the cycle as running before it
        // returns.
        ASSERT_TRUE(s->state().inFlight);
        ASSERT_TRUE(waitUntil([&] { return !s->state().inFlight; }));
        EXPECT_EQ(probeOrder(), QStringList{"primary"});
        EXPECT_EQ(s->currentAPIBaseURL(), primaryUrl());
        EXPECT_TRUE(logs.contains("API host switched to " + primaryUrl() + " (fallback lapsed)"));
    }
}

TEST_F(ApiHostSelectorTest, AStoredStampInTheFutureOrOutOfRangeHasLapsed) {
    serveHealthy(primary);
    serveHealthy(fallback);
    const double now = double(wallClock.toMSecsSinceEpoch()) / 1000.0;
    // The first stamp is ten minutes ahead of the clock. The other two cannot be dates at all:
    // 1e300 seconds are 1e303 milliseconds, while a signed 64-bit count ends near 9.2e18. All
    // three count as lapsed rather than as a choice that never runs out.
    for (const double stamp : {now + 600, 1e300, -1e300}) {
        primary.clear();
        fallback.clear();
        defaults->set(ApiHostSelector::hostKey, fallbackUrl());
        defaults->set(ApiHostSelector::chosenAtKey, stamp);
        const auto s = makeSelector();
        ASSERT_EQ(s->currentAPIBaseURL(), fallbackUrl());
        s->arm();

        s->checkFallbackLapse();

        ASSERT_TRUE(s->state().inFlight) << stamp;
        ASSERT_TRUE(waitUntil([&] { return !s->state().inFlight; }));
        EXPECT_EQ(probeOrder(), QStringList{"primary"}) << stamp;
        EXPECT_EQ(s->currentAPIBaseURL(), primaryUrl());
    }
}

TEST_F(ApiHostSelectorTest, ProbesAreThrottledExceptAfterACycleThatFoundNothing) {
    serveHealthy(primary);
    const auto s = makeSelector();
    probe(*s, "launch");
    wallClock = wallClock.addSecs(29);
    // Refused at 29 seconds and allowed at 30. The refusal must not count as a start, or the next
    // probe, one second later, would be throttled too.
    EXPECT_FALSE(s->probeHosts("wake"));
    wallClock = wallClock.addSecs(1);
    probe(*s, "wake");

    serveUnhealthy(primary);
    serveUnhealthy(fallback);
    wallClock = wallClock.addSecs(30);
    probe(*s, "wake");
    EXPECT_TRUE(logs.contains(
        "API host probe (wake): neither host is usable, keeping " + primaryUrl(), "API"));
    EXPECT_EQ(s->currentAPIBaseURL(), primaryUrl());
    probe(*s, "transport failure"); // not throttled after a cycle that found nothing

    // A last start that lies in the future (the clock went back) does not throttle.
    wallClock = wallClock.addSecs(-60);
    probe(*s, "wake");
}

TEST_F(ApiHostSelectorTest, AProbeWhileACycleRunsStartsNothing) {
    primary.route("GET", "/v1/health", [](const auto&) {
        return HttpResponse::json(200, QJsonObject{{"status", "healthy"}}).delayed(200);
    });
    const auto s = makeSelector();
    const auto running = s->probeHosts("launch");
    ASSERT_TRUE(running);
    // The first cycle is still in flight, so neither reason gets a handle, and the single health
    // request counted below shows that neither call sent one of its own.
    EXPECT_FALSE(s->probeHosts("transport failure"));
    EXPECT_FALSE(s->probeHosts("wake"));
    runTask(running->finished());
    EXPECT_EQ(primary.requestCount("/v1/health"), 1);
}

TEST_F(ApiHostSelectorTest, OnlyA200WithStatusHealthyIsHealthy) {
    struct Case {
        std::optional<int> status;
        QByteArray body;
        bool healthy;
    };
    // Status and body must both be right: a 204 fails with a good body, and a 200 fails with
    // another word, plain text or a JSON array. A response without a status fails too.
    const Case cases[] = {
        {200, R"({"status":"healthy"})", true},  {200, R"({"status":"ok"})", false},
        {204, R"({"status":"healthy"})", false}, {200, "healthy", false},
        {200, R"(["healthy"])", false},          {std::nullopt, R"({"status":"healthy"})", false},
    };
    for (const Case& c : cases) {
        platform::URLResponse response;
        response.statusCode = c.status;
        EXPECT_EQ(ApiHostSelector::isHealthyResponse(response, c.body), c.healthy) << c.body.data();
    }
}

TEST_F(ApiHostSelectorTest, TellsTransportFailuresByCode) {
    using Code = platform::URLError::Code;
    const std::pair<Code, bool> cases[] = {
        {Code::cannotFindHost, true},
        {Code::dnsLookupFailed, true},
        {Code::cannotConnectToHost, true},
        {Code::secureConnectionFailed, true},
        {Code::serverCertificateUntrusted, true},
        {Code::timedOut, true},
        {Code::networkConnectionLost, false},
        {Code::cancelled, false},
    };
    // Each code is asked three ways, bare, wrapped in an APIError and as an exception_ptr to that
    // APIError, and the answer must not depend on the wrapping.
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(ApiHostSelector::isTransportFailure(platform::URLError(code, "x")), expected);
        EXPECT_EQ(ApiHostSelector::isTransportFailure(
                      APIError::networkError(platform::URLError(code, "x"))),
                  expected);
        EXPECT_EQ(ApiHostSelector::isTransportFailure(std::make_exception_ptr(
                      APIError::networkError(platform::URLError(code, "x")))),
                  expected);
    }
    // Rethrowing a null exception_ptr is undefined, so null has to be told apart before the error
    // is unpacked. The int stands for an exception of a foreign type.
    EXPECT_FALSE(ApiHostSelector::isTransportFailure(std::exception_ptr()));
    EXPECT_FALSE(ApiHostSelector::isTransportFailure(std::make_exception_ptr(42)));
    // A 500 is an answer, so the host was reached.
    EXPECT_FALSE(
        ApiHostSelector::isTransportFailure(APIError::serverError(500, "Internal Server Error")));
}

TEST_F(ApiHostSelectorTest, AProbeOutlivesTheLastOwnerOfTheSelectorAndEndsNormally) {
    serveUnhealthy(primary);
    serveHealthy(fallback);
    auto s = makeSelector();
    const std::weak_ptr<ApiHostSelector> watched = s;
    const auto handle = s->probeHosts("launch");
    ASSERT_TRUE(handle);
    s.reset();
    EXPECT_FALSE(watched.expired()); // the running cycle holds it
    runTask(handle->finished());
    EXPECT_EQ(defaults->string(ApiHostSelector::hostKey), fallbackUrl());
    EXPECT_TRUE(logs.contains("API host switched to " + fallbackUrl() + " (launch)"));
    // The cycle may let go of the selector a little after its task has finished, hence the wait.
    // The handle is still in scope here, so it must not own the selector.
    EXPECT_TRUE(waitUntil([&] { return watched.expired(); }));
}
