/*
 * Exercises the popover, its "more" menu, the tray menu and the permission button row as real
 * widgets over an application state built from fakes. Tests change the state or a fake provider,
 * then read the widgets found by object name; in the other direction they click and look at the
 * state, the posted notifications or a callback. Some objects are shared by the whole process,
 * namely the default notification center and the update status, so the fixtures undo what they did
 * there. Separate fixtures cover the signed-in popover, local mode and the update status.
 */
#include "menubar/PopoverView.h"

#include "menubar/PermissionActionsRow.h"
#include "menubar/StatusMenu.h"

#include "app/PreferencesManager.h"
#include "platform/NotificationCenter.h"
#include "platform/webauth/WebAuthenticationSession.h"
#include "state/AppState.h"
#include "updates/AppUpdateStatus.h"

#include "support/AppStateFixture.h"
#include "support/FakeAppleIDAuthorization.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeKeyEventTap.h"
#include "support/FakeKeyState.h"
#include "support/FakePermissionProvider.h"
#include "support/InMemoryUserDefaults.h"
#include "support/ManualClock.h"
#include "support/MenuText.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using test::shownText;

// Builds a signed-in popover whose permissions, clock, credentials and key devices are all fakes.
// Tests steer it through `provider` and `state`, and `settingsRequests` counts the requests to
// open the settings window.
class Popover : public ::testing::Test {
protected:
    Popover() {
        // Both permissions are remembered as granted before the state is created, so a later
        // denial from the provider counts as a loss and raises an alert.
        defaults->set(UserDefaultsPermissionMemory::key(PermissionKind::microphone), true);
        defaults->set(UserDefaultsPermissionMemory::key(PermissionKind::accessibility), true);
        AppState::Dependencies deps;
        deps.standardDefaults = defaults;
        deps.buildEnvironment = BuildEnvironment{};
        deps.preferencesManager =
            std::make_shared<PreferencesManager>(defaults, BuildEnvironment{});
        deps.permissionManager = std::make_shared<PermissionManager>(defaults, provider);
        deps.permissionMemory = std::make_shared<UserDefaultsPermissionMemory>(defaults);
        deps.auth.authBaseURL = QStringLiteral("http://127.0.0.1:9/");
        deps.auth.authPublicKey = QStringLiteral("anon-key");
        deps.auth.credentialStore = std::make_shared<test::FakeCredentialStore>();
        deps.auth.legacyDefaults = std::make_shared<test::InMemoryUserDefaults>();
        deps.auth.clock = clock;
        // The opener only reports success, so no browser is started by a test.
        deps.auth.webAuthenticationSession =
            std::make_shared<platform::BrowserWebAuthenticationSession>(
                [](const QUrl&) { return true; });
        deps.auth.appleIDProvider = std::make_shared<test::FakeAppleIDAuthorizationProvider>();
        deps.clock = clock;
        deps.isSessionAvailable = [] { return true; };
        // This is a factory: every call makes a new set of fake devices.
        deps.hotKeyDevices = [] {
            return HotKeyDevices{std::make_shared<test::FakeKeyEventTap>(),
                                 std::make_shared<test::FakeKeyEventSource>(),
                                 std::make_shared<test::FakeKeyState>()};
        };
        state = std::make_unique<AppState>(std::move(deps));
        state->setAuthState(AuthState::authenticated({"u1", "ann@example.com", std::nullopt}));
        view = std::make_unique<PopoverView>(*state);
        view->resize(320, 400);
        view->show();
        // Delivery on the posting thread means the count is already up to date when click() or
        // trigger() returns, with no event loop to run.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            openSettingsNotificationName(), nullptr, platform::NotificationQueue::PostingThread,
            [this](const platform::Notification&) { ++settingsRequests; });
    }
    // The center outlives the fixture and the observer captures `this`, so a forgotten token would
    // let later notifications write to a destroyed object.
    ~Popover() override { platform::NotificationCenter::defaultCenter().removeObserver(token); }

    // Looks for a button unless another widget type is given. A wrong name or type gives null,
    // which several callers dereference without a check.
    template <typename W = QPushButton> W* find(const char* name) {
        return view->findChild<W*>(QString::fromLatin1(name));
    }

    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    std::shared_ptr<test::FakePermissionProvider> provider =
        std::make_shared<test::FakePermissionProvider>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    // The view refers to the state, so it is declared after it and is destroyed first.
    std::unique_ptr<AppState> state;
    std::unique_ptr<PopoverView> view;
    platform::NotificationCenter::Token token;
    int settingsRequests = 0;
};

