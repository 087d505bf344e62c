/*
 * Drives the permissions settings pane through fakes and reads the result back from its child
 * widgets, which are looked up by object name. A test first puts the permission, defaults, desktop
 * and tool fakes into a state, then builds the pane and usually shows it, then clicks or moves the
 * clock. One table covers what a permission row displays, a second covers how a reset ends, and
 * single tests cover refresh timing, button locking and copying. Time comes from a manual clock,
 * so the refresh tests don't sleep. Resets finish asynchronously and have to be waited for before
 * their outcome is checked.
 */
#include "onboarding/PermissionsSettingsView.h"

#include "platform/BundleInfo.h"
#include "settings/SettingsForm.h"

#include "support/AppStateFixture.h"
#include "support/FakeDesktop.h"
#include "support/FakePrivacyResetTool.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using namespace std::chrono_literals;
using Answer = platform::PrivacyResetAnswer;

// The stored flag that separates "Not asked yet" from "Not granted" for Accessibility. Inside the
// tests the bare name is this key, while c.promptShown is a case's yes or no.
const QString promptShown = PermissionManager::promptShownKey;

class PermissionsPane : public test::AppStateFixture {
protected:
    // Builds a pane on the fixture's current fakes and hands it over hidden. Tests set build flags
    // and installed programs before calling this, and call show() themselves when they need the
    // refresh loop.
    std::unique_ptr<PermissionsSettingsView> makePane() {
        PermissionsSettingsView::Environment environment;
        environment.clock = clock;
        // Pinned so that the "Checked ..." time reads the same whatever locale the machine uses.
        environment.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        environment.resetTool = tool;
        environment.pasteboard = pasteboard;
        // The identifier ends up in the reset tool's arguments and in the copied command, so the
        // expected strings further down have to change along with it.
        environment.bundle = std::make_shared<platform::StaticBundleInfo>(
            QJsonObject{{"CFBundleIdentifier", "dev.corvandi.voxlet"}});
        auto pane = std::make_unique<PermissionsSettingsView>(appState(), environment);
        pane->resize(640, 720);
        return pane;
    }

    // The label must exist, as the pointer is used unchecked. Hidden labels work too, because only
    // the text is read.
    static QString text(const QWidget& pane, const QString& name) {
        return find<QLabel>(&pane, name)->text();
    }
    // Gives null when the pane has no such button, which the last test uses to show that buttons
    // were left out and not just hidden.
    static QPushButton* button(const QWidget& pane, const QString& name) {
        return find<QPushButton>(&pane, name);
    }
    // Expects the section to be closed beforehand, since one click has to leave it open. The
    // assertion is fatal only to this helper: on failure it returns here and the calling test
    // carries on.
    static void openTroubleshooting(const QWidget& pane) {
        find<QToolButton>(&pane, "permissions-troubleshooting")->click();
        ASSERT_FALSE(find<QWidget>(&pane, "isTroubleshootingOpen")->isHidden());
    }
    // Reads the message from the pane and checks on the way that the label agrees: hidden with no
    // message, not hidden with one. It uses EXPECT because ASSERT macros can't be used in a
    // function that returns a value.
    static std::optional<QString> message(const PermissionsSettingsView& pane) {
        const auto* label = find<QLabel>(&pane, "permissions-troubleshooting-message");
        EXPECT_EQ(label->isHidden(), !pane.troubleshootingMessage().has_value());
        return pane.troubleshootingMessage();
    }

    // Shared with the pane through the environment, so a test can still hold, release and question
    // the same tool after the pane is destroyed.
    std::shared_ptr<test::FakePrivacyResetTool> tool =
        std::make_shared<test::FakePrivacyResetTool>();
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
};

// MARK: - Rows

struct RowCase {
    // Becomes the last part of the test name, so it has to be unique and made of letters, digits
    // or underscores. The cases fill these fields by position: a field inserted in the middle
    // shifts the values after it, while one added at the end with a default leaves them alone.
    const char* name;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool accessibilityTrusted = true;
    bool promptShown = false;
    bool sandboxed = false;
    // Microphone cases pass {} here, which gives the enumerator with value zero and not this
    // default. They therefore rely on microphone being that enumerator.
    PermissionKind kind = PermissionKind::microphone;
    QString title;
    QString status;
    CaptionTone tone; // unused when granted
    bool green = false;
    QString action; // empty: no button
    bool note = false;
    bool optional = false;
    QString purposeStart;
    // What the session offers: a sound settings program, the accessibility switch.
    bool soundSettings = false;
    bool accessibilitySwitch = true;
    QString hint = {}; // empty: no hint shown
};

