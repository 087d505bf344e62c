/*
 * Checks how an Apple sign-in request ends: which credential or AuthError the caller gets, which
 * window the request is anchored to, and what a second request does to a pending one. A fake
 * provider stands in for the system service; it records requests and answers from its scripted
 * value, or waits until the test calls complete or fail. The fixture's helpers run a request to
 * its end, so a script must be in place before they are called. Tests of pending requests start a
 * coroutine themselves and answer it later. The current session is static state, so it has to be
 * gone once a request has ended.
 */
#include "auth/AppleIDAuthorizationSession.h"
#include "auth/AuthError.h"

#include "support/FakeAppleIDAuthorization.h"
#include "support/LogCapture.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace voxlet::test {

// A window the anchor choice must pass over.
class PopoverPanel : public QWidget {
    Q_OBJECT
};

namespace {

using platform::AppleIDAuthorizationFailure;
using platform::AppleIDAuthorizationResult;

// GoogleTest builds a new fixture for each test, so every test starts with a provider that has no
// script and no recorded requests.
class AppleIDAuthorizationSessionTest : public ::testing::Test {
protected:
    // Returns only when the request has ended, so set provider->scripted before calling it.
    AppleIDCredential request(QWidget* window = nullptr) {
        return runTask(
            AppleIDAuthorizationSession::requestCredential(QString("hash"), {}, window, provider));
    }
    // Turns the expected exception into a value that can be compared. An exception of another type
    // passes through and fails the test by itself.
    AuthError failureOf(QWidget* window = nullptr) {
        try {
            request(window);
        } catch (const AuthError& e) {
            return e;
        }
        // ADD_FAILURE is used because FAIL returns without a value and doesn't compile in a
        // function that returns one. The unknown error only fills the return value.
        ADD_FAILURE() << "no AuthError";
        return AuthError::unknown();
    }

