/*
 * Exercises the sign-in form from typed fields or the Google button to the signed-in AppState,
 * with the token endpoint, the browser callback and the clock under the test's control. A click
 * starts the work and returns, so the busy state is checked right after it and the result after a
 * wait. Several tests destroy the view part-way, because a sign-in already being exchanged belongs
 * to the app and must still finish.
 */
#include "AccountViewFixture.h"

#include "account/ProgressButton.h"
#include "account/SignInProviderButtons.h"
#include "account/SignUpView.h"
#include "platform/webauth/WebAuthenticationSession.h"
#include "settings/LegalLinksView.h"

#include <QLabel>

namespace voxlet::test {
namespace {

class LoginViewTest : public AccountViewFixture {
protected:
    QLabel* errorLine() { return widget<QLabel>("errorMessage"); }
    // Empty when the line is hidden, whatever text it still holds, so comparing with nullopt means
    // that the user sees no message.
    std::optional<QString> shownError() {
        QLabel* line = errorLine();
        return isShown(line) ? std::optional(line->text()) : std::nullopt;
    }
    void fill(const QString& email, const QString& password) {
        type(field("email"), email);
        type(field("password"), password);
    }
    // Every control of the form, and whether the running sign-in leaves it enabled.
    void expectControlsEnabled(bool enabled) {
        // The sign-in button also needs both fields filled to be enabled, so a test expecting true
        // has to call fill() first.
        for (const char* name : {"email", "password"})
            EXPECT_EQ(field(name)->isEnabled(), enabled) << name;
        EXPECT_EQ(widget("create-one")->isEnabled(), enabled);
        EXPECT_EQ(widget("sign-in")->isEnabled(), enabled);
    }
    GoogleSignInButton* google() { return widget<GoogleSignInButton>("sign-in-with-google"); }
    // Falls back to an empty User, so a missing sign-in shows up as a failed comparison of the
    // address.
    User signedInUser() { return appState().authState().user().value_or(User{}); }
};

TEST_F(LoginViewTest, SignInSendsTheBareAddressAndThePasswordAsTypedThenSignsTheAppIn) {
    answerPasswordGrant(sessionAnswer());
    makeLogin();
    fill(" ann@example.com\n", " pass word ");
    widget("sign-in")->click();

    // The answer needs the event loop, so right after the click the sign-in is certain to be still
    // running.
    EXPECT_TRUE(view->isSigningInWithEmail());
    expectControlsEnabled(false);
    EXPECT_FALSE(google()->isEnabledTo(view.get()));
    EXPECT_TRUE(widget<ProgressButton>("sign-in")->isBusy());
    EXPECT_TRUE(isShown(view->findChild<QWidget*>("progress")));

    ASSERT_TRUE(waitUntil([&] { return !view->isSigningInWithEmail(); }));
    // The address loses its outer blanks and line break, while the password keeps its blanks,
    // since they may be part of it.
    EXPECT_EQ(server.requests("/auth/v1/token").first().jsonBody(),
              (QJsonObject{{"email", "ann@example.com"}, {"password", " pass word "}}));
    EXPECT_EQ(appState().authState(),
              AuthState::authenticated({"u1", "ann@example.com", std::nullopt}));
    EXPECT_TRUE(appState().hasTokenRefreshTimer());
    // Waited for, because the app fetches the usage by itself after the sign-in and the form does
    // not wait for it.
    EXPECT_TRUE(waitUntil([&] { return server.requestCount("/api/v1/usage") == 1; }));
    // Success empties the password but leaves the address exactly as typed; the trimming applies
    // to what is sent.
    EXPECT_EQ(field("password")->text(), "");
    EXPECT_EQ(field("email")->text(), " ann@example.com\n");
    EXPECT_FALSE(shownError());
    // Searched without the outer blanks, so a logged password is found whether or not it was
    // trimmed.
    expectNotLogged("pass word");
}

TEST_F(LoginViewTest, AFailureKeepsBothFieldsAndTheNextAttemptClearsItsMessage) {
    // The first attempt is refused and the second succeeds after 200 ms, long enough to see that
    // the old message goes at the start and not with the answer.
    server.setResponseSequence(
        "POST", "/auth/v1/token",
        {HttpResponse::json(400, QJsonObject{{"error_description", "Invalid login credentials"}}),
         sessionAnswer().delayed(200)});
    makeLogin();
    fill("ann@example.com", "secret-1");
    pressReturn(field("password"));
    ASSERT_TRUE(waitUntil([&] { return !view->isSigningInWithEmail(); }));
    EXPECT_EQ(shownError(), "Invalid login credentials");
    EXPECT_EQ(field("email")->text(), "ann@example.com");
    EXPECT_EQ(field("password")->text(), "secret-1");
    // The password is the field to retype.
    EXPECT_EQ(view->window()->focusWidget(), field("password"));
    EXPECT_FALSE(appState().authState().isAuthenticated());

    widget("sign-in")->click();
    EXPECT_FALSE(shownError());
    ASSERT_TRUE(waitUntil([&] { return !view->isSigningInWithEmail(); }));
    EXPECT_TRUE(appState().authState().isAuthenticated());
    EXPECT_EQ(field("password")->text(), "");
    expectNotLogged("secret-1");
}

TEST_F(LoginViewTest, NothingStartsWithoutAnAddressOrPasswordOrFromReturnInTheAddressField) {
    makeLogin();
    // An address of blanks counts as empty, although the field holds characters.
    const std::pair<QString, QString> incomplete[] = {{"  \n ", "pw"}, {"ann@example.com", ""}};
    for (const auto& [email, password] : incomplete) {
        fill(email, password);
        EXPECT_FALSE(widget("sign-in")->isEnabled());
        // Return must not get round the disabled button.
        pressReturn(field("password"));
    }
    fill("ann@example.com", "pw");
    EXPECT_TRUE(widget("sign-in")->isEnabled());
    // Both fields are filled now, so it is the address field alone that keeps Return from
    // submitting.
    pressReturn(field("email"));
    platform::runRemainingTurns();
    EXPECT_FALSE(view->isSigningInWithEmail());
    // Covers the whole test: none of the three attempts may reach the server.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LoginViewTest, CreateOneAndBackKeepTheAddressAndTheLegalLinks) {
    // A refusal is wanted here, so there is a message that the switch to the sign-up form has to
    // clear.
    server.route("POST", "/auth/v1/token", [](const RecordedRequest&) {
        return HttpResponse::json(400, QJsonObject{{"msg", "No such user"}});
    });
    makeLogin(LoginView::Style::standalone);
    auto* subtitle = widget<QLabel>("subtitle");
    auto* links = view->findChild<LegalLinksView*>();
    fill("ann@example.com", "pw");
    widget("sign-in")->click();
    ASSERT_TRUE(waitUntil([&] { return shownError().has_value(); }));
    EXPECT_EQ(subtitle->text(), "Sign in to your account");

    widget("create-one")->click();
    EXPECT_TRUE(view->isCreatingAccount());
    EXPECT_EQ(subtitle->text(), "Create your account");
    EXPECT_FALSE(view->errorMessage());
    auto* signUp = view->findChild<SignUpView*>();
    ASSERT_TRUE(isShown(signUp));
    EXPECT_FALSE(isShown(field("password")));
    // Looked up inside the sign-up view, because the sign-in form has a field with the same name.
    QLineEdit* signUpEmail = signUp->findChild<QLineEdit*>("email");
    EXPECT_EQ(signUpEmail->text(), "ann@example.com");
    EXPECT_TRUE(isShown(links));
    // Changed here so the way back is tested too: the address typed last must return to the
    // sign-in form.
    type(signUpEmail, "bo@example.com");

    signUp->findChild<QPushButton*>("show-sign-in")->click();
    // The sign-up view is deleted after the click has returned, so the event loop has to run
    // before it can be found missing.
    platform::runRemainingTurns();
    EXPECT_FALSE(view->findChild<SignUpView*>());
    EXPECT_EQ(subtitle->text(), "Sign in to your account");
    QLineEdit* email = view->findChildren<QLineEdit*>("email").first();
    EXPECT_TRUE(isShown(email));
    EXPECT_EQ(email->text(), "bo@example.com");
    EXPECT_EQ(field("password")->text(), "");
    EXPECT_TRUE(isShown(links));

    widget("privacy-policy")->click();
    EXPECT_EQ(linksOpened, (QList<QUrl>{QUrl("https://example.test/privacy")}));
}

TEST_F(LoginViewTest, ClosingTheViewDuringTheSignInStillSignsTheAppIn) {
    answerPasswordGrant(sessionAnswer().delayed(150));
    makeLogin();
    fill("ann@example.com", "pw");
    widget("sign-in")->click();
    // Makes sure the request is out before the view goes. The answer is held for 150 ms and so
    // arrives with no view left.
    ASSERT_TRUE(server.waitForRequests(1));
    closeLogin();
    ASSERT_TRUE(waitUntil([&] { return appState().authState().isAuthenticated(); }));
    EXPECT_EQ(signedInUser().email, "ann@example.com");
    EXPECT_TRUE(appState().hasTokenRefreshTimer());
    EXPECT_TRUE(waitUntil([&] { return server.requestCount("/api/v1/usage") == 1; }));
}

// --- Google ---

TEST_F(LoginViewTest, GoogleSignInRunsOnceAndSignsTheAppIn) {
    server.route("POST", "/auth/v1/token", [](const RecordedRequest& request) {
        // The browser flow must use the pkce grant; another one is refused and the test fails.
        if (request.query.queryItemValue("grant_type") != QLatin1String("pkce"))
            return HttpResponse::json(400, QJsonObject{});
        return sessionAnswer("gee@example.com");
    });
    makeLogin();
    EXPECT_EQ(google()->drawnOpacity(), 1.0);
    // Sets the pressed look without a click, so the opacity can be read while no sign-in starts:
    // 1.0 at rest, 0.7 pressed, 0.5 while one runs.
    google()->setDown(true);
    EXPECT_EQ(google()->drawnOpacity(), 0.7);
    google()->setDown(false);

    google()->click();
    // The second press must not open a second browser page.
    google()->click();
    EXPECT_EQ(openedUrls.size(), 1);
    EXPECT_TRUE(view->isSigningInWithProvider());
    EXPECT_EQ(google()->drawnOpacity(), 0.5);
    expectControlsEnabled(false);
    // The email button is disabled but shows no progress, since the running sign-in is not its
    // own.
    EXPECT_FALSE(widget<ProgressButton>("sign-in")->isBusy());

    // Hands over the address the browser would open. Its code-7 has to turn up as auth_code in the
    // token request.
    ASSERT_TRUE(webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?code=code-7")));
    ASSERT_TRUE(waitUntil([&] { return !view->isSigningInWithProvider(); }));
    EXPECT_EQ(server.requests("/auth/v1/token").first().jsonBody().value("auth_code"), "code-7");
    EXPECT_EQ(signedInUser().email, "gee@example.com");
    EXPECT_EQ(items().value("user_email"), "gee@example.com");
    EXPECT_TRUE(appState().hasTokenRefreshTimer());
    EXPECT_TRUE(waitUntil([&] { return server.requestCount("/api/v1/usage") == 1; }));
    EXPECT_FALSE(shownError());
}

TEST_F(LoginViewTest, GoogleFailuresShowTheirTextButACancelShowsNothing) {
    makeLogin();
    // Filled so that the email button can be enabled again after each round.
    fill("ann@example.com", "pw");
    // The failure comes first, so the round that cancels starts with an old message on screen and
    // also proves that the press removes it.
    const std::pair<std::function<void()>, std::optional<QString>> cases[] = {
        {[this] { webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?state=1")); },
         "Google sign in failed: No auth code in callback"},
        {[this] { webAuth->cancel(); }, std::nullopt},
    };
    for (const auto& [finish, message] : cases) {
        SCOPED_TRACE(message.value_or("cancel").toStdString());
        google()->click();
        // The press clears the previous message at once.
        EXPECT_FALSE(shownError());
        finish();
        ASSERT_TRUE(waitUntil([&] { return !view->isSigningInWithProvider(); }));
        EXPECT_EQ(shownError(), message);
        EXPECT_TRUE(google()->isEnabledTo(view.get()));
        expectControlsEnabled(true);
        EXPECT_FALSE(appState().authState().isAuthenticated());
    }
}

// Two ways out of a sign-in the browser does not answer: the cancel button, which is silent, and
// the time limit, which explains itself. Both must leave the form usable, with no session pending.
TEST_F(LoginViewTest, AGoogleSignInWaitingForTheBrowserEndsOnCancelOrAtTheTimeLimit) {
    makeLogin();
    fill("ann@example.com", "pw");
    auto* waiting = widget<QWidget>("google-sign-in-waiting");
    const std::pair<std::function<void()>, std::optional<QString>> cases[] = {
        {[this] { widget("cancel-google-sign-in")->click(); }, std::nullopt},
        {[this] { clock->advance(AuthManager::googleSignInTimeLimit); },
         "Google sign in failed: The browser didn't hand the sign-in back to nuvolet within 3 "
         "minutes. Try again."},
    };
    for (const auto& [finish, message] : cases) {
        SCOPED_TRACE(message.value_or("cancel").toStdString());
        EXPECT_FALSE(isShown(waiting));
        google()->click();
        expectControlsEnabled(false);
        EXPECT_FALSE(google()->isEnabledTo(view.get()));
        EXPECT_TRUE(isShown(waiting));
        // The one control that has to stay usable while the others are disabled.
        EXPECT_TRUE(widget("cancel-google-sign-in")->isEnabledTo(view.get()));
        finish();
        ASSERT_TRUE(waitUntil([&] { return !view->isSigningInWithProvider(); }));
        EXPECT_EQ(shownError(), message);
        expectControlsEnabled(true);
        EXPECT_TRUE(google()->isEnabledTo(view.get()));
        EXPECT_FALSE(isShown(waiting));
        EXPECT_FALSE(webAuth->isPending());
    }
}

TEST_F(LoginViewTest, AViewClosedWhileTheBrowserIsOutLeavesNothingWaiting) {
    makeLogin();
    google()->click();
    ASSERT_TRUE(webAuth->isPending());
    closeLogin();
    // The view and its cancel button are gone, so the time limit is what ends the pending session.
    clock->advance(AuthManager::googleSignInTimeLimit);
    ASSERT_TRUE(waitUntil([&] { return !webAuth->isPending(); }));
    platform::runRemainingTurns();
    EXPECT_FALSE(appState().authState().isAuthenticated());

    // The next form starts at rest, and its sign-in goes through.
    server.route("POST", "/auth/v1/token",
                 [](const RecordedRequest&) { return sessionAnswer("gee@example.com"); });
    makeLogin();
    fill("ann@example.com", "pw");
    expectControlsEnabled(true);
    // Would fail if the abandoned session were still held, as one browser sign-in runs at a time.
    google()->click();
    ASSERT_TRUE(webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?code=c")));
    ASSERT_TRUE(waitUntil([&] { return appState().authState().isAuthenticated(); }));
    EXPECT_EQ(signedInUser().email, "gee@example.com");
}

TEST_F(LoginViewTest, ClosingTheViewDuringTheGoogleSignInStillSignsTheAppIn) {
    server.route("POST", "/auth/v1/token",
                 [](const RecordedRequest&) { return sessionAnswer().delayed(100); });
    makeLogin();
    google()->click();
    // The callback is accepted before the view closes, so the code exchange is under way. That is
    // the difference from a view closed while the browser is still out.
    ASSERT_TRUE(webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?code=c")));
    ASSERT_TRUE(server.waitForRequests(1));
    closeLogin();
    ASSERT_TRUE(waitUntil([&] { return appState().authState().isAuthenticated(); }));
    EXPECT_TRUE(appState().hasTokenRefreshTimer());
}

TEST_F(LoginViewTest, AStoreFailureAfterTheExchangeLeavesTheAppSignedOut) {
    server.route("POST", "/auth/v1/token", [](const RecordedRequest&) {
        // The answer has status 200 and tokens but an empty user, so the failure comes after the
        // exchange and not from the request.
        return HttpResponse::json(200, sessionJson("a", "r", 60, {}));
    });
    makeLogin();
    google()->click();
    webAuth->handleCallbackURL(QUrl("voxlet://auth/callback?code=c"));
    ASSERT_TRUE(waitUntil([&] { return !view->isSigningInWithProvider(); }));
    EXPECT_EQ(shownError(), "Invalid response from server.");
    // Receiving tokens is not enough: without a complete session the state stays signed out and no
    // refresh timer starts.
    EXPECT_EQ(appState().authState(), AuthState::unauthenticated());
    EXPECT_FALSE(appState().hasTokenRefreshTimer());
}

} // namespace
} // namespace voxlet::test
