/*
 * Checks how a browser sign-in ends: by the matching callback URL, by cancelling, by a newer
 * sign-in, by a browser that cannot open, or by destruction of the session. A function stands in
 * for the browser; it receives the page URL and reports whether it opened. start launches
 * authenticate and collects the URL or error code in a shared Result, which the tests poll while
 * turning the event loop.
 */
#include "platform/webauth/WebAuthenticationSession.h"

#include "support/LogCapture.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

using platform::BrowserWebAuthenticationSession;
using platform::WebAuthenticationError;

struct Result {
    std::optional<QUrl> url;
    std::optional<int> errorCode;
    bool done() const { return url || errorCode; }
};

std::shared_ptr<Result> start(BrowserWebAuthenticationSession& session) {
    auto result = std::make_shared<Result>();
    // The lambda captures nothing: its parameters live in the coroutine frame, so the lambda
    // itself may vanish after the call, while out keeps the Result alive. The session reference is
    // not used after the wait.
    [](BrowserWebAuthenticationSession& s, std::shared_ptr<Result> out) -> QCoro::Task<> {
        try {
            const QUrl page("https://auth.example.com/authorize");
            const QUrl redirect("voxlet://auth/callback");
            out->url = co_await s.authenticate(page, redirect);
        } catch (const WebAuthenticationError& e) {
            out->errorCode = e.code();
        }
    }(session, result);
    return result;
}

TEST(WebAuthenticationSessionTest, AcceptsOneCallbackOfItsSchemeWhileASignInIsPending) {
    QList<QUrl> opened;
    BrowserWebAuthenticationSession session([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    EXPECT_FALSE(session.handleCallbackURL(QUrl("voxlet://auth/callback?code=early")));

    const auto result = start(session);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://auth.example.com/authorize")});
    // Capturing starts after the early callback, so the count below covers only the URLs refused
    // in the loop.
    LogCapture logs;
    // Each differs from the redirect in scheme, host or path. voxlet:auth/callback looks close but
    // has no host; auth/callback is all path there.
    const char* others[] = {
        "https://evil.example.com/?code=x",
        "voxlet:?code=c",
        "voxlet://auth/other?code=c",
        "voxlet://evil/callback?code=c",
        "voxlet://auth/callback/x?code=c",
        "voxlet:auth/callback?code=c",
        "not a url at all",
    };
    for (const char* other : others)
        EXPECT_FALSE(session.handleCallbackURL(QUrl(other))) << other;
    EXPECT_TRUE(session.isPending());
    EXPECT_EQ(logs.texts().count(), std::size(others));
    EXPECT_TRUE(
        logs.contains("Ignored a callback URL that is not the sign-in's redirect: voxlet:?code=c",
                      "WebAuthentication"));
    EXPECT_FALSE(result->done());
    // The case of the scheme does not matter. This callback ends the pending sign-in, so the next
    // one is refused although it matches.
    EXPECT_TRUE(session.handleCallbackURL(QUrl("VOXLET://auth/callback?code=1")));
    EXPECT_FALSE(session.handleCallbackURL(QUrl("voxlet://auth/callback?code=2")));
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    EXPECT_EQ(result->url, QUrl("VOXLET://auth/callback?code=1"));
}

TEST(WebAuthenticationSessionTest, CancelAndSupersedingFailWithCanceledLogin) {
    BrowserWebAuthenticationSession session([](const QUrl&) { return true; });
    const auto first = start(session);
    const auto second = start(session);
    // Waiting before cancel() shows that the second start alone ended the first sign-in.
    ASSERT_TRUE(waitUntil([&] { return first->done(); }));
    EXPECT_EQ(first->errorCode, WebAuthenticationError::canceledLogin);
    session.cancel();
    ASSERT_TRUE(waitUntil([&] { return second->done(); }));
    EXPECT_EQ(second->errorCode, WebAuthenticationError::canceledLogin);
    EXPECT_FALSE(session.isPending());
}

TEST(WebAuthenticationSessionTest, BrowserThatCannotOpenFailsAtOnce) {
    BrowserWebAuthenticationSession session([](const QUrl&) { return false; });
    const auto result = start(session);
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    EXPECT_EQ(result->errorCode, WebAuthenticationError::cannotOpenPage);
    // The failed start must leave nothing pending that a callback could complete.
    EXPECT_FALSE(session.handleCallbackURL(QUrl("voxlet://auth/callback?code=1")));
}

TEST(WebAuthenticationSessionTest, ASessionDestroyedWhileASignInWaitsEndsItAsCancelled) {
    auto session =
        std::make_unique<BrowserWebAuthenticationSession>([](const QUrl&) { return true; });
    const auto result = start(*session);
    session.reset();
    EXPECT_FALSE(result->done()); // never resumed inside the destructor
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    EXPECT_EQ(result->errorCode, WebAuthenticationError::canceledLogin);
}

} // namespace
} // namespace voxlet::test
