/*
 * Drives dictated text from the manager down to the key press and checks where it ends up.
 * insertDictatedText trims the text, puts a space in front if the focused field calls for one,
 * writes the result to the pasteboard, waits for it to settle and posts the paste keys that suit
 * the app in front. When the keys can't be posted, the text stays on the pasteboard and the
 * outcome is clipboardOnly. The fixture's counters add up over a whole test, so many checks
 * compare totals after several insertions.
 */
#include "InsertionFixture.h"

#include "insertion/TextInsertionManager.h"

#include <QCoreApplication>

#include <functional>

namespace voxlet::test {
namespace {

class TextInsertionManagerTest : public InsertionFixture {
protected:
    // Initialised after the base class constructor but before gtest calls SetUp, so the inserter
    // has to exist by the end of that constructor.
    TextInsertionManager manager{inserter};
};

TEST_F(TextInsertionManagerTest, TrimsAddsALeadingSpaceAfterTextAndPastes) {
    setField("Hello", {5, 0});
    const InsertionOutcome outcome = manager.insertDictatedText("  world\n");
    EXPECT_EQ(outcome.method, InsertionMethod::clipboardPaste);
    EXPECT_EQ(outcome.insertedText, " world");
    EXPECT_EQ(outcome.insertMilliseconds, 7);
    // The recorded entry is "set:" followed directly by the text, so the space in "set: world" is
    // the prepended one; compare "set:ls" further down.
    EXPECT_EQ(pasteboard->operations(), QStringList({"clear", "set: world"}));
    EXPECT_EQ(pasteboard->string(), " world") << "the dictated text stays on the pasteboard";
    EXPECT_EQ(keyPoster->chords(), 1);
    // The whole pause is the pasteboard's settling time; with that time set to zero in the next
    // test, nothing is waited for.
    EXPECT_EQ(paused.load(), 50);
    // The exact list also fixes the order. The count of 6 is taken after trimming and prepending:
    // five letters and the space.
    EXPECT_EQ(logs.texts("General"),
              QStringList({"insertText: prepended leading space", "Inserting text (6 chars)",
                           "TextInsertionManager: inserted via clipboard + paste",
                           "Insertion method: clipboardPaste"}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(accessibility->defaultTimeout(), 0.5F) << "the first focused read sets the default";
}

TEST_F(TextInsertionManagerTest, PastesAtOnceWhenThePasteboardNeedsNoTimeToSettle) {
    pasteboard->setSettleTime(std::chrono::milliseconds(0));
    const InsertionOutcome outcome = manager.insertDictatedText("now");
    EXPECT_EQ(outcome.method, InsertionMethod::clipboardPaste);
    EXPECT_EQ(pasteboard->string(), "now");
    EXPECT_EQ(keyPoster->chords(), 1);
    EXPECT_EQ(paused.load(), 0);
}

TEST_F(TextInsertionManagerTest, ATerminalGetsControlShiftV) {
    // An editor: Control+V.
    manager.insertDictatedText("one");
    EXPECT_EQ(keyPoster->chords(), 1);
    // chords() counts paste chords of every kind and terminalChords() just the terminal ones, so
    // an ordinary paste raises the first and leaves the second alone.
    EXPECT_EQ(keyPoster->terminalChords(), 0);

    // A terminal by its role in the accessibility tree.
    accessibility->setString(field, "AXRoleDescription", "terminal");
    manager.insertDictatedText("two");
    EXPECT_EQ(keyPoster->terminalChords(), 1);

    // A terminal by the app table, whatever its tree says.
    accessibility->setString(field, "AXRoleDescription", "text");
    // The role now says "text", so the app identifier alone has to be enough. Either sign makes a
    // terminal; they need not agree.
    platform::RunningApplication terminal;
    terminal.bundleIdentifier = "com.googlecode.iterm2";
    terminal.processIdentifier = appPid;
    workspace->setFrontmost(terminal);
    manager.insertDictatedText("three");
    EXPECT_EQ(keyPoster->chords(), 3);
    EXPECT_EQ(keyPoster->terminalChords(), 2);
}

TEST_F(TextInsertionManagerTest, XtermGetsThePrimarySelectionAndShiftInsert) {
    // xterm and uxterm share the app identifier of other terminals (the fixture's app table
    // knows this one); their window class tells them apart.
    platform::RunningApplication front;
    front.bundleIdentifier = "com.googlecode.iterm2";
    front.processIdentifier = appPid;
    // The window class has to be looked at before the app table, which would otherwise classify
    // both windows as ordinary terminals and send them Control+Shift+V.
    for (const QString windowClass : {"XTerm", "UXTerm"}) {
        front.windowClass = windowClass;
        workspace->setFrontmost(front);
        EXPECT_EQ(manager.insertDictatedText("ls").method, InsertionMethod::clipboardPaste);
    }
    EXPECT_EQ(keyPoster->primarySelectionChords(), 2);
    EXPECT_EQ(keyPoster->terminalChords(), 0);
    // Looks at the first of the two insertions. The clipboard is filled before the primary
    // selection, and both get the text.
    EXPECT_EQ(pasteboard->operations().mid(0, 3), QStringList({"clear", "set:ls", "primary:ls"}));
    EXPECT_EQ(pasteboard->string(), "ls") << "the clipboard holds the text as well";

    // Same app identifier, other window class: the app table decides again, and the primary
    // selection chord count stays at 2.
    front.windowClass = "Xfce4-terminal";
    workspace->setFrontmost(front);
    manager.insertDictatedText("pwd");
    EXPECT_EQ(keyPoster->terminalChords(), 1);
    EXPECT_EQ(keyPoster->primarySelectionChords(), 2);

    // Without a primary selection nothing is posted: the text is only copied, with the notice.
    front.windowClass = "XTerm";
    workspace->setFrontmost(front);
    pasteboard->setHasPrimarySelection(false);
    // The total of 3 chords below is the two xterm pastes and the one for Xfce4-terminal, so this
    // insertion added none.
    EXPECT_EQ(manager.insertDictatedText("cd").method, InsertionMethod::clipboardOnly);
    EXPECT_EQ(keyPoster->chords(), 3);
    EXPECT_EQ(pasteboard->string(), "cd");
    EXPECT_EQ(messages,
              QStringList({"Copied — press Ctrl+V to paste (Ctrl+Shift+V in a terminal)"}));
}

TEST_F(TextInsertionManagerTest, AMenuBarThatTookTheFocusGivesItBackFirst) {
    // An Alt tap put the app's menu bar in keyboard mode: its first item has the focus.
    setField("Hello", {5, 0});
    const auto bar = accessibility->addElement(appPid, "/bar");
    accessibility->setString(bar, "AXRole", "AXMenuBar");
    const auto file = accessibility->addElement(appPid, "/bar/file");
    accessibility->setString(file, "AXRole", "AXMenuItem");
    // The parent link is what marks the item as part of the menu bar; its own role is the same as
    // that of an item in an open menu.
    accessibility->set(file, "AXParent", platform::AXValue::ofElement(bar));
    accessibility->setFocused(file);
    keyPoster->setOnEscape([&] { accessibility->setFocused(field); });
    // The leading space proves the order: Escape goes out and the focus returns before the field
    // is read. Read earlier, the menu item would have offered no "Hello" to follow.
    EXPECT_EQ(manager.insertDictatedText("world").insertedText, " world");
    EXPECT_EQ(keyPoster->escapes(), 1);
    EXPECT_EQ(keyPoster->chords(), 1);

    // An item of an open menu is left alone.
    const auto menu = accessibility->addElement(appPid, "/bar/file/menu");
    // The parent is a menu here, not the menu bar, so no Escape is sent and the count stays at 1.
    // The focused item has no text before a caret, hence no leading space.
    accessibility->setString(menu, "AXRole", "AXMenu");
    const auto open = accessibility->addElement(appPid, "/bar/file/menu/open");
    accessibility->setString(open, "AXRole", "AXMenuItem");
    accessibility->set(open, "AXParent", platform::AXValue::ofElement(menu));
    accessibility->setFocused(open);
    EXPECT_EQ(manager.insertDictatedText("again").insertedText, "again");
    EXPECT_EQ(keyPoster->escapes(), 1);

    // A menu bar that keeps the focus is waited for a moment only, and the text still goes.
    accessibility->setFocused(file);
    keyPoster->setOnEscape({});
    // Earlier insertions have already added to the total, so it starts again from zero.
    paused = 0;
    EXPECT_EQ(manager.insertDictatedText("late").method, InsertionMethod::clipboardPaste);
    EXPECT_EQ(keyPoster->escapes(), 2);
    // 200 ms waiting for the focus to leave the menu bar, then the usual 50 ms for the pasteboard
    // to settle.
    EXPECT_EQ(paused.load(), 200 + 50);
}

TEST_F(TextInsertionManagerTest, OneInsertionAsksEachQuestionOfTheFieldOnce) {
    std::atomic<int> postChecks{0};
    // Replaces the fixture's check with a counting one that still grants permission; the
    // environment is consulted at each insertion, so setting it after the manager was built is
    // enough.
    environment->mayPostEvents = [&] {
        ++postChecks;
        return true;
    };
    setField("Hello", {5, 0});
    accessibility->setString(field, "AXRoleDescription", "terminal");
    const InsertionOutcome outcome = manager.insertDictatedText("world");
    EXPECT_EQ(outcome.insertedText, " world") << "the leading-space rule still reads the field";
    EXPECT_EQ(keyPoster->terminalChords(), 1) << "the terminal test still reads the element";
    // The trust and event-post check, the focused element and the app lookup, once each.
    EXPECT_EQ(accessibility->trustChecks(), 1);
    EXPECT_EQ(postChecks.load(), 1);
    // The menu bar check, the leading-space rule and the terminal test all depend on the focused
    // element, so they have to share one lookup. A new direct query in any of them would raise
    // this count.
    EXPECT_EQ(accessibility->reads("AXFocusedUIElement"), 1);
    EXPECT_EQ(workspace->lookups(), 1);
    EXPECT_EQ(workspace->frontReads(), 1) << "the own-window check and the paste keys";
    EXPECT_EQ(accessibility->reads("AXStringForRange"), 1);
    EXPECT_EQ(accessibility->reads("AXRoleDescription"), 1);

    // The next insertion asks again: the focus may have moved.
    const auto other = accessibility->addElement(appPid, "/other");
    accessibility->setString(other, "AXValue", "x ");
    // The caret stands after the space in "x ", so no space is added. The element has no terminal
    // role either, so answers kept from the first insertion would show up both in the text and in
    // the keys.
    accessibility->set(other, "AXSelectedTextRange", platform::AXValue::ofRange({2, 0}));
    accessibility->setFocused(other);
    const InsertionOutcome next = manager.insertDictatedText("again");
    EXPECT_EQ(next.insertedText, "again");
    EXPECT_EQ(keyPoster->chords(), 2);
    EXPECT_EQ(keyPoster->terminalChords(), 1);
    // Two insertions, two checks: the sharing ends with the insertion and nothing is carried over.
    EXPECT_EQ(accessibility->trustChecks(), 2);
    EXPECT_EQ(postChecks.load(), 2);
    EXPECT_EQ(accessibility->reads("AXFocusedUIElement"), 2);
    EXPECT_EQ(workspace->lookups(), 2);
}

TEST_F(TextInsertionManagerTest, ReadsTakenAheadCountOnlyForTheFieldAsItStillReads) {
    // Taken over "Hello|" in a field whose tree says terminal; then the user acts before the
    // text arrives. Only an unchanged element, caret and character before it keep them.
    const auto other = accessibility->addElement(appPid, "/other");
    accessibility->setString(other, "AXValue", "");
    accessibility->set(other, "AXSelectedTextRange", platform::AXValue::ofRange({0, 0}));
    const auto bar = accessibility->addElement(appPid, "/bar");
    accessibility->setString(bar, "AXRole", "AXMenuBar");
    const auto item = accessibility->addElement(appPid, "/bar/file");
    accessibility->setString(item, "AXRole", "AXMenuItem");
    accessibility->set(item, "AXParent", platform::AXValue::ofElement(bar));
    // Needed by the menu bar row: its item still has the focus when the text arrives, and Escape
    // has to bring back the field.
    keyPoster->setOnEscape([&] { accessibility->setFocused(field); });
    struct Case {
        const char* name;
        std::function<void()> before; // while the readings are taken
        std::function<void()> after;  // between the readings and the text
        QString inserted;
        bool terminalChord;
        bool kept;
    };
    // Each row changes one thing. "Hell " keeps the caret at 5 and changes just the character
    // before it, so comparing element and caret would not be enough. Where the readings are
    // dropped the field is read anew: the role still says terminal in the rows that stay in it,
    // while the empty field and the missing focus give the ordinary keys.
    const Case cases[] = {
        // The role changed unseen: the kept answer shows the terminal test was not read again.
        {"unchanged",
         {},
         [&] { accessibility->setString(field, "AXRoleDescription", "text"); },
         " world",
         true,
         true},
        {"caret moved to the start",
         {},
         [&] {
             setField("Hello", {0, 0});
         },
         "world",
         true,
         false},
        {"text before the caret changed",
         {},
         [&] {
             setField("Hell ", {5, 0});
         },
         "world",
         true,
         false},
        {"text selected",
         {},
         [&] {
             setField("Hello", {0, 5});
         },
         "world",
         true,
         false},
        {"focus moved to an empty field",
         {},
         [&] { accessibility->setFocused(other); },
         "world",
         false,
         false},
        {"focus left every field",
         {},
         [&] { accessibility->setFocused(std::nullopt); },
         "world",
         false,
         false},
        {"taken over a menu bar",
         [&] { accessibility->setFocused(item); },
         {},
         " world",
         true,
         false},
        {"taken without trust",
         [&] { accessibility->setTrusted(false); },
         {},
         " world",
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the text, caret, role, focus and trust that an earlier row may have changed.
        setField("Hello", {5, 0});
        accessibility->setString(field, "AXRoleDescription", "terminal");
        accessibility->setFocused(field);
        accessibility->setTrusted(true);
        if (c.before)
            c.before();
        const InsertionReadings ahead = InsertionReads::readAhead(*inserter);
        // The untrusted row withdraws trust for the readings alone; the insertion itself needs it
        // back in order to paste.
        accessibility->setTrusted(true);
        if (c.after)
            c.after();
        // The counters run on from row to row, so they are noted after the readings and before the
        // insertion, and the checks below look at the difference.
        const int terminalChords = keyPoster->terminalChords();
        const int trustChecks = accessibility->trustChecks();
        const int roleReads = accessibility->reads("AXRoleDescription");
        // Without this the "still hold" line from the first row would be found in every later one.
        logs.clear();
        const InsertionOutcome outcome = manager.insertDictatedText("world", &ahead);
        EXPECT_EQ(outcome.method, InsertionMethod::clipboardPaste);
        EXPECT_EQ(outcome.insertedText, c.inserted);
        EXPECT_EQ(keyPoster->terminalChords() - terminalChords, c.terminalChord ? 1 : 0);
        EXPECT_EQ(logs.contains("Insertion reads taken ahead still hold"), c.kept);
        if (c.kept) {
            EXPECT_EQ(accessibility->trustChecks(), trustChecks) << "trust is not asked again";
            EXPECT_EQ(accessibility->reads("AXRoleDescription"), roleReads);
        }
    }
}

TEST_F(TextInsertionManagerTest, LeadingSpaceFollowsTheCharacterBeforeTheCursor) {
    struct Case {
        QString text;
        FieldTextRange range;
        bool space;
    };
    // Ranges are start and length, and the character before the start decides. In "ab cd", {3, 2}
    // follows the space and needs none, while {2, 3} follows the b and needs one. Offsets count
    // UTF-16 units, so the caret after "x👍" is at 3, behind a surrogate pair that has to be read
    // as one character.
    const Case cases[] = {
        {"", {0, 0}, false},    {"a", {1, 0}, true},      {"x,", {2, 0}, true},
        {"(", {1, 0}, true},    {"a ", {2, 0}, false},    {"a\t", {2, 0}, false},
        {"a\n", {2, 0}, false}, {"ab cd", {3, 2}, false}, {"ab cd", {2, 3}, true},
        {"x👍", {3, 0}, true},
    };
    for (const Case& c : cases) {
        setField(c.text, c.range);
        EXPECT_EQ(inserter->needsLeadingSpace(), c.space) << c.text.toStdString();
    }
}

TEST_F(TextInsertionManagerTest, NoLeadingSpaceWithoutAReadableFocusedField) {
    setField("Hello", {5, 0});
    defaults->set("voxlet_context_never_read_apps", QVariantList{"com.example.editor"});
    // Links appPid to the identifier in the list; the focused element supplies a process, while
    // the setting names apps.
    workspace->addRunning({"com.example.editor", appPid, "Editor", {}});
    EXPECT_FALSE(inserter->needsLeadingSpace());
    EXPECT_EQ(accessibility->reads("AXStringForRange"), 0) << "a never-read field is not read";
    // Cleared so that the sandbox alone accounts for the next answer.
    defaults->remove("voxlet_context_never_read_apps");

    sandboxed = true;
    EXPECT_FALSE(inserter->needsLeadingSpace());
    EXPECT_EQ(manager.insertDictatedText("word").method, InsertionMethod::clipboardPaste)
        << "a sandboxed build still pastes";
    sandboxed = false;

    accessibility->setFocused(std::nullopt);
    EXPECT_FALSE(inserter->needsLeadingSpace());
}

TEST_F(TextInsertionManagerTest, BlankTextInsertsNothing) {
    // Text already on the pasteboard shows that blank input returns before the clear, so the
    // user's clipboard survives.
    pasteboard->setString("before");
    const InsertionOutcome outcome = manager.insertDictatedText(" \n\t ");
    EXPECT_EQ(outcome.method, std::nullopt);
    EXPECT_EQ(pasteboard->string(), "before");
    EXPECT_EQ(logs.texts(), QStringList({"insertText called with empty text"}));
}

TEST_F(TextInsertionManagerTest, WithoutPermissionTheTextStaysOnThePasteboardWithANotice) {
    accessibility->setTrusted(false);
    const InsertionOutcome outcome = manager.insertDictatedText("hello");
    EXPECT_EQ(outcome.method, InsertionMethod::clipboardOnly);
    EXPECT_EQ(pasteboard->string(), "hello");
    // The text is written before the permission matters, so a refusal costs the key press and not
    // the dictation.
    EXPECT_EQ(keyPoster->chords(), 0);
    EXPECT_TRUE(
        logs.contains("ClipboardInserter: no permission to post events; text left on the clipboard",
                      "TextInsertion"));
    EXPECT_TRUE(
        logs.contains("TextInsertionManager: copied to clipboard (paste failed)", "General"));
    EXPECT_EQ(messages,
              QStringList({"Copied — press Ctrl+V to paste (Ctrl+Shift+V in a terminal)"}));
    EXPECT_EQ(styles, QList<FloatingIndicatorMessageStyle>({FloatingIndicatorMessageStyle::info}));

    accessibility->setTrusted(true);
    // Trust alone is not enough: the permission to post events is asked for separately, and
    // refusing either one leads to clipboardOnly.
    mayPost = false;
    EXPECT_EQ(manager.insert("again"), InsertionMethod::clipboardOnly);
}

TEST_F(TextInsertionManagerTest, AWindowOfItsOwnNeverGetsThePaste) {
    platform::RunningApplication self;
    // The process id of the test itself makes the front window count as the app's own. Pasting
    // there would put the text into its own interface instead of the user's document.
    self.processIdentifier = QCoreApplication::applicationPid();
    self.bundleIdentifier = "dev.corvandi.voxlet";
    workspace->setFrontmost(self);
    const InsertionOutcome outcome = manager.insertDictatedText("hello");
    EXPECT_EQ(outcome.method, InsertionMethod::clipboardOnly);
    EXPECT_EQ(pasteboard->string(), "hello");
    EXPECT_EQ(keyPoster->chords(), 0);
    EXPECT_EQ(paused.load(), 400) << "the focus was given a moment to go back";
    EXPECT_TRUE(logs.contains("ClipboardInserter: a window of nuvolet's own is in front; text "
                              "left on the clipboard",
                              "TextInsertion"));
    EXPECT_EQ(messages,
              QStringList({"Copied — press Ctrl+V to paste (Ctrl+Shift+V in a terminal)"}));
}

TEST_F(TextInsertionManagerTest, TheFocusArrivingBackInTimeGetsThePaste) {
    // Taken before the front app is replaced, so that the third pause can put it back.
    const auto editor = workspace->frontmostApplication();
    platform::RunningApplication self;
    self.processIdentifier = QCoreApplication::applicationPid();
    workspace->setFrontmost(self);
    int pauses = 0;
    // The wait is made of several short pauses with a look at the front app after them, so a focus
    // that returns at the third one still gets the paste. This function takes the place of the
    // counting one, so paused says nothing here.
    environment->pause = [&](std::chrono::milliseconds) {
        if (++pauses == 3)
            workspace->setFrontmost(*editor);
    };
    EXPECT_EQ(manager.insertDictatedText("hello").method, InsertionMethod::clipboardPaste);
    EXPECT_EQ(keyPoster->chords(), 1);
    EXPECT_EQ(keyPoster->terminalChords(), 0);

    // Back to a terminal: its paste keys follow the app in front once the focus is there.
    platform::RunningApplication terminal;
    terminal.bundleIdentifier = "com.googlecode.iterm2";
    terminal.processIdentifier = appPid;
    workspace->setFrontmost(self);
    // The terminal comes to the front during the wait. Keys chosen before the wait would be picked
    // for the app's own window, so the front app has to be read again afterwards.
    environment->pause = [&](std::chrono::milliseconds) { workspace->setFrontmost(terminal); };
    EXPECT_EQ(manager.insertDictatedText("back").method, InsertionMethod::clipboardPaste);
    EXPECT_EQ(keyPoster->terminalChords(), 1);
}

TEST_F(TextInsertionManagerTest, AnEventThatCannotBeCreatedLeavesTheTextCopied) {
    keyPoster->setCanCreateEvents(false);
    EXPECT_EQ(manager.insert("hello"), InsertionMethod::clipboardOnly);
    EXPECT_EQ(pasteboard->string(), "hello");
    // Permission was granted, so the permission notice must not be logged; the manager's general
    // line is the one trace of the failed paste.
    EXPECT_TRUE(logs.texts("TextInsertion").isEmpty());
    EXPECT_TRUE(logs.contains("TextInsertionManager: copied to clipboard (paste failed)"));
}

TEST_F(TextInsertionManagerTest, CountsUserPerceivedCharacters) {
    setField("", {0, 0});
    // The emoji is a thumb plus a skin tone, four UTF-16 units but one character to the user. With
    // the space and "ok" that makes 4, where QString::size() would give 7. The empty field keeps a
    // leading space out of the count.
    manager.insertDictatedText("👍🏽 ok");
    EXPECT_TRUE(logs.contains("Inserting text (4 chars)")) << logs.texts().join('\n').toStdString();
}

// Pins the names as text, since the "Insertion method:" log line is built from them.
TEST(InsertionMethodTest, RawValues) {
    EXPECT_EQ(rawValue(InsertionMethod::accessibility), "accessibility");
    EXPECT_EQ(rawValue(InsertionMethod::clipboardPaste), "clipboardPaste");
    EXPECT_EQ(rawValue(InsertionMethod::clipboardOnly), "clipboardOnly");
}

} // namespace
} // namespace voxlet::test
