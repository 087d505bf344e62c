/*
 * Runs the sign-in, sign-up and sign-out paths of an AuthManager against a scripted HTTP server, a
 * fake browser session, a fake Apple provider and a clock moved by hand. A test registers the
 * server's answers first, then runs a task to its end or leaves it suspended while it delivers a
 * callback, a cancel or a time step. It then compares what was sent, what the credential store
 * holds, the published auth state and, in some tests, the log. Because the manager, server and
 * store are shared fixture state, steps within a test build on each other, and loops over cases
 * rely on how the previous round ended.
 */
#include "support/AuthFixture.h"

#include "auth/AppleSignInNonce.h"
#include "auth/AuthError.h"
#include "platform/LocalizedError.h"
#include "platform/async/MainLoopTask.h"

#include <QUrlQuery>

namespace voxlet::test {
namespace {

// Adds two ways to observe a failure: authErrorOf runs a task to its end and hands back its error,
// while startGoogleSignIn leaves the sign-in suspended so that the test can act while the browser
// is out.
class SignInFlowsTest : public AuthFixture {
protected:
    // Only AuthError is caught, so another exception type, such as platform::URLError, leaves this
    // helper and fails the test by itself.
    template <typename T> AuthError authErrorOf(QCoro::Task<T>&& task) {
        try {
            runTask(std::move(task));
        } catch (const AuthError& e) {
            return e;
        }
        // ADD_FAILURE records the failure without leaving the function, so a value must still be
        // returned; the caller's comparison then runs against unknown().
        ADD_FAILURE() << "no AuthError";
        return AuthError::unknown();
    }

    // Starts a Google sign-in; the error it ends with, once it has.
    std::shared_ptr<std::optional<AuthError>> startGoogleSignIn() {
        // Shared between the test and the coroutine, so the coroutine can still write its result
        // if it ends after the test has let go of the pointer.
        auto error = std::make_shared<std::optional<AuthError>>();
        // The lambda captures nothing and takes its data as parameters. Parameters are copied into
        // the coroutine frame, whereas captures would live in the temporary lambda object, which
        // is gone once this statement ends while the coroutine is still suspended.
        [](AuthManager* auth, std::shared_ptr<std::optional<AuthError>> out) -> QCoro::Task<> {
            try {
                co_await auth->performGoogleOAuth();
            } catch (const AuthError& e) {
                *out = e;
            }
        }(auth.get(), error);
        return error;
    }
};

TEST_F(SignInFlowsTest, PasswordSignInStoresTheSession) {
    server.route("POST", "/auth/v1/token", [](const RecordedRequest&) {
        return HttpResponse::json(200,
                                  sessionJson("access-9", "refresh-9", 3600,
                                              userJson("u9", "bo@example.com",
                                                       {{"full_name", "Bo Ek"}, {"name", "Bo"}})));
    });
    // The leading space in the address and the inner space in the password are deliberate: both
    // must reach the server unaltered, as the body check below shows. The returned User has no
    // such space because it is built from the server's answer, and full_name "Bo Ek" is chosen
    // over name "Bo".
    const User user = runTask(auth->signIn(" bo@example.com", "pa ss"));
    EXPECT_EQ(user, (User{"u9", "bo@example.com", QString("Bo Ek")}));
    EXPECT_EQ(auth->authState(), AuthState::authenticated(user));

    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.query.queryItemValue("grant_type"), "password");
    EXPECT_EQ(request.header("apikey"), "anon-key");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.jsonBody(),
              (QJsonObject{{"email", " bo@example.com"}, {"password", "pa ss"}}));
    // The whole map is compared, so an additional or missing item fails too. The expiry is stored
    // as a point in time, the clock's now plus expires_in (3600 s), not as a duration.
    EXPECT_EQ(items(), (QMap<QString, QString>{{"access_token", "access-9"},
                                               {"refresh_token", "refresh-9"},
                                               {"token_expiry", formatTokenExpiry(now() + 3600)},
                                               {"user_id", "u9"},
                                               {"user_email", "bo@example.com"},
                                               {"user_display_name", "Bo Ek"}}));
    for (const QString& line : logs.texts())
        EXPECT_FALSE(line.contains("pa ss") || line.contains("access-9")) << line.toStdString();
}

