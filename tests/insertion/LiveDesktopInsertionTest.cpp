// The insertion subsystem against a real desktop: Xvfb, the AT-SPI bus and a Qt app with three
// text fields, all started inside a private session bus. Runs itself again inside
// dbus-run-session; skips only where Xvfb or the accessibility bus cannot start.
#include "insertion/AXTreeNode.h"
#include "insertion/AccessibilityBoost.h"
#include "insertion/AccessibilityTextInserter.h"
#include "insertion/TextInsertionManager.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/accessibility/SessionAccessibilitySwitch.h"
#include "platform/keyboard/EventPostAccess.h"
#include "platform/keyboard/KeyEventPoster.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/workspace/X11Workspace.h"

#include "support/AXTreeSearch.h"
#include "support/DesktopSessionRun.h"
#include "support/InMemoryUserDefaults.h"
#include "support/TaskRunner.h"
#include "support/TextFieldsApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <future>

namespace voxlet::test {
namespace {

using platform::AXElement;
using platform::AXError;
using platform::AXTextRange;
using platform::AXValue;
using platform::SessionAccessibilitySwitch;

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_DESKTOP";

} // namespace

bool setActiveWindow(unsigned long window);

namespace {

ContextRules plainRules() {
    ContextRules rules;
    rules.isNeverReadApp = [](const std::optional<QString>&, const QStringList&) { return false; };
    rules.isTerminalApp = [](const std::optional<QString>&) { return false; };
    rules.isEditableField = [](const std::optional<QString>&, const std::optional<QString>&,
                               bool range) { return range; };
    rules.lastLine = [](const std::optional<QString>& text) { return text; };
    rules.redact = [](const QString& text) { return text; };
    return rules;
}

QString valueOf(platform::Accessibility& accessibility, const AXElement& element) {
    const auto result = accessibility.copyAttribute(element, QStringLiteral("AXValue"));
    return result.ok() ? result.value.string : QStringLiteral("<error %1>").arg(int(result.error));
}

class LiveDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        QString window;
        ASSERT_NO_FATAL_FAILURE(
            startTextFieldsApp(app, QStringLiteral(TEXT_FIELDS_APP), {}, true, &window));
        // No window manager: the window is active once it has the input focus.
        windowId = window.toULong();
        ASSERT_EQ(QProcess::execute("xdotool", {"windowfocus", "--sync", window}), 0);
        pid = app.processId();

        // The accessibility thread (one per process) starts after the field got its focus.
        accessibility = platform::Accessibility::live();
        workspace = std::make_shared<platform::X11Workspace>();
        auto environment = std::make_shared<InsertionEnvironment>();
        environment->accessibility = accessibility;
        environment->workspace = workspace;
        environment->pasteboard = platform::Pasteboard::general();
        environment->keyPoster = platform::KeyEventPoster::live();
        environment->defaults = std::make_shared<InMemoryUserDefaults>();
        environment->isSandboxed = [] { return false; };
        environment->mayPostEvents = [] { return platform::preflightPostEventAccess(); };
        environment->pause = [](std::chrono::milliseconds) { QThread::msleep(50); };
        environment->rules = plainRules();
        environment->showMessage = [](const QString&, FloatingIndicatorMessageStyle) {};
        environment->monotonic = [] { return std::chrono::nanoseconds(0); };
        inserter = std::make_shared<AccessibilityTextInserter>(environment);
    }

    void TearDown() override {
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGCONT);
        app.kill();
        app.waitForFinished(5000);
    }

    AXElement focusedField() {
        std::optional<AXElement> field;
        waitUntil(
            [&] {
                field = inserter->focusedElement();
                return field && field->pid() == pid;
            },
            20000);
        return field.value_or(AXElement());
    }

    QProcess app;
    unsigned long windowId = 0;
    qint64 pid = 0;
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::X11Workspace> workspace;
    std::shared_ptr<AccessibilityTextInserter> inserter;
};

