// The data-privacy window, the welcome window and the onboarding coordinator, offscreen over
// the real AppState and consent model, with the app in front and the link opener faked.
#include "app/PreferencesManager.h"
#include "onboarding/CloudConsentWindowController.h"
#include "onboarding/OnboardingCoordinator.h"
#include "onboarding/WelcomeView.h"
#include "onboarding/WelcomeWindowController.h"
#include "permissions/CloudConsentModel.h"
#include "platform/BundleInfo.h"
#include "platform/async/CancellationToken.h"

#include "support/AppStateFixture.h"
#include "support/FakeAppFocus.h"
#include "support/FakeDesktop.h"
#include "support/FakeSystemInfo.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

// Drives the onboarding windows through their buttons and keys, then reads back visible texts,
// consent, stored defaults and the calls recorded by the fakes. The free functions look widgets up
// by object name and visibility, and OnboardingTest holds the fakes, the fixed clock and the
// consent model that the fixtures derived from it share. A click changes the model or the app
// state, which in turn changes the rows on screen, so lookups process pending events first. The
// data-privacy window is kept when closed, while the welcome window is dropped and built anew, so
// pointers into the latter must not be held across a close.
const QString notAllowed =
    QStringLiteral("Not allowed. nuvolet won't record for cloud dictation until you choose Allow.");

// Returns the first match, or null, which the tests use to prove that a button is not offered.
// Visibility is judged relative to the window, so a button on a hidden page is skipped, but one in
// a window that is itself hidden can still be found.
QPushButton* button(const QWidget* root, const QString& name) {
    // Only the live widgets: rebuilt rows hand their old buttons to deleteLater, and new ones
    // are shown on the next turn.
    QCoreApplication::processEvents();
    for (QPushButton* candidate : root->findChildren<QPushButton*>(name))
        if (candidate->isVisibleTo(root->window()))
            return candidate;
    return nullptr;
}