TEST_F(Popover, CheckPermissionsAndFixOpenThePermissionsSection) {
    find("popover-check-permissions")->click();
    EXPECT_EQ(state->requestedSettingsSection(), SettingsSection::permissions);
    EXPECT_EQ(settingsRequests, 1);

    // The section is moved away from permissions first; otherwise the check after the second click
    // would pass on the value left by the first.
    state->setRequestedSettingsSection(SettingsSection::audio);
    provider->accessibility = false;
    // The provider is changed before the watch starts, and the alert is expected as soon as this
    // call returns.
    state->startPermissionWatch();
    ASSERT_FALSE(state->permissionAlerts().isEmpty());
    ASSERT_TRUE(find<QWidget>("popover-permission-banner")->isVisible());
    find("popover-permission-fix")->click();
    EXPECT_EQ(state->requestedSettingsSection(), SettingsSection::permissions);
    // The count runs on from the first click, hence two.
    EXPECT_EQ(settingsRequests, 2);
}

TEST_F(Popover, OneDismissForgetsBothLostPermissionsAndEmptiesTheBanner) {
    provider->accessibility = false;
    provider->microphone = MicrophoneAuthorization::denied;
    state->startPermissionWatch();
    ASSERT_EQ(state->permissionAlerts().size(), 2);
    QWidget* banner = find<QWidget>("popover-permission-banner");
    EXPECT_TRUE(banner->isVisible());
    // Two alerts are pending, yet a single click must clear both, and the banner hides because
    // none is left.
    find("popover-permission-dismiss")->click();
    EXPECT_TRUE(state->permissionAlerts().isEmpty());
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(Popover, StartRecordingNeedsTheMicrophoneAndAnIdleOrErrorState) {
    QPushButton* record = find("popover-record");
    // The state works from the permissions it last read, so it is refreshed after the provider is
    // set up or changed.
    state->refreshPermissions("test");
    EXPECT_TRUE(record->isEnabled());
    state->setRecordingState(RecordingState::processing());
    EXPECT_FALSE(record->isEnabled());
    state->setRecordingState(RecordingState::recording());
    EXPECT_EQ(record->text(), "Stop Recording");

    provider->microphone = MicrophoneAuthorization::denied;
    state->refreshPermissions("test");
    // Both states would allow a recording with a microphone, so here the missing permission alone
    // disables the button.
    for (const RecordingState& recording : {RecordingState::idle(), RecordingState::error("x")}) {
        state->setRecordingState(recording);
        EXPECT_FALSE(record->isEnabled());
    }
}

// Starting needs a microphone, the ability to dictate, and an idle or error state. Stopping needs
// none of these: the last case has both flags false and is still enabled, so a running recording
// can be ended after a permission is lost.
TEST(StatusMenuRecordItem, OffersWhatThePopoversButtonOffers) {
    const struct {
        RecordingState recording;
        bool microphone;
        bool canDictate;
        StatusMenu::RecordItem expected;
    } cases[] = {
        {RecordingState::idle(), true, true, {"Start Recording", true}},
        {RecordingState::error("x"), true, true, {"Start Recording", true}},
        {RecordingState::processing(), true, true, {"Start Recording", false}},
        {RecordingState::idle(), false, true, {"Start Recording", false}},
        {RecordingState::idle(), true, false, {"Start Recording", false}},
        {RecordingState::recording(), true, true, {"Stop Recording", true}},
        {RecordingState::recording(), false, false, {"Stop Recording", true}},
    };
    for (const auto& c : cases) {
        const auto item = StatusMenu::recordItem(c.recording, c.microphone, c.canDictate);
        EXPECT_EQ(item, c.expected)
            << c.recording.description().toStdString() << ' ' << c.microphone << c.canDictate;
    }
}

TEST_F(Popover, TheTrayMenuKeepsInStepWithTheStateAndReachesSettingsAndQuit) {
    StatusMenu menu(*state);
    int quits = 0;
    // The callback replaces a real quit, so the test can count requests and carry on.
    menu.quit = [&quits] { ++quits; };
    QStringList titles;
    for (QAction* action : menu.actions())
        if (!action->isSeparator())
            titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"Start Recording", "Settings…", "Quit nuvolet"}));

    QPushButton* record = find("popover-record");
    state->refreshPermissions("test");
    // Compares the menu with the expected values and then the popover's button with the menu, so a
    // drift between the two fails even if one of them is right.
    const auto agree = [&](const char* title, bool enabled) {
        EXPECT_EQ(menu.recordAction()->text(), title);
        EXPECT_EQ(menu.recordAction()->isEnabled(), enabled);
        EXPECT_EQ(record->text(), menu.recordAction()->text());
        EXPECT_EQ(record->isEnabled(), menu.recordAction()->isEnabled());
    };
    agree("Start Recording", true);
    state->setRecordingState(RecordingState::recording());
    agree("Stop Recording", true);
    state->setRecordingState(RecordingState::processing());
    agree("Start Recording", false);
    state->setRecordingState(RecordingState::idle());
    provider->microphone = MicrophoneAuthorization::denied;
    state->refreshPermissions("test");
    agree("Start Recording", false);
    provider->microphone = MicrophoneAuthorization::authorized;
    state->refreshPermissions("test");
    agree("Start Recording", true);
    // Signed out, the popover offers no recording, and neither does the menu.
    state->setAuthState(AuthState::unauthenticated());
    EXPECT_FALSE(menu.recordAction()->isEnabled());

    menu.settingsAction()->trigger();
    EXPECT_EQ(settingsRequests, 1);
    menu.quitAction()->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(Popover, ServerTextsShowAsPlainText) {
    state->showError("<b>quota</b>");
    auto* error = find<QLabel>("popover-error-message");
    ASSERT_NE(error, nullptr);
    // A label left on automatic format detection would treat these tags as rich text; plain text
    // keeps them as characters.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_EQ(error->text(), "<b>quota</b>");
}