TEST_F(LiveDesktop, ReadsFieldsInUtf16Units) {
    const AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid) << "the focused field was not found";
    EXPECT_EQ(valueOf(*accessibility, field), QStringLiteral("Hi 👋 world"));
    EXPECT_EQ(inserter->readSelectedRange(field), (FieldTextRange{6, 5}));
    EXPECT_EQ(inserter->readCharacterCount(field), 11);
    EXPECT_EQ(inserter->readStringAttribute(field, "AXSelectedText"), QStringLiteral("world"));
    EXPECT_EQ(inserter->readStringAttribute(field, "AXRole"), QStringLiteral("AXTextField"));
    EXPECT_EQ(inserter->fieldHint(field), QStringLiteral("Say something"));
    const auto emoji = accessibility->copyParameterizedAttribute(field, "AXStringForRange",
                                                                 AXValue::ofRange({4, 1}));
    EXPECT_EQ(emoji.value.string, QStringLiteral("👋")) << "half a surrogate pair widens";
    EXPECT_TRUE(inserter->characterBeforeCursorIsText(field, FieldTextRange{6, 5}) == false);

    auto session = std::make_shared<AXReadSession>(accessibility);
    auto root = std::make_shared<LiveAXNode>(accessibility->application(pid), session);
    const auto notes = findByTitle(root, QStringLiteral("Notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->loadAttributes().role, QStringLiteral("AXTextArea"));
    EXPECT_EQ(inserter->readSelectedRange(notes->element()), (FieldTextRange{4, 0}));
    EXPECT_TRUE(inserter->characterBeforeCursorIsText(notes->element(), FieldTextRange{4, 0}));
    const auto password = findByTitle(root, QStringLiteral("Password"));
    ASSERT_TRUE(password);
    EXPECT_TRUE(inserter->isSecure(password->element()));
    EXPECT_EQ(inserter->readFocusedTextContext(password->element()), FocusedTextContext::empty());
    EXPECT_FALSE(session->failed());
    EXPECT_EQ(systemWideFocusedNode(pid, session)->element(), field);
}

TEST_F(LiveDesktop, TheWorkspaceKnowsTheFrontAppAndPostsActivations) {
    const auto front = workspace->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, pid);
    // The app's name (no desktop entry: its WM_CLASS class), not its window's title.
    EXPECT_EQ(front->localizedName, QStringLiteral("text_fields_app"));
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("text_fields_app"));
    EXPECT_EQ(workspace->runningApplication(pid), front);

    std::optional<qint64> activated;
    auto observer = platform::NotificationCenter::workspaceCenter().addObserver(
        platform::WorkspaceNotification::didActivateApplication, nullptr,
        platform::NotificationQueue::PostingThread, [&](const platform::Notification& note) {
            activated =
                note.userInfo.value(platform::WorkspaceNotification::applicationProcessIdKey)
                    .toLongLong();
        });
    ASSERT_TRUE(setActiveWindow(windowId));
    EXPECT_TRUE(waitUntil([&] { return activated.has_value(); }));
    EXPECT_EQ(activated, pid);
    platform::NotificationCenter::workspaceCenter().removeObserver(observer);
}

TEST_F(LiveDesktop, AStoppedAppCannotComplete) {
    AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    accessibility->setMessagingTimeout(field, 0.5F);
    QElapsedTimer timer;
    timer.start();
    const auto read = accessibility->copyAttribute(field, "AXValue");
    EXPECT_EQ(read.error, AXError::cannotComplete);
    EXPECT_LT(timer.elapsed(), 1500);
    ::kill(static_cast<pid_t>(pid), SIGCONT);
}

TEST_F(LiveDesktop, AMainThreadCallIntoThisProcessAnswersAtOnce) {
    const AXElement own = accessibility->application(QCoreApplication::applicationPid());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(accessibility->copyAttribute(own, "AXFocusedUIElement").error,
              AXError::cannotComplete);
    EXPECT_EQ(accessibility->copyMultipleAttributes(own, {"AXRole"}).error,
              AXError::cannotComplete);
    EXPECT_LT(timer.elapsed(), 100);
}

TEST_F(LiveDesktop, AGoneAppsElementIsInvalid) {
    AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    app.kill();
    app.waitForFinished(5000);
    accessibility->setMessagingTimeout(field, 0.5F);
    AXError error = AXError::success;
    EXPECT_TRUE(waitUntil([&] {
        error = accessibility->copyAttribute(field, "AXValue").error;
        return error == AXError::invalidUIElement;
    })) << int(error);
}

