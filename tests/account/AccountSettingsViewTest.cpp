/*
 * Drives a real AccountSettingsView over the fixture's AppState and a scripted HTTP server, and
 * checks what auth states, buttons and alerts do to the widgets, the requests and the shared
 * state. The constructor installs routes and dependency hooks that read the fixture's fields when
 * they are called, so a test steers the answers by changing a field. Tests with a session sign in,
 * click widgets found by object name, then wait on viewState() or the auth state, because the
 * replies arrive through the event loop. A deletion first looks up the user, then sends the
 * DELETE, so the two request counts tell how far a run got.
 */
#include "account/AccountSettingsView.h"

#include "backend/ApiHostSelector.h"
#include "backend/UsageMeterView.h"
#include "platform/NotificationCenter.h"
#include "platform/async/MainLoopTask.h"
#include "settings/SettingsForm.h"

#include "support/AppStateFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using test::HttpResponse;
using test::RecordedRequest;

// The figures are passed on unchecked; the caller keeps used plus remaining equal to limit, as in
// 7.46 + 2.54 = 10.
QJsonObject usageJson(double used, double remaining, double limit) {
    return QJsonObject{{"user_id", "u1"},
                       {"tier", "free"},
                       {"audio", QJsonObject{{"minutes_used_today", used},
                                             {"minutes_remaining", remaining},
                                             {"limit_minutes", limit},
                                             {"resets_at", "2025-01-02T00:00:00Z"}}}};
}

// A full set, so that each link button exists by default. Tests of absent links build their own
// LegalLinks and pass it to makePane().
LegalLinks allLinks() {
    LegalLinks links;
    links.privacyURL = QUrl("https://example.com/privacy");
    links.termsURL = QUrl("https://example.com/terms");
    links.supportURL = QUrl("https://example.com/support");
    links.supportMailURL = QUrl("mailto:help@example.com");
    links.supportEmail = "help@example.com";
    return links;
}

class AccountPane : public test::AppStateFixture {
protected:
    // Only stores routes and hooks. The state must be built after this constructor, or it would
    // miss the hooks set here.
    AccountPane() {
        // Computed for each request from the current fields: 7.46 of 10 reports 2.54 remaining,
        // and a test that sets used to 1 gets 1 and 9 from the next fetch.
        server.route("GET", "/api/v1/usage", [this](const RecordedRequest&) {
            return HttpResponse::json(200, usageJson(used, limit - used, limit));
        });
        server.route("POST", "/auth/v1/logout",
                     [](const RecordedRequest&) { return HttpResponse::json(204, QByteArray()); });
        // The lookup a deletion makes first. An account with just the email provider needs no
        // Apple confirmation, so the DELETE follows directly; the Apple test replaces this answer.
        server.setResponseSequence(
            "GET", "/auth/v1/user",
            {HttpResponse::json(
                200,
                QJsonObject{{"app_metadata", QJsonObject{{"providers", QJsonArray{"email"}}}}})});
        adjust = [this](AppState::Dependencies& deps) {
            // A recording controller without a desktop: only its realtime service is used.
            deps.recordingEnvironment = [this](AppState&) {
                RecordingControllerEnvironment environment;
                environment.defaults = defaults;
                environment.clock = clock;
                environment.notifications = &notifications;
                return environment;
            };
            deps.loginItemEnabled = [] { return false; };
            deps.setLaunchAtLogin = [this](bool) {
                // Checked at each call, so one AppState can accept the change in one round of the
                // reset test and refuse it in the next.
                if (loginItemFails)
                    throw std::runtime_error("refused");
            };
            // Runs last, so a test can override what was set above. The check is needed because
            // calling an empty std::function throws.
            if (adjustMore)
                adjustMore(deps);
        };
    }