TEST_F(SignInFlowsTest, WrongPasswordKeepsTheStateAndGivesTheServiceMessage) {
    server.route("POST", "/auth/v1/token", [](const RecordedRequest&) {
        return HttpResponse::json(
            400, QJsonObject{{"error", "invalid_grant"},
                             {"error_description", " Invalid login credentials "}});
    });
    // The text comes from error_description, not from the code in error, and is trimmed at both
    // ends.
    EXPECT_EQ(authErrorOf(auth->signIn("a@b.c", "x")),
              AuthError::serverError("Invalid login credentials"));
    // The state is still the initial loading: a failed sign-in doesn't turn it into
    // unauthenticated.
    EXPECT_EQ(auth->authState(), AuthState::loading());
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(SignInFlowsTest, SignUpWithAndWithoutConfirmation) {
    server.route("POST", "/auth/v1/signup", [](const RecordedRequest&) {
        // A bare user object with no tokens around it is how the service says that the address
        // must be confirmed first. It is a 200, so the client has to tell the two answers apart by
        // their shape.
        return HttpResponse::json(200, userJson("u5", "new@example.com"));
    });
    EXPECT_EQ(authErrorOf(auth->signUp("new@example.com", "pw")),
              AuthError::emailConfirmationRequired());
    // Unlike a wrong password, this outcome does settle the state, although nothing is written to
    // the store.
    EXPECT_EQ(auth->authState(), AuthState::unauthenticated());
    EXPECT_TRUE(store->operations.filter("write").isEmpty());
    EXPECT_EQ(server.requests("/auth/v1/signup").first().jsonBody(),
              (QJsonObject{{"email", "new@example.com"}, {"password", "pw"}}));

    // Registering the same method and path again replaces the earlier answer, so the second
    // sign-up gets a full session.
    server.route("POST", "/auth/v1/signup", [](const RecordedRequest&) {
        return HttpResponse::json(200,
                                  sessionJson("a", "r", 60, userJson("u5", "new@example.com")));
    });
    EXPECT_EQ(runTask(auth->signUp("new@example.com", "pw")),
              (User{"u5", "new@example.com", std::nullopt}));
    EXPECT_EQ(items().value("user_id"), "u5");
}

TEST_F(SignInFlowsTest, StoreSessionChoosesTheDisplayName) {
    struct Case {
        const char* name;
        QJsonObject metadata;
        // The name handed to storeSession by the caller, used when the answer's metadata holds
        // neither full_name nor name.
        std::optional<QString> fallback;
        std::optional<QString> expected;
    } const cases[] = {
        {"full_name wins",
         {{"full_name", "Ann Lee"}, {"name", "Ann"}},
         QString("Apple Name"),
         QString("Ann Lee")},
        {"name next", {{"name", "Ann"}}, QString("Apple Name"), QString("Ann")},
        {"no metadata, fallback", {}, QString("Apple Name"), QString("Apple Name")},
        {"nothing", {}, std::nullopt, std::nullopt},
    };
    store->set(TokenManager::credentialService, TokenManager::userDisplayNameItem, "old name");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthResponse response = AuthResponse::fromJson(
            sessionJson("a", "r", 60, userJson("u1", "ann@example.com", c.metadata)));
        const User user = runTask(auth->storeSession(response, c.fallback));
        EXPECT_EQ(user.displayName, c.expected);
        EXPECT_EQ(items().value("user_display_name", "<none>"), c.expected.value_or("<none>"));
    }
}

TEST_F(SignInFlowsTest, StoreSessionWritesNothingFromAnAnswerWithoutUser) {
    // The fixture's storeSession fills the credential store directly, without going through the
    // manager, which is why the state is still loading at the end.
    storeSession(now() + 100);
    const auto before = items();
    // The tokens a2 and r2 are usable by themselves. The user must be checked before the first
    // write, or they would end up stored beside the old user's id.
    EXPECT_EQ(
        authErrorOf(auth->storeSession(AuthResponse::fromJson(sessionJson("a2", "r2", 60, {})))),
        AuthError::invalidResponse());
    EXPECT_EQ(items(), before);
    EXPECT_EQ(auth->authState(), AuthState::loading());
}