// Test names and failures show the case's name.
void PrintTo(const RowCase& c, std::ostream* out) {
    *out << c.name;
}

// Joins the pane helpers with a RowCase parameter, so each case runs on a fixture of its own.
class PermissionRowTable : public PermissionsPane, public ::testing::WithParamInterface<RowCase> {};

TEST_P(PermissionRowTable, ShowsStatusColourAndAction) {
    // All inputs are applied before makePane(), so the first thing the pane shows already reflects
    // the case.
    const RowCase& c = GetParam();
    permissions->microphone = c.microphone;
    permissions->accessibility = c.accessibilityTrusted;
    // The flag is written only when set. The other cases leave the key alone instead of storing
    // false.
    if (c.promptShown)
        defaults->set(promptShown, true);
    buildEnvironment.isSandboxed = c.sandboxed;
    permissions->accessibilitySwitch = c.accessibilitySwitch;
    if (c.soundSettings)
        desktopPrograms->installed = {"gnome-control-center"};
    auto pane = makePane();
    pane->show();

    // The raw value is the suffix shared by the row's widget names, such as "permission-action-"
    // plus the value.
    const QString raw = rawValue(c.kind);
    const auto* row = find<PermissionRowView>(pane.get(), "permission-row-" + raw);
    // Fatal, because the row is dereferenced just below.
    ASSERT_NE(row, nullptr);
    const auto* status = find<QLabel>(pane.get(), "permission-status-" + raw);
    EXPECT_EQ(row->row().title, c.title);
    EXPECT_EQ(status->text(), c.status);
    // Green wins over the tone. microphoneGranted passes secondary, yet its status must be RGB 52,
    // 199, 89, and captionColor is not consulted.
    const QColor expected = c.green ? QColor(52, 199, 89) : captionColor(*pane, c.tone);
    EXPECT_EQ(status->palette().color(QPalette::WindowText), expected);
    const auto* action = button(*pane, "permission-action-" + raw);
    // The button exists in each case and is hidden when there is nothing to do, so an empty action
    // means "hidden" and not "missing".
    EXPECT_EQ(action->isHidden(), c.action.isEmpty());
    if (!c.action.isEmpty()) {
        EXPECT_EQ(action->text(), c.action);
    }
    EXPECT_EQ(find<QLabel>(pane.get(), "permission-note-" + raw)->isHidden(), !c.note);
    if (c.note) {
        EXPECT_EQ(text(*pane, "permission-note-" + raw), "Choose Continue to let nuvolet use it.");
    }
    const auto* hint = find<QLabel>(pane.get(), "permission-hint-" + raw);
    EXPECT_EQ(hint->isHidden(), c.hint.isEmpty());
    // Compared even when the hint is hidden, so a row without a hint must also have empty text and
    // not a leftover one.
    EXPECT_EQ(hint->text(), c.hint);
    EXPECT_EQ(find<QLabel>(pane.get(), "permission-optional-" + raw)->isHidden(), !c.optional);
    // Only the beginning is compared, so a case's prefix must be long enough to tell states apart.
    // The restricted and denied microphone texts share their first sentence and differ from "This
    // computer's settings" and "It cannot" onwards.
    EXPECT_TRUE(row->row().purpose.startsWith(c.purposeStart)) << row->row().purpose.toStdString();
}

// Short names that keep the positional tables below readable.
constexpr auto notDetermined = MicrophoneAuthorization::notDetermined;
constexpr auto restricted = MicrophoneAuthorization::restricted;
constexpr auto denied = MicrophoneAuthorization::denied;
constexpr auto accessibility = PermissionKind::accessibility;
constexpr auto secondary = CaptionTone::secondary;
constexpr auto orange = CaptionTone::warning;
constexpr auto red = CaptionTone::error;
// The complete hint in three of the cases, and the opening of a longer one where the desktop has
// its own switch.
const QString switchHint =
    "This turns on your session's accessibility support, the one screen readers use.";

