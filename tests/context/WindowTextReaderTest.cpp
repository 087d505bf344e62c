/*
 * Checks how the text of an app's window is read through accessibility, using a fake element tree
 * and a clock moved by hand. Tests build a tree, point the app element's focus and window
 * attributes at parts of it, then read it once or twice and compare the snapshots. One fixture
 * reads without a boost; the one derived from it adds a real boost and a tree that appears when
 * the boost writes to the app. The remaining tests call the reader's text rules directly, with no
 * tree. Fake, clock and tree are shared by all steps of a test, so later reads see earlier
 * changes.
 */
#include "context/WindowTextReader.h"

#include "insertion/AccessibilityBoost.h"
#include "support/FakeAccessibility.h"
#include "support/FakeDesktop.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace voxlet;
using namespace std::chrono_literals;
using platform::AXElement;
using platform::AXError;
using platform::AXValue;

namespace {

// The process every tree belongs to; pid + 1 stands for some other app in front.
constexpr qint64 pid = 42;

// A small tree in the fake: elements by path, with parents and children kept in step.
class Tree {
public:
    explicit Tree(test::FakeAccessibility& fake) : fake(fake), app(fake.application(pid)) {}

    // Elements added under one parent become its children in the order of the calls. Without a
    // parent the element is linked to nothing, so a window is reachable only once an app attribute
    // or a child's AXParent leads to it.
    AXElement add(const QString& path, const QString& role, const AXElement* parent = nullptr) {
        AXElement element = fake.addElement(pid, path);
        fake.setString(element, "AXRole", role);
        if (parent) {
            fake.set(element, "AXParent", AXValue::ofElement(*parent));
            auto& children = m_children[parent->path()];
            children.push_back(AXValue::ofElement(element));
            // The whole child list is set again after each addition, since the attribute holds an
            // array value rather than a live list.
            fake.set(*parent, "AXChildren", AXValue::ofArray(children));
        }
        return element;
    }
    AXElement text(const QString& path, const QString& value, const AXElement& parent) {
        AXElement element = add(path, "AXStaticText", &parent);
        fake.setString(element, "AXValue", value);
        return element;
    }

    test::FakeAccessibility& fake;
    AXElement app;

private:
    // Children so far, keyed by the parent's path. Adding the same path under a parent twice would
    // list it twice, so a tree must be built once per test.
    std::map<QString, std::vector<AXValue>> m_children;
};

class WindowTextReaderTest : public ::testing::Test {
protected:
    // Sets the process itself, whatever the request held, and passes no boost, so these reads
    // depend on the tree and the clock alone.
    WindowTextSnapshot readWith(WindowTextReadRequest request) {
        request.processIdentifier = pid;
        WindowTextReader::Environment environment{fake, nullptr, clock};
        return WindowTextReader::readWindow(request, environment);
    }

    std::shared_ptr<test::FakeAccessibility> fake = std::make_shared<test::FakeAccessibility>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    // Declared after fake because its initialiser uses it; members are initialised in the order of
    // declaration.
    Tree tree{*fake};
};

WindowTextReadRequest nearbyRequest() {
    WindowTextReadRequest request;
    request.collectNearbyText = true;
    request.appName = QStringLiteral("Chat");
    return request;
}

// A browser-engine app whose tree stays empty until it is asked for it, through a real boost
// over the fake workspace.
class WindowTextBoostTest : public WindowTextReaderTest {
protected:
    // The body runs after all members exist, so the hook can use tree and grown. It answers one
    // write, AXManualAccessibility set to true on the app element; AXEnhancedUserInterface alone
    // grows nothing.
    WindowTextBoostTest() {
        workspace->setFrontmost(platform::RunningApplication{{}, pid, {}, {}});
        fake->setOnWrite([this](const test::FakeAccessibility::Write& write) {
            if (write.element.path() == tree.app.path() &&
                write.name == QLatin1String("AXManualAccessibility") && write.value.boolean &&
                !grown) {
                // Set before growing, and checked above, so that a repeated write cannot build the
                // tree again and double its child lists.
                grown = true;
                growChat();
            }
        });
    }