TEST(PermissionActions, StackLeadingWhenTheyDoNotFitSideBySide) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* row = new PermissionActionsRow(&host);
    layout->addWidget(row);
    QList<QPushButton*> buttons;
    for (const char* label : {"Microphone", "Accessibility", "Recheck", "Permissions…"}) {
        buttons.append(new QPushButton(QString::fromUtf8(label)));
        row->addButton(buttons.last());
    }
    // The extra 40 pixels leave space for the host layout's margins, so the row itself can still
    // have its full preferred width.
    host.resize(row->sizeHint().width() + 40, 200);
    host.show();
    // Layout changes are carried out through posted events, so positions are meaningful only once
    // these have been processed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->isStacked());
    // The first and last button share a vertical position, so the row has not wrapped.
    EXPECT_EQ(buttons[0]->y(), buttons[3]->y());

    // Half the preferred width cannot hold all four buttons beside each other.
    host.resize(row->sizeHint().width() / 2, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(row->isStacked());
    for (QPushButton* button : buttons)
        EXPECT_EQ(button->x(), 0) << button->text().toStdString();
    EXPECT_LT(buttons[0]->y(), buttons[1]->y());
    EXPECT_GE(row->height(), row->heightForWidth(row->width()));

    // The layout the row sits in asks the row itself: a stacked row gets its full height.
    const int narrow = row->sizeHint().width() / 2;
    EXPECT_GE(layout->heightForWidth(narrow), row->heightForWidth(narrow));
    // Four stacked buttons must need more than three button heights, which rules out a height
    // worked out for a single line.
    EXPECT_GT(row->heightForWidth(narrow), 3 * buttons[0]->sizeHint().height());

    // "Recheck" alone fits side by side again.
    for (QPushButton* button : {buttons[0], buttons[1], buttons[3]})
        button->hide();
    // Hiding a button only requests a new layout; processing events applies it. Hidden buttons
    // must not count towards the width needed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->isStacked());
}

// Starts the popover signed out but in local mode. The build environment and the processing mode
// are set before appState() is first called here, and the view comes last, so it is built on the
// finished state.
class LocalModePopover : public test::AppStateFixture {
protected:
    LocalModePopover() {
        buildEnvironment = BuildEnvironment{false, false, true};
        defaults->set(prefs::processingMode, QStringLiteral("local"));
        appState().setAuthState(AuthState::unauthenticated());
        view = std::make_unique<PopoverView>(appState());
        view->resize(320, 400);
        view->show();
    }
    template <typename W = QPushButton> W* find(const char* name) {
        return view->findChild<W*>(QString::fromLatin1(name));
    }
    std::unique_ptr<PopoverView> view;
};

