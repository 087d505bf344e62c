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
#include "support/PromptRecorder.h"
#include "support/TaskRunner.h"
#include "support/TextFieldsApp.h"
#include "support/XkbLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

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

// These three stand between the two unnamed namespaces on purpose: declared inside one they would
// have internal linkage, and the calls below would not link to definitions in another source file.
bool setActiveWindow(unsigned long window);
// Opens its own X connection for the call. The answer is false when the display does not open, the
// keysym has no keycode in the current layout, or no attached keyboard besides XTest's is found. A
// key pressed with `down` true stays down after the call, so a press needs a matching release.
bool pressOnPhysicalKeyboard(const char* keysymName, bool down);
// Looks the keysym's keycode up in the server's 256-bit key map: byte code / 8, bit code % 8, so
// keycode 64 is bit 0 of byte 8. False also comes back when the display does not open or the
// keysym has no keycode, so it does not prove a release by itself.
bool isKeyDown(const char* keysymName);

namespace {

// Rules that hold nothing back: no app is barred from reading or taken for a terminal, and text
// passes through lastLine and redact unchanged, so the tests compare exactly what the fields hold.
// LiveApps replaces the terminal rule.
ContextRules plainRules() {
    ContextRules rules;
    rules.isNeverReadApp = [](const std::optional<QString>&, const QStringList&) { return false; };
    rules.isTerminalApp = [](const std::optional<QString>&) { return false; };
    // The two strings are ignored; the field counts as editable exactly when the flag is true.
    rules.isEditableField = [](const std::optional<QString>&, const std::optional<QString>&,
                               bool range) { return range; };
    rules.lastLine = [](const std::optional<QString>& text) { return text; };
    rules.redact = [](const QString& text) { return text; };
    return rules;
}

// The desktop's collaborators, with the given rules.
std::shared_ptr<AccessibilityTextInserter>
liveInserter(std::shared_ptr<platform::Accessibility> accessibility,
             std::shared_ptr<platform::Workspace> workspace, ContextRules rules = plainRules()) {
    auto environment = std::make_shared<InsertionEnvironment>();
    environment->accessibility = std::move(accessibility);
    environment->workspace = std::move(workspace);
    environment->pasteboard = platform::Pasteboard::general();
    environment->keyPoster = platform::KeyEventPoster::live();
    // Settings live in memory, while the pasteboard and key poster above are the real ones of this
    // session.
    environment->defaults = std::make_shared<InMemoryUserDefaults>();
    environment->isSandboxed = [] { return false; };
    environment->mayPostEvents = [] { return platform::preflightPostEventAccess(); };
    // The requested length is ignored: a pause is a real sleep of 50 ms, so other processes get
    // time to run, yet a long pause does not slow the test. The sleep handles no events on the
    // calling thread.
    environment->pause = [](std::chrono::milliseconds) { QThread::msleep(50); };
    environment->rules = std::move(rules);
    environment->showMessage = [](const QString&, FloatingIndicatorMessageStyle) {};
    // The clock stands still, so a time span measured with it is zero however slowly the test
    // runs.
    environment->monotonic = [] { return std::chrono::nanoseconds(0); };
    return std::make_shared<AccessibilityTextInserter>(environment);
}

// Waits until `read` answers `expected`, spinning the main loop while it reads off it: an app
// that pastes asks this process for the clipboard, and the main loop must be free to answer.
template <typename Read>
bool waitForValue(Read read, const QString& expected, QString& last, int timeoutMs = 10000) {
    // `last` keeps the newest reading, so a caller can print what the field really held after a
    // timeout. The timeout is checked between readings; the inner loop has no deadline of its own
    // and spins until the current read returns.
    return waitUntil(
        [&] {
            // The async policy is required. Under the default policy the read may be deferred,
            // wait_for would then report `deferred` and not `ready`, and the loop below would not
            // end.
            auto value = std::async(std::launch::async, read);
            while (value.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            last = value.get();
            return last == expected;
        },
        timeoutMs);
}

// A failed read comes back as text such as "<error 3>" instead of an empty string, so it cannot
// pass for an empty field and the code shows up in the failure message.
QString valueOf(platform::Accessibility& accessibility, const AXElement& element) {
    const auto result = accessibility.copyAttribute(element, QStringLiteral("AXValue"));
    return result.ok() ? result.value.string : QStringLiteral("<error %1>").arg(int(result.error));
}

class LiveDesktop : public ::testing::Test {
protected:
    // The order matters: the app must run and own the input focus before the accessibility objects
    // are made, and `pid` is set only after both steps succeeded. A fatal failure inside the start
    // helper returns from that helper alone, so the wrapping macro is what stops SetUp from going
    // on without a window.
    void SetUp() override {
        QString window;
        ASSERT_NO_FATAL_FAILURE(startTextFieldsApp(
            app, QStringLiteral(TEXT_FIELDS_APP), {QStringLiteral("--print-keys")}, true, &window));
        // No window manager: the window is active once it has the input focus.
        windowId = window.toULong();
        ASSERT_EQ(QProcess::execute("xdotool", {"windowfocus", "--sync", window}), 0);
        pid = app.processId();

        // The accessibility thread (one per process) starts after the field got its focus.
        accessibility = platform::Accessibility::live();
        workspace = std::make_shared<platform::X11Workspace>();
        inserter = liveInserter(accessibility, workspace);
    }

    void TearDown() override {
        // `pid` is still 0 if SetUp stopped early, and kill with 0 would signal this test's whole
        // process group. SIGCONT wakes an app that a test left stopped and changes nothing for a
        // running one.
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGCONT);
        app.kill();
        app.waitForFinished(5000);
    }

    // Polls because the focus may take a while to show up on the accessibility bus, and ignores
    // focus that belongs to another process. After 20 seconds it returns whatever was seen last,
    // possibly a foreign element, or a default one if nothing was found; callers therefore compare
    // the pid before they use the result.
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

    // Puts `text` in the line edit with the caret at its end, through the accessibility writes.
    bool setLine(const AXElement& field, const QString& text) {
        AXElement writable = field;
        // A successful write does not mean the new text can be read yet, so this also waits for it
        // to read back. Without that wait an insertion right after could base its spacing on the
        // old text.
        return inserter->replaceAll(text, writable) &&
               waitUntil([&] { return valueOf(*accessibility, field) == text; });
    }

    // Inserts `text` as dictation does and waits until the line reads `expected`.
    ::testing::AssertionResult insertsInto(const AXElement& field, const QString& text,
                                           const QString& expected) {
        // The method is checked first, since without a posted paste there is nothing to wait for.
        // The wait goes through waitForValue because the app may ask this process for the
        // clipboard while its value is being read.
        TextInsertionManager manager(inserter);
        const InsertionOutcome outcome = manager.insertDictatedText(text);
        if (outcome.method != InsertionMethod::clipboardPaste)
            return ::testing::AssertionFailure() << "the paste was not posted";
        QString pasted;
        if (!waitForValue([&] { return valueOf(*accessibility, field); }, expected, pasted))
            return ::testing::AssertionFailure() << "the line reads " << pasted.toStdString();
        return ::testing::AssertionSuccess();
    }

    // The key presses the app received so far ("key <Qt key> <Qt modifiers>", in hex).
    QStringList keysReceived() {
        // Takes the complete lines that have arrived and does not wait for more; a partial line
        // stays buffered for the next call. Lines are added to `keys`, so the answer covers the
        // whole run of the app and a key seen once stays in later answers.
        while (app.canReadLine())
            keys.append(QString::fromUtf8(app.readLine()).trimmed());
        return keys;
    }

    QProcess app;
    QStringList keys;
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
    // In UTF-16 units "Hi 👋 world" is H 0, i 1, space 2, the emoji 3 and 4, space 5, and "world" 6
    // to 10. The selection is thus location 6, length 5, and the count is 11, although a reader
    // sees 10 characters.
    EXPECT_EQ(inserter->readSelectedRange(field), (FieldTextRange{6, 5}));
    EXPECT_EQ(inserter->readCharacterCount(field), 11);
    EXPECT_EQ(inserter->readStringAttribute(field, "AXSelectedText"), QStringLiteral("world"));
    EXPECT_EQ(inserter->readStringAttribute(field, "AXRole"), QStringLiteral("AXTextField"));
    EXPECT_EQ(inserter->fieldHint(field), QStringLiteral("Say something"));
    // Unit 4 is the low half of the emoji's surrogate pair, which is no valid text alone, so the
    // whole emoji is expected.
    const auto emoji = accessibility->copyParameterizedAttribute(field, "AXStringForRange",
                                                                 AXValue::ofRange({4, 1}));
    EXPECT_EQ(emoji.value.string, QStringLiteral("👋")) << "half a surrogate pair widens";
    // Read near the range alone; the same answers at both ends of the text and past it.
    const std::pair<AXTextRange, QString> ranges[] = {
        {{2, 2}, QStringLiteral(" 👋")}, {{3, 1}, QStringLiteral("👋")},
        {{0, 1}, QStringLiteral("H")},  {{10, 5}, QStringLiteral("d")},
        {{11, 1}, QString()},           {{20, 1}, QString()},
    };
    for (const auto& [range, expected] : ranges)
        EXPECT_EQ(
            accessibility
                ->copyParameterizedAttribute(field, "AXStringForRange", AXValue::ofRange(range))
                .value.string,
            expected)
            << range.location << "+" << range.length;
    // The unit before offset 6 is the space at 5, which does not count as text. The Notes field
    // below is the opposite case, with a bare caret at 4 right after a text character.
    EXPECT_TRUE(inserter->characterBeforeCursorIsText(field, FieldTextRange{6, 5}) == false);

    // The tree nodes share this session, so the check of failed() near the end covers the whole
    // walk: a field would not be missed quietly because a read broke.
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
    // A secure field yields the empty context, so nothing of the password or its surroundings is
    // handed on.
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

    // Empty until the notification arrives, which keeps "not posted yet" apart from a posted pid.
    // A notification without the pid key would give 0 and fail the comparison below.
    std::optional<qint64> activated;
    auto observer = platform::NotificationCenter::workspaceCenter().addObserver(
        platform::WorkspaceNotification::didActivateApplication, nullptr,
        platform::NotificationQueue::PostingThread, [&](const platform::Notification& note) {
            activated =
                note.userInfo.value(platform::WorkspaceNotification::applicationProcessIdKey)
                    .toLongLong();
        });
    // No window manager runs and SetUp only gave the window the input focus, so the test makes it
    // the active window itself to cause the activation.
    ASSERT_TRUE(setActiveWindow(windowId));
    EXPECT_TRUE(waitUntil([&] { return activated.has_value(); }));
    EXPECT_EQ(activated, pid);
    // The callback writes to a local of this test, so it has to be gone before the test returns.
    platform::NotificationCenter::workspaceCenter().removeObserver(observer);
}

TEST_F(LiveDesktop, AStoppedAppCannotComplete) {
    // The field has to be found before the stop, because finding it needs answers from the app.
    AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    accessibility->setMessagingTimeout(field, 0.5F);
    QElapsedTimer timer;
    timer.start();
    const auto read = accessibility->copyAttribute(field, "AXValue");
    EXPECT_EQ(read.error, AXError::cannotComplete);
    // The bound is the 0.5 second timeout plus slack, which shows that the timeout set on this
    // element was the one that ended the read.
    EXPECT_LT(timer.elapsed(), 1500);
    ::kill(static_cast<pid_t>(pid), SIGCONT);
}

// The main thread would be waiting for an answer that its own event loop has to give. Both calls
// must therefore fail at once, and the 100 ms bound rules out that they sat through a messaging
// timeout.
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
    // The error may differ until the app's departure is noticed, so the read is repeated until it
    // settles on invalidUIElement. A stopped app gives cannotComplete instead: it still exists but
    // does not answer.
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
    // The result is a variant: the text to write, or a refusal. The probes let it compare the
    // field as it is now with the state recorded in the replacement before anything is written.
    const auto written = ReplacementTarget::prepareReplacement("there", *selection.replacement,
                                                               inserter->probes(field));
    ASSERT_TRUE(std::holds_alternative<QString>(written));
    ASSERT_TRUE(inserter->replaceSelection(std::get<QString>(written), field));
    EXPECT_TRUE(waitUntil([&] { return valueOf(*accessibility, field) == "Hi 👋 there"; }))
        << valueOf(*accessibility, field).toStdString();

