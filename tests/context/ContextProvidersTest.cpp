#include "app/PreferencesManager.h"
#include "context/ContextGathering.h"
#include "context/ContextTargetBuilder.h"
#include "context/DefaultContextProviders.h"
#include "context/FocusedFieldContextProvider.h"
#include "context/InsertionContextRules.h"
#include "context/WindowTitleContextProvider.h"
#include "insertion/AccessibilityTextInserter.h"
#include "insertion/FocusedContextCapture.h"
#include "insertion/InsertionEnvironment.h"

#include "support/FakeAccessibility.h"
#include "support/FakeDesktop.h"
#include "support/InMemoryUserDefaults.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace voxlet;
using namespace std::chrono_literals;
using platform::AXValue;

namespace {

QCoro::Task<WindowTextSnapshot> ready(WindowTextSnapshot snapshot) {
    co_return snapshot;
}

std::shared_ptr<WindowTextRead> readOf(WindowTextSnapshot snapshot) {
    return std::make_shared<WindowTextRead>(
        platform::SharedResult<WindowTextSnapshot>(ready(std::move(snapshot))));
}

QCoro::Task<FocusedFieldSnapshot> readyField(FocusedFieldSnapshot snapshot) {
    co_return snapshot;
}

class ContextProvidersTest : public ::testing::Test {
protected:
    ContextTarget build(const std::optional<platform::RunningApplication>& app,
                        bool canReadWindow = true) {
        return contextTargetForFrontmostApp(app, QStringLiteral("dev.corvandi.voxlet"), preferences,
                                            nullptr, canReadWindow,
                                            [this](WindowTextReadRequest request) {
                                                requests.push_back(request);
                                                return readOf({});
                                            });
    }
    void setSwitches(bool window, bool terminal, bool nearby) {
        defaults->set(prefs::windowContextEnabled, window);
        defaults->set(prefs::terminalContextEnabled, terminal);
        defaults->set(prefs::nearbyTextContextEnabled, nearby);
    }

    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    PreferencesManager preferences{defaults, BuildEnvironment{}};
    std::vector<WindowTextReadRequest> requests;
    platform::RunningApplication editor{"com.example.editor", 99, "Editor", "/opt/editor"};
};

} // namespace

TEST_F(ContextProvidersTest, TargetFollowsTheSwitchesAndStartsTheWindowReadOnlyWhenAllowed) {
    const ContextTarget all = build(editor);
    EXPECT_TRUE(all.windowContextEnabled && all.terminalContextEnabled &&
                all.nearbyTextContextEnabled);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_TRUE(requests[0].collectNearbyText && requests[0].collectSessionHints);
    EXPECT_EQ(requests[0].bundleLocation, QStringLiteral("/opt/editor"));

    const ContextTarget own =
        build(platform::RunningApplication{"dev.corvandi.voxlet", 5, "nuvolet", "/usr/bin"});
    EXPECT_FALSE(own.windowContextEnabled || own.terminalContextEnabled ||
                 own.nearbyTextContextEnabled);
    EXPECT_FALSE(own.windowText);

    setSwitches(false, true, true);
    const ContextTarget terminalOnly = build(editor);
    EXPECT_FALSE(terminalOnly.windowContextEnabled);
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_FALSE(requests[1].collectNearbyText);

    setSwitches(false, false, true);
    const ContextTarget none = build(editor);
    EXPECT_FALSE(none.windowText);
    EXPECT_TRUE(none.nearbyTextContextEnabled);
    EXPECT_FALSE(NearbyTextContextProvider().isEnabled(none));

    setSwitches(true, true, true);
    defaults->set(prefs::contextNeverReadApps, QStringList{"COM.EXAMPLE.EDITOR"});
    EXPECT_FALSE(build(editor).windowText);
    defaults->remove(prefs::contextNeverReadApps);
    EXPECT_FALSE(build(editor, false).windowText);
    EXPECT_FALSE(build(std::nullopt).processIdentifier);
    EXPECT_EQ(requests.size(), 2U);
}