    void growChat() {
        const AXElement window = tree.add("/w", "AXWindow");
        fake->setString(window, "AXTitle", "General");
        fake->set(tree.app, "AXFocusedWindow", AXValue::ofElement(window));
        const AXElement list = tree.add("/w/list", "AXList", &window);
        const AXElement row = tree.add("/w/list/0", "AXGroup", &list);
        tree.text("/w/list/0/t", "Anna: the draft is in the shared folder", row);
        const AXElement field = tree.add("/w/f", "AXTextArea", &window);
        fake->set(tree.app, "AXFocusedUIElement", AXValue::ofElement(field));
    }

    // Unlike readWith, this passes the boost along with the app's identifier and folder, so a read
    // may write to the app. Leaving out the folder gives the reader no place to look for an
    // engine's marker file.
    WindowTextSnapshot readApp(const std::optional<QString>& bundleIdentifier,
                               const std::optional<QString>& bundleLocation = std::nullopt) {
        WindowTextReadRequest request = nearbyRequest();
        request.processIdentifier = pid;
        request.bundleIdentifier = bundleIdentifier;
        request.bundleLocation = bundleLocation;
        WindowTextReader::Environment environment{fake, boost, clock};
        return WindowTextReader::readWindow(request, environment);
    }

    // "name=value" of every write, each checked to go to the app element.
    QStringList writes() const {
        // Covers the whole history of the fake, not just the last read, so an unchanged list after
        // a second read means that read wrote nothing.
        QStringList list;
        for (const auto& write : fake->writes()) {
            EXPECT_EQ(write.element.path(), tree.app.path());
            list.append(QStringLiteral("%1=%2").arg(write.name).arg(write.value.boolean));
        }
        return list;
    }

    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    platform::NotificationCenter center;
    // Declared after workspace and center, which its initialiser uses, and so destroyed before
    // them. It shares the fake with the reader, which is how its writes reach the hook.
    std::shared_ptr<AccessibilityBoost> boost =
        std::make_shared<AccessibilityBoost>(fake, workspace, center);
    // A test that calls growChat itself must set this too, or a later write would grow the tree a
    // second time.
    bool grown = false;
};

// An unpacked app folder holding `marker` (empty: a plain app).
QString appFolder(const QTemporaryDir& folder, const QString& marker) {
    // The marker is an empty file, so its path alone can identify the engine. The folder belongs
    // to the caller's QTemporaryDir, which has to outlive the read.
    if (!marker.isEmpty()) {
        const QString path = folder.filePath(marker);
        // Opening a file does not create missing folders: for "resources/app.asar" the "resources"
        // folder must come first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    return folder.path();
}

} // namespace

// Pure rules on attributes, with no tree behind them. Labels keep their surrounding spaces, while
// an empty title is left out rather than listed as an empty entry.
TEST(WindowTextRules, FocusClassification) {
    AXAttributes attributes;
    attributes.label = QStringLiteral(" Message ");
    attributes.title = QString();
    attributes.help = QStringLiteral("Type");
    EXPECT_EQ(WindowTextReader::focusLabels(attributes),
              (QStringList{QStringLiteral(" Message "), QStringLiteral("Type")}));
    // With no role known the true flag is enough, yet AXStaticText is refused despite it, and so
    // is a text field with the secure subrole.
    EXPECT_TRUE(WindowTextReader::isEditableField(std::nullopt, std::nullopt, true));
    EXPECT_FALSE(
        WindowTextReader::isEditableField(QStringLiteral("AXStaticText"), std::nullopt, true));
    EXPECT_FALSE(WindowTextReader::isEditableField(QStringLiteral("AXGroup"), std::nullopt, false));
    EXPECT_FALSE(WindowTextReader::isEditableField(QStringLiteral("AXTextField"),
                                                   QStringLiteral("AXSecureTextField"), true));
    // The secure subrole alone, with no role, still counts as text input, although isEditableField
    // refuses such a field.
    AXAttributes secure;
    secure.subrole = QStringLiteral("AXSecureTextField");
    EXPECT_TRUE(WindowTextReader::isTextInput(secure));
    // The word must stand by itself, in either case of letters: a plural "s" or a leading "x" is
    // enough to miss.
    EXPECT_TRUE(WindowTextReader::mentionsTerminal(QStringLiteral("Terminal 1")));
    EXPECT_FALSE(WindowTextReader::mentionsTerminal(QStringLiteral("terminals")));
    EXPECT_FALSE(WindowTextReader::mentionsTerminal(QStringLiteral("xterminal")));
}

// Covers two ways a walk ends early: the read count and a failed call. Nothing here moves the
// clock, so the 110 ms deadline plays no part.
TEST_F(WindowTextReaderTest, WalkerChargesUpTo300ReadsAndAbortsOnAFailedSession) {
    auto session = std::make_shared<AXReadSession>(fake);
    AXReadBudget budget(clock->monotonic() + 110ms, 300);
    WindowTextReader::Walker walker(budget, *clock);
    const AXElement element = tree.add("/e", "AXGroup");
    // Starting at 299 leaves room for one read. The second is refused and not charged, so the
    // count stays at 300 instead of running past it.
    budget.visited = 299;
    LiveAXNode node(element, session);
    EXPECT_TRUE(walker.attributes(node));
    EXPECT_EQ(budget.visited, 300);
    LiveAXNode another(element, session);
    EXPECT_FALSE(walker.attributes(another));
    EXPECT_EQ(budget.visited, 300);

    AXReadBudget fresh(clock->monotonic() + 110ms, 300);
    WindowTextReader::Walker second(fresh, *clock);
    const AXElement stuck = tree.add("/stuck", "AXGroup");
    // The failing call itself still returns true; what it leaves behind is the aborted flag, which
    // callers have to look at separately.
    fake->setBatchResult(stuck, {AXError::cannotComplete, {}});
    LiveAXNode failing(stuck, session);
    EXPECT_TRUE(second.attributes(failing));
    EXPECT_TRUE(fresh.aborted);
    // This element was read without trouble above, so the refusal comes from the earlier failure
    // and not from the node.
    LiveAXNode next(element, session);
    EXPECT_FALSE(second.attributes(next));
}

// No focused window is set, so the title has to come from the main window. The second read uses
// the same tree with one attribute changed.
TEST_F(WindowTextReaderTest, MainWindowTitleAndASecureFocus) {
    const AXElement window = tree.add("/w", "AXWindow");
    fake->setString(window, "AXTitle", "Report \u2014 Editor");
    fake->set(tree.app, "AXMainWindow", AXValue::ofElement(window));
    const AXElement field = tree.add("/w/f", "AXTextField", &window);
    fake->set(tree.app, "AXFocusedUIElement", AXValue::ofElement(field));

    const WindowTextSnapshot plain = readWith(nearbyRequest());
    EXPECT_TRUE(plain.windowFound);
    EXPECT_EQ(plain.windowTitle, QStringLiteral("Report \u2014 Editor"));
    EXPECT_TRUE(plain.focusFound);
    EXPECT_TRUE(plain.focusedIsEditable);
    EXPECT_FALSE(plain.incomplete);

    // Once the focus is secure the snapshot carries neither window, title nor text, though the
    // same window gave its title a moment ago. The reads spent on finding this out are still
    // counted.
    fake->setString(field, "AXSubrole", "AXSecureTextField");
    const WindowTextSnapshot secure = readWith(nearbyRequest());
    EXPECT_TRUE(secure.focusedIsSecure);
    EXPECT_TRUE(secure.focusedIsEditable);
    EXPECT_FALSE(secure.windowFound);
    EXPECT_FALSE(secure.windowTitle);
    EXPECT_FALSE(secure.nearbyText);
    EXPECT_GT(secure.visitedNodes, 0);
}

// The app names neither a focused nor a main window, so the window is found by climbing AXParent
// from the field: /w/g/f, /w/g, /w. Finding a window and having a title are separate results, and
// a blank title becomes null rather than an empty string.
TEST_F(WindowTextReaderTest, WithoutWindowsTheTitleComesFromAnAncestorWindow) {
    const AXElement window = tree.add("/w", "AXWindow");
    fake->setString(window, "AXTitle", " \u0007 ");
    const AXElement group = tree.add("/w/g", "AXGroup", &window);
    const AXElement field = tree.add("/w/g/f", "AXTextArea", &group);
    fake->set(tree.app, "AXFocusedUIElement", AXValue::ofElement(field));
    const WindowTextSnapshot snapshot = readWith({});
    EXPECT_TRUE(snapshot.windowFound);
    EXPECT_FALSE(snapshot.windowTitle) << "a title of only spaces and controls";
}

// Of seven messages three remain. "Yesterday at 9:41" and "10:30 AM" are bare times, "General"
// repeats the window title, and the two Bob lines differ just in case and a final "!", so the
// lower one, nearer the field, is kept. The last line stays because its time is part of a
// sentence.
TEST_F(WindowTextReaderTest, NearbyTextOfAChatComesInScreenOrder) {
    const AXElement window = tree.add("/w", "AXWindow");
    fake->setString(window, "AXTitle", "General");
    fake->set(tree.app, "AXFocusedWindow", AXValue::ofElement(window));
    const AXElement sidebar = tree.add("/w/side", "AXGroup", &window);
    // One-word sidebar entries that must not show up in the result, although they hang in the same
    // window.
    for (int i = 0; i < 6; ++i)
        tree.text(QStringLiteral("/w/side/%1").arg(i), QStringLiteral("channel%1").arg(i), sidebar);
    const AXElement pane = tree.add("/w/pane", "AXGroup", &window);
    const AXElement list = tree.add("/w/pane/list", "AXList", &pane);
    const QStringList messages{"Yesterday at 9:41",
                               "Anna: can you send the draft today?",
                               "General",
                               "Bob: I will look at the numbers first",
                               "bob: i will look at the numbers first!",
                               "10:30 AM",
                               "Anna: thanks, the meeting is at 10:30 in room 4"};
    for (int i = 0; i < messages.size(); ++i) {
        const AXElement row = tree.add(QStringLiteral("/w/pane/list/%1").arg(i), "AXGroup", &list);
        tree.text(QStringLiteral("/w/pane/list/%1/t").arg(i), messages[i], row);
    }
    // The field sits in its own group beside the list, so the messages lie outside its parent and
    // are reached through an element further up.
    const AXElement composer = tree.add("/w/pane/composer", "AXGroup", &pane);
    const AXElement field = tree.add("/w/pane/composer/f", "AXTextArea", &composer);
    fake->set(tree.app, "AXFocusedUIElement", AXValue::ofElement(field));

    const WindowTextSnapshot snapshot = readWith(nearbyRequest());
    EXPECT_EQ(snapshot.nearbyText,
              QStringLiteral("Anna: can you send the draft today?\n"
                             "bob: i will look at the numbers first!\n"
                             "Anna: thanks, the meeting is at 10:30 in room 4"));
    EXPECT_GT(snapshot.staticTextNodes, 0);
}

// The tree holds a sentence that would be worth returning, so the missing text is down to the
// deadline. The incomplete flag lets a caller tell a read cut short from a window with nothing to
// say.
TEST_F(WindowTextReaderTest, DeadlinePassingDuringTheReadLeavesNoNearbyText) {
    const AXElement window = tree.add("/w", "AXWindow");
    fake->setString(window, "AXTitle", "Notes");
    fake->set(tree.app, "AXFocusedWindow", AXValue::ofElement(window));
    tree.text("/w/t", "A sentence worth reading", window);
    const AXElement field = tree.add("/w/f", "AXTextArea", &window);
    fake->set(tree.app, "AXFocusedUIElement", AXValue::ofElement(field));
    // Time moves 30 ms with each call the fake reports, so the budget runs out while the read is
    // under way.
    fake->setOnCall([this] { clock->advance(30ms); });
    const WindowTextSnapshot snapshot = readWith(nearbyRequest());
    EXPECT_TRUE(snapshot.incomplete);
    EXPECT_FALSE(snapshot.nearbyText);
}

// The role description "terminal" marks the focus, as its role is that of an ordinary text area.
// Nearby text is then withheld even though it was requested.
TEST_F(WindowTextReaderTest, TerminalFocusGivesHintsAndNoNearbyText) {
    const AXElement window = tree.add("/w", "AXWindow");
    fake->setString(window, "AXTitle", "claude \u2014 ~/work/acme");
    fake->setString(window, "AXDocument", "file:///Users/me/work/acme");
    fake->set(tree.app, "AXFocusedWindow", AXValue::ofElement(window));
    const AXElement tabs = tree.add("/w/tabs", "AXTabGroup", &window);
    const AXElement tab1 = tree.add("/w/tabs/1", "AXRadioButton", &tabs);
    fake->setString(tab1, "AXTitle", "server");
    const AXElement tab2 = tree.add("/w/tabs/2", "AXRadioButton", &tabs);
    fake->setString(tab2, "AXTitle", "billing-svc");
    // Just the selected tab feeds the hints: "billing-svc" appears below and "server" does not.
    fake->set(tab2, "AXSelected", AXValue::ofBool(true));
    tree.text("/w/status", "branch main", window);
    const AXElement field = tree.add("/w/term", "AXTextArea", &window);
    fake->setString(field, "AXRoleDescription", "terminal");
    fake->set(tree.app, "AXFocusedUIElement", AXValue::ofElement(field));

    WindowTextReadRequest request = nearbyRequest();
    request.collectSessionHints = true;
    const WindowTextSnapshot snapshot = readWith(request);
    EXPECT_TRUE(snapshot.focusLooksLikeATerminal);
    EXPECT_FALSE(snapshot.nearbyText);
    EXPECT_EQ(snapshot.hints.strong,
              (QStringList{"claude \u2014 ~/work/acme", "/Users/me/work/acme", "terminal",
                           "billing-svc"}));
    EXPECT_EQ(snapshot.hints.weak, (QStringList{"claude \u2014 ~/work/acme", "branch main"}));

    // With hints off and no nearby text to be had from a terminal, the window is not looked up at
    // all, so windowFound is false for a window that exists.
    request.collectSessionHints = false;
    const WindowTextSnapshot off = readWith(request);
    EXPECT_TRUE(off.focusLooksLikeATerminal);
    EXPECT_FALSE(off.windowFound);
    EXPECT_TRUE(off.hints.isEmpty());
}

// A line counts as a date or time when nothing else is in it: "2h" does, while "12 items" and a
// sentence containing 10:30 do not.
TEST(WindowTextNearby, LinesAreFilteredCappedAndOrdered) {
    EXPECT_TRUE(WindowTextReader::isDateOrTimeLine(QStringLiteral("Yesterday at 9:41")));
    EXPECT_TRUE(WindowTextReader::isDateOrTimeLine(QStringLiteral("Mon, Jan 5")));
    EXPECT_TRUE(WindowTextReader::isDateOrTimeLine(QStringLiteral("2h")));
    EXPECT_FALSE(WindowTextReader::isDateOrTimeLine(QStringLiteral("Meeting at 10:30 in room 4")));
    EXPECT_FALSE(WindowTextReader::isDateOrTimeLine(QStringLiteral("12 items")));

    // Nearest first in, top to bottom out; lone words at the top dropped.
    EXPECT_EQ(WindowTextReader::nearbyText({"last message here", "Settings", "Inbox"}, {}),
              QStringLiteral("last message here"));
    // A lone word may also stay at the top: this one has 17 units, where "Settings" above has 8
    // and was dropped.
    EXPECT_EQ(WindowTextReader::nearbyText({"x y", "Extraordinarilyyy"}, {}),
              QStringLiteral("Extraordinarilyyy\nx y"));
    // Of 900 units the last 800 survive, which the closing "b" proves: a long line loses its
    // beginning, not its end.
    const QString long900 = QString(899, u'a') + u'b';
    EXPECT_EQ(WindowTextReader::nearbyText({long900}, {}), QString(799, u'a') + u'b');
    // Each of the four lines has 744 + 4 = 748 units, 2992 together, and three line breaks make
    // 2995. The fifth has 100 units and is left out whole instead of being cut down to the 8 that
    // remain; line breaks are not charged to that limit.
    QStringList fill;
    for (int i = 0; i < 4; ++i)
        fill.append(QString(744, QChar(u'a' + i)) + QStringLiteral(" end"));
    fill.append(QStringLiteral("line of twenty units") + QString(80, u'z'));
    const auto capped = WindowTextReader::nearbyText(fill, {});
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 4 * 748 + 3) << "only 8 units remained for the fifth line";
    // Excluded lines match regardless of case and the final "!". With no line left the result is
    // null, not an empty string.
    EXPECT_FALSE(WindowTextReader::nearbyText({"Chat!"}, {"chat"}));
}

