/*
 * Drives RealtimeSessionStart::start and waitForStart with a transport the test answers by hand
 * and a clock it moves by hand, so that the order of answers and delays is exact. The transport
 * records a PendingRequest for each send; the test then picks one by its index and succeeds or
 * fails it. launch() runs the race detached and leaves its outcome in a shared record, with a done
 * flag to poll. Requests must be seen in the list before the test moves the clock or answers them.
 * The last test uses the real service over HTTP.
 */
#include "realtime/RealtimeSessionStart.h"
#include "realtime/RealtimeStreamService.h"

#include "backend/BackendTestSupport.h"
#include "platform/async/CancellationError.h"
#include "platform/async/StartTask.h"
#include "platform/network/URLError.h"

#include <gtest/gtest.h>

using namespace voxlet;
using namespace voxlet::test;
using namespace std::chrono_literals;
using RealtimeSessionStart::StartConnection;
using RealtimeSessionStart::WaitOutcome;

namespace {

using Shot = platform::detail::OneShot<platform::detail::Outcome<QString>>;

// One start request the test answers by hand. A cancelled request fails as a cancelled
// transfer would, unless it is stubborn and waits for its answer anyway.
struct PendingRequest {
    StartConnection connection;
    platform::CancellationToken token;
    // Filled from two sides: by the test through succeed() or fail(), and by the token's cancel
    // callback that transport() registers for a request that is not stubborn.
    std::shared_ptr<Shot> answer = std::make_shared<Shot>();
    // Set once the sending coroutine has resumed with its answer, whether value or error, so a
    // test can tell an answer that was received from one that was merely posted.
    bool ended = false;

    // Leaves the error null, which is how the transport recognises a success. NextTurn asks for
    // the waiter to resume later and not inside this call, so tests poll after answering.
    void succeed(const QString& session) {
        platform::detail::Outcome<QString> outcome;
        outcome.value = session;
        answer->trySet(std::move(outcome), platform::detail::Resume::NextTurn);
    }
    void fail(std::exception_ptr error) {
        platform::detail::Outcome<QString> outcome;
        outcome.error = std::move(error);
        answer->trySet(std::move(outcome), platform::detail::Resume::NextTurn);
    }
};

std::exception_ptr serverError(int status) {
    return std::make_exception_ptr(APIError::serverError(status, "x"));
}

// The status of a server error, 0 for a task cancellation, -1 for anything else.
int statusOf(const std::exception_ptr& error) {
    // An exception_ptr can be inspected only by rethrowing it. It must hold an exception, since
    // std::rethrow_exception does not accept a null pointer.
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        // An APIError of another kind, such as the networkError a cancelled request fails with,
        // gives -1. It therefore can't pass for the task cancellation that gives 0.
        return e.kind() == APIError::Kind::serverError ? e.statusCode() : -1;
    } catch (const platform::CancellationError&) {
        return 0;
    } catch (...) {
        return -1;
    }
}

class SessionStartTest : public ::testing::Test {
protected:
    SessionStartTest() {
        // Qt's filter rules hold for the whole process, which is why the destructor replaces them
        // again.
        QLoggingCategory::setFilterRules(QStringLiteral("dev.corvandi.Voxlet.*.debug=true"));
    }
    ~SessionStartTest() override { QLoggingCategory::setFilterRules(QString()); }

    RealtimeSessionStart::StartTransport<QString> transport() {
        RealtimeSessionStart::StartTransport<QString> t;
        // A QCoro task starts running when it is called, so the request is in the list by the time
        // send returns. After its suspension the coroutine uses only its own frame and the shared
        // request, not the captured fixture.
        t.send = [this](StartConnection connection,
                        platform::CancellationToken token) -> QCoro::Task<QString> {
            auto request = std::make_shared<PendingRequest>();
            request->connection = connection;
            request->token = token;
            requests.push_back(request);
            // Declared outside the if so that it lives in the coroutine frame for the whole wait;
            // inside the block it would be destroyed before the wait began.
            platform::CancellationToken::Registration registration;
            // Read when the request is sent. Changing stubborn later has no effect on requests
            // that are already out.
            if (!stubborn) {
                registration = token.onCancel([request] {
                    request->fail(std::make_exception_ptr(
                        APIError::networkError(platform::URLError::cancelled())));
                });
            }
            co_await request->answer->wait();
            request->ended = true;
            platform::detail::Outcome<QString> outcome = request->answer->take();
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            // The value can be dereferenced unchecked: succeed() and fail() each set one of the
            // two members, and the error case has left above.
            co_return *outcome.value;
        };
        t.resetSharedConnections = [this] { ++resets; };
        t.cancelSession = [this](const QString& session) { discarded.append(session); };
        return t;
    }