TEST_F(ContextProvidersTest, AppNameForContext) {
    test::FakeWorkspace workspace;
    workspace.setFrontmost(platform::RunningApplication{"dev.corvandi.voxlet", 5, "nuvolet", ""});
    EXPECT_FALSE(frontmostAppNameForContext(workspace, QStringLiteral("dev.corvandi.voxlet")));
    workspace.setFrontmost(platform::RunningApplication{"a.b", 6, QString(100, u'n'), ""});
    EXPECT_EQ(frontmostAppNameForContext(workspace, QStringLiteral("dev.corvandi.voxlet")),
              QString(80, u'n'));
    workspace.setFrontmost(platform::RunningApplication{"a.b", 6, "   ", ""});
    EXPECT_FALSE(frontmostAppNameForContext(workspace, QStringLiteral("dev.corvandi.voxlet")));
}

TEST_F(ContextProvidersTest, FocusedFieldAndNearbyTextPassOnTheirReads) {
    FocusedFieldContextProvider focused;
    ContextTarget target;
    EXPECT_FALSE(focused.isEnabled(target));
    target.focusedField = std::make_shared<FocusedContextCapture>(
        platform::SharedResult<FocusedFieldSnapshot>(readyField({})), false);
    EXPECT_TRUE(focused.isEnabled(target));
    EXPECT_FALSE(test::runTask(focused.gather(target)));
    FocusedFieldSnapshot snapshot;
    snapshot.textBeforeCursor = QStringLiteral("Dear Anna,");
    snapshot.fieldHint = QStringLiteral("Message body");
    target.focusedField = std::make_shared<FocusedContextCapture>(
        platform::SharedResult<FocusedFieldSnapshot>(readyField(snapshot)), false);
    const auto fragment = test::runTask(focused.gather(target));
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->beforeCursor, snapshot.textBeforeCursor);
    EXPECT_EQ(fragment->fieldHint, snapshot.fieldHint);

    NearbyTextContextProvider nearby;
    ContextTarget window;
    window.windowContextEnabled = window.nearbyTextContextEnabled = true;
    WindowTextSnapshot read;
    read.nearbyText = QStringLiteral("Can you send it?");
    window.windowText = readOf(read);
    EXPECT_EQ(test::runTask(nearby.gather(window))->replyTo, read.nearbyText);
    read.focusLooksLikeATerminal = true;
    window.windowText = readOf(read);
    EXPECT_FALSE(test::runTask(nearby.gather(window)));
    read.focusLooksLikeATerminal = false;
    read.focusedIsSecure = true;
    window.windowText = readOf(read);
    EXPECT_FALSE(test::runTask(nearby.gather(window)));
}