    // This must follow the wait above, or the context could record the text from before the first
    // write. With "world" replaced there is no selection left, so the source is now the whole
    // field.
    const FocusedTextContext whole = inserter->readFocusedTextContext(field);
    ASSERT_EQ(whole.source, ExistingTextSource::wholeField);
    const auto again = ReplacementTarget::prepareReplacement("Hello again", *whole.replacement,
                                                             inserter->probes(field));
    ASSERT_TRUE(std::holds_alternative<QString>(again));
    ASSERT_TRUE(inserter->replaceAll(std::get<QString>(again), field));
    EXPECT_TRUE(waitUntil([&] { return valueOf(*accessibility, field) == "Hello again"; }));
    // `whole` was read when the field held "Hi 👋 there", and the field now holds "Hello again".
    // The recorded state no longer matches, so the replacement is refused instead of overwriting
    // text it was not made for.
    const auto stale = ReplacementTarget::prepareReplacement("Once more", *whole.replacement,
                                                             inserter->probes(field));
    ASSERT_TRUE(std::holds_alternative<ReplacementRefusal>(stale));
    EXPECT_EQ(std::get<ReplacementRefusal>(stale), ReplacementRefusal::textChanged);
}

TEST_F(LiveDesktop, TheSwitchWatchSeesEachChangeFromItsSignal) {
    // The switch belongs to the session and outlives a test, so the tests set the state they start
    // from and turn it off again at the end.
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(false, 2000));
    // The condition cannot come true, which makes this a plain 300 ms wait. A late signal from the
    // line above would otherwise be counted as a change.
    waitUntil([] { return false; }, 300); // an earlier change's signal arrives before the watch
    int changes = 0;
    auto watch = SessionAccessibilitySwitch::watch([&] { ++changes; });
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    EXPECT_TRUE(waitUntil([&] { return changes == 1; })) << changes;
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(false, 2000));
    EXPECT_TRUE(waitUntil([&] { return changes == 2; })) << changes;

    // Gone with its handle.
    watch.reset();
    // The switch is off at this point, so this is a real change that a live watch would count as
    // the third.
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    EXPECT_FALSE(waitUntil([&] { return changes > 2; }, 300)) << "a dropped watch calls nothing";
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(false, 2000));
}