TEST_F(SignInFlowsTest, ASignInAnswerThatCannotMakeASessionFailsAndStoresNothing) {
    // Each answer breaks one field and keeps the rest valid, so a case can fail only for that
    // field. A lifetime of 0 or less is refused, while 60 is accepted elsewhere in this file.
    const std::pair<const char*, QJsonObject> cases[] = {
        {"empty access_token", sessionJson("", "r", 60, userJson("u1", "ann@example.com"))},
        {"empty refresh_token", sessionJson("a", "", 60, userJson("u1", "ann@example.com"))},
        {"empty user id", sessionJson("a", "r", 60, userJson("", "ann@example.com"))},
        {"expires_in 0", sessionJson("a", "r", 0, userJson("u1", "ann@example.com"))},
        {"expires_in -1", sessionJson("a", "r", -1, userJson("u1", "ann@example.com"))},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        server.route("POST", "/auth/v1/token",
                     [answer](const RecordedRequest&) { return HttpResponse::json(200, answer); });
        const AuthError error = authErrorOf(auth->signIn("ann@example.com", "secret"));
        EXPECT_EQ(error, AuthError::invalidResponse());
        EXPECT_EQ(error.description(), "Invalid response from server.");
        // Checked in each round: a rejected answer must not leave even the valid fields behind,
        // since the next round starts from the same store.
        EXPECT_TRUE(items().isEmpty());
        EXPECT_EQ(auth->authState(), AuthState::loading());
    }
}

TEST_F(SignInFlowsTest, SignOutAlwaysEndsTheLocalSession) {
    // The connection is dropped without an answer, so the local session has to end even though the
    // service never confirmed the logout.
    server.route("POST", "/auth/v1/logout",
                 [](const RecordedRequest&) { return HttpResponse::drop(); });
    storeSession(now() + 100);
    runTask(auth->signOut());
    // Kept as the base for the second sign-out, because the exact number depends on whether the
    // request was resent.
    const int logouts = server.requestCount("/auth/v1/logout");
    ASSERT_GE(logouts, 1); // the network layer may resend once on a dropped connection
    const RecordedRequest logout = server.requests("/auth/v1/logout").first();
    EXPECT_EQ(logout.header("authorization"), "Bearer access-1");
    EXPECT_EQ(logout.header("apikey"), "anon-key");
    EXPECT_TRUE(logout.body.isEmpty());
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(auth->authState(), AuthState::unauthenticated());

    // With the store already empty there is no access token to revoke, so a repeated sign-out
    // succeeds without contacting the server. The log check covers both sign-outs, including the
    // dropped one.
    runTask(auth->signOut());
    EXPECT_EQ(server.requestCount("/auth/v1/logout"), logouts);
    EXPECT_TRUE(logs.texts().isEmpty());
}

TEST_F(SignInFlowsTest, ManagerGoneMidRequestEndsTheRequestAsATransportFailure) {
    server.route("POST", "/auth/v1/token",
                 [](const RecordedRequest&) { return HttpResponse::hang(); });
    auto signIn = auth->signIn("a@b.c", "x");
    // The request has to be on its way before the manager is destroyed; otherwise the test would
    // cover a sign-in that hadn't reached the network.
    ASSERT_TRUE(server.waitForRequests(1));
    auth.reset(); // takes its network session, and the reply, with it
    // The task outlives its manager and must still finish, here with a URLError rather than an
    // AuthError or an endless wait.
    EXPECT_THROW(runTask(std::move(signIn)), platform::URLError);
}