    // Signs in through the stored session, as a start-up restore would.
    void signIn(const QString& email = QStringLiteral("ann@example.com")) {
        // Expires an hour after now(), so the restored session is still valid.
        storeSession(now() + 3600, email);
        test::runTask(appState().authManager().restoreSession());
        // The state's mirror of the manager's earlier changes lands first.
        QCoreApplication::processEvents();
        // Set again after the queued changes were delivered, so the signed-in state is the last
        // one written when this returns.
        appState().setAuthState(appState().authManager().authState());
        // Gives the sign-out and deletion tests a running timer; without it their check that the
        // timer is gone would pass for nothing.
        appState().startTokenRefreshTimer();
    }

    // The callbacks write into the fixture's opened and quits. They hold its this pointer, so the
    // pane must not outlive the fixture; the tests keep it in a local variable.
    std::unique_ptr<AccountSettingsView> makePane(std::optional<LegalLinks> links = allLinks()) {
        AccountSettingsView::Environment environment;
        environment.openURL = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        environment.quit = [this] { ++quits; };
        environment.legalLinks = std::move(links);
        auto pane = std::make_unique<AccountSettingsView>(appState(), std::move(environment));
        pane->resize(700, 900);
        // Needed by shown(): isVisible() is false for children of a window that was not shown.
        pane->show();
        return pane;
    }

    // False both for a hidden widget and for one that does not exist. A test that must tell the
    // two apart calls find() itself.
    static bool shown(const QWidget& pane, const QString& name) {
        const QWidget* widget = find(&pane, name);
        return widget && widget->isVisible();
    }
    static QString text(const QWidget& pane, const QString& name) {
        const auto* label = find<QLabel>(&pane, name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // QPushButton::click() does nothing on a disabled button and otherwise runs directly connected
    // slots before it returns. The assertion leaves just this helper, not the calling test.
    static void click(const QWidget& pane, const QString& name) {
        auto* button = find<QPushButton>(&pane, name);
        ASSERT_TRUE(button) << name.toStdString();
        button->click();
    }
    // The alert on screen (closed ones may wait for their deletion).
    static QMessageBox* alert(const QWidget& pane, const QString& name) {
        // Several boxes can carry the same name after repeated presses, so the visible one is
        // picked; null when there is none.
        for (auto* box : pane.findChildren<QMessageBox*>(name))
            if (box->isVisible())
                return box;
        return nullptr;
    }
    // Relies on the alert opening without blocking: click() has to return before the box can be
    // looked up. The result can be null, so callers assert it before use.
    QMessageBox* openDeletionAlert(const QWidget& pane) {
        click(pane, "delete-account");
        QMessageBox* box = alert(pane, "delete-confirmation");
        EXPECT_TRUE(box);
        return box;
    }
    // Returns while the deletion is still running, so a test can look at the progress state before
    // it waits for the end.
    void confirmDeletion(const QWidget& pane) {
        QMessageBox* box = openDeletionAlert(pane);
        ASSERT_TRUE(box);
        find<QPushButton>(box, "delete-confirm")->click();
    }
    // Counts requests on the primary path; the fallback host's path is counted separately.
    int deletions() const { return server.requestCount("/api/v1/account"); }

    platform::NotificationCenter notifications;
    // Has to be assigned before the first use of appState(), since the dependencies are fixed once
    // the state is built.
    std::function<void(AppState::Dependencies&)> adjustMore;
    bool loginItemFails = false;
    // Chosen to show rounding: 7.46 reads 7.5, and the 2.54 left of 10 reads 2.5.
    double used = 7.46;
    double limit = 10;
    QList<QUrl> opened;
    int quits = 0;
};

TEST_F(AccountPane, LoadingShowsOnlyTheLoadingRowAndTheLinks) {
    // No auth state is set first, so this is the state a fresh AppState starts in.
    auto pane = makePane();
    EXPECT_TRUE(shown(*pane, "loading-section"));
    EXPECT_TRUE(shown(*pane, "support-legal-section"));
    for (const char* name : {"account-section", "usage-section", "app-actions-section",
                             "delete-account-section", "sign-in-section", "notice-section"})
        EXPECT_FALSE(shown(*pane, name)) << name;
}

TEST_F(AccountPane, SignedOutAndFailedStatesInviteToSignIn) {
    auto pane = makePane();
    // The markup in the message must come out as typed, which is why the label's text format is
    // checked as well as its text.
    appState().setAuthState(AuthState::error("<b>offline</b>"));
    EXPECT_TRUE(shown(*pane, "sign-in-section"));
    EXPECT_TRUE(shown(*pane, "embedded-login-view"));
    EXPECT_LE(find(pane.get(), "embedded-login-view")->maximumWidth(), 300);
    auto* failure = find<QLabel>(pane.get(), "account-load-failure");
    ASSERT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), "Couldn't load your account: <b>offline</b>");
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);
    EXPECT_EQ(failure->palette().color(QPalette::WindowText),
              captionColor(*failure, CaptionTone::warning));
    EXPECT_FALSE(shown(*pane, "loading-section"));

    // Moving from the error to plain signed-out keeps the invitation but has to take the old
    // failure line away.
    appState().setAuthState(AuthState::unauthenticated());
    EXPECT_TRUE(shown(*pane, "sign-in-section"));
    EXPECT_FALSE(shown(*pane, "account-load-failure"));
    EXPECT_FALSE(shown(*pane, "account-section"));
}