TEST_F(LocalModePopover, SignInFromLocalModeGoesBackOrEndsWithTheSignIn) {
    QPushButton* signIn = find("popover-local-sign-in");
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(signIn->isVisible());
    EXPECT_FALSE(find("popover-sign-out")->isVisible());

    // Opened from local mode, the sign-in page offers a way back in place of Quit, and going back
    // restores the recording button.
    signIn->click();
    ASSERT_TRUE(find<QWidget>("popover-signed-out")->isVisible());
    EXPECT_TRUE(find("popover-local-sign-in-back")->isVisible());
    EXPECT_FALSE(find("popover-signed-out-quit")->isVisible());
    find("popover-local-sign-in-back")->click();
    EXPECT_FALSE(find<QWidget>("popover-signed-out")->isVisible());
    EXPECT_TRUE(find("popover-record")->isVisible());

    // The second visit ends by signing in rather than by the back button: the page must close by
    // itself, and sign-out takes the place of the local sign-in button.
    signIn->click();
    ASSERT_TRUE(find<QWidget>("popover-signed-out")->isVisible());
    signInLocally();
    EXPECT_FALSE(find<QWidget>("popover-signed-out")->isVisible());
    EXPECT_TRUE(find("popover-sign-out")->isVisible());
    EXPECT_FALSE(signIn->isVisible());
}

// The menu's item texts as shown ("-" for a divider) and which are enabled.
QStringList moreItems(const PopoverMoreMenu& more, QList<bool>* enabled = nullptr) {
    QStringList texts;
    for (const QAction* action : more.menu()->actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : shownText(*action));
        if (enabled && !action->isSeparator())
            enabled->append(action->isEnabled());
    }
    return texts;
}

// The update status is one object shared by the process, so the destructor puts back its idle
// values; otherwise a running updater or a ready version would leak into later tests.
class MoreMenu : public ::testing::Test {
protected:
    ~MoreMenu() override {
        AppUpdateStatus& updates = AppUpdateStatus::shared();
        updates.setIsRunning(false);
        updates.setReadyVersion(std::nullopt);
        updates.setCanCheckForUpdates(false);
    }
    AppUpdateStatus& updates = AppUpdateStatus::shared();
};

TEST_F(MoreMenu, FollowsTheUpdaterAndPostsTheWindowRequests) {
    PopoverMoreMenu more;
    EXPECT_EQ(more.toolTip(), "More");
    EXPECT_EQ(more.accessibleName(), "More");
    // Without the update framework: the windows and the privacy policy only.
    EXPECT_EQ(moreItems(more),
              (QStringList{"Show Welcome", "Data & Privacy…", "-", "Privacy Policy"}));

    // The menu object already exists when the status changes, so these checks also show that it
    // follows updates rather than reading them once.
    updates.setIsRunning(true);
    updates.setCanCheckForUpdates(false);
    QList<bool> enabled;
    EXPECT_EQ(moreItems(more, &enabled), (QStringList{"Check for Updates…", "-", "Show Welcome",
                                                      "Data & Privacy…", "-", "Privacy Policy"}));
    EXPECT_FALSE(enabled.value(0));
    updates.setCanCheckForUpdates(true);
    enabled.clear();
    moreItems(more, &enabled);
    EXPECT_TRUE(enabled.value(0));

    // A downloaded update: restart, enabled even while no check can start.
    updates.setCanCheckForUpdates(false);
    updates.setReadyVersion(QStringLiteral("1.4"));
    enabled.clear();
    // The restart item takes the first place, where the check for updates stood, so index 0
    // addresses it in both lists.
    EXPECT_EQ(moreItems(more, &enabled).value(0), "Restart to Update");
    EXPECT_TRUE(enabled.value(0));

    QStringList posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    QList<platform::NotificationCenter::Token> tokens;
    // One observer is added per name, and each appends the name it receives. The items are
    // triggered in menu order, which fixes the order expected below.
    for (const char* name :
         {"dev.corvandi.voxlet.showWelcome", "dev.corvandi.voxlet.showDataPrivacy"})
        tokens.append(center.addObserver(
            QString::fromLatin1(name), nullptr, platform::NotificationQueue::PostingThread,
            [&posted](const platform::Notification& note) { posted.append(note.name); }));
    for (QAction* action : more.menu()->actions())
        if (shownText(*action) == "Show Welcome" || shownText(*action) == "Data & Privacy…")
            action->trigger();
    // The observers write to the local list, so they must be gone before it goes out of scope.
    for (const auto& token : tokens)
        center.removeObserver(token);
    EXPECT_EQ(posted, (QStringList{"dev.corvandi.voxlet.showWelcome",
                                   "dev.corvandi.voxlet.showDataPrivacy"}));
}

