/*
 * Checks the sign-up form twice: as pure functions over password pairs, and as a live view driven
 * through typing, Return and clicks against a fake server. The parameterised cases call only
 * SignUpView's static functions and need no window. The view tests first choose the server's
 * answer, then open the form, submit it and wait for state to change, since the reply arrives
 * asynchronously. They then read the widgets, the recorded request, the app's sign-in state or the
 * log.
 */
#include "AccountViewFixture.h"

#include "account/ProgressButton.h"
#include "account/SignUpView.h"

#include <QLabel>

namespace voxlet::test {
namespace {

// Both strings read as six accented letters, but this one has 6 UTF-16 units and nfd has 12, a
// base letter plus a combining accent each time. A plain QString comparison calls them different,
// so they tell canonical comparison apart from comparison by code unit.
const QString nfc = QString::fromUtf8("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
const QString nfd = QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301");

struct PasswordCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    QString password;
    QString confirmation;
    // No value means that no line is shown, which isn't the same as a form ready to send: the
    // "empty" case has no message and is still incomplete.
    std::optional<QString> message;
    bool complete;
};

// Test names and failures show the case's name.
void PrintTo(const PasswordCase& c, std::ostream* out) {
    *out << c.name;
}

class SignUpValidation : public testing::TestWithParam<PasswordCase> {};

// The email is fixed and filled in, so the second result depends on the two passwords alone.
TEST_P(SignUpValidation, LengthRuleBeforeMatchRule) {
    const PasswordCase& c = GetParam();
    EXPECT_EQ(SignUpView::validationMessage(c.password, c.confirmation), c.message);
    EXPECT_EQ(SignUpView::isFormComplete("a@b.c", c.password, c.confirmation), c.complete);
}

const QString tooShort = QStringLiteral("Use at least 6 characters.");
const QString mismatch = QStringLiteral("Passwords don't match.");

// An empty field silences only its own rule. "123456" with an empty confirmation gives no message
// yet, and an empty password skips the length rule, but "" against "x" is still a mismatch. With
// "12345" against "123456" both rules are broken and the length message wins. "abc def" counts its
// space as a character.
INSTANTIATE_TEST_SUITE_P(
    Passwords, SignUpValidation,
    testing::Values(PasswordCase{"empty", "", "", std::nullopt, false},
                    PasswordCase{"fiveCharacters", "12345", "12345", tooShort, false},
                    PasswordCase{"lengthBeforeMatch", "12345", "123456", tooShort, false},
                    // Three characters, though twelve UTF-16 units.
                    PasswordCase{"threeSkinToneThumbs",
                                 QString::fromUtf8("👍🏽👍🏽👍🏽"),
                                 QString::fromUtf8("👍🏽👍🏽👍🏽"), tooShort, false},
                    PasswordCase{"sixWithoutConfirmation", "123456", "", std::nullopt, false},
                    PasswordCase{"sixMismatched", "123456", "123457", mismatch, false},
                    PasswordCase{"onlyConfirmation", "", "x", mismatch, false},
                    PasswordCase{"canonicallyEqual", nfc, nfd, std::nullopt, true},
                    PasswordCase{"sixMatching", "abc def", "abc def", std::nullopt, true}),
    [](const testing::TestParamInfo<PasswordCase>& info) { return info.param.name; });

class SignUpViewTest : public AccountViewFixture {
protected:
    // Has to run before the helpers below, which look up the SignUpView and use it without a null
    // check. The check here is an EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value.
    SignUpView* openSignUp() {
        makeLogin();
        widget("create-one")->click();
        SignUpView* signUp = view->findChild<SignUpView*>();
        EXPECT_TRUE(isShown(signUp));
        return signUp;
    }
    // Searches from the SignUpView down, so an equally named field elsewhere in the login view
    // can't be returned by mistake.
    QLineEdit* signUpField(const QString& name) {
        return view->findChild<SignUpView*>()->findChild<QLineEdit*>(name);
    }
    template <typename W = QPushButton> W* signUpWidget(const QString& name) {
        return view->findChild<SignUpView*>()->findChild<W*>(name);
    }
    void fill(const QString& email, const QString& password, const QString& confirmation) {
        type(signUpField("email"), email);
        type(signUpField("password"), password);
        type(signUpField("confirmPassword"), confirmation);
    }
    // The handler keeps its own copy of the response, so it stays valid after this call returns
    // and can answer more than once. Call it before submitting the form.
    void answerSignUp(HttpResponse response) {
        server.route("POST", "/auth/v1/signup",
                     [response](const RecordedRequest&) { return response; });
    }
    // Folds visibility and text into one value: a hidden label gives nullopt whatever text it
    // still holds, while a visible empty label gives an empty string. EXPECT_FALSE(shown(...))
    // therefore means hidden.
    std::optional<QString> shown(const QString& name) {
        auto* label = signUpWidget<QLabel>(name);
        return isShown(label) ? std::optional(label->text()) : std::nullopt;
    }
};

TEST_F(SignUpViewTest, TheValidationLineFollowsTheTypingAndGatesTheButton) {
    openSignUp();
    fill("ann@example.com", "12345", "");
    EXPECT_EQ(shown("validationMessage"), tooShort);
    EXPECT_FALSE(signUpWidget("create-account")->isEnabled());
    // Six characters satisfy the length rule and the empty confirmation isn't reported, so the
    // line disappears while the button stays disabled.
    type(signUpField("password"), "123456");
    EXPECT_FALSE(shown("validationMessage"));
    EXPECT_FALSE(signUpWidget("create-account")->isEnabled());
    type(signUpField("confirmPassword"), "123456");
    EXPECT_TRUE(signUpWidget("create-account")->isEnabled());

    // Spaces alone don't count as an email, even though both passwords are valid at this point.
    type(signUpField("email"), "   ");
    EXPECT_FALSE(signUpWidget("create-account")->isEnabled());
    // Return submits without going through the button, so a disabled button alone wouldn't prove
    // that the form is blocked. Running the remaining turns gives a wrongly queued request the
    // chance to reach the server before the count is read.
    pressReturn(signUpField("confirmPassword"));
    platform::runRemainingTurns();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SignUpViewTest, CanonicallyEqualPasswordsCreateAndSignInTheAccount) {
    answerSignUp(sessionAnswer());
    SignUpView* signUp = openSignUp();
    fill("ann@example.com", nfc, nfd);
    pressReturn(signUpField("confirmPassword"));
    // Read straight after Return, before the test waits for the answer, so this is the state while
    // the request is under way. Each control that could edit, resend or leave the form has to be
    // disabled by then.
    EXPECT_TRUE(signUp->isLoading());
    for (const char* name : {"email", "password", "confirmPassword"})
        EXPECT_FALSE(signUpField(name)->isEnabled()) << name;
    EXPECT_FALSE(signUpWidget("create-account")->isEnabled());
    EXPECT_TRUE(signUpWidget<ProgressButton>("create-account")->isBusy());
    EXPECT_FALSE(signUpWidget("show-sign-in")->isEnabled());

    // An ASSERT, because the next check takes the first recorded request and that list mustn't be
    // empty.
    ASSERT_TRUE(waitUntil([&] { return appState().authState().isAuthenticated(); }));
    // The body carries the password field's own spelling. QString compares code units, so sending
    // the nfd confirmation instead would fail here even though the form treats the two as equal.
    EXPECT_EQ(server.requests("/auth/v1/signup").first().jsonBody(),
              (QJsonObject{{"email", "ann@example.com"}, {"password", nfc}}));
    EXPECT_TRUE(appState().hasTokenRefreshTimer());
    // Signing in also triggers one usage request, and the form may still be loading when the
    // session is already set, hence the separate waits.
    EXPECT_TRUE(waitUntil([&] { return server.requestCount("/api/v1/usage") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !signUp->isLoading(); }));
    expectNotLogged(nfc);
}

TEST_F(SignUpViewTest, AConfirmationAnswerShowsTheNoticeForTheBareAddress) {
    // The answer is a user object instead of sessionAnswer(), so the account exists but nobody is
    // signed in. The form must show the notice and not an error.
    answerSignUp(HttpResponse::json(200, userJson("u5", "a@b.c")));
    SignUpView* signUp = openSignUp();
    fill(" a@b.c ", "secret-7", "secret-7");
    signUpWidget("create-account")->click();
    ASSERT_TRUE(waitUntil([&] { return signUp->confirmationSentTo().has_value(); }));

    EXPECT_EQ(server.requests("/auth/v1/signup").first().jsonBody().value("email"), "a@b.c");
    EXPECT_TRUE(isShown(signUpWidget<QWidget>("confirmation-notice")));
    EXPECT_EQ(signUpWidget<QLabel>("confirmationSentTo")->text(),
              "We sent a confirmation link to <b>a@b.c</b>. Open it to activate your account, "
              "then sign in here.");
    EXPECT_FALSE(shown("errorMessage"));
    EXPECT_EQ(signUpField("email")->text(), " a@b.c ");
    // Both passwords are wiped once the account is created; after a failure they are kept for
    // another try.
    EXPECT_EQ(signUpField("password")->text(), "");
    EXPECT_EQ(signUpField("confirmPassword")->text(), "");
    EXPECT_FALSE(appState().authState().isAuthenticated());
    expectNotLogged("secret-7");

    signUpWidget("back-to-sign-in")->click();
    platform::runRemainingTurns();
    EXPECT_FALSE(view->isCreatingAccount());
    EXPECT_EQ(field("email")->text(), " a@b.c ");
    // Creating an account again starts from the form with empty passwords.
    widget("create-one")->click();
    EXPECT_FALSE(isShown(signUpWidget<QWidget>("confirmation-notice")));
    EXPECT_EQ(signUpField("password")->text(), "");
}

// The notice is rich text with the address inside a <b> element, so markup in an address has to be
// escaped or it would be rendered as italics. The answer is built with "x", which shows that the
// notice uses the typed address.
TEST_F(SignUpViewTest, AnAddressInTheNoticeStaysText) {
    answerSignUp(HttpResponse::json(200, userJson("u5", "x")));
    SignUpView* signUp = openSignUp();
    fill("<i>a</i>@b.c", "secret", "secret");
    signUpWidget("create-account")->click();
    ASSERT_TRUE(waitUntil([&] { return signUp->confirmationSentTo().has_value(); }));
    EXPECT_TRUE(signUpWidget<QLabel>("confirmationSentTo")
                    ->text()
                    .contains("<b>&lt;i&gt;a&lt;/i&gt;@b.c</b>"));
}

TEST_F(SignUpViewTest, AnOrdinaryFailureKeepsThePasswordsAndShowsTheMessage) {
    answerSignUp(HttpResponse::json(422, QJsonObject{{"msg", "User already registered"}}));
    SignUpView* signUp = openSignUp();
    fill("ann@example.com", "secret", "secret");
    signUpWidget("create-account")->click();
    // Loading ends on failure too, so this wait is what separates the submit from the checks on
    // its outcome.
    ASSERT_TRUE(waitUntil([&] { return !signUp->isLoading(); }));
    EXPECT_EQ(shown("errorMessage"), "User already registered");
    EXPECT_EQ(signUpField("password")->text(), "secret");
    EXPECT_EQ(signUpField("confirmPassword")->text(), "secret");
    // The fields are still filled and valid, so the user can resubmit without typing again.
    EXPECT_TRUE(signUpWidget("create-account")->isEnabled());
}

TEST_F(SignUpViewTest, ClosingTheViewDuringTheCreationStillSignsTheAppIn) {
    answerSignUp(sessionAnswer().delayed(150));
    openSignUp();
    fill("ann@example.com", "secret", "secret");
    signUpWidget("create-account")->click();
    // The request must have reached the server before the view closes, otherwise the test would
    // cover a creation that never started. The 150 delay keeps the answer pending until after
    // closeLogin(). From there only appState() is read, because the sign-in must complete without
    // the form.
    ASSERT_TRUE(server.waitForRequests(1));
    closeLogin();
    ASSERT_TRUE(waitUntil([&] { return appState().authState().isAuthenticated(); }));
    EXPECT_TRUE(appState().hasTokenRefreshTimer());
}

} // namespace
} // namespace voxlet::test
