/*
 * Checks what LiveContextGatherer reads from the frontmost application, with the desktop and the
 * accessibility tree played by fakes. The fixture builds one editor with a window and a focused
 * text area, and the tests change the front app or the preferences around it. A gathering needs
 * two things prepared together: the gatherer itself, and a key-down target holding a focused-field
 * capture that the inserter has already started. Both read the same fake workspace and
 * accessibility objects, so a change of front app has to be made before the target is taken.
 */
#include "dictation/LiveContextGatherer.h"
#include "app/PreferencesManager.h"
#include "context/ContextTargetBuilder.h"
#include "context/InsertionContextRules.h"
#include "insertion/AccessibilityTextInserter.h"
#include "insertion/FocusedContextCapture.h"

#include "support/FakeAccessibility.h"
#include "support/FakeDesktop.h"
#include "support/InMemoryUserDefaults.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace voxlet;
using platform::AXValue;

namespace {

const QString ownIdentifier = QStringLiteral("dev.corvandi.voxlet");

// An editor in front whose focused field holds a line with the cursor at its end, inside a
// titled window; the gatherer reads it through the fake accessibility tree.
class LiveContextGathererTest : public ::testing::Test {
protected:
    // Runs after the member initialisers, so the fakes and `editor` can be used here although they
    // are declared further down. The insertion environment is filled in completely before the
    // inserter is built from it on the last line.
    LiveContextGathererTest() {
        insertion->accessibility = accessibility;
        insertion->workspace = workspace;
        insertion->pasteboard = std::make_shared<test::FakePasteboard>();
        insertion->keyPoster = std::make_shared<test::FakeKeyEventPoster>();
        insertion->defaults = defaults;
        insertion->isSandboxed = [] { return false; };
        insertion->mayPostEvents = [] { return true; };
        // Pauses return at once, so no test spends real time in them.
        insertion->pause = [](std::chrono::milliseconds) {};
        insertion->rules = contextRulesForInsertion();
        insertion->showMessage = [](const QString&, FloatingIndicatorMessageStyle) {};
        insertion->monotonic = [this] { return clock->monotonic(); };
        defaults->set(prefs::windowContextEnabled, true);
        setFront(editor);

        const auto app = accessibility->application(editor.processIdentifier);
        const auto window = accessibility->addElement(editor.processIdentifier, "/w");
        accessibility->setString(window, "AXRole", "AXWindow");
        accessibility->setString(window, "AXTitle", "Letter to Anna");
        accessibility->set(app, "AXFocusedWindow", AXValue::ofElement(window));
        const auto field = accessibility->addElement(editor.processIdentifier, "/w/field");
        accessibility->setString(field, "AXRole", "AXTextArea");
        accessibility->set(field, "AXEditable", AXValue::ofBool(true));
        accessibility->setString(field, "AXValue", "Dear Anna,");
        // "Dear Anna," is ten characters long, so location 10 with length 0 is a bare cursor
        // behind the comma. The whole text then counts as being before the cursor, which the first
        // test relies on.
        accessibility->set(field, "AXSelectedTextRange", AXValue::ofRange({10, 0}));
        accessibility->set(field, "AXNumberOfCharacters", AXValue::ofInteger(10));
        accessibility->set(field, "AXParent", AXValue::ofElement(window));
        accessibility->set(app, "AXFocusedUIElement", AXValue::ofElement(field));
        accessibility->setFocused(field);
        inserter = std::make_shared<AccessibilityTextInserter>(insertion);
    }

    // Adds the app to the running ones as well as putting it in front, so that both views of the
    // workspace agree about it.
    void setFront(const platform::RunningApplication& app) {
        workspace->setFrontmost(app);
        workspace->addRunning(app);
    }

    // Each call gives a new gatherer over the shared fakes, so what a test changed in the
    // workspace or the tree beforehand is what it finds.
    std::unique_ptr<LiveContextGatherer> makeGatherer() {
        return std::make_unique<LiveContextGatherer>(
            LiveContextGatherer::Environment{workspace, {accessibility, nullptr, clock}, clock});
    }

