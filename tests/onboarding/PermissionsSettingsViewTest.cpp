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

const QString promptShown = PermissionManager::promptShownKey;

class PermissionsPane : public test::AppStateFixture {
protected:
    std::unique_ptr<PermissionsSettingsView> makePane() {
        PermissionsSettingsView::Environment environment;
        environment.clock = clock;
        environment.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        environment.resetTool = tool;
        environment.pasteboard = pasteboard;
        environment.bundle = std::make_shared<platform::StaticBundleInfo>(
            QJsonObject{{"CFBundleIdentifier", "dev.corvandi.voxlet"}});
        auto pane = std::make_unique<PermissionsSettingsView>(appState(), environment);
        pane->resize(640, 720);
        return pane;
    }

    static QString text(const QWidget& pane, const QString& name) {
        return find<QLabel>(&pane, name)->text();
    }
    static QPushButton* button(const QWidget& pane, const QString& name) {
        return find<QPushButton>(&pane, name);
    }
    static void openTroubleshooting(const QWidget& pane) {
        find<QToolButton>(&pane, "permissions-troubleshooting")->click();
        ASSERT_FALSE(find<QWidget>(&pane, "isTroubleshootingOpen")->isHidden());
    }
    static std::optional<QString> message(const PermissionsSettingsView& pane) {
        const auto* label = find<QLabel>(&pane, "permissions-troubleshooting-message");
        EXPECT_EQ(label->isHidden(), !pane.troubleshootingMessage().has_value());
        return pane.troubleshootingMessage();
    }

    std::shared_ptr<test::FakePrivacyResetTool> tool =
        std::make_shared<test::FakePrivacyResetTool>();
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
};

// MARK: - Rows

struct RowCase {
    const char* name;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool accessibilityTrusted = true;
    bool promptShown = false;
    bool sandboxed = false;
    PermissionKind kind = PermissionKind::microphone;
    QString title;
    QString status;
    CaptionTone tone; // unused when granted
    bool green = false;
    QString action; // empty: no button
    bool note = false;
    bool optional = false;
    QString purposeStart;
};

// Test names and failures show the case's name.
void PrintTo(const RowCase& c, std::ostream* out) {
    *out << c.name;
}

class PermissionRowTable : public PermissionsPane, public ::testing::WithParamInterface<RowCase> {};

TEST_P(PermissionRowTable, ShowsStatusColourAndAction) {
    const RowCase& c = GetParam();
    permissions->microphone = c.microphone;
    permissions->accessibility = c.accessibilityTrusted;
    if (c.promptShown)
        defaults->set(promptShown, true);
    buildEnvironment.isSandboxed = c.sandboxed;
    auto pane = makePane();
    pane->show();

    const QString raw = rawValue(c.kind);
    const auto* row = find<PermissionRowView>(pane.get(), "permission-row-" + raw);
    ASSERT_NE(row, nullptr);
    const auto* status = find<QLabel>(pane.get(), "permission-status-" + raw);
    EXPECT_EQ(row->row().title, c.title);
    EXPECT_EQ(status->text(), c.status);
    const QColor expected = c.green ? QColor(52, 199, 89) : captionColor(*pane, c.tone);
    EXPECT_EQ(status->palette().color(QPalette::WindowText), expected);
    const auto* action = button(*pane, "permission-action-" + raw);
    EXPECT_EQ(action->isHidden(), c.action.isEmpty());
    if (!c.action.isEmpty()) {
        EXPECT_EQ(action->text(), c.action);
    }
    EXPECT_EQ(find<QLabel>(pane.get(), "permission-note-" + raw)->isHidden(), !c.note);
    if (c.note) {
        EXPECT_EQ(text(*pane, "permission-note-" + raw),
                  "Choose Continue and macOS will ask whether nuvolet may use it.");
    }
    EXPECT_EQ(find<QLabel>(pane.get(), "permission-optional-" + raw)->isHidden(), !c.optional);
    EXPECT_TRUE(row->row().purpose.startsWith(c.purposeStart)) << row->row().purpose.toStdString();
}

constexpr auto notDetermined = MicrophoneAuthorization::notDetermined;
constexpr auto restricted = MicrophoneAuthorization::restricted;
constexpr auto denied = MicrophoneAuthorization::denied;
constexpr auto accessibility = PermissionKind::accessibility;
constexpr auto secondary = CaptionTone::secondary;
constexpr auto orange = CaptionTone::warning;
constexpr auto red = CaptionTone::error;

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
                "Open System Settings",
                false,
                false,
                "nuvolet records your voice when you dictate. This Mac's settings do not let"},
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
                "Needed to paste"},
        RowCase{"accessibilityAskedNeverAllow", denied, false, true, false, accessibility,
                "Accessibility", "Not granted", red, false, "Open System Settings", false, false,
                "Needed to paste"},
        RowCase{"accessibilityOffSandboxed", denied, false, true, true, accessibility,
                "Paste for you (Accessibility)", "Not granted", secondary, false,
                "Open System Settings", false, true, "Optional. Lets nuvolet paste"},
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