TEST_F(AccountPane, TheSignInInvitationNamesTheDailyLimitTheBackendReported) {
    auto pane = makePane();
    appState().setAuthState(AuthState::unauthenticated());
    // No usage was fetched yet, so the sentence cannot name a number.
    EXPECT_EQ(text(*pane, "account-quota"),
              "Each account includes a daily allowance of transcription minutes.");

    // Changed before the fetch, so the server reports 60 minutes with 2 used.
    limit = 60;
    used = 2;
    signIn();
    test::runTask(appState().refreshUsage());
    // Makes sure the limit has reached the pane before the user is signed out again.
    ASSERT_EQ(text(*pane, "limitMinutes"), "60 min");
    appState().setAuthState(AuthState::unauthenticated());
    ASSERT_TRUE(shown(*pane, "sign-in-section"));
    // The limit outlasts the signed-in state: the invitation now says 60 although nobody is signed
    // in.
    EXPECT_EQ(text(*pane, "account-quota"),
              "Each account includes 60 minutes of transcription per day.");
}

TEST_F(AccountPane, SignedInShowsTheAccountAndANameOnlyWhenItHasText) {
    const struct {
        std::optional<QString> name;
        bool shown;
    } cases[] = {{std::nullopt, false}, {"  \n ", false}, {" Ann Lee ", true}};
    // One pane serves the three cases, so the name line also has to change from hidden to shown on
    // an update.
    auto pane = makePane();
    for (const auto& c : cases) {
        // Only the name differs between rounds. No name and a name of blanks both hide the line,
        // while " Ann Lee " is shown with its outer blanks kept.
        appState().setAuthState(AuthState::authenticated({"u1", "ann@example.com", c.name}));
        EXPECT_EQ(text(*pane, "email"), "ann@example.com");
        EXPECT_EQ(shown(*pane, "displayName"), c.shown);
        if (c.shown) {
            EXPECT_EQ(text(*pane, "displayName"), *c.name); // as stored
        }
    }
    EXPECT_FALSE(shown(*pane, "usage-section")); // no usage yet
    EXPECT_TRUE(shown(*pane, "app-actions-section"));
    EXPECT_TRUE(shown(*pane, "delete-account-section"));
    EXPECT_TRUE(shown(*pane, "support-legal-section"));
}