    LogCapture logs;
    std::shared_ptr<FakeAppleIDAuthorizationProvider> provider =
        std::make_shared<FakeAppleIDAuthorizationProvider>();
};

TEST_F(AppleIDAuthorizationSessionTest, FailuresMapToAuthErrors) {
    const QString domain = AppleIDAuthorizationFailure::authorizationErrorDomain;
    // Failures of the authorization domain get a text chosen by code, and only the 1004 row shows
    // its code to the user. The row with the domain "Other" has its own description put behind the
    // general prefix.
    const std::pair<AppleIDAuthorizationFailure, AuthError> cases[] = {
        {{domain, 1001, "cancelled"}, AuthError::cancelled()},
        {{domain, 1004, "failed"},
         AuthError::appleSignInFailed(
             "Sign in with Apple didn't finish (error 1004). Please try again.")},
        {{domain, 1000, "unknown"},
         AuthError::appleSignInFailed(
             "Sign in with Apple isn't available right now. Make sure you're signed "
             "in to your Apple Account in System Settings, then try again.")},
        {{"Other", 7, "It broke."},
         AuthError::appleSignInFailed("Sign in with Apple failed: It broke.")},
    };
    for (const auto& [failure, expected] : cases) {
        provider->scripted = failure;
        EXPECT_EQ(failureOf(), expected);
        // The domain and code are logged for a cancelled request too; the last row gives "Sign in
        // with Apple ended: Other 7".
        EXPECT_TRUE(logs.contains(
            QString("Sign in with Apple ended: %1 %2").arg(failure.domain).arg(failure.code),
            "Auth"));
    }
    // A session left over here would look like a sign-in still under way to the next request.
    EXPECT_FALSE(AppleIDAuthorizationSession::current());
}

TEST_F(AppleIDAuthorizationSessionTest, CredentialIsCleanedUp) {
    AppleIDAuthorizationResult result = FakeAppleIDAuthorizationProvider::credential("tok", "code");
    // Only a given name is set, padded with whitespace. The credential must hold the trimmed "Ann"
    // in two of its three name fields, with the one between them absent rather than empty.
    result.fullName = platform::PersonNameComponents{};
    result.fullName->givenName = "  Ann \n";
    provider->scripted = result;
    EXPECT_EQ(request(), (AppleIDCredential{"tok", QString("code"), QString("Ann"), std::nullopt,
                                            QString("Ann")}));
    EXPECT_EQ(provider->requests.first()->nonce, "hash");

    // The bytes ff fe are not valid UTF-8. The authorization code is optional, so an undecodable
    // one is dropped and the sign-in still succeeds.
    provider->scripted =
        FakeAppleIDAuthorizationProvider::credential("tok", QByteArray("\xff\xfe", 2));
    EXPECT_EQ(request().authorizationCode, std::nullopt);

    // The identity token is required, so an empty one fails the whole request even though a code
    // came with it.
    provider->scripted = FakeAppleIDAuthorizationProvider::credential("", "code");
    EXPECT_EQ(failureOf(), AuthError::appleSignInFailed(
                               "Apple didn't return an identity token. Please try again."));

    AppleIDAuthorizationResult other;
    other.isAppleIDCredential = false;
    provider->scripted = other;
    EXPECT_EQ(failureOf(), AuthError::appleSignInFailed(
                               "Apple returned an unexpected credential. Please try again."));
}

TEST_F(AppleIDAuthorizationSessionTest, ShowsOverAVisibleWindowOrItsOwnOne) {
    // The popover is visible and passed in as the wanted window, yet it must not become the
    // anchor, so the session has to make a window of its own.
    PopoverPanel popover;
    popover.show();
    auto done = std::make_shared<bool>(false);
    // The lambda object is gone at the end of this statement while its coroutine is still
    // suspended. Everything it needs is therefore passed as a parameter, which the coroutine frame
    // keeps, and not captured.
    [](std::shared_ptr<FakeAppleIDAuthorizationProvider> p, std::shared_ptr<bool> out,
       QWidget* window) -> QCoro::Task<> {
        co_await AppleIDAuthorizationSession::requestCredential(
            std::nullopt, QList<platform::AppleIDScope>(), window, p);
        *out = true;
    }(provider, done, &popover);
    // A QPointer turns null when the widget is destroyed, so the check after completion can't
    // touch a deleted window. Both deleting and hiding the window are accepted there.
    QPointer<QWidget> own = provider->requests.last()->anchorWindow;
    ASSERT_TRUE(own);
    EXPECT_NE(own.data(), &popover);
    EXPECT_EQ(own->size(), QSize(420, 120));
    EXPECT_EQ(own->windowTitle(), "Sign in to nuvolet");
    EXPECT_TRUE(own->isVisible());
    EXPECT_TRUE(AppleIDAuthorizationSession::current()->ownsAnchorWindow());
    provider->complete(FakeAppleIDAuthorizationProvider::credential("tok"));
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_TRUE(!own || !own->isVisible());

    // An ordinary visible window is used as it is. It belongs to the caller, so it must still be
    // visible after the request has failed.
    QWidget window;
    window.show();
    provider->scripted = FakeAppleIDAuthorizationProvider::authorizationFailure(1001);
    failureOf(&window);
    EXPECT_EQ(provider->requests.last()->anchorWindow, &window);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(AppleIDAuthorizationSessionTest, ANewRequestCancelsThePendingOne) {
    auto first = std::make_shared<std::optional<AuthError>>();
    [](std::shared_ptr<FakeAppleIDAuthorizationProvider> p,
       std::shared_ptr<std::optional<AuthError>> out) -> QCoro::Task<> {
        try {
            co_await AppleIDAuthorizationSession::requestCredential(
                std::nullopt, QList<platform::AppleIDScope>(), nullptr, p);
        } catch (const AuthError& e) {
            *out = e;
        }
    }(provider, first);
    // Keeps the first session to compare with; the second request must replace it as the current
    // one.
    const auto firstSession = AppleIDAuthorizationSession::current();
    ASSERT_TRUE(firstSession);

    auto second = std::make_shared<std::optional<AppleIDCredential>>();
    [](std::shared_ptr<FakeAppleIDAuthorizationProvider> p,
       std::shared_ptr<std::optional<AppleIDCredential>> out) -> QCoro::Task<> {
        *out = co_await AppleIDAuthorizationSession::requestCredential(
            std::nullopt, QList<platform::AppleIDScope>(), nullptr, p);
    }(provider, second);
    // The first request is cancelled as soon as the second starts, with no event loop turn in
    // between. Its caller is only resumed later, hence the wait below.
    EXPECT_TRUE(provider->requests.at(0)->cancelled);
    EXPECT_NE(AppleIDAuthorizationSession::current(), firstSession);
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_EQ(**first, AuthError::cancelled());

    // The old controller's late failure finds nothing to resume.
    provider->fail(FakeAppleIDAuthorizationProvider::authorizationFailure(1001), 0);
    // Index 1 is the second request. It can still be completed only if the late failure of request
    // 0 was not taken for its own.
    provider->complete(FakeAppleIDAuthorizationProvider::credential("tok"), 1);
    ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    EXPECT_EQ((*second)->identityToken, "tok");
    EXPECT_FALSE(AppleIDAuthorizationSession::current());
}

TEST(UnavailableAppleIDTest, LiveRequestFailsWithANotAvailableText) {
    try {
        // With no provider argument the request uses the default one. Its failure text goes behind
        // the general prefix, which is why "Sign in with Apple" appears twice in the expected
        // message.
        runTask(AppleIDAuthorizationSession::requestCredential(
            std::nullopt, QList<platform::AppleIDScope>(), nullptr));
        ADD_FAILURE();
    } catch (const AuthError& e) {
        EXPECT_EQ(
            e,
            AuthError::appleSignInFailed(
                "Sign in with Apple failed: Sign in with Apple isn't available on this system."));
    }
}

} // namespace
} // namespace voxlet::test

#include "AppleIDAuthorizationSessionTest.moc"
