/*
 * Pins the parts of the sign-in code that need no server or store: error texts, the reading of
 * server answers, request bodies and URLs, and the comparison of auth states. Server answers go
 * through readAnswer, which returns an AuthResponse, throws an AuthError with message and status
 * for an error status, or throws AuthDecodingError when a successful answer can't be read.
 * isTransientRefreshError then decides, for errors of these kinds, whether a failed refresh may be
 * tried again. The inputs are written out by hand, mostly as tables, so a changed text or rule
 * shows up as one failing row.
 */
#include "auth/AuthRecords.h"
#include "auth/AccountDeletionError.h"
#include "auth/AuthError.h"
#include "auth/AuthState.h"
#include "auth/SupabaseAuthRequests.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using SupabaseAuthRequests::HttpAnswer;
using SupabaseAuthRequests::readAnswer;

TEST(AuthErrorTest, DescriptionsAreTheUserTexts) {
    // googleSignInFailed adds its own prefix, while appleSignInFailed shows its argument
    // unchanged. Whoever creates an Apple error must therefore pass a complete sentence.
    const std::pair<AuthError, const char*> cases[] = {
        {AuthError::serverError("Invalid login credentials"), "Invalid login credentials"},
        {AuthError::googleSignInFailed("timeout"), "Google sign in failed: timeout"},
        {AuthError::appleSignInFailed("Try again."), "Try again."},
        {AuthError::emailConfirmationRequired(),
         "Please check your email to confirm your account before signing in."},
        {AuthError::noRefreshToken(), "No refresh token available. Please sign in again."},
        {AuthError::invalidResponse(), "Invalid response from server."},
        {AuthError::cancelled(), "Sign in was cancelled."},
        {AuthError::unknown(), "An unknown error occurred."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), QString::fromUtf8(text));
}

TEST(AccountDeletionErrorTest, DescriptionsAreTheUserTexts) {
    // A refusal carries its own text to the user unchanged; the other errors have fixed texts, of
    // which only the server error fills in a value, its status.
    EXPECT_EQ(AccountDeletionError::refused("No.").description(), "No.");
    EXPECT_EQ(AccountDeletionError::serverError(500).description(),
              "Couldn't delete your account (error 500). Please try again.");
    EXPECT_EQ(AccountDeletionError::sessionExpired().description(),
              "Your session expired. Sign in again, then delete your account.");
    EXPECT_EQ(AccountDeletionError::network().description(),
              "Couldn't reach nuvolet. Check your connection and try again.");
    EXPECT_EQ(AccountDeletionError::appleConfirmationCancelled().description(),
              "Deletion cancelled. Your account wasn't deleted.");
    EXPECT_EQ(AccountDeletionError::defaultRefusalMessage("help@example.com"),
              "This account can't be deleted from the app. Email help@example.com.");
}

TEST(AuthAnswerTest, ErrorAnswersBecomeServerErrorsWithTheChosenMessage) {
    // The rows fix which field supplies the message. A usable error_description beats error, a
    // blank one is skipped in favour of msg, message beats error, and a msg that isn't a string is
    // ignored. An object without any message gives the caller's fallback, and a body that isn't a
    // JSON object gives "HTTP" and the status, so 503 with "[]" reads "HTTP 503". The chosen
    // message is trimmed.
    struct Case {
        int status;
        QByteArray body;
        QString fallback;
        QString message;
    } const cases[] = {
        {400, R"({"error":"invalid_grant","error_description":" Invalid login credentials\n"})",
         "Request failed", "Invalid login credentials"},
        {400, R"({"error_description":"   ","msg":"Email not confirmed"})", "Request failed",
         "Email not confirmed"},
        {400, R"({"message":"from message","error":"from error"})", "Request failed",
         "from message"},
        {400, R"({"error":"only error","msg":7})", "Request failed", "only error"},
        {422, "{}", "Request failed", "Request failed"},
        {422, "{}", "Token exchange failed", "Token exchange failed"},
        {502, "<html>Bad gateway</html>", "Request failed", "HTTP 502"},
        {503, "[]", "Request failed", "HTTP 503"},
    };
    for (const Case& c : cases) {
        try {
            readAnswer(HttpAnswer{c.status, c.body}, c.fallback);
            ADD_FAILURE() << "no error for " << c.body.constData();
        } catch (const AuthError& e) {
            // The expected error is built without a status and still compares equal, so equality
            // of AuthError leaves the status out. That is why the status is checked separately.
            EXPECT_EQ(e, AuthError::serverError(c.message)) << c.body.constData();
            EXPECT_EQ(e.httpStatus(), c.status);
        }
    }
}