TEST_F(Popover, SignedOutTheFocusStartsInTheAddressAndTabFollowsTheScreen) {
    // The links are supplied before signing out brings up the form. Only terms and support are
    // given here, and just these two appear in the tab order below.
    view->signInEnvironment.legalLinks = LegalLinks{};
    view->signInEnvironment.legalLinks->termsURL = QUrl("https://example.test/terms");
    view->signInEnvironment.legalLinks->supportURL = QUrl("https://example.test/support");
    state->setAuthState(AuthState::unauthenticated());
    // The view was first shown signed in, so it is shown again to start with the sign-in form in
    // place.
    view->hide();
    view->show();
    QCoreApplication::processEvents();
    // The window's own focus widget is asked because it is known even when the window is not the
    // active one, as can happen in a test run.
    QWidget* focus = view->window()->focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), "email");

    // Round the form once with Tab, and back once with Shift+Tab.
    const auto walk = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QStringList names;
        // A full round takes ten steps; the limit of twenty ends the walk even if the focus never
        // returns to the address field.
        for (int i = 0; i < 20; ++i) {
            QKeyEvent tab(QEvent::KeyPress, key, modifiers);
            // Each key goes to the widget that has the focus at that moment, since the previous
            // key moved it.
            QApplication::sendEvent(view->window()->focusWidget(), &tab);
            const QString name = view->window()->focusWidget()->objectName();
            names << name;
            if (name == "email")
                break;
        }
        return names;
    };
    const QStringList forward = walk(Qt::Key_Tab, Qt::NoModifier);
    // The sign-in button waits for a password; disabled, Tab passes it.
    EXPECT_EQ(forward,
              (QStringList{"password", "create-one", "terms-of-use", "support",
                           "popover-signed-out-quit", "popover-check-permissions", "popover-more",
                           "popover-settings", "sign-in-with-google", "email"}));
    // Going back visits the same nine widgets in reverse and ends at the start again, so the final
    // "email" is cut off, the rest reversed and "email" added: first "sign-in-with-google", last
    // "password", then "email".
    QStringList expectedBack = forward.mid(0, forward.size() - 1);
    std::reverse(expectedBack.begin(), expectedBack.end());
    expectedBack << "email";
    EXPECT_EQ(walk(Qt::Key_Backtab, Qt::ShiftModifier), expectedBack);
}

TEST_F(Popover, SignedOutShowsTheSignInFormWithItsLinksFreshAtEachVisit) {
    QList<QUrl> opened;
    view->signInEnvironment.legalLinks = LegalLinks{};
    view->signInEnvironment.legalLinks->termsURL = QUrl("https://example.test/terms");
    // Records the address instead of opening it, and reports success.
    view->signInEnvironment.openURL = [&](const QUrl& url) {
        opened.append(url);
        return true;
    };
    int quits = 0;
    view->quit = [&] { ++quits; };
    state->setAuthState(AuthState::unauthenticated());
    auto* login = view->findChild<LoginView*>();
    ASSERT_NE(login, nullptr);
    // Asks whether the form would be seen when the popover is, which does not depend on the
    // popover's window being on screen.
    EXPECT_TRUE(login->isVisibleTo(view.get()));
    EXPECT_TRUE(login->findChild<QLineEdit*>("email")->isVisibleTo(view.get()));
    auto* terms = login->findChild<QPushButton*>("terms-of-use");
    ASSERT_NE(terms, nullptr);
    EXPECT_TRUE(terms->isVisibleTo(view.get()));
    terms->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.test/terms")});
    find("popover-signed-out-quit")->click();
    EXPECT_EQ(quits, 1);

    // Leaves the form in its account-creation mode, so that the check after the next sign-out can
    // tell a new form from the old one.
    login->findChild<QPushButton*>("create-one")->click();
    ASSERT_TRUE(login->isCreatingAccount());
    state->setAuthState(AuthState::authenticated({"u1", "ann@example.com", std::nullopt}));
    EXPECT_TRUE(find("popover-sign-out")->isVisibleTo(view.get()));
    state->setAuthState(AuthState::unauthenticated());
    // The earlier form may remain a child for a while after it is replaced, so the test waits
    // until one is left before inspecting it.
    test::waitUntil([&] { return view->findChildren<LoginView*>().size() == 1; });
    const QList<LoginView*> logins = view->findChildren<LoginView*>();
    ASSERT_EQ(logins.size(), 1);
    EXPECT_FALSE(logins.first()->isCreatingAccount());
    EXPECT_TRUE(logins.first()->isVisibleTo(view.get()));
}

} // namespace
} // namespace voxlet