// Two rounds with one boost object. Starting from off, boost turns the switch on and restore turns
// it off; starting from on, restore must leave it on. The boost therefore has to remember the
// state it found, afresh for each round.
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
    // enableSwitchForUser is called on the concrete AT-SPI class, while the fixture holds the
    // general interface, hence the cast and the null check.
    auto* atspi = dynamic_cast<platform::AtspiAccessibility*>(accessibility.get());
    ASSERT_NE(atspi, nullptr);
    // The trust prompt: the user turns the switch on; the boost's restore leaves it on.
    EXPECT_TRUE(atspi->enableSwitchForUser(2000));
    // The switch was already on through the boost, so its value has not changed. What changed is
    // that it now counts as the user's own, which grants trust and stops restore from turning it
    // off.
    EXPECT_TRUE(accessibility->isProcessTrusted());
    boost.restore();
    EXPECT_EQ(SessionAccessibilitySwitch::isEnabled(2000), true);
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(false, 2000));
}

TEST_F(LiveDesktop, InsertionPastesAtTheCaretWithALeadingSpace) {
    const AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    ASSERT_TRUE(setLine(field, "Hello"));
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    TextInsertionManager manager(inserter);
    // The blanks and the newline around the text are dropped, and one space is added because the
    // caret stands right after "Hello". The result is " world", not "  world".
    const InsertionOutcome outcome = manager.insertDictatedText("  world\n");
    EXPECT_EQ(outcome.method, InsertionMethod::clipboardPaste);
    EXPECT_EQ(outcome.insertedText, " world");
    QString pasted;
    EXPECT_TRUE(waitForValue([&] { return valueOf(*accessibility, field); }, "Hello world", pasted))
        << pasted.toStdString();
    EXPECT_EQ(platform::Pasteboard::general()->string(), " world");
    SessionAccessibilitySwitch::setEnabled(false, 2000);
}