    // The delay of 1200 ms also appears in the text of hedgeLine, so the two have to change
    // together. The caller token is the one held at the time of the call; a test that needs an
    // uncancelled one assigns it first.
    QCoro::Task<QString> start(StartConnection connection = StartConnection::shared) {
        return RealtimeSessionStart::start<QString>(connection, attempts, transport(), hedged,
                                                    1200ms, caller, clock);
    }

    // Runs `task` until it ends, returning its value or the error it threw.
    struct Ended {
        std::optional<QString> session;
        std::exception_ptr error;
    };
    // Takes the task by value and the targets by shared pointer, so the detached frame owns all it
    // needs. Everything thrown is caught here because nobody awaits this coroutine. The flag is
    // raised last, so a poll that sees it can read the outcome.
    static QCoro::Task<> collect(QCoro::Task<QString> task, std::shared_ptr<Ended> into,
                                 std::shared_ptr<bool> done) {
        try {
            into->session = co_await std::move(task);
        } catch (...) {
            into->error = std::current_exception();
        }
        *done = true;
    }
    static QCoro::Task<> waitInto(platform::TaskHandle task, bool file,
                                  std::shared_ptr<ManualClock> clock,
                                  std::shared_ptr<std::optional<WaitOutcome>> into) {
        *into = co_await RealtimeSessionStart::waitForStart(task, file, 1500ms, clock);
    }
    // Dropping the returned QCoro task does not stop the coroutine. The record and the flag are
    // shared by all launches of a test, so the flag must be lowered before a second launch.
    void launch(QCoro::Task<QString> task) { collect(std::move(task), result, done); }

    LogCapture logs;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::shared_ptr<PendingRequest>> requests;
    QStringList discarded;
    int resets = 0;
    bool stubborn = false;
    qint64 attempts = 0;
    // An output of the race, set when the second request goes out. It does not hold back later
    // hedges: the test that loops over two cases leaves it true and still gets a second request in
    // its second case.
    std::shared_ptr<platform::LockedState<bool>> hedged =
        std::make_shared<platform::LockedState<bool>>(false);
    platform::CancellationToken caller;
    std::shared_ptr<Ended> result = std::make_shared<Ended>();
    std::shared_ptr<bool> done = std::make_shared<bool>(false);

    static inline const QString hedgeLine = QStringLiteral(
        "Realtime session start has not answered after 1200 ms; sending a second request on a new "
        "connection");
    static inline const QString hedgeWonLine =
        QStringLiteral("Realtime session start: the second request answered first");
    static inline const QString discardLine = QStringLiteral(
        "Realtime session start: the slower request came back with a session; cancelling it");
};

} // namespace