// One app per test case. The kind becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores; writes lists what the boost should send, in order.
struct ListedApp {
    const char* kind;
    const char* bundleIdentifier;
    QStringList writes;
};

// GoogleTest finds this through the namespace of ListedApp, so the two must stay in the same one.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const ListedApp& app, std::ostream* out) {
    *out << app.bundleIdentifier;
}

class ListedAppBoostTest : public WindowTextBoostTest,
                           public ::testing::WithParamInterface<ListedApp> {};

// The tree does not exist until the boost writes, so a full result from the very first read shows
// that the write came before the reading.
TEST_P(ListedAppBoostTest, IsBoostedBeforeItsTreeIsRead) {
    // Another app in front: the boost before the read does not depend on it.
    workspace->setFrontmost(platform::RunningApplication{{}, pid + 1, {}, {}});
    const WindowTextSnapshot snapshot = readApp(QString::fromLatin1(GetParam().bundleIdentifier));
    EXPECT_EQ(writes(), GetParam().writes);
    for (const auto& write : fake->writes())
        EXPECT_EQ(write.timeout, 0.15F);
    EXPECT_TRUE(snapshot.focusFound);
    EXPECT_TRUE(snapshot.focusedIsEditable);
    EXPECT_EQ(snapshot.windowTitle, QStringLiteral("General"));
    EXPECT_EQ(snapshot.nearbyText, QStringLiteral("Anna: the draft is in the shared folder"));

    // The list still equals the expected one after a second read, so the app was not written to
    // again.
    readApp(QString::fromLatin1(GetParam().bundleIdentifier));
    EXPECT_EQ(writes(), GetParam().writes) << "an app stays boosted until it is restored";
}