TEST_F(PermissionsPane, RowButtonsAskOrOpenTheSettings) {
    permissions->microphone = denied;
    permissions->accessibility = false;
    QList<SettingsPane> opened;
    adjust = [&](AppState::Dependencies& deps) {
        deps.openSystemSettings = [&](SettingsPane pane) { opened.append(pane); };
    };
    auto pane = makePane();
    pane->show();
    button(*pane, "permission-action-microphone")->click();
    EXPECT_EQ(opened, QList<SettingsPane>{SettingsPane::microphone});

    // Not asked yet: "Allow" prompts, and the prompt counts as asked.
    ASSERT_EQ(button(*pane, "permission-action-accessibility")->text(), "Allow");
    button(*pane, "permission-action-accessibility")->click();
    EXPECT_EQ(permissions->accessibilityPrompts, 1);
    EXPECT_EQ(button(*pane, "permission-action-accessibility")->text(), "Open System Settings");
    button(*pane, "permission-action-accessibility")->click();
    EXPECT_EQ(opened, (QList<SettingsPane>{SettingsPane::microphone, SettingsPane::accessibility}));
}

TEST_F(PermissionsPane, FooterFollowsTheBuild) {
    buildEnvironment.isCompiledForAppStore = true;
    auto pane = makePane();
    EXPECT_TRUE(text(*pane, "permissions-footer").startsWith("Shortcuts work without any"));
}

// MARK: - Keeping current

TEST_F(PermissionsPane, RereadsEveryInstantAndAHalfWhileShownOnly) {
    clock->setNow(QDateTime(QDate(2025, 3, 4), QTime(9, 41), Qt::UTC));
    auto pane = makePane();
    const int timersBefore = clock->pendingTimerCount();
    pane->show();
    EXPECT_TRUE(pane->isRefreshLoopRunning());
    EXPECT_EQ(clock->pendingTimerCount(), timersBefore + 1);

    permissions->microphone = denied;
    clock->advance(1499ms);
    EXPECT_EQ(text(*pane, "permission-status-microphone"), "Granted");
    clock->advance(1ms);
    EXPECT_EQ(text(*pane, "permission-status-microphone"), "Not granted");
    EXPECT_EQ(pane->lastCheck(), clock->now());
    permissions->microphone = MicrophoneAuthorization::authorized;
    clock->advance(1500ms);
    EXPECT_EQ(text(*pane, "permission-status-microphone"), "Granted");

    pane->hide();
    EXPECT_FALSE(pane->isRefreshLoopRunning());
    EXPECT_EQ(clock->pendingTimerCount(), timersBefore);
    permissions->microphone = denied;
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
    auto shown = [&] {
        return "Checked " +
               english.toString(clock->now().toLocalTime().time(), QLocale::ShortFormat);
    };
    EXPECT_EQ(text(*pane, "lastCheck"), shown());

    clock->setNow(clock->now().addSecs(3600 * 5 + 60));
    permissions->accessibility = false;
    defaults->set(promptShown, true);
    button(*pane, "permissions-check-again")->click();
    EXPECT_EQ(text(*pane, "lastCheck"), shown());
    EXPECT_EQ(pane->lastCheck(), clock->now());
    EXPECT_EQ(text(*pane, "permission-status-accessibility"), "Not granted");
    EXPECT_FALSE(appState().hasAccessibilityPermission());

    clock->setNow(clock->now().addSecs(120));
    permissions->accessibility = true;
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(text(*pane, "permission-status-accessibility"), "Granted");
    EXPECT_EQ(text(*pane, "lastCheck"), shown());
}

// MARK: - Reset

TEST_F(PermissionsPane, DuringAResetOnlyCopyStaysEnabled) {
    permissions->microphone = denied;
    permissions->accessibility = false;
    tool->hold();
    auto pane = makePane();
    pane->show();
    openTroubleshooting(*pane);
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
    ASSERT_TRUE(test::waitUntil([&] { return !pane->isResetting(); }));
    EXPECT_EQ(tool->calls(), QStringList{"Microphone dev.corvandi.voxlet"});
    for (const char* name : {"permission-action-microphone", "permission-action-accessibility",
                             "permissions-reset-microphone", "permissions-reset-accessibility"})
        EXPECT_TRUE(button(*pane, name)->isEnabled()) << name;
}

