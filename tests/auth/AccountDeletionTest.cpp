/*
 * Runs account deletion against a scripted server and a fake Apple sign-in. The deletion first
 * looks up the account's sign-in providers; for an Apple account it runs the callback and asks
 * Apple for a confirmation, then it sends the DELETE request, with the authorization code if there
 * is one. Success clears the stored session, while the failures checked here keep it. Tests script
 * the answers first, call runDeletion() and then inspect the recorded requests, the stored items
 * and the log.
 */
#include "support/AuthFixture.h"

#include "auth/AccountDeletionError.h"
#include "auth/AuthError.h"

namespace voxlet::test {
namespace {

class AccountDeletionTest : public AuthFixture {
protected:
    // The starting point for every test: a token valid for another hour, a refresh that hands out
    // access-2, and an account that signs in by email. Tests replace the parts they need.
    AccountDeletionTest() {
        storeSession(now() + 3600);
        answerRefresh(HttpResponse::json(200, sessionJson("access-2", "refresh-2", 3600, {})));
        providers(HttpResponse::json(
            200, QJsonObject{{"app_metadata", QJsonObject{{"providers", QJsonArray{"email"}}}}}));
    }
    void providers(HttpResponse response) {
        server.setResponseSequence("GET", "/auth/v1/user", {response});
    }
    // Names Apple in `identities`, where the constructor's answer uses `app_metadata.providers`.
    // Either place must be enough to recognize an Apple account.
    void appleProvider() {
        providers(HttpResponse::json(
            200, QJsonObject{{"identities", QJsonArray{QJsonObject{{"provider", "apple"}}}}}));
    }
    void deletions(QList<HttpResponse> answers) {
        server.setResponseSequence("DELETE", "/api/v1/account", answers);
    }

    // Runs the deletion; the error it threw, if any.
    std::optional<AccountDeletionError> runDeletion() {
        // Other exception types aren't caught and fail the test, so nullopt means that the
        // deletion went through.
        try {
            runTask(auth->deleteAccount(nullptr, [this] { ++callbackCount; }));
        } catch (const AccountDeletionError& e) {
            return e;
        }
        return std::nullopt;
    }
    // Selects by path alone; the tests use this path for nothing but the DELETE request.
    QList<RecordedRequest> deleteRequests() const { return server.requests("/api/v1/account"); }