TEST_F(LiveDesktop, ReadsTakenAheadAreReadAgainOnceTheFieldChanged) {
    const AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    // A failed ASSERT leaves the test at once; the guard turns the switch off on that path too.
    const auto off = qScopeGuard([] { SessionAccessibilitySwitch::setEnabled(false, 2000); });
    TextInsertionManager manager(inserter);
    const auto readAhead = [&] {
        auto reads =
            std::async(std::launch::async, [&] { return InsertionReads::readAhead(*inserter); });
        return reads.get();
    };

    // The user types a space while the text is on its way: no second space goes in.
    ASSERT_TRUE(setLine(field, "Hello"));
    // Taken while the field reads "Hello", these readings call for a leading space. The field then
    // becomes "Hello ", so using them as they are would give two spaces; the expected "world"
    // shows that the field was read again.
    InsertionReadings ahead = readAhead();
    ASSERT_TRUE(setLine(field, "Hello "));
    EXPECT_EQ(manager.insertDictatedText("world", &ahead).insertedText, "world");
    QString pasted;
    EXPECT_TRUE(waitForValue([&] { return valueOf(*accessibility, field); }, "Hello world", pasted))
        << pasted.toStdString();

    // Unchanged: the readings taken ahead decide.
    ASSERT_TRUE(setLine(field, "Hello"));
    ahead = readAhead();
    EXPECT_EQ(manager.insertDictatedText("again", &ahead).insertedText, " again");
    EXPECT_TRUE(waitForValue([&] { return valueOf(*accessibility, field); }, "Hello again", pasted))
        << pasted.toStdString();
}