struct ResetCase {
    const char* name;
    PermissionKind kind;
    Answer answer;
    MicrophoneAuthorization microphoneAfter;
    QString message;
    bool asks;
};

// Test names and failures show the case's name.
void PrintTo(const ResetCase& c, std::ostream* out) {
    *out << c.name;
}

class ResetFlow : public PermissionsPane, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetFlow, ReportsRefreshesAndAsksAgainOnlyWhereItMakesSense) {
    const ResetCase& c = GetParam();
    permissions->microphone = c.microphoneAfter;
    permissions->accessibility = false;
    permissions->promptAnswer = false;
    defaults->set(promptShown, true);
    defaults->set("voxlet_welcome_shown_version", 1);
    tool->setAnswer(c.answer);
    auto pane = makePane();
    pane->show();
    const QStringList keysBefore = defaults->storedKeys();
    openTroubleshooting(*pane);

    button(*pane, "permissions-reset-" + rawValue(c.kind))->click();
    ASSERT_TRUE(test::waitUntil([&] { return !pane->isResetting(); }));
    EXPECT_EQ(message(*pane), c.message);
    EXPECT_EQ(text(*pane, "permissions-troubleshooting-message"), c.message);

    const bool accessibilityKind = c.kind == PermissionKind::accessibility;
    EXPECT_EQ(permissions->accessibilityPrompts, c.asks && accessibilityKind ? 1 : 0);
    EXPECT_EQ(permissions->microphonePrompts, c.asks && !accessibilityKind ? 1 : 0);
    // The prompt flag goes for an Accessibility reset (a new prompt sets it again); nothing
    // else is removed.
    EXPECT_EQ(defaults->object(promptShown).isValid(), !accessibilityKind || c.asks);
    QStringList keysAfter = defaults->storedKeys();
    if (!keysAfter.contains(promptShown))
        keysAfter.append(promptShown);
    for (const QString& key : keysBefore)
        EXPECT_TRUE(keysAfter.contains(key)) << key.toStdString();
    EXPECT_EQ(text(*pane, "permission-status-accessibility"),
              accessibilityKind && !c.asks ? "Not asked yet" : "Not granted");
}

const QString failedToReset = "The reset did not run (Failed to reset). Use Copy command and run "
                              "it in Terminal, or follow the steps above.";
const QString localOnly = "This system keeps no permission list per app, so there was nothing to "
                          "reset. nuvolet checks the permission again.";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ResetFlow,
    ::testing::Values(
        ResetCase{"microphoneReadyToAsk", PermissionKind::microphone, Answer::exited(0),
                  notDetermined,
                  "Reset done. macOS will ask again: answer its prompt, and switch nuvolet on in "
                  "System Settings if it opens.",
                  true},
        ResetCase{"microphoneUnchanged", PermissionKind::microphone, Answer::exited(0), denied,
                  "The reset ran, but macOS still reports the old state to this running copy of "
                  "nuvolet. Quit nuvolet, open it again and tap Allow.",
                  false},
        ResetCase{"accessibilityNotVerifiable", accessibility, Answer::exited(0), denied,
                  "Reset done. macOS does not tell an app whether it will ask for Accessibility "
                  "again. If no prompt appeared, quit nuvolet, open it again and tap Allow.",
                  true},
        ResetCase{"accessibilityErrorLine", accessibility, Answer::exited(1, "Failed to reset\n"),
                  denied, failedToReset, false},
        ResetCase{"accessibilityExitStatus", accessibility, Answer::exited(2, "  \n"), denied,
                  "The reset did not run (exit status 2). Use Copy command and run it in "
                  "Terminal, or follow the steps above.",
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
    ASSERT_TRUE(test::waitUntil([&] { return !tool->calls().isEmpty(); }));
    pane.reset();
    tool->release();
    // The state's steps still run: the flag goes, then the prompt asks again.
    ASSERT_TRUE(test::waitUntil([&] { return permissions->accessibilityPrompts == 1; }));
    EXPECT_TRUE(defaults->boolValue(promptShown));
}

TEST_F(PermissionsPane, CopyPutsTheCommandOnThePasteboard) {
    auto pane = makePane();
    pane->show();
    openTroubleshooting(*pane);
    button(*pane, "permissions-copy-accessibility")->click();
    EXPECT_EQ(pasteboard->operations(),
              (QStringList{"clear", "set:tccutil reset Accessibility dev.corvandi.voxlet"}));
    EXPECT_EQ(message(*pane), "Copied. Paste it into Terminal and press Return, then quit nuvolet "
                              "and open it again.");
    EXPECT_TRUE(tool->calls().isEmpty());
}

} // namespace
} // namespace voxlet