// Neighbouring cases often differ in one input, which shows what that input does.
// accessibilityNotAsked and accessibilityAskedNeverAllow differ only in the prompt flag: the
// status moves from "Not asked yet" in orange to "Not granted" in red, and the button from "Allow"
// to "Turn On Accessibility". Adding the sandbox to the latter makes the row optional, renames it
// and softens red to secondary. Taking the switch away instead removes the button and replaces the
// hint. Accessibility cases keep the microphone denied, which must not affect their row.
INSTANTIATE_TEST_SUITE_P(
    States, PermissionRowTable,
    ::testing::Values(
        RowCase{"microphoneNotAsked",
                notDetermined,
                true,
                false,
                false,
                {},
                "Microphone",
                "Not asked yet",
                orange,
                false,
                "Allow",
                false,
                false,
                "nuvolet records your voice"},
        RowCase{"microphoneNotAskedSandboxed",
                notDetermined,
                true,
                false,
                true,
                {},
                "Microphone",
                "Not asked yet",
                orange,
                false,
                "Continue",
                true,
                false,
                "nuvolet records"},
        RowCase{"microphoneRestricted",
                restricted,
                true,
                false,
                false,
                {},
                "Microphone",
                "Not granted",
                red,
                false,
                {},
                false,
                false,
                "nuvolet records your voice when you dictate. This computer's settings do not",
                false,
                true,
                "No microphone found: the sound system lists no input device. Connect a "
                "microphone or turn it on, then choose Check again."},
        RowCase{"microphoneMissingWithSoundSettings",
                denied,
                true,
                false,
                false,
                {},
                "Microphone",
                "Not granted",
                red,
                false,
                "Open Sound Settings",
                false,
                false,
                "nuvolet records your voice when you dictate. It cannot",
                true,
                true,
                "No microphone found: the sound system lists no input device. Connect a "
                "microphone or turn it on, or choose it in Settings › Sound."},
        RowCase{"microphoneGranted",
                MicrophoneAuthorization::authorized,
                true,
                false,
                false,
                {},
                "Microphone",
                "Granted",
                secondary,
                true,
                {},
                false,
                false,
                "nuvolet records"},
        RowCase{"accessibilityNotAsked", denied, false, false, false, accessibility,
                "Accessibility", "Not asked yet", orange, false, "Allow", false, false,
                "Needed to paste", false, true, switchHint},
        RowCase{"accessibilityAskedNeverAllow", denied, false, true, false, accessibility,
                "Accessibility", "Not granted", red, false, "Turn On Accessibility", false, false,
                "Needed to paste", false, true, switchHint},
        RowCase{"accessibilityWithoutASwitch",
                denied,
                false,
                true,
                false,
                accessibility,
                "Accessibility",
                "Not granted",
                red,
                false,
                {},
                false,
                false,
                "Needed to paste",
                false,
                false,
                "This session offers no accessibility switch nuvolet can turn on: the "
                "accessibility bus (at-spi2-core) is not running, or apps may not post keys "
                "here (as under Wayland). Your words are copied; paste them with Ctrl+V "
                "(Ctrl+Shift+V in a terminal)."},
        RowCase{"accessibilityOffSandboxed", denied, false, true, true, accessibility,
                "Paste for you (Accessibility)", "Not granted", secondary, false,
                "Turn On Accessibility", false, true, "Optional. Lets nuvolet paste", false, true,
                switchHint},
        RowCase{"accessibilityGranted",
                denied,
                true,
                false,
                false,
                accessibility,
                "Accessibility",
                "Granted",
                secondary,
                true,
                {},
                false,
                false,
                "Needed to paste"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PermissionsPane, RowButtonsAskOpenTheSoundSettingsOrTurnOnTheSwitch) {
    permissions->microphone = denied;
    permissions->accessibility = false;
    desktopPrograms->installed = {"gnome-control-center"};
    auto pane = makePane();
    pane->show();
    button(*pane, "permission-action-microphone")->click();
    // The fake records the resolved path together with the argument, so this also checks that the
    // sound page is the one opened.
    EXPECT_EQ(desktopPrograms->started, QStringList{"/usr/bin/gnome-control-center sound"});

    // Not asked yet: "Allow" turns the switch on, and that counts as asked.
    ASSERT_EQ(button(*pane, "permission-action-accessibility")->text(), "Allow");
    // Permission is still off after this click. Only the fact of having asked changes, and that
    // alone turns "Allow" into "Turn On Accessibility".
    button(*pane, "permission-action-accessibility")->click();
    EXPECT_EQ(permissions->accessibilityPrompts, 1);
    EXPECT_EQ(button(*pane, "permission-action-accessibility")->text(), "Turn On Accessibility");
    permissions->accessibility = true; // the switch took
    // The status is checked straight after the click with the clock standing still, so the click
    // itself has to reread the permission.
    button(*pane, "permission-action-accessibility")->click();
    EXPECT_EQ(permissions->accessibilityPrompts, 2);
    EXPECT_EQ(text(*pane, "permission-status-accessibility"), "Granted");
    EXPECT_TRUE(button(*pane, "permission-action-accessibility")->isHidden());
    // Nothing else was started: GNOME keeps no switch page for accessibility.
    EXPECT_EQ(desktopPrograms->started.size(), 1);
}

TEST_F(PermissionsPane, WhereTheDesktopHasItsOwnSwitchTheHintNamesIt) {
    permissions->accessibility = false;
    // Both the desktop and its settings program are set up, and the hint then gains a sentence
    // naming the place where the switch is kept.
    desktopPrograms->desktop = platform::DesktopEnvironment::xfce;
    desktopPrograms->installed = {"xfce4-accessibility-settings"};
    auto pane = makePane();
    pane->show();
    EXPECT_EQ(text(*pane, "permission-hint-accessibility"),
              switchHint + " To keep it on, check \"Enable assistive technologies\" in Settings "
                           "Manager › Accessibility and log in again.");
}

TEST_F(PermissionsPane, FooterFollowsTheBuild) {
    // Set before construction. The pane is never shown in this test, so the footer must be right
    // without a show() or a refresh.
    buildEnvironment.isCompiledForAppStore = true;
    auto pane = makePane();
    EXPECT_TRUE(text(*pane, "permissions-footer").startsWith("Shortcuts work without any"));
}

// MARK: - Keeping current

TEST_F(PermissionsPane, RereadsEveryInstantAndAHalfWhileShownOnly) {
    clock->setNow(QDateTime(QDate(2025, 3, 4), QTime(9, 41), Qt::UTC));
    auto pane = makePane();
    // Counted after construction and before show(), so timers that exist for other reasons cancel
    // out and the difference is the refresh loop's own.
    const int timersBefore = clock->pendingTimerCount();
    pane->show();
    EXPECT_TRUE(pane->isRefreshLoopRunning());
    EXPECT_EQ(clock->pendingTimerCount(), timersBefore + 1);

    permissions->microphone = denied;
    // Stops one millisecond short of the interval: at 1499 ms the old status must still be there,
    // and at 1500 ms the new one appears.
    clock->advance(1499ms);
    EXPECT_EQ(text(*pane, "permission-status-microphone"), "Granted");
    clock->advance(1ms);
    EXPECT_EQ(text(*pane, "permission-status-microphone"), "Not granted");
    EXPECT_EQ(pane->lastCheck(), clock->now());
    permissions->microphone = MicrophoneAuthorization::authorized;
    // A second full interval shows that the loop arms itself again after a reading and doesn't
    // fire just once.
    clock->advance(1500ms);
    EXPECT_EQ(text(*pane, "permission-status-microphone"), "Granted");

    pane->hide();
    EXPECT_FALSE(pane->isRefreshLoopRunning());
    // Hiding must remove the timer itself, not merely ignore it when it fires.
    EXPECT_EQ(clock->pendingTimerCount(), timersBefore);
    permissions->microphone = denied;
    // Long enough for six intervals of 1.5 s. The label keeps saying "Granted" although the
    // permission is now denied, so nothing was read while hidden.
    clock->advance(10s);
    EXPECT_EQ(text(*pane, "permission-status-microphone"), "Granted");

    // Showing again reads at once and restarts the loop.
    pane->show();
    EXPECT_EQ(text(*pane, "permission-status-microphone"), "Not granted");
    EXPECT_TRUE(pane->isRefreshLoopRunning());
}

TEST_F(PermissionsPane, CheckAgainAndActivationRereadAndShowTheTimeInTheLocale) {
    clock->setNow(QDateTime(QDate(2025, 3, 4), QTime(9, 41), Qt::UTC));
    auto pane = makePane();
    pane->show();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Works out the expected text from the clock at the moment of the call, so it has to be called
    // after the clock has moved. Converting to local time lets the test pass in any time zone.
    auto shown = [&] {
        return "Checked " +
               english.toString(clock->now().toLocalTime().time(), QLocale::ShortFormat);
    };
    EXPECT_EQ(text(*pane, "lastCheck"), shown());

    // Moves 09:41 to 14:42 UTC, so both the hour and the minute of the shown text must change.
    clock->setNow(clock->now().addSecs(3600 * 5 + 60));
    permissions->accessibility = false;
    // Without the flag, the withdrawn permission would read "Not asked yet" and not "Not granted".
    defaults->set(promptShown, true);
    button(*pane, "permissions-check-again")->click();
    EXPECT_EQ(text(*pane, "lastCheck"), shown());
    EXPECT_EQ(pane->lastCheck(), clock->now());
    EXPECT_EQ(text(*pane, "permission-status-accessibility"), "Not granted");
    // The reading has to reach the shared app state as well as the pane's own label.
    EXPECT_FALSE(appState().hasAccessibilityPermission());

    // Two whole minutes, because the short time format has no seconds and a smaller step could
    // leave the text unchanged.
    clock->setNow(clock->now().addSecs(120));
    permissions->accessibility = true;
    // Sends the activation signal by hand. The checks follow without advancing the clock, so the
    // refresh loop can't be what updated the row.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(text(*pane, "permission-status-accessibility"), "Granted");
    EXPECT_EQ(text(*pane, "lastCheck"), shown());
}

// MARK: - Reset

TEST_F(PermissionsPane, DuringAResetOnlyCopyStaysEnabled) {
    permissions->microphone = denied;
    permissions->accessibility = false;
    // Must come before the reset starts. It keeps the tool from answering, so the state during the
    // run can be examined.
    tool->hold();
    auto pane = makePane();
    pane->show();
    openTroubleshooting(*pane);
    // Puts up a message first, so that there is something for the start of the reset to clear.
    pane->copyCommand(PermissionKind::microphone);
    ASSERT_TRUE(message(*pane).has_value());

    button(*pane, "permissions-reset-microphone")->click();
    ASSERT_TRUE(pane->isResetting());
    EXPECT_EQ(message(*pane), std::nullopt); // cleared at the start
    for (const char* name : {"permission-action-microphone", "permission-action-accessibility",
                             "permissions-reset-microphone", "permissions-reset-accessibility"})
        EXPECT_FALSE(button(*pane, name)->isEnabled()) << name;
    for (const char* name : {"permissions-copy-microphone", "permissions-copy-accessibility"})
        EXPECT_TRUE(button(*pane, name)->isEnabled()) << name;
    // A second reset cannot start meanwhile.
    pane->resetAndAskAgain(PermissionKind::accessibility);

    tool->release();
    // The tool's answer arrives asynchronously, so release() alone doesn't mean that the reset is
    // over.
    ASSERT_TRUE(test::waitUntil([&] { return !pane->isResetting(); }));
    // A single entry shows that the Accessibility request made during the run was dropped and not
    // queued for later.
    EXPECT_EQ(tool->calls(), QStringList{"Microphone dev.corvandi.voxlet"});
    for (const char* name : {"permission-action-microphone", "permission-action-accessibility",
                             "permissions-reset-microphone", "permissions-reset-accessibility"})
        EXPECT_TRUE(button(*pane, name)->isEnabled()) << name;
}

struct ResetCase {
    const char* name;
    PermissionKind kind;
    Answer answer;
    // What the system reports for the microphone once the tool has run. The test sets it at the
    // start, as the fake tool is given only an answer to return.
    MicrophoneAuthorization microphoneAfter;
    QString message;
    // Whether the reset should end in exactly one new prompt of the same kind.
    bool asks;
};

// Test names and failures show the case's name.
void PrintTo(const ResetCase& c, std::ostream* out) {
    *out << c.name;
}

// Adds a ResetCase to the pane helpers, with a new tool and new counters for each case.
class ResetFlow : public PermissionsPane, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetFlow, ReportsRefreshesAndAsksAgainOnlyWhereItMakesSense) {
    const ResetCase& c = GetParam();
    permissions->microphone = c.microphoneAfter;
    permissions->accessibility = false;
    // The new prompt is refused, so an Accessibility reset that asks again ends at "Not granted"
    // and not at "Granted".
    permissions->promptAnswer = false;
    defaults->set(promptShown, true);
    // A key that has nothing to do with permissions, there to prove that a reset leaves other
    // settings alone.
    defaults->set("voxlet_welcome_shown_version", 1);
    tool->setAnswer(c.answer);
    auto pane = makePane();
    pane->show();
    // Taken after show(), so keys stored while the pane was opening are also expected to survive.
    const QStringList keysBefore = defaults->storedKeys();
    openTroubleshooting(*pane);

    button(*pane, "permissions-reset-" + rawValue(c.kind))->click();
    ASSERT_TRUE(test::waitUntil([&] { return !pane->isResetting(); }));
    EXPECT_EQ(message(*pane), c.message);
    EXPECT_EQ(text(*pane, "permissions-troubleshooting-message"), c.message);

    const bool accessibilityKind = c.kind == PermissionKind::accessibility;
    // One counter must be 1 and the other 0 when the case asks, and both must be 0 when it
    // doesn't. This also catches a prompt of the wrong kind.
    EXPECT_EQ(permissions->accessibilityPrompts, c.asks && accessibilityKind ? 1 : 0);
    EXPECT_EQ(permissions->microphonePrompts, c.asks && !accessibilityKind ? 1 : 0);
    // The prompt flag goes for an Accessibility reset (a new prompt sets it again); nothing
    // else is removed.
    EXPECT_EQ(defaults->object(promptShown).isValid(), !accessibilityKind || c.asks);
    // The flag's own fate was checked just above, so it is added back here and its removal doesn't
    // count as a loss. Only missing keys fail the loop; new ones are allowed.
    QStringList keysAfter = defaults->storedKeys();
    if (!keysAfter.contains(promptShown))
        keysAfter.append(promptShown);
    for (const QString& key : keysBefore)
        EXPECT_TRUE(keysAfter.contains(key)) << key.toStdString();
    // An Accessibility reset clears the flag even when the tool fails, so accessibilityErrorLine
    // ends at "Not asked yet". Microphone cases keep the flag and stay at "Not granted".
    EXPECT_EQ(text(*pane, "permission-status-accessibility"),
              accessibilityKind && !c.asks ? "Not asked yet" : "Not granted");
}

// The parentheses hold the tool's error text with its line end trimmed: "Failed to reset\n"
// becomes "(Failed to reset)". Output that is only blanks, such as "  \n", gives "(exit status 2)"
// instead.
const QString failedToReset =
    "The reset did not run (Failed to reset). Follow the steps above, or try again.";
const QString localOnly = "This system keeps no permission list per app, so there was nothing to "
                          "reset. nuvolet checks the permission again.";

// After exit status 0 the microphone is asked for again only if its state is back to
// notDetermined; if it still reads denied, the message advises a restart and no prompt follows.
// Accessibility has no such check, so it asks after any status 0, and the denied in its cases is
// just the microphone's state. A non-zero status stops both kinds from asking. When no tool is
// available, both still ask.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ResetFlow,
    ::testing::Values(
        ResetCase{"microphoneReadyToAsk", PermissionKind::microphone, Answer::exited(0),
                  notDetermined,
                  "Reset done. nuvolet asks again: answer the prompt, and turn nuvolet on in the "
                  "settings that open.",
                  true},
        ResetCase{"microphoneUnchanged", PermissionKind::microphone, Answer::exited(0), denied,
                  "The reset ran, but the system still reports the old state to this running copy "
                  "of nuvolet. Quit nuvolet, open it again and choose Allow.",
                  false},
        ResetCase{"accessibilityNotVerifiable", accessibility, Answer::exited(0), denied,
                  "Reset done. The system does not tell an app whether it will ask for "
                  "Accessibility again. If no prompt appeared, quit nuvolet, open it again and "
                  "choose Allow.",
                  true},
        ResetCase{"accessibilityErrorLine", accessibility, Answer::exited(1, "Failed to reset\n"),
                  denied, failedToReset, false},
        ResetCase{"accessibilityExitStatus", accessibility, Answer::exited(2, "  \n"), denied,
                  "The reset did not run (exit status 2). Follow the steps above, or try again.",
                  false},
        ResetCase{"microphoneErrorLine", PermissionKind::microphone,
                  Answer::exited(1, "Failed to reset\n"), notDetermined, failedToReset, false},
        ResetCase{"accessibilityLocalOnly", accessibility, Answer::notAvailable(), denied,
                  localOnly, true},
        ResetCase{"microphoneLocalOnly", PermissionKind::microphone, Answer::notAvailable(),
                  notDetermined, localOnly, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PermissionsPane, ADetailIsShownAsPlainText) {
    tool->setAnswer(Answer::exited(1, "<b>denied</b>"));
    auto pane = makePane();
    pane->show();
    pane->resetAndAskAgain(PermissionKind::microphone);
    ASSERT_TRUE(test::waitUntil([&] { return !pane->isResetting(); }));
    const auto* label = find<QLabel>(pane.get(), "permissions-troubleshooting-message");
    // Both checks are needed: text() returns the raw string even when a label renders it as
    // markup, so the text alone wouldn't prove that the tags are shown literally.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().contains("(<b>denied</b>)"));
}

TEST_F(PermissionsPane, AResetOutlivesThePane) {
    permissions->accessibility = false;
    permissions->promptAnswer = false;
    defaults->set(promptShown, true);
    tool->hold();
    auto pane = makePane();
    pane->show();
    pane->resetAndAskAgain(PermissionKind::accessibility);
    // Waits until the tool has received the call, so the pane is destroyed in the middle of the
    // run and not before it began.
    ASSERT_TRUE(test::waitUntil([&] { return !tool->calls().isEmpty(); }));
    // Destroys the pane through the smart pointer; this is not a permission reset. It must happen
    // before release(), or the run could finish while the pane still exists.
    pane.reset();
    tool->release();
    // The state's steps still run: the flag goes, then the prompt asks again.
    ASSERT_TRUE(test::waitUntil([&] { return permissions->accessibilityPrompts == 1; }));
    // The flag was already true at the start, so this check counts only together with the prompt
    // above: the prompt has to leave the flag set again.
    EXPECT_TRUE(defaults->boolValue(promptShown));
}

TEST_F(PermissionsPane, CopyPutsTheCommandOnThePasteboard) {
    auto pane = makePane();
    pane->show();
    openTroubleshooting(*pane);
    button(*pane, "permissions-copy-accessibility")->click();
    // The order matters: the pasteboard is cleared first and then given the command, with nothing
    // else written.
    EXPECT_EQ(pasteboard->operations(),
              (QStringList{"clear", "set:privacy-reset Accessibility dev.corvandi.voxlet"}));
    EXPECT_EQ(message(*pane), "Copied. Paste it into a terminal and press Enter, then quit nuvolet "
                              "and open it again.");
    // Copying must only hand over the command, never run it.
    EXPECT_TRUE(tool->calls().isEmpty());
}

// The desktop keeps no per-app list: no command to copy, no microphone reset that would forget
// nothing, and the text says so.
TEST_F(PermissionsPane, WithoutAPerAppListOnlyTheAccessibilityResetIsOffered) {
    // Built by hand because makePane() would put in the fake tool, while this test needs the one
    // that live() supplies.
    PermissionsSettingsView::Environment environment;
    environment.clock = clock;
    environment.resetTool = platform::PrivacyResetTool::live();
    environment.pasteboard = pasteboard;
    PermissionsSettingsView pane(appState(), environment);
    pane.show();
    openTroubleshooting(pane);
    // These buttons must not exist at all. A hidden one would still be found and fail the check.
    for (const char* name : {"permissions-copy-microphone", "permissions-copy-accessibility",
                             "permissions-reset-microphone"})
        EXPECT_EQ(button(pane, name), nullptr) << name;
    ASSERT_NE(button(pane, "permissions-reset-accessibility"), nullptr);
    // Called directly, as there is no button to click. Without a command it must leave the
    // pasteboard untouched and not even clear it.
    pane.copyCommand(PermissionKind::accessibility);
    EXPECT_TRUE(pasteboard->operations().isEmpty());
    QStringList captions;
    // Looks through all labels under the pane, so the caption is found by its full text wherever
    // it sits in the layout.
    for (const QLabel* label : pane.findChildren<QLabel*>())
        captions.append(label->text());
    EXPECT_TRUE(captions.contains("This system keeps no permission list per app, so there is "
                                  "nothing to remove. Reset Accessibility forgets that nuvolet "
                                  "asked for it, so that it asks again."));
}

} // namespace
} // namespace voxlet