// Each layout is loaded into this desktop's X server with setxkbmap and read back; the paste key
// is the one that types "v" there (on Dvorak the V position types "k"; a Cyrillic layout types
// "v" nowhere, so a spare keycode is given it).
TEST_F(LiveDesktop, ThePasteKeyIsFoundByItsSymbolInEveryLayout) {
    const QString display = qEnvironmentVariable("DISPLAY");
    // The layout belongs to the X server that the other tests share, so it goes back to "us" even
    // when a round fails an ASSERT.
    const auto restore = qScopeGuard([&] { loadXkbLayout(display, "us"); });
    const AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    const struct {
        QString layout;
        QString variant;
    } layouts[] = {{"us", ""}, {"us", "dvorak"}, {"de", ""}, {"fr", ""}, {"ru", ""}};
    for (const auto& [layout, variant] : layouts) {
        SCOPED_TRACE((layout + ' ' + variant).toStdString());
        ASSERT_TRUE(loadXkbLayout(display, layout, variant))
            << currentXkbSymbols(display).toStdString();
        // The line is reset in each round, so the expected text stays the same and a paste left
        // from the previous layout cannot satisfy the check.
        ASSERT_TRUE(setLine(field, "Hello"));
        EXPECT_TRUE(insertsInto(field, "world", "Hello world"));
    }
    SessionAccessibilitySwitch::setEnabled(false, 2000);
}

TEST_F(LiveDesktop, AModifierTheUserHoldsDoesNotJoinThePaste) {
    const AXElement field = focusedField();
    ASSERT_EQ(field.pid(), pid);
    ASSERT_TRUE(setLine(field, "Hello"));
    ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    // The hands-free chord's Alt, still held on the keyboard when the text arrives.
    ASSERT_TRUE(pressOnPhysicalKeyboard("Alt_L", true));
    const auto letGo = qScopeGuard([] { pressOnPhysicalKeyboard("Alt_L", false); });
    // Waits until the app itself has reported Alt (Qt key 0x01000023), so the key is known to be
    // held when the insertion starts. The space at the end of the filter closes the key code, so a
    // longer code does not match.
    ASSERT_TRUE(waitUntil([&] { return !keysReceived().filter("key 1000023 ").isEmpty(); }))
        << keysReceived().join(' ').toStdString();
    EXPECT_TRUE(insertsInto(field, "world", "Hello world"));
    // The V came with Control alone (0x04000000), and Alt is held again.
    EXPECT_TRUE(keysReceived().contains("key 56 4000000"))
        << keysReceived().join(' ').toStdString();
    EXPECT_TRUE(isKeyDown("Alt_L"));
    // Released here so that the release itself can be checked; the guard above serves the paths
    // that leave the test early.
    pressOnPhysicalKeyboard("Alt_L", false);
    EXPECT_TRUE(waitUntil([] { return !isKeyDown("Alt_L"); }));
    SessionAccessibilitySwitch::setEnabled(false, 2000);
}