INSTANTIATE_TEST_SUITE_P(
    WindowTextBoost, ListedAppBoostTest,
    ::testing::Values(ListedApp{"Electron", "com.microsoft.VSCode", {"AXManualAccessibility=1"}},
                      ListedApp{"Chromium",
                                "com.google.Chrome",
                                {"AXManualAccessibility=1", "AXEnhancedUserInterface=1"}}),
    [](const ::testing::TestParamInfo<ListedApp>& info) { return std::string(info.param.kind); });

// Here the identifier is not enough and the app is recognised by a file in its folder. The boost
// follows the read, so the first snapshot stays empty although the tree has grown by the time it
// is returned; the second read profits from it without another write.
TEST_F(WindowTextBoostTest, AnUnlistedElectronAppIsBoostedAfterAPoorReadForTheNextRead) {
    QTemporaryDir folder;
    const QString bundle = appFolder(folder, QStringLiteral("resources/app.asar"));

    const WindowTextSnapshot poor = readApp(QStringLiteral("org.example.notes"), bundle);
    EXPECT_FALSE(poor.focusFound) << "the poor read is returned as it was";
    EXPECT_FALSE(poor.windowFound);
    EXPECT_FALSE(poor.nearbyText);
    EXPECT_EQ(writes(), QStringList{"AXManualAccessibility=1"});

    const WindowTextSnapshot next = readApp(QStringLiteral("org.example.notes"), bundle);
    EXPECT_TRUE(next.focusFound);
    EXPECT_EQ(next.windowTitle, QStringLiteral("General"));
    EXPECT_EQ(next.nearbyText, QStringLiteral("Anna: the draft is in the shared folder"));
    EXPECT_EQ(writes(), QStringList{"AXManualAccessibility=1"});
}