TEST_F(AccountPane, UsageFiguresAreRoundedAndNoMinutesLeftIsRed) {
    signInLocally();
    auto pane = makePane();
    // Set directly on the state, with no request. Used and remaining get one decimal, the limit
    // none: 7.46, 2.54 and 10 read 7.5, 2.5 and 10.
    appState().setUsageData(UsageData{7.46f, 2.54f, 10, {}, "free"});
    ASSERT_TRUE(shown(*pane, "usage-section"));
    EXPECT_EQ(text(*pane, "minutesUsedToday"), "7.5 min");
    EXPECT_EQ(text(*pane, "minutesRemaining"), "2.5 min");
    EXPECT_EQ(text(*pane, "limitMinutes"), "10 min");
    auto* meter = find<UsageMeterView>(pane.get(), "usage-meter");
    EXPECT_EQ(meter->usedCaption(), "7.5 / 10 min used today");
    const QColor red(255, 59, 48);
    // With 2.5 minutes left the colour must differ, or the later check for red at zero would prove
    // nothing.
    EXPECT_NE(find<QLabel>(pane.get(), "minutesRemaining")->palette().color(QPalette::WindowText),
              red);

    appState().setUsageData(UsageData{10, 0, 10, {}, "free"});
    EXPECT_EQ(text(*pane, "minutesRemaining"), "0.0 min");
    EXPECT_EQ(find<QLabel>(pane.get(), "minutesRemaining")->palette().color(QPalette::WindowText),
              red);
}

TEST_F(AccountPane, RefreshUsageTwiceWithinHalfAMinuteFetchesOnce) {
    signIn();
    auto pane = makePane();
    click(*pane, "refresh-usage");
    // The first fetch has to finish before the second click, so that it is the recent fetch, not a
    // running one, that holds the second back.
    ASSERT_TRUE(test::waitUntil([&] { return appState().usageData().has_value(); }));
    click(*pane, "refresh-usage");
    // Lets anything the second click queued run before the requests are counted. The test does not
    // advance the clock between the clicks.
    platform::runRemainingTurns();
    EXPECT_EQ(server.requestCount("/api/v1/usage"), 1);
    EXPECT_EQ(text(*pane, "minutesUsedToday"), "7.5 min");
}

TEST_F(AccountPane, LinksOpenThroughTheOpenerAndAbsentOnesAreLeftOut) {
    signInLocally();
    auto pane = makePane();
    const QStringList names{"privacy-policy", "terms-of-use", "support", "support-email"};
    for (const QString& name : names)
        click(*pane, name);
    // The list is compared in click order, so each button is tied to its own address.
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl("https://example.com/privacy"), QUrl("https://example.com/terms"),
                           QUrl("https://example.com/support"), QUrl("mailto:help@example.com")}));
    EXPECT_EQ(find<QPushButton>(pane.get(), "support-email")->text(), "Email help@example.com");
    // An ampersand is shown, not taken for a shortcut mark.
    LegalLinks ampersand;
    ampersand.supportEmail = "r&d@example.com";
    ampersand.supportMailURL = QUrl("mailto:r&d@example.com");
    auto other = makePane(ampersand);
    // Qt draws "&&" in a button's text as one ampersand, and text() returns the doubled form: r&d
    // becomes r&&d.
    EXPECT_EQ(find<QPushButton>(other.get(), "support-email")->text(), "Email r&&d@example.com");

    LegalLinks some;
    some.privacyURL = QUrl("https://example.com/privacy");
    auto partial = makePane(some);
    EXPECT_TRUE(find(partial.get(), "privacy-policy"));
    // Uses find() because the buttons must not exist at all; shown() would accept hidden ones too.
    for (const char* name : {"terms-of-use", "support", "support-email"})
        EXPECT_FALSE(find(partial.get(), name)) << name;
}

TEST_F(AccountPane, QuitCallsTheShellsTermination) {
    signInLocally();
    auto pane = makePane();
    // The injected callback just counts, so the test process keeps running.
    click(*pane, "quit");
    EXPECT_EQ(quits, 1);
}