// Apps of their own on the desktop: terminals and editors of other toolkits.
class LiveApps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        accessibility = platform::Accessibility::live();
        workspace = std::make_shared<platform::X11Workspace>();
        ContextRules rules = plainRules();
        // The app table's terminals, xterm among them.
        rules.isTerminalApp = [](const std::optional<QString>& identifier) {
            return identifier == QStringLiteral("com.apple.terminal");
        };
        inserter = liveInserter(accessibility, workspace, rules);
        ASSERT_TRUE(SessionAccessibilitySwitch::setEnabled(true, 2000));
    }

    void TearDown() override {
        SessionAccessibilitySwitch::setEnabled(false, 2000);
        target.kill();
        target.waitForFinished(5000);
    }

    // Starts `program` and focuses its window named `title`.
    bool start(const QString& program, const QStringList& arguments, const QString& title,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return false;
        target.setProcessEnvironment(env);
        // With both channels merged, readAll() in a failed test's message also shows what the
        // program wrote to its error output.
        target.setProcessChannelMode(QProcess::MergedChannels);
        target.start(path, arguments);
        if (!target.waitForStarted(10000))
            return false;
        QString window;
        waitUntil(
            [&] {
                // Each poll runs a new search, since the window may appear well after the process
                // started. The output has one window id per line and the first is taken; splitting
                // empty output still gives one empty string, so first() has an element to return.
                QProcess search;
                search.start("xdotool", {"search", "--onlyvisible", "--pid",
                                         QString::number(target.processId()), "--name", title});
                search.waitForFinished(5000);
                window = QString::fromUtf8(search.readAllStandardOutput()).split('\n').first();
                return !window.isEmpty();
            },
            20000);
        // No window manager: the window becomes the active one as a window manager would make it.
        return !window.isEmpty() &&
               QProcess::execute("xdotool", {"windowfocus", "--sync", window}) == 0 &&
               setActiveWindow(window.toULong());
    }

    QTemporaryDir folder;
    QProcess target;
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::X11Workspace> workspace;
    std::shared_ptr<AccessibilityTextInserter> inserter;
};

// xterm binds no key to a clipboard paste: the text goes in as the primary selection on its
// Shift+Insert, and no Control+V reaches the shell as a literal-next.
TEST_F(LiveApps, XtermGetsTheTextAndNoControlCharacter) {
    for (const QString& terminal : {QStringLiteral("xterm"), QStringLiteral("uxterm")}) {
        SCOPED_TRACE(terminal.toStdString());
        // One file per terminal, so the second round cannot read what the first one recorded.
        const QString input = folder.filePath(terminal);
        ASSERT_TRUE(
            start(terminal, QStringList{"-T", "Prompt", "-e"} + promptRecorder(input), "Prompt"))
            << terminal.toStdString() << " did not start (scripts/setup installs it)\n"
            << target.readAll().toStdString();
        // The file appears once the recorder runs in the terminal; text inserted earlier might
        // have no reader.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(input); }));
        TextInsertionManager manager(inserter);
        const InsertionOutcome outcome = manager.insertDictatedText("echo größer");
        EXPECT_EQ(outcome.method, InsertionMethod::clipboardPaste);
        QString received;
        EXPECT_TRUE(waitForValue([&] { return QString::fromUtf8(promptReceived(input)); },
                                 "echo größer", received))
            << received.toStdString();
        // The user's Return ends the line: nothing waits for a next key.
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "Return"}), 0);
        EXPECT_TRUE(waitUntil([&] { return promptReceived(input).endsWith('\n'); }));
        // The comparison is exact, so a stray control character before, inside or after the text
        // would fail it.
        EXPECT_EQ(QString::fromUtf8(promptReceived(input)), "echo größer\n");
        // The next round starts its terminal with the same QProcess, which cannot start again
        // until the previous process has ended.
        target.kill();
        target.waitForFinished(5000);
    }
}