    // The dictation's key-down target of the front app.
    ContextGatherer::Target keyDownTarget() {
        // The app fields stay at their defaults when nothing is in front. The capture is started
        // right here, so the field has to be set up before this is called, and the returned target
        // holds the running read.
        ContextGatherer::Target target;
        if (const auto front = workspace->frontmostApplication()) {
            target.frontAppBundleIdentifier = front->bundleIdentifier;
            target.frontAppName = front->localizedName;
            target.frontAppProcessId = front->processIdentifier;
        }
        target.ownBundleIdentifier = ownIdentifier;
        target.focusedContextCapture = FocusedContextCapture::start(inserter, false);
        target.accessibilityAllowed = true;
        return target;
    }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    std::shared_ptr<test::FakeAccessibility> accessibility =
        std::make_shared<test::FakeAccessibility>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<InsertionEnvironment> insertion = std::make_shared<InsertionEnvironment>();
    std::shared_ptr<AccessibilityTextInserter> inserter;
    // The process identifier ties this app to the elements that the constructor adds to the tree;
    // a copy with another bundle identifier but the same process still leads to the same field and
    // window.
    platform::RunningApplication editor{"com.example.editor", 4242, "Editor", "/opt/editor"};
};

} // namespace

TEST_F(LiveContextGathererTest, GathersTheFocusedFieldAndWindowOfTheFrontApp) {
    auto gatherer = makeGatherer();
    auto preferences = std::make_unique<PreferencesManager>(defaults, BuildEnvironment{});
    // The task is only created here and is run further down, which leaves room to destroy the
    // gatherer and the preferences in between. Anything the run still needed from either of them
    // would then be gone.
    QCoro::Task<GatheredContext> run = gatherer->gather(keyDownTarget(), *preferences, 150);
    // The run depends on neither once started.
    gatherer.reset();
    preferences.reset();
    const GatheredContext gathered = test::runTask(std::move(run));
    EXPECT_EQ(gathered.context.beforeCursor, QStringLiteral("Dear Anna,"));
    EXPECT_EQ(gathered.context.windowTitle, QStringLiteral("Letter to Anna"));
    // An assertion that stops the test, because front() on an empty list is undefined.
    ASSERT_FALSE(gathered.reports.empty());
    EXPECT_EQ(gathered.reports.front().name, QStringLiteral("focused_field"));
    EXPECT_EQ(gathered.reports.front().status, ContextProviderReport::Status::contributed);
}

TEST_F(LiveContextGathererTest, NeverReadAppsGiveAnEmptyFragment) {
    struct Case {
        const char* name;
        QString bundleIdentifier;
        QStringList userList;
    };
    // The first app is refused with an empty user list, so the refusal comes from elsewhere than
    // the preference. The second is refused only through the list, whose entry is in capitals
    // while the app's identifier is in lower case: the comparison has to ignore case.
    const Case cases[] = {
        {"password manager", QStringLiteral("com.bitwarden.desktop"), {}},
        {"user's list",
         QStringLiteral("com.example.editor"),
         {QStringLiteral("COM.EXAMPLE.EDITOR")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the identifier differs from the editor. The same readable field stays in focus, so
        // an empty result comes from the refusal and not from a lack of text.
        platform::RunningApplication app = editor;
        app.bundleIdentifier = c.bundleIdentifier;
        setFront(app);
        defaults->set(prefs::contextNeverReadApps, c.userList);
        PreferencesManager preferences(defaults, BuildEnvironment{});
        const auto gatherer = makeGatherer();
        // Kept in a variable instead of being passed as a temporary, because the capture inside it
        // is waited for after the gathering has returned.
        const ContextGatherer::Target target = keyDownTarget();
        const GatheredContext gathered = test::runTask(gatherer->gather(target, preferences, 150));
        EXPECT_TRUE(gathered.context.isEmpty());
        // The key-down read goes on without the refused gathering; let it end with the case.
        ASSERT_TRUE(target.focusedContextCapture);
        ASSERT_TRUE(test::waitUntil([&] { return target.focusedContextCapture->task.isReady(); }));
    }
}

TEST_F(LiveContextGathererTest, AppNameForContextIsNeverThisProgramsOwn) {
    const auto gatherer = makeGatherer();
    EXPECT_EQ(gatherer->frontmostAppNameForContext(ownIdentifier), QStringLiteral("Editor"));
    // The same gatherer is asked again after the front app has changed, so the name has to be
    // looked up on each call. This program in front gives no name, and neither does an empty
    // front.
    setFront(platform::RunningApplication{ownIdentifier, 7, "nuvolet", "/usr/bin"});
    EXPECT_FALSE(gatherer->frontmostAppNameForContext(ownIdentifier));
    workspace->setFrontmost(std::nullopt);
    EXPECT_FALSE(gatherer->frontmostAppNameForContext(ownIdentifier));
}