TEST_F(SessionStartTest, AFastFirstAnswerWinsWithoutAHedge) {
    launch(start());
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    clock->advance(300ms);
    requests[0]->succeed("s-1");
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(result->session, "s-1");
    // The delay for the second request must be withdrawn when the race is won, not just ignored
    // when it fires. The clock then goes to 2300 ms, well past 1200 ms, to show that nothing
    // follows.
    EXPECT_EQ(clock->pendingTimerCount(), 0);
    clock->advance(2000ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_FALSE(hedged->get());
    EXPECT_TRUE(logs.texts("API").isEmpty());
    EXPECT_EQ(attempts, 1);
}

TEST_F(SessionStartTest, AnEarlyFailureEndsTheRaceAtOnce) {
    launch(start());
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    clock->advance(300ms);
    // At 300 ms no second request is out, so there is nothing left to wait for and the error goes
    // straight to the caller. The second request covers slowness, not failure.
    requests[0]->fail(serverError(503));
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(statusOf(result->error), 503);
    clock->advance(2000ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(resets, 0);
}

TEST_F(SessionStartTest, AHangingFirstRequestIsHedgedOnNewConnections) {
    stubborn = true; // the first request returns its session even though it was cancelled
    launch(start());
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    // 1199 ms is one short of the delay, and the further 1 ms reaches 1200 ms exactly, so the
    // boundary itself is tested.
    clock->advance(1199ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.size(), 1u);
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(logs.texts("API"), QStringList{hedgeLine});
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(hedged->get());
    // The second request still asks for the shared pool. Its new connection comes from the reset
    // counted above, which has to happen before it is sent.
    EXPECT_EQ(requests[1]->connection, StartConnection::shared);

    clock->advance(300ms);
    requests[1]->succeed("s-hedge");
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(result->session, "s-hedge");
    EXPECT_TRUE(logs.contains(hedgeWonLine, "API"));
    // The loser is cancelled although the caller's token was not, so cancelling one request is
    // separate from cancelling the race.
    EXPECT_TRUE(requests[0]->token.isCancelled());

    // The result was delivered long before this answer. A session that arrives this late has no
    // user, so the race must still pass it to cancelSession.
    requests[0]->succeed("s-slow");
    ASSERT_TRUE(waitUntil([&] { return discarded == QStringList{"s-slow"}; }));
    EXPECT_TRUE(logs.contains(discardLine, "API"));
}

TEST_F(SessionStartTest, TheHedgeDecidesWhenTheFirstFailsAfterItWasSent) {
    const struct {
        const char* name;
        bool hedgeSucceeds;
    } cases[] = {{"hedge succeeds", true}, {"both fail", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        attempts = 0;
        *done = false;
        *result = {};
        launch(start());
        ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
        clock->advance(1200ms);
        ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }));
        requests[0]->fail(serverError(502));
        // Waiting for the failure to be received, then giving the loop a turn, makes the next
        // check meaningful; without this the race might simply not have heard of the failure yet.
        ASSERT_TRUE(waitUntil([&] { return requests[0]->ended; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(*done);
        if (c.hedgeSucceeds)
            requests[1]->succeed("s-2");
        else
            requests[1]->fail(serverError(504));
        ASSERT_TRUE(waitUntil([&] { return *done; }));
        if (c.hedgeSucceeds)
            EXPECT_EQ(result->session, "s-2");
        else
            EXPECT_EQ(statusOf(result->error), 504);
        EXPECT_EQ(requests.size(), 2u);
    }
}

TEST_F(SessionStartTest, ACancelledCallerGetsACancellationErrorOnceEveryRequestEnded) {
    // Before the race: nothing is sent.
    caller.cancel();
    launch(start());
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(statusOf(result->error), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests.empty());

    // With both requests out.
    caller = {};
    attempts = 0;
    *done = false;
    // Stubborn requests stay open after the cancel, so the race has to wait for both. Neither the
    // 500 nor the late session may become the outcome: the caller gets a cancellation, and the
    // session is discarded before the race ends.
    stubborn = true;
    launch(start());
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    clock->advance(1200ms);
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }));
    caller.cancel();
    EXPECT_TRUE(requests[0]->token.isCancelled());
    EXPECT_TRUE(requests[1]->token.isCancelled());
    requests[0]->fail(serverError(500));
    requests[1]->succeed("s-late");
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(statusOf(result->error), 0);
    EXPECT_EQ(discarded, QStringList{"s-late"});
}

TEST_F(SessionStartTest, ALaterAttemptSendsOnePlainRequestOnItsConnection) {
    attempts = 1;
    launch(start(StartConnection::fresh));
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests[0]->connection, StartConnection::fresh);
    // More than four times the hedge delay passes without an answer, and still no second request
    // may go out.
    clock->advance(5000ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.size(), 1u);
    requests[0]->succeed("s-retry");
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(result->session, "s-retry");
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(logs.texts("API").isEmpty());
}