// A Qt 5 editor (FeatherPad) with the caret after a word, and the push-to-talk key (Right Alt)
// held and let go: the tap hands the keyboard to the editor's menu bar, Escape gives it back,
// and the dictated text goes in after one space, as in Qt 6 and GTK apps.
TEST_F(LiveApps, AQt5EditorGetsTheLeadingSpaceAfterThePushToTalkKey) {
    const QString file = folder.filePath("notes.txt");
    {
        // The inner block closes the file, and so flushes it, before the editor opens it.
        QFile notes(file);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("Before alpha");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The editor's configuration goes into the temporary folder, so settings in the user's home do
    // not affect it. The variable below makes Qt offer its accessibility tree without waiting for
    // the desktop to ask.
    env.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_TRUE(start("featherpad", {file}, "notes.txt", env))
        << "featherpad did not start (scripts/setup installs it)\n"
        << target.readAll().toStdString();
    // The editor, found through its own tree, with the caret at the end of its text.
    std::optional<AXElement> editor;
    const qint64 pid = target.processId();
    waitUntil(
        [&] {
            auto session = std::make_shared<AXReadSession>(accessibility);
            auto root = std::make_shared<LiveAXNode>(accessibility->application(pid), session);
            if (const auto found = findByRole(root, "AXTextArea"))
                editor = found->element();
            return editor.has_value();
        },
        20000);
    ASSERT_TRUE(editor) << "the editor is not on the accessibility bus";
    ASSERT_TRUE(waitUntil([&] {
        // "Before alpha" has 12 units, so the caret belongs at {12, 0}. The position is read
        // before the key is sent, and the key is sent again on each poll, because an editor that
        // is still starting may miss one.
        if (inserter->readSelectedRange(*editor) == FieldTextRange{12, 0})
            return true;
        QProcess::execute("xdotool", {"key", "ctrl+End"});
        return false;
    })) << "the editor's caret is not at its text's end";

    // The user holds the key while speaking (a dictation lasts a second at least).
    ASSERT_TRUE(pressOnPhysicalKeyboard("Alt_R", true));
    QThread::msleep(300);
    ASSERT_TRUE(pressOnPhysicalKeyboard("Alt_R", false));
    // This confirms that the menu bar really holds the keyboard. Without it the insertion could
    // succeed simply because the focus had not moved, and the way back to the editor would go
    // untested.
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = inserter->focusedElement();
        return focused && inserter->isMenuBarItem(*focused);
    })) << "the tap did not hand the keyboard to the menu bar";

    TextInsertionManager manager(inserter);
    const InsertionOutcome outcome = manager.insertDictatedText("Dictated");
    EXPECT_EQ(outcome.insertedText, " Dictated");
    EXPECT_EQ(outcome.method, InsertionMethod::clipboardPaste);
    QString text;
    // Reads the editor element found earlier, not the focused one, so the text check does not
    // depend on where the focus ended up; the last line checks that separately.
    EXPECT_TRUE(waitForValue([&] { return valueOf(*accessibility, *editor); },
                             "Before alpha Dictated", text))
        << text.toStdString();
    EXPECT_EQ(inserter->focusedElement(), editor) << "the menu bar kept the keyboard";
}

} // namespace
} // namespace voxlet::test

// The pattern at the end names both fixtures in GoogleTest's filter syntax; tests of a further
// fixture would not match it.
int main(int argc, char** argv) {
    voxlet::platform::Log::setPrivateRevealed(true);
    // Xvfb and the accessibility bus in a private session bus, without a window manager.
    return voxlet::test::runDesktopTestMain(argc, argv,
                                            {voxlet::test::insideVariable,
                                             "LiveDesktopInsertionTest", 40, false,
                                             "LiveDesktop.*:LiveApps.*", 15});
}