TEST(AuthAnswerTest, SuccessfulAnswersDecodeAndMalformedOnesFail) {
    // A session answer carries the tokens at the top level and the user in a nested object.
    const AuthResponse session = readAnswer(
        HttpAnswer{
            200, R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"bearer",
            "user":{"id":"u1","email":"ann@example.com","user_metadata":{"full_name":"Ann Lee"}}})"},
        "Request failed");
    EXPECT_EQ(session.accessToken, "a");
    EXPECT_EQ(session.expiresIn, 3600);
    ASSERT_TRUE(session.user);
    EXPECT_EQ(session.user->id, "u1");
    EXPECT_EQ(session.user->userMetadata->fullName, "Ann Lee");

    // An answer can also be a user by itself, with the id at the top level. A JSON null counts as
    // absent, and the missing access token is no decoding error, so callers must check for it.
    const AuthResponse bareUser = readAnswer(
        HttpAnswer{200, R"({"id":"u2","email":null,"user_metadata":{"name":"Bo"}})"}, "x");
    EXPECT_EQ(bareUser.id, "u2");
    EXPECT_FALSE(bareUser.email);
    EXPECT_FALSE(bareUser.accessToken);

    // Status 200 alone proves nothing. A user without an id, a lifetime sent as a string instead
    // of a number, an HTML page and an empty body are all refused, and with AuthDecodingError
    // rather than AuthError, which matters for the retry rule below.
    for (const QByteArray& body : {QByteArray(R"({"user":{"email":"no-id@example.com"}})"),
                                   QByteArray(R"({"expires_in":"3600"})"),
                                   QByteArray("<html>portal</html>"), QByteArray()}) {
        EXPECT_THROW(readAnswer(HttpAnswer{200, body}, "x"), AuthDecodingError) << body.constData();
    }
}

TEST(AuthErrorTest, TransientRefreshErrorsAreServerTroubleTransportAndUnreadableAnswers) {
    // The parameter is taken by its concrete type, so make_exception_ptr stores the full error and
    // the classifier can tell the types apart.
    const auto transient = [](auto error) {
        return isTransientRefreshError(std::make_exception_ptr(error));
    };
    // This error has no status, only the text that readAnswer makes for an unreadable body. It
    // still counts as server trouble, while the status-less "Invalid Refresh Token" below does
    // not.
    EXPECT_TRUE(transient(AuthError::serverError("HTTP 500")));
    EXPECT_TRUE(transient(platform::URLError(platform::URLError::Code::timedOut, "timed out")));
    // A page that isn't JSON says nothing about the refresh token, so the session must not be
    // given up for it.
    EXPECT_TRUE(transient(AuthDecodingError("portal page")));
    EXPECT_TRUE(transient(AuthError::serverError("Service unavailable", 503)));
    EXPECT_TRUE(transient(AuthError::serverError("Too many requests", 429)));

    // These mean that the same refresh would fail again. Calling one of them transient would keep
    // a dead session alive.
    EXPECT_FALSE(transient(AuthError::serverError("Invalid Refresh Token", 400)));
    EXPECT_FALSE(transient(AuthError::serverError("Invalid Refresh Token")));
    EXPECT_FALSE(transient(AuthError::noRefreshToken()));
    EXPECT_FALSE(transient(AuthError::invalidResponse()));
}

TEST(AppleProviderTest, FindsAppleInProvidersOrIdentitiesWithoutRegardToCase) {
    using SupabaseAuthRequests::userHasAppleProvider;
    // Either place is enough by itself, and letter case doesn't matter in either.
    EXPECT_TRUE(userHasAppleProvider(R"({"app_metadata":{"providers":["email","Apple"]}})"));
    EXPECT_TRUE(userHasAppleProvider(R"({"identities":[{"provider":"APPLE"}]})"));
    // Entries of the wrong type are stepped over and don't end the search, so the match after the
    // 3 is still found.
    EXPECT_TRUE(userHasAppleProvider(
        R"({"app_metadata":{"providers":[1,null]},"identities":[3,{"provider":"apple"}]})"));
    EXPECT_FALSE(userHasAppleProvider(R"({"identities":[{"provider":"google"}]})"));
    // Right words in the wrong shape don't count: app_metadata must be an object and identities an
    // array.
    EXPECT_FALSE(
        userHasAppleProvider(R"({"app_metadata":"apple","identities":{"provider":"apple"}})"));
    EXPECT_FALSE(userHasAppleProvider(R"([{"provider":"apple"}])"));
    // A bare value is valid JSON, so the answer is no and not an error. A parser that accepts only
    // objects and arrays at the top level would throw here.
    for (const char* scalar : {R"("apple")", " 42 ", "null"})
        EXPECT_FALSE(userHasAppleProvider(scalar)) << scalar;
    // "1,2" starts with a valid value, so the parser has to reject trailing text as well.
    for (const char* bad : {"not json", "", "1,2"})
        EXPECT_THROW(userHasAppleProvider(bad), AuthDecodingError) << bad;
}

