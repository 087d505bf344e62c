/*
 * Takes AuthManager through the life of a session: expiry, refresh, refusal, sign-out, restoring
 * at start, the move from the legacy storage, and the token closures. A test typically fills the
 * fake store with storeSession, sets the server's answers, runs an AuthManager call and then looks
 * at the store, the published state, the request count and the log. The clock moves only when a
 * test advances it, so expiry offsets are exact. Two rules run through the tests: only a definite
 * refusal ends a session, and a late refresh answer must not overwrite what a sign-out or a new
 * sign-in did meanwhile.
 */
#include "support/AuthFixture.h"

#include "auth/AuthError.h"

#include <QSemaphore>

namespace voxlet::test {
namespace {

// Has to match the user that the fixture's storeSession writes, since restored states are compared
// with it.
const User ann{"u1", "ann@example.com", std::nullopt};

class SessionLifecycleTest : public AuthFixture {};

TEST_F(SessionLifecycleTest, TokenIsValidOnlyBeforeAParseableExpiry) {
    // The clock stands at 1735689600. An expiry equal to that is already over, and one second
    // later is valid. "1735689700abc" would lie in the future, but the whole text must be a
    // number, so it counts as invalid.
    struct Case {
        const char* expiry;
        bool valid;
    } const cases[] = {{"", false},
                       {"1735689600", false},
                       {"1735689601", true},
                       {"1735689700abc", false},
                       {"1735689599.5", false}};
    // The expiry texts above are literals. If the fixture's clock started elsewhere they would
    // lose their meaning, so the test stops here instead.
    ASSERT_EQ(now(), 1735689600.0);
    for (const Case& c : cases) {
        store->set(TokenManager::credentialService, TokenManager::accessTokenItem, "a");
        store->set(TokenManager::credentialService, TokenManager::tokenExpiryItem, c.expiry);
        EXPECT_EQ(runTask(auth->hasValidAccessToken()), c.valid) << c.expiry;
    }
    store->remove(TokenManager::credentialService, TokenManager::accessTokenItem);
    EXPECT_FALSE(runTask(auth->hasValidAccessToken()));
}

TEST_F(SessionLifecycleTest, UnforcedRefreshRunsFromThreeHundredSecondsBeforeExpiry) {
    answerRefresh(HttpResponse::json(200, sessionJson("access-2", "refresh-2", 3600, {})));
    // With 301 seconds left the token is used as it is; with exactly 300, below, it is refreshed.
    // The limit itself belongs to the refresh side.
    storeSession(now() + 301);
    runTask(auth->ensureValidAccessToken());
    EXPECT_EQ(server.requestCount(), 0);

    storeSession(now() + 300);
    runTask(auth->ensureValidAccessToken());
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.header("apikey"), "anon-key");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.jsonBody(), (QJsonObject{{"refresh_token", "refresh-1"}}));
    EXPECT_EQ(items().value("access_token"), "access-2");
    EXPECT_EQ(items().value("refresh_token"), "refresh-2");
    // The stored expiry is an absolute time, worked out from the lifetime in the answer: now plus
    // 3600 seconds.
    EXPECT_EQ(items().value("token_expiry"), formatTokenExpiry(now() + 3600));
    // The refresh answer brings no user data, so the stored user id has to survive the refresh.
    EXPECT_EQ(items().value("user_id"), "u1");

    // A forced refresh runs whatever the expiry.
    runTask(auth->forceRefreshAccessToken());
    // The token was just renewed for 3600 seconds, so only the force can cause this second
    // request. It must send the refresh token from the last answer, because the first one has been
    // replaced.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().last().jsonBody().value("refresh_token"), "refresh-2");
}