TEST_F(SessionStartTest, WaitingForTheStartIsBoundedOnlyWithAFileToFallBackOn) {
    const auto startTask = [this](std::chrono::milliseconds runs) {
        return platform::spawnOnMainLoop(
            [this, runs](platform::CancellationToken token) -> QCoro::Task<> {
                // Sleeps on the same manual clock as the wait, so one advance moves both the task
                // and the limit.
                co_await platform::cancellableSleep(runs, token, *clock);
            },
            "start");
    };
    const auto wait = [this](platform::TaskHandle task, bool file) {
        auto outcome = std::make_shared<std::optional<WaitOutcome>>();
        platform::startTask(waitInto(task, file, clock, outcome), "wait");
        return outcome;
    };

    platform::TaskHandle quick = startTask(200ms);
    auto ready = wait(quick, true);
    // Lets the task and the wait get as far as setting their timers. Time that passes before a
    // timer is set would not count towards it.
    QCoreApplication::processEvents();
    clock->advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return ready->has_value(); }));
    EXPECT_EQ(**ready, WaitOutcome::ready);
    EXPECT_FALSE(quick.isCancelled());

    platform::TaskHandle slow = startTask(10000ms);
    auto timedOut = wait(slow, true);
    QCoreApplication::processEvents();
    clock->advance(1499ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(timedOut->has_value());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return timedOut->has_value(); }));
    EXPECT_EQ(**timedOut, WaitOutcome::timedOut);
    // A wait that times out also cancels the start it was waiting for. The test then runs that
    // task to its end before going on, since its lambda uses the fixture.
    EXPECT_TRUE(slow.isCancelled());
    runTask(slow.finished());

    platform::TaskHandle unbounded = startTask(5000ms);
    auto patient = wait(unbounded, false);
    QCoreApplication::processEvents();
    clock->advance(4000ms);
    QCoreApplication::processEvents();
    // With no file the limit of 1500 ms does not apply: at 4000 ms the wait is still open, and it
    // ends when the task does, at 5000 ms.
    EXPECT_FALSE(patient->has_value());
    clock->advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return patient->has_value(); }));
    EXPECT_EQ(**patient, WaitOutcome::ready);
}

namespace {

class HedgedStartOverHttpTest : public BackendTest {};

} // namespace

TEST_F(HedgedStartOverHttpTest, TheHedgeAndAFreshRetryTravelOnNewConnections) {
    const QJsonObject session{{"session_id", "s-1"}, {"status", "ready"}, {"provider", "soniox"},
                              {"model", "rt-2"},     {"init_ms", 240},    {"expires_at", "later"}};
    // The hanging answer is the second because a plain start comes first; it is the race's first
    // request that must hang. The later retry is a fourth request and has no entry of its own.
    primary.setResponseSequence(
        "POST", "/v1/transcribe/realtime/start",
        {HttpResponse::json(200, session), HttpResponse::hang(), HttpResponse::json(200, session)});
    auto service = RealtimeStreamService::create(client());
    // One request on the shared pool first, so that its connection is known.
    runTask(service->startSession(std::nullopt, {}, std::nullopt, StartConnection::shared));
    // The client's port identifies the TCP connection: equal ports mean a reused connection,
    // different ones a new connection.
    const quint16 shared = primary.requests().last().clientPort;

    RealtimeSessionStart::StartTransport<RealtimeStartResponse> transport;
    transport.send = [service](StartConnection connection, platform::CancellationToken token) {
        return service->startSession(std::nullopt, {}, std::nullopt, connection, token);
    };
    transport.resetSharedConnections = [this] { client().sessions().swap(); };
    transport.cancelSession = [](const RealtimeStartResponse&) {};
    qint64 attempts = 0;
    auto hedged = std::make_shared<platform::LockedState<bool>>(false);
    auto race = RealtimeSessionStart::start(StartConnection::shared, attempts, transport, hedged,
                                            1200ms, {}, clock);
    // The first request of the race must have reached the server before the clock moves, or the
    // hanging answer could go to the second one.
    ASSERT_TRUE(primary.waitForRequests(2));
    EXPECT_EQ(primary.requests().last().clientPort, shared);
    clock->advance(1200ms);
    const RealtimeStartResponse won = runTask(std::move(race));
    EXPECT_EQ(won.sessionId, "s-1");
    EXPECT_TRUE(hedged->get());
    const quint16 hedge = primary.requests().last().clientPort;
    EXPECT_NE(hedge, shared);

    auto retry = RealtimeSessionStart::start(StartConnection::fresh, attempts, transport, hedged,
                                             1200ms, {}, clock);
    runTask(std::move(retry));
    const quint16 fresh = primary.requests().last().clientPort;
    EXPECT_NE(fresh, shared);
    EXPECT_NE(fresh, hedge);
}