TEST_F(ContextProvidersTest, TheFocusedFieldIsFoldedThenRedactedThenCut) {
    // The field's text, read before the cursor with the real rules, then gathered: a card number
    // split by no-break spaces must not survive in part wherever the 600-unit cut falls in it.
    auto accessibility = std::make_shared<test::FakeAccessibility>();
    auto workspace = std::make_shared<test::FakeWorkspace>();
    workspace->setFrontmost(platform::RunningApplication{"com.example.editor", 42, "Editor", ""});
    auto environment = std::make_shared<InsertionEnvironment>();
    environment->accessibility = accessibility;
    environment->workspace = workspace;
    environment->defaults = defaults;
    environment->isSandboxed = [] { return false; };
    environment->mayPostEvents = [] { return true; };
    environment->rules = contextRulesForInsertion();
    const auto field = accessibility->addElement(42, "/field");
    accessibility->set(field, "AXEditable", AXValue::ofBool(true));
    accessibility->setString(field, "AXRole", "AXTextField");
    accessibility->setFocused(field);
    AccessibilityTextInserter inserter(environment);
    const ContextProviders providers{std::make_shared<FocusedFieldContextProvider>()};

    const QString words = QStringLiteral("alpha beta gamma delta ").repeated(80);
    for (const QChar space : {QChar(0x00A0), QChar(0x202F)}) {
        const QString card = QStringList{"4539", "1488", "0343", "6467"}.join(space);
        for (qsizetype tail = 560; tail <= 620; ++tail) {
            QString after = words.left(tail - 1);
            after.back() = u'z'; // no trailing space, which the read would trim
            const QString value = words + card + ' ' + after;
            accessibility->setString(field, "AXValue", value);
            accessibility->set(field, "AXSelectedTextRange",
                               AXValue::ofRange({qint64(value.size()), 0}));
            accessibility->set(field, "AXNumberOfCharacters", AXValue::ofInteger(value.size()));
            const FocusedFieldSnapshot snapshot = inserter.readSnapshot(false);
            ASSERT_TRUE(snapshot.textBeforeCursor);
            ContextFragment fragment;
            fragment.beforeCursor = snapshot.textBeforeCursor;
            const GatheredContext gathered = ContextGathering::foldProviderResults(
                providers, {{fragment, ContextProviderReport::Status::contributed}});
            const QString sent = gathered.context.beforeCursor.value_or(QString());
            EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [](QChar c) { return c.isDigit(); }))
                << "tail " << tail << ": " << qPrintable(sent.left(40));
        }
    }
}

TEST_F(ContextProvidersTest, WindowTitleKeepsATerminalTitleOnlyWithTerminalContext) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    WindowTitleContextProvider title([reads](qint32, const std::optional<QString>&) {
        ++*reads;
        return WindowTitleContextProvider::WindowRead{QStringLiteral("build \u2014 zsh"),
                                                      {QStringLiteral("Terminal 1")}};
    });
    ContextTarget target;
    target.windowContextEnabled = true;
    EXPECT_FALSE(title.isEnabled(target));
    target.processIdentifier = 7;
    target.bundleIdentifier = QStringLiteral("org.alacritty");
    EXPECT_FALSE(test::runTask(title.gather(target)));
    EXPECT_EQ(reads->load(), 0) << "a terminal without terminal context is not read";

    target.bundleIdentifier = QStringLiteral("com.microsoft.vscode");
    EXPECT_FALSE(test::runTask(title.gather(target))) << "a pane labelled as a terminal";
    target.terminalContextEnabled = true;
    EXPECT_EQ(test::runTask(title.gather(target))->windowTitle, QStringLiteral("build \u2014 zsh"));
    EXPECT_EQ(reads->load(), 2);

    WindowTextSnapshot shared;
    shared.windowTitle = QStringLiteral("Quarterly report");
    target.windowText = readOf(shared);
    EXPECT_EQ(test::runTask(title.gather(target))->windowTitle, shared.windowTitle);
    EXPECT_EQ(reads->load(), 2) << "the shared read serves";
}

TEST(BrowserSite, HostsFromTexts) {
    using Site = BrowserSiteContextProvider;
    struct Case {
        const char* text;
        bool bare;
        const char* host;
    };
    const Case cases[] = {
        {"https://Docs.Example.com/a?b#c", false, "docs.example.com"},
        {" http://localhost:8080/x ", false, "localhost"},
        {"ftp://example.com", false, nullptr},
        {"example.com/path", false, nullptr},
        {"example.com/path", true, "example.com"},
        {"example.com:443", true, "example.com"},
        {"example.com:abc", true, nullptr},
        {"search terms here", true, nullptr},
        {"intranet", true, nullptr},
        {"https://a..b.com", false, nullptr},
    };
    for (const Case& c : cases) {
        const auto host = Site::siteHost(QString::fromUtf8(c.text), c.bare);
        if (c.host)
            EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.text;
        else
            EXPECT_FALSE(host) << c.text;
    }
    EXPECT_FALSE(Site::isPlausibleHost(QString(78, u'a') + ".com"));
}