TEST_F(SignInFlowsTest, RequestStillRunningAfterThirtySecondsIsAborted) {
    server.route("POST", "/auth/v1/token",
                 [](const RecordedRequest&) { return HttpResponse::hang(); });
    // Three outcomes are told apart: empty while the request runs, false when it succeeded, true
    // when it ended in a URLError. Another exception would leave it empty and fail the wait below.
    auto failed = std::make_shared<std::optional<bool>>();
    [](AuthManager* auth, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        try {
            co_await auth->signIn("a@b.c", "x");
            *out = false;
        } catch (const platform::URLError&) {
            *out = true;
        }
    }(auth.get(), failed);
    ASSERT_TRUE(server.waitForRequests(1));
    // Stops 1 ms short of the limit: 29,999 ms here plus 1 ms further down makes exactly 30,000
    // ms.
    clock->advance(std::chrono::milliseconds(29'999));
    // Gives an abort that came too early the chance to be delivered; without it the next check
    // could pass merely because no event had been handled yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(failed->has_value());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return failed->has_value(); }));
    // The first star goes through the shared pointer, the second through the optional.
    EXPECT_TRUE(**failed);
}

// --- Google ---

TEST_F(SignInFlowsTest, GoogleAuthorizeUrlCarriesTheChallengeOfTheStoredVerifier) {
    QString code;
    [](AuthManager* auth, QString& out) -> QCoro::Task<> {
        out = co_await auth->performGoogleOAuth();
    }(auth.get(), code);
    // No wait is needed: a QCoro task runs at once up to its first real suspension, and by then
    // the page has been opened.
    ASSERT_EQ(openedUrls.size(), 1);
    const QUrl url = openedUrls.first();
    EXPECT_EQ(url.adjusted(QUrl::RemoveQuery), server.url("/auth/v1/authorize"));
    const auto query = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    ASSERT_TRUE(auth->currentCodeVerifier());
    // A list comparison, so the order of the parameters counts as well as their values. The
    // challenge is computed again from the verifier the manager keeps, which ties the URL to the
    // later code exchange; the verifier itself isn't in the URL.
    EXPECT_EQ(query, (QList<QPair<QString, QString>>{
                         {"provider", "google"},
                         {"redirect_to", "voxlet://auth/callback"},
                         {"flow_type", "pkce"},
                         {"code_challenge", codeChallenge(*auth->currentCodeVerifier())},
                         {"code_challenge_method", "S256"}}));

    // Handling the URL reports true because a sign-in is waiting for it. With two code parameters
    // the first one is taken, and the additional state parameter does no harm.
    EXPECT_TRUE(
        webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?state=1&code=first&code=second")));
    ASSERT_TRUE(waitUntil([&] { return !code.isEmpty(); }));
    EXPECT_EQ(code, "first");
}

TEST_F(SignInFlowsTest, GoogleCallbackFailures) {
    struct Case {
        const char* name;
        // Ends the pending sign-in in the way the case describes; it runs only after
        // startGoogleSignIn has left the sign-in waiting.
        std::function<void()> finish;
        AuthError expected;
    } const cases[] = {
        {"closed page", [this] { webAuth->cancel(); }, AuthError::cancelled()},
        {"no code",
         [this] { webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?error=denied")); },
         AuthError::googleSignInFailed("No auth code in callback")},
        {"empty code", [this] { webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?code=")); },
         AuthError::googleSignInFailed("No auth code in callback")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = startGoogleSignIn();
        // Read while the sign-in is pending and compared after it has failed: a failed callback
        // leaves the verifier as it was. A verifier is consumed by the code exchange, not by the
        // end of the browser wait.
        const auto verifier = auth->currentCodeVerifier();
        c.finish();
        ASSERT_TRUE(waitUntil([&] { return error->has_value(); }));
        EXPECT_EQ(**error, c.expected);
        EXPECT_EQ(auth->currentCodeVerifier(), verifier);
    }
}

TEST_F(SignInFlowsTest, TheWaitForTheBrowserEndsOnCancelOrAtTheTimeLimit) {
    struct Case {
        const char* name;
        std::function<void()> finish;
        AuthError expected;
    } const cases[] = {
        {"cancel", [this] { auth->cancelGoogleSignIn(); }, AuthError::cancelled()},
        {"time limit", [this] { clock->advance(std::chrono::seconds(1)); },
         AuthError::googleSignInFailed("The browser didn't hand the sign-in back to nuvolet "
                                       "within 3 minutes. Try again.")},
    };
    // The baseline that each case must return to. After a cancel, the timer of the time limit has
    // to be gone too, or it would still be pending and could fire into a later sign-in.
    const int timersBefore = clock->pendingTimerCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = startGoogleSignIn();
        clock->advance(AuthManager::googleSignInTimeLimit - std::chrono::seconds(1));
        // Lets resumed coroutines run before the check, so a wait that ended a second early would
        // show up here.
        platform::runRemainingTurns();
        EXPECT_FALSE(error->has_value());
        EXPECT_TRUE(webAuth->isPending());
        c.finish();
        ASSERT_TRUE(waitUntil([&] { return error->has_value(); }));
        EXPECT_EQ(**error, c.expected);
        // The web session must be free again, because the next case starts another sign-in on it.
        EXPECT_FALSE(webAuth->isPending());
        EXPECT_EQ(clock->pendingTimerCount(), timersBefore);
    }
}

TEST_F(SignInFlowsTest, AManagerDestroyedWhileTheBrowserIsOutEndsTheWait) {
    const auto error = startGoogleSignIn();
    ASSERT_TRUE(webAuth->isPending());
    auth.reset();
    // The error is still readable although the manager is gone, because the result is held by a
    // shared pointer and not by the manager.
    ASSERT_TRUE(waitUntil([&] { return error->has_value(); }));
    EXPECT_EQ(**error, AuthError::cancelled());
    // Neither the time limit nor a late callback reaches the ended sign-in.
    clock->advance(AuthManager::googleSignInTimeLimit);
    // False means that no sign-in took the URL, in contrast to the true returned while one is
    // waiting.
    EXPECT_FALSE(webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?code=late")));
    platform::runRemainingTurns();
}

TEST_F(SignInFlowsTest, ABuildWithoutAServiceAddressSaysSoOnEveryWayIn) {
    AuthManager::Dependencies deps = authDependencies();
    // Only the address is taken away; the other dependencies stay as in the fixture, so the
    // missing address is the sole cause of the failures.
    deps.authBaseURL = QString();
    AuthManager unaddressed(std::move(deps));
    const QString message = "This build of nuvolet has no sign-in service address. Set it when "
                            "building (README, \"Use\"). Local mode needs none.";
    // Generic over the task type, because signIn and performGoogleOAuth yield different results.
    // It catches std::exception and compares the text shown to the user, so the test doesn't
    // depend on which error type carries it.
    const auto failureOf = [](auto task) -> QString {
        try {
            runTask(std::move(task));
        } catch (const std::exception& e) {
            return platform::localizedDescriptionOf(e);
        }
        return QStringLiteral("<no failure>");
    };
    EXPECT_EQ(failureOf(unaddressed.signIn("ann@example.com", "pw")), message);
    EXPECT_EQ(failureOf(unaddressed.signUp("ann@example.com", "pw")), message);
    EXPECT_EQ(failureOf(unaddressed.performGoogleOAuth()), message);
    // The address is checked before the browser is opened or a request is sent, so the failure has
    // no side effects.
    EXPECT_TRUE(openedUrls.isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SignInFlowsTest, GoogleSignInWithoutSecureRandomnessDoesNotStart) {
    AuthManager::Dependencies deps;
    deps.authBaseURL = server.baseUrl().toString();
    deps.credentialStore = store;
    deps.webAuthenticationSession = webAuth;
    // A nonzero status from the random source counts as failure. The sign-in must stop there,
    // since a verifier made from an unfilled buffer would be predictable.
    deps.randomBytes = [](std::span<std::uint8_t>) { return 38; };
    AuthManager noRandom(std::move(deps));
    // Only the kind is compared, which leaves the wording of the message free.
    EXPECT_EQ(authErrorOf(noRandom.performGoogleOAuth()).kind(),
              AuthError::Kind::googleSignInFailed);
    EXPECT_TRUE(openedUrls.isEmpty());
    EXPECT_FALSE(noRandom.currentCodeVerifier());
}

TEST_F(SignInFlowsTest, CodeExchangeUsesTheVerifierOnce) {
    server.route("POST", "/auth/v1/token", [](const RecordedRequest&) {
        return HttpResponse::json(200,
                                  sessionJson("a", "r", 60, userJson("u1", "ann@example.com")));
    });
    // No sign-in has started, so there is no verifier and the exchange fails locally. The request
    // count of 1 near the end confirms that this call sent nothing.
    EXPECT_EQ(authErrorOf(auth->exchangeCodeForSession("c0")),
              AuthError::googleSignInFailed("Missing PKCE code verifier"));

    // Dropping the returned task doesn't stop the coroutine. It has run up to the wait for the
    // browser, which is all that is needed to have a verifier.
    auth->performGoogleOAuth(); // stays pending; the verifier is stored
    const QString verifier = *auth->currentCodeVerifier();
    const AuthResponse response = runTask(auth->exchangeCodeForSession("code-1"));
    EXPECT_EQ(response.accessToken, "a");
    // The exchange only returns the answer. Storing the tokens and changing the state belong to
    // storeSession, so both are untouched even after a successful exchange.
    EXPECT_EQ(auth->authState(), AuthState::loading());
    EXPECT_TRUE(items().isEmpty());
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.query.queryItemValue("grant_type"), "pkce");
    EXPECT_EQ(request.jsonBody(),
              (QJsonObject{{"auth_code", "code-1"}, {"code_verifier", verifier}}));

    // The first exchange used up the verifier, so the same code can't be sent twice, and this
    // attempt fails before reaching the network.
    EXPECT_EQ(authErrorOf(auth->exchangeCodeForSession("code-1")),
              AuthError::googleSignInFailed("Missing PKCE code verifier"));
    EXPECT_EQ(server.requestCount(), 1);
    // Ends the sign-in that was left waiting for the browser.
    webAuth->cancel();
    EXPECT_TRUE(logs.texts().isEmpty()); // nothing of the Google road is logged
}

TEST_F(SignInFlowsTest, CodeExchangeErrorTexts) {
    // The text is chosen in steps: a JSON body with a message gives that message, a JSON body
    // without one gives the general text, and a body that isn't JSON gives the status, as in "HTTP
    // 502".
    const std::pair<HttpResponse, QString> cases[] = {
        {HttpResponse::json(422, QJsonObject{}), "Token exchange failed"},
        {HttpResponse::json(400, QJsonObject{{"msg", "Code expired"}}), "Code expired"},
        {HttpResponse::text(502, "<html/>"), "HTTP 502"},
    };
    for (const auto& [response, message] : cases) {
        server.route("POST", "/auth/v1/token",
                     [response](const RecordedRequest&) { return response; });
        // Each exchange needs a verifier, so each round starts its own sign-in and cancels it
        // again at the end to free the web session for the next.
        auth->performGoogleOAuth();
        EXPECT_EQ(authErrorOf(auth->exchangeCodeForSession("c")), AuthError::serverError(message));
        webAuth->cancel();
    }
}

// --- Sign in with Apple ---

class AppleSignInTest : public SignInFlowsTest {
protected:
    void answerIdToken(const QJsonObject& user) {
        server.route("POST", "/auth/v1/token", [user](const RecordedRequest&) {
            return HttpResponse::json(200, sessionJson("access-a", "refresh-a", 3600, user));
        });
        // The status is read when the request arrives, not when the route is registered, so
        // putStatus may be set before or after answerIdToken. The captured this requires that the
        // fixture outlives the route.
        server.route("PUT", "/auth/v1/user", [this](const RecordedRequest&) {
            return HttpResponse::json(putStatus, QJsonObject{});
        });
    }
    platform::AppleIDAuthorizationResult namedCredential() {
        auto credential = FakeAppleIDAuthorizationProvider::credential("id-token", "auth-code");
        credential.fullName = platform::PersonNameComponents{};
        // The surrounding spaces are there to be trimmed: "  Ann " and "Lee" have to become "Ann
        // Lee" in the user and in the profile update.
        credential.fullName->givenName = "  Ann ";
        credential.fullName->familyName = "Lee";
        return credential;
    }
    // Atomic, so a route handler may read it from a thread other than the one the test sets it on.
    std::atomic<int> putStatus = 200;
};

TEST_F(AppleSignInTest, RawNonceGoesToTheServiceAndItsHashToApple) {
    answerIdToken(userJson("u1", "ann@example.com"));
    apple->scripted = namedCredential();
    const User user = runTask(auth->signInWithApple(nullptr));
    // The service's answer carries no metadata, so the display name comes from the Apple
    // credential by way of the fallback.
    EXPECT_EQ(user, (User{"u1", "ann@example.com", QString("Ann Lee")}));

    ASSERT_EQ(apple->requests.size(), 1);
    EXPECT_EQ(apple->requests.first()->scopes,
              (QList<platform::AppleIDScope>{platform::AppleIDScope::fullName,
                                             platform::AppleIDScope::email}));
    const RecordedRequest grant = server.requests("/auth/v1/token").first();
    EXPECT_EQ(grant.query.queryItemValue("grant_type"), "id_token");
    const QString rawNonce = grant.jsonBody().value("nonce").toString();
    EXPECT_EQ(rawNonce.size(), 32);
    // Apple gets only the SHA-256 of the nonce and puts it into the identity token. The service
    // gets the raw value, can hash it and compare, and so ties the token to this sign-in.
    EXPECT_EQ(apple->requests.first()->nonce, AppleSignInNonce::sha256Hex(rawNonce));
    // Compared byte for byte: QJsonObject writes its keys in sorted order, so id_token, nonce and
    // provider come out in a fixed sequence. The nonce is inserted without escaping, so it must
    // consist of characters that JSON leaves as they are. The credential's "auth-code" isn't sent.
    EXPECT_EQ(grant.body, QByteArray(R"({"id_token":"id-token","nonce":")") + rawNonce.toUtf8() +
                              R"(","provider":"apple"})");

    ASSERT_EQ(server.requestCount("/auth/v1/user"), 1);
    const RecordedRequest put = server.requests("/auth/v1/user").first();
    // The update uses the access token from the answer just received, so it can only follow the
    // token request.
    EXPECT_EQ(put.header("authorization"), "Bearer access-a");
    EXPECT_EQ(put.body,
              R"({"data":{"family_name":"Lee","full_name":"Ann Lee","given_name":"Ann"}})");
    for (const QString& line : logs.texts())
        EXPECT_FALSE(line.contains(rawNonce) || line.contains("id-token")) << line.toStdString();
}

TEST_F(AppleSignInTest, ProfileUpdateOnlyWhenAppleGaveANameTheServiceLacks) {
    struct Case {
        const char* name;
        bool appleName;
        QJsonObject metadata;
        int puts;
    } const cases[] = {
        {"no Apple name", false, {}, 0},
        {"service has full_name", true, {{"full_name", "Ann Stored"}}, 0},
        {"service has only name", true, {{"name", "Ann"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of the previous case so that the PUT count starts from zero; the
        // routes are then registered with this case's metadata.
        server.clear();
        answerIdToken(userJson("u1", "ann@example.com", c.metadata));
        apple->scripted = c.appleName ? namedCredential()
                                      : FakeAppleIDAuthorizationProvider::credential("id-token");
        runTask(auth->signInWithApple(nullptr));
        EXPECT_EQ(server.requestCount("/auth/v1/user"), c.puts);
    }
}

TEST_F(AppleSignInTest, FailedProfileUpdateIsLoggedAndTheSignInStands) {
    putStatus = 401;
    answerIdToken(userJson("u1", "ann@example.com"));
    apple->scripted = namedCredential();
    // The name is present although the update was refused, because it is taken from the credential
    // and not from the answer to the PUT.
    EXPECT_EQ(runTask(auth->signInWithApple(nullptr)).displayName, "Ann Lee");
    EXPECT_TRUE(logs.contains("Couldn't save the Apple name to the profile: HTTP 401", "Auth"));
    EXPECT_TRUE(auth->authState().isAuthenticated());
}

TEST_F(AppleSignInTest, CancelledSheetSendsNothing) {
    apple->scripted = FakeAppleIDAuthorizationProvider::authorizationFailure(
        platform::AppleIDAuthorizationFailure::canceled);
    EXPECT_EQ(authErrorOf(auth->signInWithApple(nullptr)), AuthError::cancelled());
    // The sheet comes before the token request, so a cancel there leaves the server without any
    // request, and it is reported as cancelled rather than as an Apple failure.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AppleSignInTest, NonceFailureStopsBeforeApple) {
    AuthManager::Dependencies deps;
    deps.authBaseURL = server.baseUrl().toString();
    deps.credentialStore = store;
    deps.appleIDProvider = apple;
    deps.randomBytes = [](std::span<std::uint8_t>) { return 5; };
    AuthManager noRandom(std::move(deps));
    // The nonce is made first, because its hash is part of the request to Apple. The user gets a
    // general text, while the status 5 from the random source appears only in the log.
    EXPECT_EQ(authErrorOf(noRandom.signInWithApple(nullptr)),
              AuthError::appleSignInFailed("Couldn't start Sign in with Apple. Please try again."));
    EXPECT_TRUE(apple->requests.isEmpty());
    EXPECT_TRUE(logs.contains(
        "Sign in with Apple: couldn't generate a nonce: randomBytesUnavailable(5)", "Auth"));
}

} // namespace
} // namespace voxlet::test