TEST_F(SessionLifecycleTest, RefreshFailuresSignOutOnlyOnADefiniteRefusal) {
    // A 400 is a refusal, and so is a readable 200 answer without a usable session: no lifetime,
    // one of zero or less, or an empty token. Server errors, 429, a page that isn't JSON and a
    // dropped connection say nothing about the session, so it is kept.
    struct Case {
        const char* name;
        HttpResponse response;
        bool signsOut;
    } const cases[] = {
        {"400 refusal",
         HttpResponse::json(400, QJsonObject{{"error_description", "Invalid Refresh Token"}}),
         true},
        {"200 without expires_in",
         HttpResponse::json(200, QJsonObject{{"access_token", "a"}, {"refresh_token", "r"}}), true},
        {"200 with an empty access_token", HttpResponse::json(200, sessionJson("", "r", 3600, {})),
         true},
        {"200 with an empty refresh_token", HttpResponse::json(200, sessionJson("a", "", 3600, {})),
         true},
        {"200 with expires_in 0", HttpResponse::json(200, sessionJson("a", "r", 0, {})), true},
        {"200 with expires_in -60", HttpResponse::json(200, sessionJson("a", "r", -60, {})), true},
        {"503 with a message", HttpResponse::json(503, QJsonObject{{"message", "maintenance"}}),
         false},
        {"502 page", HttpResponse::text(502, "<html>bad gateway</html>"), false},
        {"429", HttpResponse::json(429, QJsonObject{{"msg", "slow down"}}), false},
        {"200 portal page", HttpResponse::text(200, "<html>Log in to the Wi-Fi</html>"), false},
        {"dropped connection", HttpResponse::drop(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below use the first log line and exact request counts, so traces of the
        // previous case must go.
        logs.clear();
        server.clear();
        // Signing out sends a logout request. The route answers it and lets the test count it.
        server.route("POST", "/auth/v1/logout",
                     [](const RecordedRequest&) { return HttpResponse::json(204, QByteArray()); });
        answerRefresh(c.response);
        storeSession(now() - 10);
        EXPECT_ANY_THROW(runTask(auth->forceRefreshAccessToken()));
        // The failure is logged before the decision to sign out or to retry, so it comes first in
        // either case.
        EXPECT_TRUE(logs.texts("General").first().startsWith("Token refresh failed: "));
        if (c.signsOut) {
            EXPECT_TRUE(items().isEmpty());
            EXPECT_EQ(auth->authState(), AuthState::unauthenticated());
            EXPECT_EQ(server.requestCount("/auth/v1/logout"), 1);
            EXPECT_TRUE(logs.contains("Auth rejected by server — signing out", "General"));
        } else {
            // Both old tokens must stay. Without the refresh token the next cycle would have
            // nothing to retry with.
            EXPECT_EQ(items().value("access_token"), "access-1");
            EXPECT_EQ(items().value("refresh_token"), "refresh-1");
            EXPECT_EQ(server.requestCount("/auth/v1/logout"), 0);
            EXPECT_TRUE(logs.contains(
                "Transient error during token refresh — will retry next cycle", "General"));
        }
        // Looks through the lines of all categories: neither stored token may appear in the log,
        // however the refresh ended.
        for (const QString& line : logs.texts())
            EXPECT_FALSE(line.contains("refresh-1") || line.contains("access-1"))
                << line.toStdString();
    }
}

TEST_F(SessionLifecycleTest, RefreshWithoutARefreshTokenClearsTheSession) {
    storeSession(now() - 10);
    store->remove(TokenManager::credentialService, TokenManager::refreshTokenItem);
    // Forgets the operations of the setup, so the list checked below holds only what AuthManager
    // did.
    store->operations.clear();
    try {
        runTask(auth->ensureValidAccessToken());
        ADD_FAILURE();
    } catch (const AuthError& e) {
        EXPECT_EQ(e, AuthError::noRefreshToken());
    }
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(auth->authState(), AuthState::unauthenticated());
    // Without a refresh token there is nothing to send, so the session is cleared with no request
    // at all.
    EXPECT_EQ(server.requestCount(), 0);
    // All six names are removed, in this order, even the refresh token that was already gone.
    // Clearing doesn't depend on what is stored.
    EXPECT_EQ(store->operations.filter("remove"),
              (QStringList{"remove access_token", "remove refresh_token", "remove token_expiry",
                           "remove user_id", "remove user_email", "remove user_display_name"}));
}

TEST_F(SessionLifecycleTest, EnsureGoesOnWithAStillValidTokenWhenTheRefreshFails) {
    answerRefresh(HttpResponse::json(503, QByteArray("down")));
    // 100 seconds is inside the 300-second window, so a refresh is tried. The token is still good,
    // so the 503 is logged and the call succeeds anyway.
    storeSession(now() + 100);
    runTask(auth->ensureValidAccessToken());
    EXPECT_TRUE(logs.contains(
        "Token refresh failed; going on with the current token, which hasn't expired", "Auth"));

    // An expiry equal to now counts as expired. There is no usable token to go on with, so the
    // same 503 now reaches the caller. Its body isn't JSON, which gives the text "HTTP 503".
    storeSession(now());
    try {
        runTask(auth->ensureValidAccessToken());
        ADD_FAILURE();
    } catch (const AuthError& e) {
        EXPECT_EQ(e, AuthError::serverError("HTTP 503"));
    }
}

TEST_F(SessionLifecycleTest, ConcurrentCallersCauseOneRefreshRequestAndShareItsOutcome) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        server.clear();
        answerRefresh(
            fails ? HttpResponse::json(400, QJsonObject{{"error", "invalid_grant"}})
                  : HttpResponse::json(200, sessionJson("access-2", "refresh-2", 3600, {})));
        // The 400 in the failing round leads to a sign-out, whose logout request needs an answer.
        server.route("POST", "/auth/v1/logout",
                     [](const RecordedRequest&) { return HttpResponse::json(204, QByteArray()); });
        storeSession(now() - 1);
        std::vector<std::shared_ptr<std::optional<bool>>> results;
        // The coroutine outlives a single call, so the manager and the result slot are passed as
        // parameters and kept in its frame.
        const auto caller = [](AuthManager* auth, bool forced,
                               std::shared_ptr<std::optional<bool>> ok) -> QCoro::Task<> {
            try {
                if (forced)
                    co_await auth->forceRefreshAccessToken();
                else
                    co_await auth->ensureValidAccessToken();
                *ok = true;
            } catch (const AuthError&) {
                *ok = false;
            }
        };
        // All five callers are started before the test waits, so the later ones meet the refresh
        // of the first. The last one is forced, to show that even a force joins the refresh under
        // way.
        for (int i = 0; i < 5; ++i) {
            results.push_back(std::make_shared<std::optional<bool>>());
            caller(auth.get(), i == 4, results.back());
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(results.begin(), results.end(),
                               [](const auto& r) { return r->has_value(); });
        }));
        // A request per caller would be harmful: the first answer replaces the refresh token, and
        // the others would still be sending the old one.
        EXPECT_EQ(requestCount("/auth/v1/token", "refresh_token"), 1);
        for (const auto& r : results)
            EXPECT_EQ(**r, !fails);
    }
}