TEST_F(LiveDesktop, GuardedReplacementWritesExactlyAndThenSeesTheChange) {
    const AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    const FocusedTextContext selection = inserter->readFocusedTextContext(field);
    ASSERT_EQ(selection.source, ExistingTextSource::selection);
    ASSERT_TRUE(selection.replacement);
    const auto written = ReplacementTarget::prepareReplacement("there", *selection.replacement,
                                                               inserter->probes(field));
    ASSERT_TRUE(std::holds_alternative<QString>(written));
    ASSERT_TRUE(inserter->replaceSelection(std::get<QString>(written), field));
    EXPECT_TRUE(waitUntil([&] { return valueOf(*accessibility, field) == "Hi 👋 there"; }))
        << valueOf(*accessibility, field).toStdString();

    const FocusedTextContext whole = inserter->readFocusedTextContext(field);
    ASSERT_EQ(whole.source, ExistingTextSource::wholeField);
    const auto again = ReplacementTarget::prepareReplacement("Hello again", *whole.replacement,
                                                             inserter->probes(field));
    ASSERT_TRUE(std::holds_alternative<QString>(again));
    ASSERT_TRUE(inserter->replaceAll(std::get<QString>(again), field));
    EXPECT_TRUE(waitUntil([&] { return valueOf(*accessibility, field) == "Hello again"; }));
    const auto stale = ReplacementTarget::prepareReplacement("Once more", *whole.replacement,
                                                             inserter->probes(field));
    ASSERT_TRUE(std::holds_alternative<ReplacementRefusal>(stale));
    EXPECT_EQ(std::get<ReplacementRefusal>(stale), ReplacementRefusal::textChanged);
}

TEST_F(LiveDesktop, BoostTurnsTheSwitchOnAndRestoreOffUnlessItWasOn) {
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(false, 2000));
    AccessibilityBoost boost(accessibility, workspace,
                             platform::NotificationCenter::workspaceCenter());
    boost.boost(AccessibilityBoost::AppKind::chromium, pid, false);
    EXPECT_EQ(SessionAccessibilitySwitch::isEnabled(2000), true);
    EXPECT_FALSE(accessibility->isProcessTrusted())
        << "a switch the boost turned on grants no trust";
    boost.restore();
    EXPECT_EQ(SessionAccessibilitySwitch::isEnabled(2000), false);

    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    EXPECT_TRUE(accessibility->isProcessTrusted());
    boost.boost(AccessibilityBoost::AppKind::chromium, pid, false);
    boost.restore();
    EXPECT_EQ(SessionAccessibilitySwitch::isEnabled(2000), true);
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(false, 2000));
}

TEST_F(LiveDesktop, TheUsersOwnSwitchOutlivesTheBoost) {
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(false, 2000));
    AccessibilityBoost boost(accessibility, workspace,
                             platform::NotificationCenter::workspaceCenter());
    boost.boost(AccessibilityBoost::AppKind::chromium, pid, false);
    auto* atspi = dynamic_cast<platform::AtspiAccessibility*>(accessibility.get());
    ASSERT_NE(atspi, nullptr);
    // The trust prompt: the user turns the switch on; the boost's restore leaves it on.
    EXPECT_TRUE(atspi->enableSwitchForUser(2000));
    EXPECT_TRUE(accessibility->isProcessTrusted());
    boost.restore();
    EXPECT_EQ(SessionAccessibilitySwitch::isEnabled(2000), true);
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(false, 2000));
}

TEST_F(LiveDesktop, InsertionPastesAtTheCaretWithALeadingSpace) {
    const AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    AXElement writable = field;
    ASSERT_TRUE(inserter->replaceAll("Hello", writable));
    ASSERT_TRUE(waitUntil([&] { return valueOf(*accessibility, field) == "Hello"; }));
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    TextInsertionManager manager(inserter);
    const InsertionOutcome outcome = manager.insertDictatedText("  world\n");
    EXPECT_EQ(outcome.method, InsertionMethod::clipboardPaste);
    EXPECT_EQ(outcome.insertedText, " world");
    // The app asks this process for the clipboard while it pastes: read it off the main
    // thread so the main loop stays free to answer.
    QString pasted;
    const auto readValue = [&] {
        auto read = std::async(std::launch::async, [&] { return valueOf(*accessibility, field); });
        while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pasted = read.get();
        return pasted == "Hello world";
    };
    EXPECT_TRUE(waitUntil(readValue, 10000)) << pasted.toStdString();
    EXPECT_EQ(platform::Pasteboard::general()->string(), " world");
    SessionAccessibilitySwitch::setEnabled(false, 2000);
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    voxlet::platform::Log::setPrivateRevealed(true);
    return voxlet::test::runDesktopTestMain(
        argc, argv,
        {voxlet::test::insideVariable, "LiveDesktopInsertionTest", 40, false, "LiveDesktop.*", 9});
}