TEST_F(AccountPane, ResetReportsItsResultWhichSurvivesItsOwnRevisionOnly) {
    const struct {
        bool fails;
        QString result;
    } cases[] = {
        {false, "All settings were reset to defaults."},
        {true, "Settings reset completed, but Couldn't reset Launch at Login. It remains "
               "disabled."},
    };
    signIn(); // a revision change refreshes the usage
    auto pane = makePane();
    // Both rounds use the same pane, so the second also shows that a result can appear again after
    // being cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        loginItemFails = c.fails;
        click(*pane, "reset-all-settings");
        EXPECT_TRUE(pane->viewState().showResetConfirmation);
        QMessageBox* box = alert(*pane, "reset-confirmation");
        ASSERT_TRUE(box);
        // Read once the alert is open, so the step of one below belongs to the confirmed reset.
        // From a revision of 5, the reset gives 6, the repeated signal carries 6 and keeps the
        // text, and setting 7 clears it.
        const qint64 before = appState().settingsRevision();
        find<QPushButton>(box, "reset-confirm")->click();
        EXPECT_FALSE(pane->viewState().showResetConfirmation);
        EXPECT_EQ(appState().settingsRevision(), before + 1);
        EXPECT_EQ(text(*pane, "resetResultMessage"), c.result);
        // A late delivery of the reset's own revision keeps the result.
        emit appState().settingsRevisionChanged(appState().settingsRevision());
        EXPECT_TRUE(shown(*pane, "resetResultMessage"));
        // Any later change clears it.
        appState().setSettingsRevision(appState().settingsRevision() + 1);
        EXPECT_FALSE(shown(*pane, "resetResultMessage"));
        // Lets the closed alert's pending work run before the next round opens another.
        platform::runRemainingTurns();
    }
    // Cancel resets nothing.
    const qint64 before = appState().settingsRevision();
    click(*pane, "reset-all-settings");
    QMessageBox* box = alert(*pane, "reset-confirmation");
    // Sent straight to the box, so the test does not depend on which window has the keyboard
    // focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &escape);
    EXPECT_EQ(appState().settingsRevision(), before);
    EXPECT_FALSE(pane->viewState().showResetConfirmation);
}

TEST_F(AccountPane, ReturnOrEscapeInTheResetAlertKeepsTheSettings) {
    auto pane = makePane();
    const qint64 before = appState().settingsRevision();
    // Return and Enter press a message box's default button and Escape its escape button, so
    // neither may be the one that resets. The revision is the proof: a reset would raise it by
    // one.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        click(*pane, "reset-all-settings");
        QMessageBox* box = alert(*pane, "reset-confirmation");
        ASSERT_TRUE(box);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        EXPECT_FALSE(pane->viewState().showResetConfirmation) << key;
        EXPECT_EQ(appState().settingsRevision(), before) << key;
        platform::runRemainingTurns();
    }
}

TEST_F(AccountPane, ReturnOrEscapeInTheDeletionAlertCancels) {
    signIn();
    auto pane = makePane();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QMessageBox* box = openDeletionAlert(*pane);
        ASSERT_TRUE(box);
        // Checked while the box is open, so the false value after the key press shows a real
        // change.
        EXPECT_TRUE(pane->viewState().showDeleteConfirmation);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        EXPECT_FALSE(pane->viewState().showDeleteConfirmation) << key;
        EXPECT_FALSE(pane->viewState().isDeletingAccount) << key;
        platform::runRemainingTurns();
    }
    // The lookup is the first request of a deletion, so zero here means a cancelled alert starts
    // nothing.
    EXPECT_EQ(server.requestCount("/auth/v1/user"), 0);
    EXPECT_EQ(deletions(), 0);
    EXPECT_TRUE(appState().authState().isAuthenticated());
}