TEST(BrowserSite, SearchFindsTheAddressBarWithinItsMonotonicDeadline) {
    auto fake = std::make_shared<test::FakeAccessibility>();
    auto clock = std::make_shared<test::ManualClock>();
    const auto window = fake->addElement(3, "/w");
    const auto toolbar = fake->addElement(3, "/w/bar");
    const auto field = fake->addElement(3, "/w/bar/url");
    fake->setString(window, "AXRole", "AXWindow");
    fake->set(window, "AXChildren", AXValue::ofArray({AXValue::ofElement(toolbar)}));
    fake->setString(toolbar, "AXRole", "AXToolbar");
    fake->set(toolbar, "AXChildren", AXValue::ofArray({AXValue::ofElement(field)}));
    fake->setString(field, "AXRole", "AXTextField");
    fake->setString(field, "AXDescription", "Address and search bar");
    fake->setString(field, "AXValue", "news.example.org/today");
    fake->set(field, "AXFocused", AXValue::ofBool(false));
    EXPECT_EQ(BrowserSiteContextProvider::siteFromWindow(*fake, window, *clock),
              QStringLiteral("news.example.org"));

    fake->set(field, "AXFocused", AXValue::ofBool(true));
    EXPECT_FALSE(BrowserSiteContextProvider::siteFromWindow(*fake, window, *clock))
        << "a focused bar may hold what the user is typing";
    fake->set(field, "AXFocused", AXValue::ofBool(false));
    fake->setOnCall([clock] { clock->advance(50ms); });
    EXPECT_FALSE(BrowserSiteContextProvider::siteFromWindow(*fake, window, *clock));

    ContextTarget target;
    target.windowContextEnabled = true;
    target.processIdentifier = 3;
    target.bundleIdentifier = QStringLiteral("org.mozilla.firefox");
    BrowserSiteContextProvider site({fake, nullptr, clock});
    EXPECT_TRUE(site.isEnabled(target));
    target.bundleIdentifier = QStringLiteral("com.example.editor");
    EXPECT_FALSE(site.isEnabled(target));
}

TEST(DefaultProviders, FiveInFoldOrder) {
    QStringList names;
    for (const auto& provider :
         defaultContextProviders({nullptr, nullptr, platform::Clock::system()}))
        names.append(provider->name());
    EXPECT_EQ(names,
              (QStringList{"focused_field", "window_title", "site", "terminal", "nearby_text"}));
}

TEST(WindowTitleLiveRead, ReadsTheFocusedWindowAndTheFocusLabelsInOrder) {
    auto fake = std::make_shared<test::FakeAccessibility>();
    const auto app = fake->application(8);
    const auto window = fake->addElement(8, "/w");
    const auto field = fake->addElement(8, "/w/f");
    fake->set(app, "AXFocusedWindow", AXValue::ofElement(window));
    fake->set(app, "AXFocusedUIElement", AXValue::ofElement(field));
    fake->setString(window, "AXTitle", "Draft \u2014 Mail");
    fake->setString(field, "AXPlaceholderValue", "Write here");
    fake->setString(field, "AXDescription", "Body");
    fake->setString(field, "AXRoleDescription", "text field");
    const auto read = WindowTitleContextProvider::liveRead(
        {fake, nullptr, platform::Clock::system()}, 8, QStringLiteral("com.example.mail"));
    EXPECT_EQ(read.title, QStringLiteral("Draft \u2014 Mail"));
    EXPECT_EQ(read.focusedLabels, (QStringList{QStringLiteral("Body"), QStringLiteral("text field"),
                                               QStringLiteral("Write here")}));
    const auto none = WindowTitleContextProvider::liveRead(
        {fake, nullptr, platform::Clock::system()}, 9, std::nullopt);
    EXPECT_EQ(none, WindowTitleContextProvider::WindowRead{});
}