TEST_F(SessionLifecycleTest, RefreshFinishingAfterSignOutWritesNothing) {
    // The delay keeps the refresh open long enough for the sign-out below to finish first.
    answerRefresh(
        HttpResponse::json(200, sessionJson("access-2", "refresh-2", 3600, {})).delayed(400));
    server.route("POST", "/auth/v1/logout",
                 [](const RecordedRequest&) { return HttpResponse::json(204, QByteArray()); });
    storeSession(now() - 1);
    auto refreshOutcome = std::make_shared<std::optional<bool>>();
    [](AuthManager* auth, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        try {
            co_await auth->forceRefreshAccessToken();
            *out = true;
        } catch (const AuthError&) {
            *out = false;
        }
    }(auth.get(), refreshOutcome);
    // Makes sure the refresh has reached the server. Otherwise the sign-out might come first, and
    // the test would show nothing about a late answer.
    ASSERT_TRUE(server.waitForRequests(1));
    runTask(auth->signOut());
    ASSERT_TRUE(waitUntil([&] { return refreshOutcome->has_value(); }));
    // The server answered with 200, but the session it belonged to is over. The refresh must
    // report failure, and its tokens must not bring the session back.
    EXPECT_EQ(**refreshOutcome, false);
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(auth->authState(), AuthState::unauthenticated());
}