TEST_F(AccountPane, DeletionSignsOutDropsTheUsageAndNotifiesUntilShownAgain) {
    signIn();
    auto pane = makePane();
    // Fills the usage, its cache and the fetch time, so finding them empty after the deletion
    // means they were cleared.
    test::runTask(appState().refreshUsage());
    ASSERT_TRUE(appState().usageCacheManager().cachedUsage());
    // The answer is held for 100 ms, which leaves time to see the busy state before the deletion
    // ends.
    server.setResponseSequence("DELETE", "/api/v1/account",
                               {HttpResponse::json(204, QByteArray()).delayed(100)});

    confirmDeletion(*pane);
    EXPECT_TRUE(pane->viewState().isDeletingAccount);
    EXPECT_TRUE(shown(*pane, "deleting-account"));
    EXPECT_FALSE(find<QPushButton>(pane.get(), "delete-account")->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !pane->viewState().isDeletingAccount; }));

    EXPECT_EQ(deletions(), 1);
    EXPECT_EQ(appState().authState(), AuthState::unauthenticated());
    EXPECT_FALSE(appState().usageData());
    EXPECT_FALSE(appState().usageCacheManager().cachedUsage());
    // The fetch time must go with the figures: if it stayed, the limit on repeated fetches could
    // hold back the next account's first one.
    EXPECT_FALSE(appState().usageCacheManager().lastFetchTime());
    EXPECT_FALSE(appState().hasTokenRefreshTimer());
    EXPECT_TRUE(shown(*pane, "notice-section"));
    EXPECT_EQ(text(*pane, "accountDeletedNotice"), "Your account was deleted.");
    EXPECT_TRUE(shown(*pane, "sign-in-section"));
    EXPECT_FALSE(shown(*pane, "deleteAccountStatus"));

    // The notice lasts for one showing of the pane; hiding and showing it again stands for a later
    // visit.
    pane->hide();
    pane->show();
    EXPECT_FALSE(shown(*pane, "notice-section"));

    // Another account sees none of the old figures, and its usage is fetched.
    used = 1;
    // Taken after the deletion, so the one extra request expected below is the new account's own
    // fetch.
    const int fetches = server.requestCount("/api/v1/usage");
    signIn("bo@example.com");
    // Checked before the fetch: the old account's figures must not appear under the new address
    // even for a moment.
    EXPECT_FALSE(shown(*pane, "usage-section"));
    test::runTask(appState().refreshUsage());
    EXPECT_EQ(server.requestCount("/api/v1/usage"), fetches + 1);
    EXPECT_EQ(text(*pane, "minutesUsedToday"), "1.0 min");
}

TEST_F(AccountPane, SignOutIsTheSharedSequenceAndTheNextAccountFetchesItsUsage) {
    signIn();
    auto pane = makePane();
    test::runTask(appState().refreshUsage());
    ASSERT_TRUE(shown(*pane, "usage-section"));
    click(*pane, "sign-out");
    ASSERT_TRUE(test::waitUntil([&] { return !appState().authState().isAuthenticated(); }));
    EXPECT_EQ(appState().authState(), AuthState::unauthenticated());
    EXPECT_EQ(server.requestCount("/auth/v1/logout"), 1);
    EXPECT_FALSE(appState().hasTokenRefreshTimer());
    EXPECT_TRUE(logs.contains("Token refresh timer invalidated", "Auth"));
    // Nothing of the session may stay stored, or a later restore could bring the account back.
    EXPECT_TRUE(items().isEmpty());
    EXPECT_FALSE(appState().usageData());

    used = 2;
    signIn("bo@example.com");
    EXPECT_FALSE(shown(*pane, "usage-section"));
    test::runTask(appState().refreshUsage());
    // One fetch for each account. The clock is not moved in between, so the second shows that the
    // repeat limit does not carry over a sign-out.
    EXPECT_EQ(server.requestCount("/api/v1/usage"), 2);
    EXPECT_EQ(text(*pane, "minutesUsedToday"), "2.0 min");
}