// Uses the same visibility rule as button(), so labels on hidden pages do not count, and leaves
// out empty labels.
QStringList visibleTexts(const QWidget* root) {
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Sends the key straight to the window, whichever widget has the focus. Delivery is synchronous,
// so the effect can be checked on return and the event can live on the stack.
void pressKey(QWidget* window, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// Compares whole label texts, not parts of them, so a changed word or an added sentence in a label
// makes the check fail.
bool showsText(const QWidget* root, const QString& text) {
    return visibleTexts(root).contains(text);
}

class OnboardingTest : public test::AppStateFixture {
protected:
    OnboardingTest() {
        // The date is fixed because the window prints it: consent granted under this clock reads
        // "March 14, 2026".
        clock->setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC));
        // The editor is the app that the windows remember on opening and hand the focus back to on
        // closing.
        focus->front = test::FakeAppFocus::editor();
    }
    // Runs after the derived fixture's members are destroyed, so it clears what their controllers
    // left behind. Deferred deletions need the explicit flush, as no event loop is running to
    // carry them out.
    ~OnboardingTest() override {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The environment shares the fakes with the test, which can therefore read what a window did
    // to them. It also holds a plain pointer to bundle, so it must not be used after the fixture
    // is gone.
    OnboardingWindowEnvironment windows() { return {workspace, focus, &bundle}; }

    std::shared_ptr<test::FakeAppFocus> focus = std::make_shared<test::FakeAppFocus>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    // The base for the privacy policy link; the link test expects "privacy" added to this address.
    platform::StaticBundleInfo bundle{
        QJsonObject{{"VoxletWebsiteURL", "https://nuvolet.example/"}}};
    // Shares defaults with the tests, so they can inspect what was stored, and pins the locale so
    // that the date text does not depend on the machine.
    CloudConsentModel consent{CloudProcessingConsentStore(defaults), clock,
                              QLocale(QLocale::English)};
};

// --- Data & Privacy ---------------------------------------------------------------------

class DataPrivacyWindowTest : public OnboardingTest {
protected:
    int withdrawals = 0;
    // Declared after the counter its callback raises, so the counter outlives it. One controller
    // serves the whole test, which lets the tests check that its window is reused.
    CloudConsentWindowController controller{consent, [this] { ++withdrawals; },
                                            DataPrivacyPresentation::review, windows()};

    // Dereferences the window pointer unchecked; the tests call show() before they use it.
    OnboardingWindow& window() { return *controller.window(); }
    void press(Qt::Key key) { pressKey(&window(), key); }
};

// Both presentations must behave alike apart from the name of the dismissing button, so the same
// steps run for "not-now" and for "close".
TEST_F(DataPrivacyWindowTest, WithoutConsentReturnAllowsAndEscapeDismissesUnderEitherName) {
    const struct {
        const char* name;
        DataPrivacyPresentation presentation;
        const char* dismiss;
    } cases[] = {{"prompt", DataPrivacyPresentation::prompt, "not-now"},
                 {"review", DataPrivacyPresentation::review, "close"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.show(c.presentation);
        ASSERT_TRUE(window().isVisible());
        EXPECT_EQ(window().objectName(), QStringLiteral("VoxletDataPrivacyWindow"));
        EXPECT_EQ(window().windowTitle(), QStringLiteral("Data & Privacy"));
        // The mask includes the minimize hint but the expected value does not, so this comparison
        // also proves that the window has no minimize button.
        EXPECT_EQ(window().windowFlags() &
                      (Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowMinimizeButtonHint),
                  Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        EXPECT_TRUE(showsText(&window(), notAllowed));
        ASSERT_NE(button(&window(), QString::fromLatin1(c.dismiss)), nullptr);
        EXPECT_EQ(button(&window(), QStringLiteral("withdraw-consent")), nullptr);

        press(Qt::Key_Escape);
        EXPECT_FALSE(window().isVisible());
        EXPECT_FALSE(consent.hasConsent());

        // Escape has only hidden the window, so it is shown again to try the other key from the
        // same state, still without consent.
        controller.show(c.presentation);
        press(Qt::Key_Return);
        EXPECT_FALSE(window().isVisible());
        EXPECT_TRUE(consent.hasConsent());
        EXPECT_EQ(defaults->integer(CloudProcessingConsentStore::versionKey), 6);
        // Undoes the grant so that the next case starts without consent again; otherwise it would
        // find a withdraw button and no "Not allowed" text.
        consent.withdraw();
    }
}

TEST_F(DataPrivacyWindowTest, WithConsentReturnIsDoneEscapeClosesAndWithdrawStaysOpen) {
    consent.grantConsent();
    controller.show(DataPrivacyPresentation::review);
    EXPECT_TRUE(showsText(&window(), QStringLiteral("You allowed this on March 14, 2026.")));
    // Escape closes the window as "Done" does, the consent kept.
    press(Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(consent.hasConsent());
    controller.show(DataPrivacyPresentation::review);
    ASSERT_TRUE(window().isVisible());
    // With consent in place Return stands for "Done", not "Allow": it closes the window and leaves
    // the consent as it was.
    press(Qt::Key_Return);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(consent.hasConsent());

    // Opened as a prompt although consent exists, which settles the button expected after the
    // withdrawal: "not-now" rather than "close".
    controller.show(DataPrivacyPresentation::prompt);
    button(&window(), QStringLiteral("withdraw-consent"))->click();
    EXPECT_EQ(withdrawals, 1);
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(consent.hasConsent());
    // A withdrawal must remove both entries, not merely reset them, so the check looks at the
    // stored keys instead of reading a value.
    EXPECT_FALSE(defaults->storedValues().contains(CloudProcessingConsentStore::versionKey));
    EXPECT_FALSE(defaults->storedValues().contains(CloudProcessingConsentStore::dateKey));
    EXPECT_TRUE(showsText(&window(), notAllowed));
    EXPECT_NE(button(&window(), QStringLiteral("allow")), nullptr);
    EXPECT_NE(button(&window(), QStringLiteral("not-now")), nullptr);
}

TEST_F(DataPrivacyWindowTest, AConsentRequestTurnsAReviewIntoAPromptButNeverTheReverse) {
    controller.show(DataPrivacyPresentation::review);
    OnboardingWindow* first = controller.window();
    controller.show(DataPrivacyPresentation::prompt);
    EXPECT_EQ(controller.window(), first); // the window is kept
    EXPECT_NE(button(&window(), QStringLiteral("not-now")), nullptr);
    // A review asked for while the prompt is open must not replace it, or the pending consent
    // request would lose its "not-now" answer.
    controller.show(DataPrivacyPresentation::review);
    EXPECT_EQ(controller.presentation(), DataPrivacyPresentation::prompt);
    EXPECT_NE(button(&window(), QStringLiteral("not-now")), nullptr);
    EXPECT_EQ(button(&window(), QStringLiteral("close")), nullptr);

    // Closing ends the prompt's hold on the window, so the next review is shown as a review, in
    // the same window object.
    window().close();
    controller.show(DataPrivacyPresentation::review); // closed: the review is shown again
    EXPECT_EQ(controller.window(), first);
    EXPECT_NE(button(&window(), QStringLiteral("close")), nullptr);
}

// Each row changes one condition against the first, in which the focus goes back to the editor. A
// missing otherWindow means that no further window is opened.
TEST_F(DataPrivacyWindowTest, ClosingGivesTheFocusBackOnlyToALivingAppWithNoTitledWindowOfOurs) {
    const struct {
        const char* name;
        bool frontIsOurs;
        bool terminated;
        std::optional<Qt::WindowFlags> otherWindow;
        bool activates;
    } cases[] = {
        {"the editor", false, false, std::nullopt, true},
        {"our own app was in front", true, false, std::nullopt, false},
        {"the editor has quit", false, true, std::nullopt, false},
        {"settings window open", false, false, Qt::Window, false},
        {"only a tool window open", false, false, Qt::Tool | Qt::FramelessWindowHint, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by the cases, so earlier activations are cleared; otherwise the count
        // of 1 or 0 below would include them.
        focus->activated.clear();
        // An empty value stands for our own app being in front: there is no other app to remember,
        // hence none to activate.
        focus->front = c.frontIsOurs ? std::nullopt : std::optional(test::FakeAppFocus::editor());
        focus->terminated = c.terminated;
        // Owned by the loop body, so it is destroyed after each case. The settings window is
        // therefore gone before the tool window case, which expects an activation.
        std::unique_ptr<QWidget> other;
        if (c.otherWindow) {
            other = std::make_unique<QWidget>(nullptr, *c.otherWindow);
            other->show();
        }
        controller.show(DataPrivacyPresentation::review);
        focus->front = std::nullopt; // the first app in front is the one remembered
        // A second show() of the open window must not capture again. If it did, it would replace
        // the editor with nothing, and the first case would see 0 activations instead of 1.
        controller.show(DataPrivacyPresentation::review);
        window().close();
        EXPECT_EQ(focus->activated.size(), c.activates ? 1 : 0);
        if (c.activates) {
            EXPECT_EQ(focus->activated.front(), test::FakeAppFocus::editor());
        }
        // The remembered app is dropped on closing even when it was not activated, so the next
        // case captures afresh.
        EXPECT_FALSE(controller.previousApp().has_value());
    }
}

TEST_F(DataPrivacyWindowTest, ThePrivacyPolicyLinkOpensThroughTheWorkspace) {
    controller.show(DataPrivacyPresentation::review);
    QPushButton* link = button(&window(), QStringLiteral("privacy-policy"));
    ASSERT_NE(link, nullptr);
    link->click();
    EXPECT_EQ(workspace->opened(), QList<QUrl>{QUrl("https://nuvolet.example/privacy")});
    // Following the link must leave the window open, so that the user can still answer after
    // reading.
    EXPECT_TRUE(window().isVisible());
}

// --- Welcome ----------------------------------------------------------------------------

// A microphone prompt that stays open until the test answers it.
class PendingMicrophonePrompt final : public PermissionProviding {
public:
    // Stays undetermined until the answer arrives, so the state seen during the open prompt is
    // that of a user who has not decided.
    MicrophoneAuthorization microphone = MicrophoneAuthorization::notDetermined;
    int prompts = 0;
    // Cancelling this token plays the user's "Allow": it ends the wait below, after which access
    // counts as granted.
    platform::CancellationToken answer;
    // No test advances this clock, so the hour-long sleep cannot run out by itself and only the
    // token can end it.
    test::ManualClock never;

    MicrophoneAuthorization currentMicrophoneAuthorization() override { return microphone; }
    bool isAccessibilityTrusted() override { return false; }
    QCoro::Task<bool> requestMicrophoneAccess() override {
        // Counted before the first suspension, so a test can read the number of prompts right
        // after the click that asked.
        ++prompts;
        co_await platform::cancellableSleep(std::chrono::hours(1), answer, never);
        // Set before the result is returned, so code that queries the authorization after the
        // answer already sees it granted.
        microphone = MicrophoneAuthorization::authorized;
        co_return true;
    }
    bool promptForAccessibilityTrust() override { return false; }
    bool canTurnOnAccessibility() override { return true; }
};

class WelcomeWindowTest : public OnboardingTest {
protected:
    // The hook looks at pendingPrompt when it runs, not here. A test that wants the open prompt
    // must set it before its first use of the app state; without it the fixture's usual
    // permissions apply.
    WelcomeWindowTest() {
        adjust = [this](AppState::Dependencies& deps) {
            if (pendingPrompt)
                deps.permissionManager =
                    std::make_shared<PermissionManager>(defaults, pendingPrompt);
        };
    }

    // Built on first use, which leaves a test time to set up permissions, triggers and sign-in
    // before the controller reads the app state.
    WelcomeWindowController& controller() {
        if (!m_controller)
            m_controller = std::make_unique<WelcomeWindowController>(
                appState(), consent, [this] { ++menusShown; }, windows());
        return *m_controller;
    }
    // The controller's pointer is null once the window has closed, so this may be used only while
    // it is open. Checks for a closed window go through controller().window() instead.
    OnboardingWindow& window() { return *controller().window(); }
    WelcomeContentView& content() { return *window().findChild<WelcomeContentView*>(); }
    // A missing or disabled button is reported by name. The assertions leave only this helper, so
    // the calling test carries on after such a failure.
    void click(const QString& name) {
        QPushButton* target = button(&window(), name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        ASSERT_TRUE(target->isEnabled()) << name.toStdString();
        target->click();
    }
    // Narrows text checks to the current step, so a label on another page of the stack cannot
    // satisfy them.
    QWidget* page() { return window().findChild<QStackedWidget*>()->currentWidget(); }

    int menusShown = 0;
    std::shared_ptr<PendingMicrophonePrompt> pendingPrompt;

private:
    // Declared last so that it is destroyed first, while the counter and the prompt it may reach
    // still exist.
    std::unique_ptr<WelcomeWindowController> m_controller;
};

TEST_F(WelcomeWindowTest, TheTriggerSentenceFollowsTheTwoTriggers) {
    // The display name depends on the action as well as the trigger, so the name for holding and
    // the name for toggling are asked for separately.
    const QString rightOption = *PreferencesManager::triggerDisplayName(
        ShortcutTrigger::defaultTrigger(), ShortcutAction::pushToTalk);
    const ShortcutTrigger chord = ShortcutTrigger::chord(KeyChord::shiftCommandSpace());
    const QString chordName =
        *PreferencesManager::triggerDisplayName(chord, ShortcutAction::toggle);
    // Covers the wording for hold, double-press, chord and no trigger at all. With both triggers
    // off, the key cap and the sentence fall back to "your shortcut".
    const struct {
        const char* name;
        ShortcutTrigger pushToTalk;
        ShortcutTrigger toggle;
        QString shortcut;
        QString sentence;
    } cases[] = {
        {"hold", ShortcutTrigger::defaultTrigger(), ShortcutTrigger::off(), rightOption,
         "Click into any text field, then hold " + rightOption +
             " and speak. Let go, and your words appear where the cursor is."},
        {"double-press", ShortcutTrigger::off(), ShortcutTrigger::defaultTrigger(),
         *PreferencesManager::triggerDisplayName(ShortcutTrigger::defaultTrigger(),
                                                 ShortcutAction::toggle),
         "Click into any text field, double-press " +
             *PreferencesManager::triggerDisplayName(ShortcutTrigger::defaultTrigger(),
                                                     ShortcutAction::toggle) +
             " and speak. Double-press it again, and your words appear where the cursor is."},
        {"press a chord", ShortcutTrigger::off(), chord, chordName,
         "Click into any text field, press " + chordName +
             " and speak. Press it again, and your words appear where the cursor is."},
        {"both off", ShortcutTrigger::off(), ShortcutTrigger::off(), "your shortcut",
         "Click into any text field, press your shortcut and speak. Press it again, and your "
         "words appear where the cursor is."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both triggers are saved in each case, so one left over from the previous case cannot
        // decide the sentence.
        appState().saveTrigger(c.pushToTalk, ShortcutAction::pushToTalk);
        appState().saveTrigger(c.toggle, ShortcutAction::toggle);
        controller().show();
        EXPECT_EQ(window().findChild<QLabel*>(QStringLiteral("welcome-key-cap"))->text(),
                  c.shortcut);
        EXPECT_EQ(window().findChild<QLabel*>(QStringLiteral("welcome-trigger-sentence"))->text(),
                  c.sentence);
        window().close();
        // Deletes the closed window before the next case, which then builds its texts from the
        // newly saved triggers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WelcomeWindowTest, WalkingThroughGrantsConsentAsksOnceForTheMicrophoneAndFinishes) {
    // Has to come before anything that creates the app state, since the permission manager is
    // swapped in at that point.
    pendingPrompt = std::make_shared<PendingMicrophonePrompt>();
    signInLocally(QStringLiteral("ann@example.com"));
    controller().show();
    EXPECT_EQ(window().objectName(), QStringLiteral("VoxletWelcomeWindow"));
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Welcome to nuvolet"));
    EXPECT_EQ(button(&window(), QStringLiteral("back")), nullptr);
    click(QStringLiteral("continue"));
    ASSERT_EQ(content().step(), WelcomeStep::consent);
    EXPECT_NE(button(&window(), QStringLiteral("not-now")), nullptr);
    // A single key press both grants consent and moves on to the microphone step.
    pressKey(&window(), Qt::Key_Return); // "Allow"
    EXPECT_TRUE(consent.hasConsent());
    ASSERT_EQ(content().step(), WelcomeStep::microphone);
    // Going back must show the consent as given, with "continue" in place of "allow", so that it
    // is not asked for twice.
    click(QStringLiteral("back"));
    EXPECT_TRUE(showsText(page(), QStringLiteral("You allowed this on March 14, 2026.")));
    EXPECT_EQ(button(&window(), QStringLiteral("allow")), nullptr);
    click(QStringLiteral("continue"));

    // Not asked yet: Continue asks, stays disabled while the prompt is open, asks once.
    QPushButton* next = button(&window(), QStringLiteral("continue"));
    next->click();
    // No events are processed between the two clicks, so the pointer stays valid even if the first
    // click replaced the button. The second click must not open another prompt.
    next->click();
    EXPECT_TRUE(content().isAskingForMicrophone());
    EXPECT_FALSE(button(&window(), QStringLiteral("continue"))->isEnabled());
    // The keyboard must not get round the disabled button: Return leaves the number of prompts at
    // 1.
    pressKey(&window(), Qt::Key_Return);
    EXPECT_EQ(pendingPrompt->prompts, 1);
    // Answers the prompt. The step changes once the waiting coroutine has resumed, so the test
    // polls for it instead of checking at once.
    pendingPrompt->answer.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return content().step() == WelcomeStep::accessibility; }));
    EXPECT_EQ(pendingPrompt->prompts, 1);
    EXPECT_TRUE(appState().hasMicrophonePermission());

    click(QStringLiteral("back"));
    EXPECT_TRUE(showsText(page(), QStringLiteral("Microphone access is on.")));
    // With access granted, Continue moves straight on; the count below stays at 1.
    click(QStringLiteral("continue"));
    EXPECT_EQ(pendingPrompt->prompts, 1);
    click(QStringLiteral("skip"));
    ASSERT_EQ(content().step(), WelcomeStep::signIn);
    EXPECT_TRUE(showsText(page(), QStringLiteral("You're ready")));
    EXPECT_TRUE(showsText(page(), QStringLiteral("You're signed in as ann@example.com. Click into "
                                                 "any text field and start dictating.")));
    // A signed-in user gets "done" here; "open-menu" belongs to the variant of this page that
    // still asks for a sign-in.
    EXPECT_EQ(button(&window(), QStringLiteral("open-menu")), nullptr);
    click(QStringLiteral("done"));
    EXPECT_EQ(controller().window(), nullptr);
    EXPECT_EQ(focus->activated.size(), 1);
}

TEST_F(WelcomeWindowTest, AMicrophoneAnswerAfterTheWindowClosedStillRefreshesTheState) {
    pendingPrompt = std::make_shared<PendingMicrophonePrompt>();
    controller().show();
    click(QStringLiteral("continue"));
    click(QStringLiteral("not-now"));
    click(QStringLiteral("continue")); // asks
    ASSERT_EQ(pendingPrompt->prompts, 1);
    window().close();
    // Destroys the view while its prompt is still open, so the answer below arrives with no window
    // left to receive it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(controller().window(), nullptr);
    EXPECT_FALSE(appState().hasMicrophonePermission());

    // The answer must still reach the app state although the view that asked is gone.
    pendingPrompt->answer.cancel();
    EXPECT_TRUE(test::waitUntil([this] { return appState().hasMicrophonePermission(); }));
}

TEST_F(WelcomeWindowTest, DeniedMicrophoneAndAccessibilityOffPointToSettingsAndFollowTheState) {
    permissions->microphone = MicrophoneAuthorization::denied;
    permissions->accessibility = false;
    // Makes a settings program available, which adds the Volume Control advice to the text and the
    // button that opens it. The next test leaves it out and expects neither.
    desktopPrograms->installed = {"pavucontrol"};
    controller().show();
    // The first pass leaves the intro with "continue", the second declines consent with "not-now",
    // which leads to the microphone step.
    for (int i = 0; i < 2; ++i)
        click(i == 0 ? QStringLiteral("continue") : QStringLiteral("not-now"));
    ASSERT_EQ(content().step(), WelcomeStep::microphone);
    EXPECT_TRUE(showsText(page(), QStringLiteral("No microphone found: the sound system lists no "
                                                 "input device. Connect a microphone or turn it "
                                                 "on, or choose it in Volume Control › Input "
                                                 "Devices.")));
    click(QStringLiteral("open-microphone-settings"));
    EXPECT_EQ(desktopPrograms->started, QStringList{"/usr/bin/pavucontrol --tab=4"});
    // A denied microphone does not block the way, and since the user has already decided, no new
    // prompt is raised.
    click(QStringLiteral("continue"));
    EXPECT_EQ(permissions->microphonePrompts, 0);
    ASSERT_EQ(content().step(), WelcomeStep::accessibility);
    EXPECT_NE(button(&window(), QStringLiteral("skip")), nullptr);
    EXPECT_EQ(button(&window(), QStringLiteral("turn-on-accessibility"))->text(),
              QStringLiteral("Turn On Accessibility"));
    click(QStringLiteral("turn-on-accessibility"));
    EXPECT_EQ(permissions->accessibilityPrompts, 1);

    permissions->accessibility = true; // the switch took
    // Carries the fake's new value into the app state. The open page must then follow by itself,
    // without being left and entered again.
    appState().refreshPermissions(QStringLiteral("test"));
    EXPECT_TRUE(showsText(page(), QStringLiteral("Accessibility access is on.")));
    EXPECT_EQ(button(&window(), QStringLiteral("skip")), nullptr);
    EXPECT_NE(button(&window(), QStringLiteral("continue")), nullptr);
    // Turning access on changes the page's text and buttons but must not advance the step; that is
    // left to the user.
    EXPECT_EQ(content().step(), WelcomeStep::accessibility);
}

// Nothing to open and no switch to turn on: no buttons, and the texts say what to do.
TEST_F(WelcomeWindowTest, WithoutSettingsOrSwitchTheStepsOfferNoButtonThatDoesNothing) {
    permissions->microphone = MicrophoneAuthorization::denied;
    permissions->accessibility = false;
    permissions->accessibilitySwitch = false;
    controller().show();
    for (int i = 0; i < 2; ++i)
        click(i == 0 ? QStringLiteral("continue") : QStringLiteral("not-now"));
    ASSERT_EQ(content().step(), WelcomeStep::microphone);
    EXPECT_TRUE(showsText(page(), QStringLiteral("No microphone found: the sound system lists no "
                                                 "input device. Connect a microphone or turn it "
                                                 "on.")));
    EXPECT_EQ(button(&window(), QStringLiteral("open-microphone-settings")), nullptr);
    click(QStringLiteral("continue"));
    ASSERT_EQ(content().step(), WelcomeStep::accessibility);
    EXPECT_EQ(button(&window(), QStringLiteral("turn-on-accessibility")), nullptr);
    // The expected hint comes from the same function that describes the row, so this checks which
    // hint is chosen and not its wording.
    EXPECT_TRUE(showsText(page(), PermissionRow::accessibility(false, true, false, {}).hint));
    EXPECT_TRUE(desktopPrograms->started.isEmpty());
}

TEST_F(WelcomeWindowTest, OpenMenuReturnsNoFocusAndReopeningStartsAtTheFirstStep) {
    controller().show();
    OnboardingWindow* first = controller().window();
    // Without this, Qt could end the application when the welcome is the last window to close.
    EXPECT_FALSE(first->testAttribute(Qt::WA_QuitOnClose));
    // Passes the intro, declines consent on the second step, then passes microphone and
    // accessibility, which ends at the sign-in step.
    for (int i = 0; i < 4; ++i)
        click(i == 1 ? QStringLiteral("not-now") : QStringLiteral("continue"));
    ASSERT_EQ(content().step(), WelcomeStep::signIn);
    EXPECT_TRUE(showsText(page(), QStringLiteral("Sign in to start")));
    EXPECT_TRUE(showsText(page(), QStringLiteral("You haven't allowed cloud dictation yet, so "
                                                 "nuvolet will ask you the first time you "
                                                 "dictate.")));
    click(QStringLiteral("open-menu"));
    EXPECT_EQ(menusShown, 1);
    EXPECT_EQ(controller().window(), nullptr);
    // Opening the menu closes the window without handing the focus to the editor, which would pull
    // it away from the menu. The title-bar close further down does hand it back.
    EXPECT_TRUE(focus->activated.isEmpty());

    // A new window is built here, so the walk begins at the intro even though the last one ended
    // at the sign-in step.
    controller().show();
    EXPECT_EQ(content().step(), WelcomeStep::intro);
    window().close(); // the title-bar close
    EXPECT_EQ(focus->activated.size(), 1);
    EXPECT_EQ(controller().window(), nullptr);
}

// --- Coordinator ------------------------------------------------------------------------

class OnboardingCoordinatorTest : public OnboardingTest {
protected:
    // Built on first use and again after a reset, so a test can change systemInfo or the stored
    // version beforehand. Its callbacks write to one list, which makes their order checkable.
    OnboardingCoordinator& coordinator() {
        if (!m_coordinator) {
            OnboardingCoordinator::Environment environment;
            environment.clock = clock;
            environment.systemInfo = &systemInfo;
            environment.windows = windows();
            environment.invalidatePreWarmedSession = [this] { events << "invalidate"; };
            m_coordinator = std::make_unique<OnboardingCoordinator>(
                appState(), consent,
                [this] {
                    // Which onboarding windows were already on screen as the popover closed.
                    const bool privacy =
                        visibleWindow(CloudConsentWindowController::windowIdentifier);
                    const bool welcome = visibleWindow(WelcomeWindowController::windowIdentifier);
                    // The pair records what was visible at that moment: "(-, -)" means that the
                    // popover closed before either window was up.
                    events << QStringLiteral("close popover (%1, %2)")
                                  .arg(privacy ? "privacy" : "-", welcome ? "welcome" : "-");
                },
                [this] { events << "show popover"; }, environment);
        }
        return *m_coordinator;
    }
    // Pending events are processed after the post, so work that an observer has queued is done
    // before the caller checks.
    void post(const QString& name) {
        platform::NotificationCenter::defaultCenter().post(name);
        QCoreApplication::processEvents();
    }
    static QWidget* visibleWindow(const QString& identifier) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == identifier && window->isVisible())
                return window;
        return nullptr;
    }

    // The coordinator gets a plain pointer to this, so it is declared first and destroyed after
    // the coordinator.
    test::FakeSystemInfo systemInfo;
    QStringList events;
    std::unique_ptr<OnboardingCoordinator> m_coordinator;
};

// A missing or negative version counts as not shown; 1 and the later 3 both count as shown.
TEST_F(OnboardingCoordinatorTest, TheWelcomeOpensAfterTheDelayOnlyWhileNotShownBefore) {
    const struct {
        const char* name;
        QVariant stored;
        bool shows;
    } cases[] = {{"absent", QVariant(), true},
                 {"negative", qint64(-1), true},
                 {"shown", qint64(1), false},
                 {"a later version", qint64(3), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old coordinator goes before the flush, so its welcome window is deleted and cannot
        // be mistaken for one opened by this case.
        m_coordinator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.stored.isValid())
            defaults->set(OnboardingCoordinator::welcomeShownVersionKey, c.stored);
        else
            defaults->remove(OnboardingCoordinator::welcomeShownVersionKey);
        coordinator().start(defaults);
        QCoreApplication::processEvents();
        EXPECT_EQ(visibleWindow(WelcomeWindowController::windowIdentifier), nullptr);
        // Stops just short of the delay: nothing may show at 299 ms, and one more millisecond
        // makes the full 300.
        clock->advance(std::chrono::milliseconds(299));
        QCoreApplication::processEvents();
        EXPECT_EQ(visibleWindow(WelcomeWindowController::windowIdentifier), nullptr);
        clock->advance(std::chrono::milliseconds(1));
        // The wait ends as soon as the window appears, so the long limit costs little when one is
        // expected. When none is, the whole wait must pass, hence the shorter limit.
        EXPECT_EQ(
            test::waitUntil([] { return visibleWindow(WelcomeWindowController::windowIdentifier); },
                            c.shows ? 5000 : 200),
            c.shows);
        // Opening the welcome stores 1. Otherwise the stored value stays as it was, so a later
        // version such as 3 is not lowered.
        EXPECT_EQ(defaults->integer(OnboardingCoordinator::welcomeShownVersionKey),
                  c.shows ? 1 : c.stored.toLongLong());
        EXPECT_TRUE(events.filter("close popover").isEmpty()); // not on this path
    }
}

TEST_F(OnboardingCoordinatorTest, RequestsClosePopoverFirstAndAWithdrawalDropsThePreWarmedSession) {
    defaults->set(OnboardingCoordinator::welcomeShownVersionKey, qint64(1));
    coordinator().start(defaults);
    post(OnboardingCoordinator::showDataPrivacyNotification);
    QWidget* privacy = visibleWindow(CloudConsentWindowController::windowIdentifier);
    ASSERT_NE(privacy, nullptr);
    EXPECT_NE(button(privacy, QStringLiteral("close")), nullptr);
    // The review is still open, so the request turns that same window into a prompt and the
    // privacy pointer stays valid.
    post(CloudProcessingConsentStore::cloudConsentRequested);
    EXPECT_NE(button(privacy, QStringLiteral("not-now")), nullptr);
    // The popover closes before the window comes up.
    EXPECT_EQ(events, QStringList({"close popover (-, -)", "close popover (privacy, -)"}));

    // Allowing closes the window, so it has to be requested again before the withdraw button can
    // be pressed.
    button(privacy, QStringLiteral("allow"))->click();
    post(OnboardingCoordinator::showDataPrivacyNotification);
    button(privacy, QStringLiteral("withdraw-consent"))->click();
    EXPECT_EQ(events.count("invalidate"), 1);
    EXPECT_FALSE(consent.hasConsent());

    // The withdrawal left the window open as a review, so its dismissing button is "close".
    // Closing it here is why the next event shows no privacy window.
    button(privacy, QStringLiteral("close"))->click();
    post(OnboardingCoordinator::showWelcomeNotification);
    EXPECT_EQ(events.last(), "close popover (-, -)");
    QWidget* welcome = visibleWindow(WelcomeWindowController::windowIdentifier);
    ASSERT_NE(welcome, nullptr);
    button(welcome, QStringLiteral("continue"))->click();
    post(OnboardingCoordinator::showWelcomeNotification); // the open window is reused
    EXPECT_EQ(visibleWindow(WelcomeWindowController::windowIdentifier), welcome);
    // Reusing the open window must also keep the user's place: it stays at the consent step
    // instead of returning to the intro.
    EXPECT_EQ(welcome->findChild<WelcomeContentView*>()->step(), WelcomeStep::consent);
    EXPECT_EQ(events.last(), "close popover (-, welcome)");
}

TEST_F(OnboardingCoordinatorTest, UnderTheTestRunnerNothingOpensNotEvenOnAConsentRequest) {
    // Put in place before the coordinator is first built, so it holds from the start of its life.
    systemInfo.environment.insert(OnboardingCoordinator::testRunnerVariable, QString());
    coordinator().start(defaults);
    // Goes well past the 300 ms delay, so a welcome that was merely postponed would show up here.
    clock->advance(std::chrono::seconds(1));
    post(CloudProcessingConsentStore::cloudConsentRequested);
    post(OnboardingCoordinator::showWelcomeNotification);
    EXPECT_EQ(visibleWindow(CloudConsentWindowController::windowIdentifier), nullptr);
    EXPECT_EQ(visibleWindow(WelcomeWindowController::windowIdentifier), nullptr);
    // The welcome must not be marked as shown when it was not, or a later normal start would skip
    // it.
    EXPECT_FALSE(defaults->storedValues().contains(OnboardingCoordinator::welcomeShownVersionKey));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(OnboardingCoordinatorTest, ACoordinatorGoneDuringTheDelayShowsNothing) {
    coordinator().start(defaults);
    // Destroyed while the delay is still pending; the clock then passes the end of the delay with
    // no coordinator left to act.
    m_coordinator.reset();
    clock->advance(std::chrono::seconds(1));
    // Several turns give a leftover continuation the chance to run, so the checks below do not
    // pass merely because they came too early.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(visibleWindow(WelcomeWindowController::windowIdentifier), nullptr);
    EXPECT_FALSE(defaults->storedValues().contains(OnboardingCoordinator::welcomeShownVersionKey));
    // Checks the other way in: the destroyed coordinator must no longer react to notifications
    // either.
    post(OnboardingCoordinator::showWelcomeNotification);
    EXPECT_EQ(visibleWindow(WelcomeWindowController::windowIdentifier), nullptr);
}

} // namespace