// Two cases in turn: an engine app behind another one, then a plain app in front whose tree can be
// read. Neither may be written to, and the second check relies on the first having left the
// history empty.
TEST_F(WindowTextBoostTest, AnUnlistedAppIsBoostedLateOnlyAfterAPoorReadWhileInFront) {
    QTemporaryDir cef;
    const QString cefBundle = appFolder(cef, QStringLiteral("libcef.so"));
    workspace->setFrontmost(platform::RunningApplication{{}, pid + 1, {}, {}});
    // No write means the hook never ran, so the tree is still missing and no focus is found.
    EXPECT_FALSE(readApp(QStringLiteral("org.example.player"), cefBundle).focusFound);
    EXPECT_TRUE(writes().isEmpty()) << "an app no longer in front is left alone";

    // A plain app whose tree is there: a good read, no write.
    workspace->setFrontmost(platform::RunningApplication{{}, pid, {}, {}});
    // Grown by hand, as no boost is expected to do it; setting the flag keeps the hook from adding
    // the same elements twice.
    growChat();
    grown = true;
    QTemporaryDir plain;
    const WindowTextSnapshot good =
        readApp(QStringLiteral("org.example.editor"), appFolder(plain, {}));
    EXPECT_TRUE(good.focusFound);
    EXPECT_GT(good.staticTextNodes, 0);
    EXPECT_TRUE(writes().isEmpty());
}