TEST_F(AccountPane, AppleCancelKeepsTheSessionAndShowsWhy) {
    // Replaces the constructor's answer. Here the provider is listed under identities instead of
    // app_metadata, and it must still lead to Apple's confirmation.
    server.setResponseSequence(
        "GET", "/auth/v1/user",
        {HttpResponse::json(
            200, QJsonObject{{"identities", QJsonArray{QJsonObject{{"provider", "apple"}}}}})});
    signIn();
    auto pane = makePane();
    confirmDeletion(*pane);
    // Apple's confirmation waits for the test: the status line shows before it.
    ASSERT_TRUE(test::waitUntil([&] { return !apple->requests.isEmpty(); }));
    EXPECT_EQ(text(*pane, "deleteAccountStatus"), AccountSettingsView::appleConfirmationStatus);
    EXPECT_TRUE(shown(*pane, "deleteAccountStatus"));
    // The failure is reported as a cancellation, with its own wording, and the button is usable
    // again afterwards.
    apple->fail(test::FakeAppleIDAuthorizationProvider::authorizationFailure(1001));
    ASSERT_TRUE(test::waitUntil([&] { return !pane->viewState().isDeletingAccount; }));

    EXPECT_EQ(text(*pane, "deleteAccountError"),
              "Deletion cancelled. Your account wasn't deleted.");
    EXPECT_FALSE(shown(*pane, "deleteAccountStatus"));
    EXPECT_TRUE(find<QPushButton>(pane.get(), "delete-account")->isEnabled());
    // The confirmation comes before the DELETE, so a cancel there leaves the account untouched on
    // the server.
    EXPECT_EQ(deletions(), 0);
    // Gives a sign-out queued by mistake the chance to run before the session is checked.
    platform::runRemainingTurns();
    EXPECT_TRUE(appState().authState().isAuthenticated());
    EXPECT_FALSE(items().isEmpty());

    // The next press of "Delete Account…" clears the error line.
    QMessageBox* box = openDeletionAlert(*pane);
    EXPECT_FALSE(shown(*pane, "deleteAccountError"));
    // Closes the alert without confirming, so no deletion is running when the test ends.
    box->reject();
}

TEST_F(AccountPane, FailedDeletionShowsTheErrorAndKeepsTheAccount) {
    // A 403 with a message shows the server's own words, a 403 without one names the support
    // address, and another status shows its number, here 500.
    const struct {
        HttpResponse answer;
        QString text;
    } cases[] = {
        {HttpResponse::json(403, QJsonObject{{"message", "Cancel your <i>plan</i> first."}}),
         "Cancel your <i>plan</i> first."},
        {HttpResponse::json(403, QJsonObject{}),
         "This account can't be deleted from the app. Email help@example.com."},
        {HttpResponse::json(500, QJsonObject{}),
         "Couldn't delete your account (error 500). Please try again."},
    };
    signIn();
    auto pane = makePane();
    for (const auto& c : cases) {
        // Replaced in each round, so the deletion gets the answer of its own case.
        server.setResponseSequence("DELETE", "/api/v1/account", {c.answer});
        confirmDeletion(*pane);
        ASSERT_TRUE(test::waitUntil([&] { return !pane->viewState().isDeletingAccount; }));
        auto* error = find<QLabel>(pane.get(), "deleteAccountError");
        EXPECT_EQ(error->text(), c.text);
        EXPECT_EQ(error->textFormat(), Qt::PlainText);
        EXPECT_TRUE(error->isVisible());
        // Also what lets the next round go on: the loop does not sign in again.
        EXPECT_TRUE(appState().authState().isAuthenticated());
    }
}

TEST_F(AccountPane, ASecondDeleteWhileOneRunsDoesNothing) {
    signIn();
    auto pane = makePane();
    // Held for 300 ms, so the first deletion is still open when the second is asked for.
    server.setResponseSequence("DELETE", "/api/v1/account",
                               {HttpResponse::json(204, QByteArray()).delayed(300)});
    confirmDeletion(*pane);
    ASSERT_TRUE(pane->viewState().isDeletingAccount);
    // Called directly because the button is disabled during a deletion and a click on it would not
    // get this far.
    pane->beginAccountDeletion(nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !pane->viewState().isDeletingAccount; }));
    // The second call must stop before its lookup, not just before its DELETE, so both counts stay
    // at one.
    EXPECT_EQ(server.requestCount("/auth/v1/user"), 1);
    EXPECT_EQ(deletions(), 1);
}