    // How often the deletion ran its callback: once for an Apple account, not at all for others.
    int callbackCount = 0;
};

TEST_F(AccountDeletionTest, AccountWithoutAppleIsDeletedWithoutConfirmationOrBody) {
    // 204 without a body counts as success here, just as 200 with a JSON object does in the Apple
    // test.
    deletions({HttpResponse::json(204, QByteArray())});
    EXPECT_EQ(runDeletion(), std::nullopt);
    EXPECT_EQ(callbackCount, 0);
    EXPECT_TRUE(apple->requests.isEmpty());
    const RecordedRequest lookup = server.requests("/auth/v1/user").first();
    EXPECT_EQ(lookup.header("authorization"), "Bearer access-1");
    EXPECT_EQ(lookup.header("apikey"), "anon-key");
    ASSERT_EQ(deleteRequests().size(), 1);
    const RecordedRequest deletion = deleteRequests().first();
    EXPECT_EQ(deletion.header("authorization"), "Bearer access-1");
    EXPECT_EQ(deletion.header("accept"), "application/json");
    EXPECT_TRUE(deletion.body.isEmpty());
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(auth->authState(), AuthState::unauthenticated());
    EXPECT_TRUE(logs.contains("Account deleted on the server, clearing the local session", "Auth"));
}

TEST_F(AccountDeletionTest, AppleAccountSendsTheConfirmationCode) {
    appleProvider();
    deletions({HttpResponse::json(200, QJsonObject{})});
    apple->scripted = FakeAppleIDAuthorizationProvider::credential("tok", "apple-code");
    EXPECT_EQ(runDeletion(), std::nullopt);
    EXPECT_EQ(callbackCount, 1);
    ASSERT_EQ(apple->requests.size(), 1);
    // The confirmation is there for its authorization code, so it asks for neither a nonce nor
    // scopes.
    EXPECT_EQ(apple->requests.first()->nonce, std::nullopt);
    EXPECT_TRUE(apple->requests.first()->scopes.isEmpty());
    EXPECT_EQ(deleteRequests().first().body, R"({"apple_authorization_code":"apple-code"})");
    EXPECT_EQ(deleteRequests().first().header("content-type"), "application/json");
}

TEST_F(AccountDeletionTest, AppleConfirmationOutcomes) {
    appleProvider();
    deletions({HttpResponse::json(204, QByteArray())});

    // Cancelling ends the deletion before any DELETE request and keeps the session, which the
    // second half of this test then uses again.
    apple->scripted = FakeAppleIDAuthorizationProvider::authorizationFailure(1001);
    EXPECT_EQ(runDeletion(), AccountDeletionError::appleConfirmationCancelled());
    EXPECT_TRUE(deleteRequests().isEmpty());
    EXPECT_EQ(items().value("access_token"), "access-1");
    EXPECT_TRUE(logs.contains("Account deletion cancelled at Apple's confirmation", "Auth"));

    // Any failure other than a cancellation, here 1004, must not block the deletion; it goes on
    // without a code.
    apple->scripted = FakeAppleIDAuthorizationProvider::authorizationFailure(1004);
    EXPECT_EQ(runDeletion(), std::nullopt);
    // The cancelled attempt sent nothing, so the first recorded request belongs to this second
    // attempt.
    EXPECT_TRUE(deleteRequests().first().body.isEmpty());
    EXPECT_TRUE(logs.contains(
        QString("Sign in with Apple failed before account deletion (voxlet.AuthError %1); "
                "deleting the account without an authorization code")
            .arg(static_cast<int>(AuthError::Kind::appleSignInFailed)),
        "Auth"));
}

TEST_F(AccountDeletionTest, AppleConfirmationWithoutCodeDeletesWithoutOne) {
    appleProvider();
    deletions({HttpResponse::json(204, QByteArray())});
    apple->scripted = FakeAppleIDAuthorizationProvider::credential("tok");
    EXPECT_EQ(runDeletion(), std::nullopt);
    EXPECT_TRUE(deleteRequests().first().body.isEmpty());
    EXPECT_TRUE(logs.contains(
        "Sign in with Apple returned no authorization code; deleting the account without one",
        "Auth"));
}

TEST_F(AccountDeletionTest, ServerAnswers) {
    // `answers` are given out in order and the last one repeats, which is why "401 twice" lists a
    // single answer but expects two requests. A 403 message is trimmed before it is shown; a blank
    // or unreadable one is replaced by the fixed text.
    struct Case {
        const char* name;
        QList<HttpResponse> answers;
        std::optional<AccountDeletionError> expected;
        int requests;
    } const cases[] = {
        {"403 with message",
         {HttpResponse::json(403, QByteArray("{\"message\":\"  Active subscription.\\n\"}"))},
         AccountDeletionError::refused("Active subscription."),
         1},
        {"403 blank",
         {HttpResponse::json(403, QJsonObject{{"message", "  "}})},
         AccountDeletionError::refused(
             "This account can't be deleted from the app. Email help@example.com."),
         1},
        {"403 unreadable",
         {HttpResponse::text(403, "<html/>")},
         AccountDeletionError::refused(
             "This account can't be deleted from the app. Email help@example.com."),
         1},
        {"401 then 204",
         {HttpResponse::json(401, QByteArray()), HttpResponse::json(204, QByteArray())},
         std::nullopt,
         2},
        {"401 twice",
         {HttpResponse::json(401, QByteArray())},
         AccountDeletionError::sessionExpired(),
         2},
        {"500",
         {HttpResponse::json(500, QJsonObject{})},
         AccountDeletionError::serverError(500),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of the previous case, so that the counts below start from zero.
        server.clear();
        // A successful case empties the store, so the session has to be put back for the next one.
        storeSession(now() + 3600);
        deletions(c.answers);
        EXPECT_EQ(runDeletion(), c.expected);
        ASSERT_EQ(deleteRequests().size(), c.requests);
        // A 401 leads to one token refresh and one repeat. The repeat must carry the new token,
        // and a second 401 ends the attempt.
        if (c.requests == 2) {
            EXPECT_EQ(deleteRequests().last().header("authorization"), "Bearer access-2");
        }
        // The session disappears exactly when the deletion succeeded; even sessionExpired leaves
        // the stored items alone.
        EXPECT_EQ(items().isEmpty(), !c.expected);
        if (c.expected) {
            EXPECT_TRUE(
                logs.contains("Account deletion failed: " + c.expected->description(), "Auth"));
        }
    }
}

TEST_F(AccountDeletionTest, TokenTrouble) {
    deletions({HttpResponse::json(204, QByteArray())});
    // Without stored tokens the deletion fails before it reaches the network: not even the
    // provider lookup is sent.
    for (const QString& name : TokenManager::itemNames())
        store->remove(TokenManager::credentialService, name);
    EXPECT_EQ(runDeletion(), AccountDeletionError::sessionExpired());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(logs.contains(
        "Couldn't read the account's sign-in providers (voxlet.AccountDeletionError 2)", "Auth"));

    // The token ran out a second ago, so it must be refreshed first, and the server drops that
    // connection. This counts as a network error and not as an expired session, and the stored
    // tokens stay for another try.
    storeSession(now() - 1);
    answerRefresh(HttpResponse::drop());
    EXPECT_EQ(runDeletion(), AccountDeletionError::network());
    EXPECT_TRUE(deleteRequests().isEmpty());
    EXPECT_EQ(items().value("access_token"), "access-1");
}

TEST_F(AccountDeletionTest, ProviderLookupRetriesOnceWithARefreshedToken) {
    // The first lookup is refused and the second, sent with the refreshed token, names Apple. The
    // confirmation must therefore follow from the repeated answer.
    server.setResponseSequence(
        "GET", "/auth/v1/user",
        {HttpResponse::json(401, QJsonObject{}),
         HttpResponse::json(
             200, QJsonObject{{"app_metadata", QJsonObject{{"providers", QJsonArray{"apple"}}}}})});
    deletions({HttpResponse::json(204, QByteArray())});
    apple->scripted = FakeAppleIDAuthorizationProvider::credential("tok", "apple-code");
    EXPECT_EQ(runDeletion(), std::nullopt);
    const auto lookups = server.requests("/auth/v1/user");
    ASSERT_EQ(lookups.size(), 2);
    EXPECT_EQ(lookups.last().header("authorization"), "Bearer access-2");
    EXPECT_EQ(callbackCount, 1);
    EXPECT_EQ(deleteRequests().first().body, R"({"apple_authorization_code":"apple-code"})");
}

TEST_F(AccountDeletionTest, FailedProviderLookupLetsTheDeletionGoOn) {
    // With the providers unknown, the account is treated as one without Apple: no callback runs,
    // and the DELETE request is still sent.
    providers(HttpResponse::json(500, QJsonObject{}));
    deletions({HttpResponse::json(204, QByteArray())});
    EXPECT_EQ(runDeletion(), std::nullopt);
    EXPECT_TRUE(logs.contains("Couldn't read the account's sign-in providers: HTTP 500", "Auth"));
    EXPECT_EQ(callbackCount, 0);
    EXPECT_EQ(deleteRequests().size(), 1);
}

} // namespace
} // namespace voxlet::test