TEST_F(SessionLifecycleTest, RefreshAnsweredWhileSignOutRunsFailsAndANewSignInSatisfiesIt) {
    for (const bool signInMeanwhile : {false, true}) {
        SCOPED_TRACE(signInMeanwhile ? "new sign-in" : "sign-out under way");
        server.clear();
        // The refresh is answered only once the session has changed on this side.
        auto release = std::make_shared<QSemaphore>();
        // The handler holds its own share of the semaphore, so it stays valid as long as the route
        // does.
        server.route("POST", "/auth/v1/token", [release](const RecordedRequest& request) {
            if (request.query.queryItemValue("grant_type") != QLatin1String("refresh_token"))
                return HttpResponse::json(400, QJsonObject{{"error", "unexpected grant"}});
            // Waits for the test's release, but no longer than five seconds, so a failed check
            // can't block the server for good.
            release->tryAcquire(1, 5000);
            return HttpResponse::json(200, sessionJson("access-2", "refresh-2", 3600, {}));
        });
        // A logout that gets no answer holds the sign-out halfway, which is the moment the first
        // round is about.
        server.route("POST", "/auth/v1/logout",
                     [](const RecordedRequest&) { return HttpResponse::hang(); });
        // With 1000 seconds left, restoring needs no refresh, so the forced one below is the first
        // request the server sees.
        storeSession(now() + 1000);
        runTask(auth->restoreSession());
        ASSERT_TRUE(auth->authState().isAuthenticated());

        auto refreshed = std::make_shared<std::optional<bool>>();
        [](AuthManager* auth, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            try {
                co_await auth->forceRefreshAccessToken();
                *out = true;
            } catch (const AuthError&) {
                *out = false;
            }
        }(auth.get(), refreshed);
        ASSERT_TRUE(server.waitForRequests(1));
        auto signedOut = std::make_shared<bool>(false);
        if (signInMeanwhile) {
            // Another user's session replaces the stored one while the old refresh is still
            // waiting for its answer.
            runTask(auth->storeSession(AuthResponse::fromJson(
                sessionJson("access-9", "refresh-9", 3600, userJson("u9", "bo@example.com")))));
        } else {
            // Its logout request hangs, so the session is still stored and published.
            [](AuthManager* auth, std::shared_ptr<bool> done) -> QCoro::Task<> {
                co_await auth->signOut();
                *done = true;
            }(auth.get(), signedOut);
        }
        // Released only after the session has changed, so the answer is certain to come too late.
        release->release();
        ASSERT_TRUE(waitUntil([&] { return refreshed->has_value(); }));
        // After a new sign-in a fresh token is there, so the waiting caller gets success. During a
        // sign-out there is none to offer, and it fails.
        EXPECT_EQ(**refreshed, signInMeanwhile);
        // Neither round may show access-2, the token of the late answer. In the sign-out round
        // access-1 is still there because the logout hasn't ended yet.
        EXPECT_EQ(items().value("access_token"), signInMeanwhile ? "access-9" : "access-1");
        if (!signInMeanwhile) {
            clock->advance(std::chrono::milliseconds(30'000)); // ends the hanging logout
            // The local session is cleared even though the server never answered the logout.
            ASSERT_TRUE(waitUntil([&] { return *signedOut; }));
            EXPECT_TRUE(items().isEmpty());
        }
    }
}

TEST_F(SessionLifecycleTest, RestoreFromTheStore) {
    // A token with 60 seconds left is restored without a refresh, although it lies inside the
    // 300-second window; only an expired one is refreshed first. If the service is down, the user
    // stays signed in with the expired token for a later retry. A session without an e-mail
    // address is not restored, but its items are kept.
    struct Case {
        const char* name;
        double expiryOffset;
        QString email;
        std::optional<HttpResponse> refresh;
        AuthState expected;
        bool itemsKept;
    } const cases[] = {
        {"valid token", 60, "ann@example.com", std::nullopt, AuthState::authenticated(ann), true},
        {"valid token, no e-mail", 60, QString(), std::nullopt, AuthState::unauthenticated(), true},
        {"expired, refreshed", 0, "ann@example.com",
         HttpResponse::json(200, sessionJson("access-2", "refresh-2", 3600, {})),
         AuthState::authenticated(ann), true},
        {"expired, service down", -5, "ann@example.com", HttpResponse::json(500, QByteArray("x")),
         AuthState::authenticated(ann), true},
        {"expired, refused", -5, "ann@example.com",
         HttpResponse::json(401, QJsonObject{{"error", "invalid_grant"}}),
         AuthState::unauthenticated(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        server.clear();
        // Removes what the previous case left, since a session that was kept or refreshed would
        // leak into this one.
        for (const QString& name : TokenManager::itemNames())
            store->remove(TokenManager::credentialService, name);
        AuthFixture::storeSession(now() + c.expiryOffset, c.email);
        // Cases without a refresh expect no request. If one is sent by mistake it gets a 500, and
        // the count below gives it away.
        answerRefresh(c.refresh.value_or(HttpResponse::json(500, QByteArray())));
        runTask(auth->restoreSession());
        EXPECT_EQ(auth->authState(), c.expected);
        EXPECT_EQ(requestCount("/auth/v1/token"), c.refresh ? 1 : 0);
        EXPECT_EQ(items().contains("access_token"), c.itemsKept);
        // Expected only in the case with the 500 answer. A refusal and a successful refresh must
        // not write this line.
        EXPECT_EQ(logs.contains(
                      "Token expired but refresh failed transiently — restoring session for retry",
                      "General"),
                  c.refresh && c.refresh->status == 500);
    }
}

TEST_F(SessionLifecycleTest, AnEmptyStoredItemCountsAsAbsent) {
    // An empty access token or user id makes a session useless even with time left. For the
    // refresh token the session has to be expired, because only then is that token needed.
    struct Case {
        QString item;
        double expiryOffset;
    } const cases[] = {
        {TokenManager::accessTokenItem, 60},
        {TokenManager::userIdItem, 60},
        {TokenManager::refreshTokenItem, -5}, // expired: the refresh finds no refresh token
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        server.clear();
        for (const QString& name : TokenManager::itemNames())
            store->remove(TokenManager::credentialService, name);
        storeSession(now() + c.expiryOffset);
        // Overwrites the item after the full session was stored, so it exists but holds no bytes.
        store->set(TokenManager::credentialService, c.item, QByteArray());
        runTask(auth->restoreSession());
        EXPECT_EQ(auth->authState(), AuthState::unauthenticated());
        // An empty refresh token must not be sent to the server, just like a missing one.
        EXPECT_EQ(server.requestCount(), 0);
    }
}

TEST_F(SessionLifecycleTest, RestoreWithoutATokenIsSignedOut) {
    // Collects the published states. Connected before the restore, so the list would also show a
    // passing state or a repeated one.
    QList<AuthState> published;
    QObject::connect(auth.get(), &AuthManager::authStateChanged, auth.get(),
                     [&](const AuthState& state) { published.append(state); });
    EXPECT_EQ(auth->authState(), AuthState::loading());
    runTask(auth->restoreSession());
    EXPECT_EQ(published, QList<AuthState>{AuthState::unauthenticated()});
}

TEST_F(SessionLifecycleTest, LegacySessionMovesOnceAndOnlyWhenTheStoreTookIt) {
    // Writes a session as the legacy storage held it: one base64 text per item under a prefixed
    // key. The display name is deliberately not valid base64.
    const auto putLegacy = [this] {
        legacy->set("vx_secure_access_token",
                    QString::fromLatin1(QByteArray("access-old").toBase64()));
        legacy->set("vx_secure_refresh_token",
                    QString::fromLatin1(QByteArray("refresh-old").toBase64()));
        legacy->set("vx_secure_token_expiry",
                    QString::fromLatin1(formatTokenExpiry(now() + 600).toUtf8().toBase64()));
        legacy->set("vx_secure_user_id", QString::fromLatin1(QByteArray("u1").toBase64()));
        legacy->set("vx_secure_user_email",
                    QString::fromLatin1(QByteArray("ann@example.com").toBase64()));
        legacy->set("vx_secure_user_display_name", QStringLiteral("not base64!"));
    };

    putLegacy();
    // When the new store refuses the writes, the legacy items are the only copy. All six must
    // remain, so that a later start can try again.
    store->failWrites = true;
    runTask(auth->restoreSession());
    EXPECT_EQ(auth->authState(), AuthState::unauthenticated());
    EXPECT_EQ(legacy->storedKeys().size(), 6);

    store->failWrites = false;
    runTask(auth->restoreSession());
    EXPECT_EQ(auth->authState(), AuthState::authenticated(ann));
    EXPECT_EQ(items().value("access_token"), "access-old");
    // The unreadable name is left out, yet it doesn't stop the other items from moving, and its
    // legacy key is deleted along with theirs.
    EXPECT_FALSE(items().contains("user_display_name"));
    EXPECT_TRUE(legacy->storedKeys().isEmpty());

    // Once moved, nothing is imported again.
    store->set(TokenManager::credentialService, TokenManager::accessTokenItem, "access-new");
    // Counting writes catches an import that would only rewrite equal values; the changed access
    // token catches one that restores old values.
    const auto writes = store->operations.filter("write").size();
    runTask(auth->restoreSession());
    EXPECT_EQ(store->operations.filter("write").size(), writes);
    EXPECT_EQ(items().value("access_token"), "access-new");
}

TEST_F(SessionLifecycleTest, UnreadableStoreCountsAsNoSession) {
    storeSession(now() + 600);
    // A store that can't be read must leave the user signed out, not throw or stay in the loading
    // state.
    store->failReads = true;
    runTask(auth->restoreSession());
    EXPECT_EQ(auth->authState(), AuthState::unauthenticated());
}

TEST_F(SessionLifecycleTest, TokenClosuresRefreshThenReadTheStore) {
    answerRefresh(HttpResponse::json(200, sessionJson("access-2", "refresh-2", 3600, {})));
    // With 1000 seconds left the plain closure finds no reason to refresh and returns access-1.
    // The second closure forces a refresh and returns the token that was just stored.
    storeSession(now() + 1000);
    EXPECT_EQ(runTask(auth->accessTokenFunction()()), "access-1");
    EXPECT_EQ(runTask(auth->refreshedAccessTokenFunction()()), "access-2");
    // The closure may outlive the manager, for instance in a client that still holds it. It must
    // notice that the manager is gone and return no token.
    const auto closure = auth->accessTokenFunction();
    auth.reset();
    EXPECT_EQ(runTask(closure()), std::nullopt);
}

} // namespace
} // namespace voxlet::test