TEST_F(AccountPane, ClosingThePaneMidDeletionStillSignsOut) {
    signIn();
    test::runTask(appState().refreshUsage());
    auto pane = makePane();
    server.setResponseSequence("DELETE", "/api/v1/account",
                               {HttpResponse::json(204, QByteArray()).delayed(200)});
    // Counted after the sign-in and the usage fetch, so two more requests mean that the DELETE has
    // reached the server.
    const int asked = server.requestCount();
    confirmDeletion(*pane);
    ASSERT_TRUE(server.waitForRequests(asked + 2)); // the lookup, the deletion
    // Destroys the pane between the DELETE and its answer, which is held for 200 ms. The rest of
    // the sequence cannot depend on the view.
    pane.reset();
    // Waits on the AppState, because the pane and its viewState() no longer exist.
    ASSERT_TRUE(
        test::waitUntil([&] { return appState().authState() == AuthState::unauthenticated(); }));
    EXPECT_FALSE(appState().usageData());
    EXPECT_FALSE(appState().usageCacheManager().cachedUsage());
    EXPECT_FALSE(appState().hasTokenRefreshTimer());
}

TEST_F(AccountPane, DeletionGoesToTheFallbackHostWhenTheSelectorIsOnIt) {
    // Assigned before signIn(), the first call here that builds the state.
    adjustMore = [this](AppState::Dependencies& deps) {
        // The selector decides, as in the program: the primary host is down.
        deps.auth.currentAPIBaseURL = nullptr;
        // Gives the fallback its own path on the same test server, so v1/account is requested
        // there as /fallback/v1/account and can be counted apart.
        const QString fallback = server.baseUrl().toString() + QStringLiteral("fallback/");
        deps.hostSelector = std::make_shared<ApiHostSelector>(
            "http://127.0.0.1:9/api/", fallback, defaults, [c = clock] { return c->now(); },
            ApiHostSelector::liveFetch());
    };
    // The selector settles on the fallback once its health check is answered; without this route
    // the wait below would run out.
    server.route("GET", "/fallback/v1/health", [](const RecordedRequest&) {
        return HttpResponse::json(200, QJsonObject{{"status", "healthy"}});
    });
    server.route("DELETE", "/fallback/v1/account",
                 [](const RecordedRequest&) { return HttpResponse::json(204, QByteArray()); });
    signIn();
    ApiHostSelector& selector = appState().hostSelector();
    selector.arm();
    auto cycle = selector.probeHosts("test");
    ASSERT_TRUE(cycle);
    // The deletion must not start before the switch, or it would go to the primary host. The
    // longer limit allows for the failed probe of that host.
    ASSERT_TRUE(test::waitUntil([&] { return selector.currentAPIBaseURL() == selector.fallback(); },
                                10000));
    auto pane = makePane();
    confirmDeletion(*pane);
    ASSERT_TRUE(test::waitUntil([&] { return !pane->viewState().isDeletingAccount; }));
    EXPECT_EQ(server.requestCount("/fallback/v1/account"), 1);
    EXPECT_EQ(deletions(), 0);
    EXPECT_EQ(text(*pane, "accountDeletedNotice"), "Your account was deleted.");
}

TEST_F(AccountPane, TheAnchorIsTheActiveWindowOrTheDialogsParent) {
    // Compares with whatever is active at the start, which may be no window at all.
    EXPECT_EQ(AccountSettingsView::presentationAnchor(), QApplication::activeWindow());
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    // Activation can arrive later through the window system, so the test waits for it instead of
    // reading it at once.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(AccountSettingsView::presentationAnchor(), &window);
    // Owned by window, which deletes it at the end of the test.
    auto* box = new QMessageBox(QMessageBox::Warning, "t", "m", QMessageBox::Ok, &window);
    box->show();
    QApplication::setActiveWindow(box);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == box; }));
    // With the dialog active its parent is returned, so what is anchored there does not hang on an
    // alert that is about to close.
    EXPECT_EQ(AccountSettingsView::presentationAnchor(), &window);
}

} // namespace
} // namespace voxlet