TEST(RequestBodiesTest, BodiesHaveSortedKeys) {
    // The fields are given as provider, token and nonce but come out in alphabetical order. The
    // fixed order is what lets these tests compare whole strings.
    const SupabaseAuthRequests::IDTokenGrantBody grant{"apple", "id.tok", "raw"};
    EXPECT_EQ(grant.toJson(), R"({"id_token":"id.tok","nonce":"raw","provider":"apple"})");
    SupabaseAuthRequests::UserMetadataBody metadata;
    // Inserted out of alphabetical order on purpose, so the result shows sorting and not insertion
    // order.
    metadata.data.insert("given_name", "Ann");
    metadata.data.insert("full_name", "Ann Lee");
    metadata.data.insert("family_name", "Lee");
    EXPECT_EQ(metadata.toJson(),
              R"({"data":{"family_name":"Lee","full_name":"Ann Lee","given_name":"Ann"}})");
    EXPECT_EQ(SupabaseAuthRequests::BuildError::invalidURL("x").description(),
              "Invalid sign-in URL: x");
    // The general lookup must give the same text as the error's own description, because code that
    // doesn't know the error type shows what this lookup returns.
    EXPECT_EQ(platform::localizedDescriptionOf(SupabaseAuthRequests::BuildError::invalidURL("x")),
              "Invalid sign-in URL: x");
    EXPECT_THROW(SupabaseAuthRequests::makeURL("x", "auth/v1/user"),
                 SupabaseAuthRequests::BuildError);
}

TEST(RequestBodiesTest, ABuildWithoutAServiceAddressSaysSoInsteadOfABadURL) {
    using SupabaseAuthRequests::BuildError;
    const QString noAddress = "This build of nuvolet has no sign-in service address. Set it when "
                              "building (README, \"Use\"). Local mode needs none.";
    // An empty or blank base means that no address was set when building and gets its own
    // explanation. Any other unusable base is quoted. Base and path are joined as they stand:
    // "auth" and "auth/v1/token" give "authauth/v1/token", so a real base must bring its own
    // trailing slash.
    const struct {
        const char* base;
        QString description;
    } cases[] = {
        {"", noAddress},
        {"  ", noAddress},
        {"auth", "Invalid sign-in URL: authauth/v1/token?grant_type=password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        try {
            SupabaseAuthRequests::makeURL(c.base, "auth/v1/token?grant_type=password");
            ADD_FAILURE() << "no error";
        } catch (const BuildError& error) {
            EXPECT_EQ(platform::localizedDescriptionOf(error), c.description);
        }
    }
    EXPECT_EQ(SupabaseAuthRequests::makeURL("http://127.0.0.1:1/", "auth/v1/user"),
              QUrl("http://127.0.0.1:1/auth/v1/user"));
}

TEST(AuthStateTest, EqualityComparesCaseAndPayload) {
    const User ann{"u1", "ann@example.com", std::nullopt};
    // Differs from ann only in the display name, which is enough to make two authenticated states
    // unequal.
    User annNamed = ann;
    annNamed.displayName = "Ann";
    EXPECT_EQ(AuthState::authenticated(ann), AuthState::authenticated(ann));
    EXPECT_NE(AuthState::authenticated(ann), AuthState::authenticated(annNamed));
    EXPECT_EQ(AuthState::error("x"), AuthState::error("x"));
    EXPECT_NE(AuthState::error("x"), AuthState::error("y"));
    // A default-constructed state means that nothing is known yet, which differs from being signed
    // out.
    EXPECT_EQ(AuthState(), AuthState::loading());
    EXPECT_NE(AuthState::loading(), AuthState::unauthenticated());
}

TEST(AuthStateTest, UserKeyedFormLeavesOutAnAbsentDisplayName) {
    const User ann{"u1", "ann@example.com", std::nullopt};
    // The key is missing altogether instead of being written as null or as an empty string.
    EXPECT_EQ(ann.toJson(), (QJsonObject{{"id", "u1"}, {"email", "ann@example.com"}}));
    User named = ann;
    named.displayName = "Ann";
    EXPECT_EQ(User::fromJson(named.toJson()), named);
    // A user without an e-mail address is refused as a whole and not returned half filled.
    EXPECT_EQ(User::fromJson(QJsonObject{{"id", "u1"}}), std::nullopt);
}

} // namespace
} // namespace voxlet
