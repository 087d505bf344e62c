/*
 * Checks what is read from the focused field before text is inserted: the existing text, the
 * target to replace, the text before the cursor and a hint about the field. Each test shapes the
 * fixture's fake field, reads it through the inserter and compares the snapshot or context. Secure
 * fields, terminals, overlong texts and never-read apps have to give little or nothing. The later
 * tests start a read at key-down and resolve it afterwards, which reuses that read only if the
 * field has not changed.
 */
#include "InsertionFixture.h"

#include "insertion/FocusedContextCapture.h"

#include "support/TaskRunner.h"

namespace voxlet::test {
namespace {

using platform::AXValue;

class FocusedFieldSnapshotTest : public InsertionFixture {};

TEST_F(FocusedFieldSnapshotTest, WithoutASelectionTheWholeFieldIsTheExistingText) {
    // 2 spaces + 200 letters + 1 line break = 203 characters. The existing text is trimmed to the
    // 200 letters, while rawText and characterCount keep all 203.
    const QString value = "  " + QString(200, 'x') + "\n";
    setField(value, {5, 0});
    // A selection of nothing but spaces counts as no selection, so the whole field is used.
    accessibility->setString(field, "AXSelectedText", "   ");
    const FocusedFieldSnapshot snapshot = inserter->readSnapshot(false);
    EXPECT_EQ(snapshot.element, field);
    EXPECT_EQ(snapshot.selectedRange, (FieldTextRange{5, 0}));
    EXPECT_EQ(snapshot.characterCount, value.size());
    EXPECT_EQ(snapshot.context.existingText, QString(200, 'x'));
    EXPECT_EQ(snapshot.context.source, ExistingTextSource::wholeField);
    ASSERT_TRUE(snapshot.context.replacement);
    EXPECT_EQ(snapshot.context.replacement->rawText, value);
    EXPECT_EQ(snapshot.context.replacement->processIdentifier, appPid);
    // Replacing the whole field needs no range; only a selection carries one.
    EXPECT_EQ(snapshot.context.replacement->range, std::nullopt);
    // The cursor is at 5, so the two spaces and three letters stand before it, and trimming leaves
    // "xxx".
    EXPECT_EQ(snapshot.textBeforeCursor, "xxx");
}

TEST_F(FocusedFieldSnapshotTest, ASelectionIsTheExistingTextWithItsRange) {
    // Four characters from position 4 are "two " with its space. The context shows the trimmed
    // word, but the target keeps the raw text and range so that it matches what the field really
    // holds.
    setField("one two three", {4, 4});
    const FocusedTextContext context = inserter->readFocusedTextContext(field);
    EXPECT_EQ(context.existingText, "two");
    EXPECT_EQ(context.source, ExistingTextSource::selection);
    EXPECT_EQ(context.replacement, (ReplacementTarget{ExistingTextSource::selection, appPid, field,
                                                      "two ", FieldTextRange{4, 4}}));
}

TEST_F(FocusedFieldSnapshotTest, AnOverlongSelectionGivesNothingAndTheFieldIsNotRead) {
    setField("short", {0, 0});
    // One character over the limit of 8000. The answer is empty rather than cut short, and there
    // is no fallback to the short field value.
    accessibility->setString(field, "AXSelectedText", QString(8001, 'a'));
    EXPECT_EQ(inserter->readFocusedTextContext(field), FocusedTextContext::empty());
    EXPECT_TRUE(
        logs.contains("AccessibilityTextInserter: skipping selected context (8001 chars > 8000)"));
    EXPECT_EQ(accessibility->reads("AXValue"), 0);

    // With the selection empty the whole field is read, and the same limit applies to it with a
    // log line of its own.
    accessibility->setString(field, "AXSelectedText", "");
    accessibility->setString(field, "AXValue", QString(8001, 'b'));
    EXPECT_EQ(inserter->readFocusedTextContext(field), FocusedTextContext::empty());
    EXPECT_TRUE(logs.contains(
        "AccessibilityTextInserter: skipping existing text context (8001 chars > 8000)"));
}

TEST_F(FocusedFieldSnapshotTest, RefusedFieldsGiveTheEmptyContext) {
    // One refused field: arrange changes the fakes to cause the refusal. An empty log means that
    // no log line is checked for the case.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString log;
    };
    const Case cases[] = {
        {"a control character",
         [this] {
             setField("ring\a bell", {0, 0});
         },
         {}},
        {"not editable",
         [this] { accessibility->set(field, "AXEditable", AXValue::ofBool(false)); },
         "AccessibilityTextInserter: focused element not editable, skipping context"},
        {"secure", [this] { accessibility->setString(field, "AXSubrole", "AXSecureTextField"); },
         "AccessibilityTextInserter: focused element not editable, skipping context"},
        {"never read",
         [this] {
             // Registered under the field's own process id, because the app is looked up from the
             // process that owns the field.
             workspace->addRunning({"com.agilebits.1password", appPid, "1Password", {}});
         },
         "AccessibilityTextInserter: the app is on the never-read list, skipping context"},
        {"terminal", [this] { accessibility->setString(field, "AXRoleDescription", "Terminal"); },
         "AccessibilityTextInserter: focused element is a terminal, skipping context"},
    };
    for (const Case& c : cases) {
        // Fresh fakes for each case, so that one arrangement cannot cause the refusal in the next.
        // They are also put into the environment, as the inserter works through it, and the field
        // is created again in the new fake.
        InsertionFixture::accessibility = std::make_shared<FakeAccessibility>();
        environment->accessibility = InsertionFixture::accessibility;
        workspace = std::make_shared<FakeWorkspace>();
        environment->workspace = workspace;
        field = accessibility->addElement(appPid, "/field");
        accessibility->set(field, "AXEditable", AXValue::ofBool(true));
        setField("some text", {0, 0});
        // Two cases expect the same log line, so an old one must not satisfy the later case.
        logs.clear();
        c.arrange();
        EXPECT_EQ(inserter->readFocusedTextContext(field), FocusedTextContext::empty()) << c.what;
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(logs.contains(c.log)) << c.what;
        }
    }
}

TEST_F(FocusedFieldSnapshotTest, APasswordFieldGivesNoTextNoHint) {
    setField("secret", {6, 0});
    accessibility->setString(field, "AXSubrole", "AXSecureTextField");
    accessibility->setString(field, "AXPlaceholderValue", "Password");
    // Passing true lets a terminal's last line through, as the next test shows, but it opens
    // nothing for a password field.
    const FocusedFieldSnapshot snapshot = inserter->readSnapshot(true);
    EXPECT_EQ(snapshot.context, FocusedTextContext::empty());
    EXPECT_EQ(snapshot.textBeforeCursor, std::nullopt);
    EXPECT_EQ(snapshot.fieldHint, std::nullopt);
}

TEST_F(FocusedFieldSnapshotTest, ATerminalGivesOnlyItsCleanedLastLine) {
    workspace->addRunning({"com.googlecode.iterm2", appPid, "iTerm2", {}});
    // Only the third line is used, and the fixture's redact rule replaces sk-abc123 in it.
    const QString screen = "$ make\nbuilt\n$ export KEY=sk-abc123 && git";
    setField(screen, {screen.size(), 0});
    FocusedFieldSnapshot snapshot = inserter->readSnapshot(true);
    EXPECT_EQ(snapshot.context, FocusedTextContext::empty());
    EXPECT_EQ(snapshot.textBeforeCursor, "$ export KEY=[redacted] && git");
    EXPECT_EQ(snapshot.fieldHint, std::nullopt);
    // With false a terminal gives no text at all, not even its last line.
    snapshot = inserter->readSnapshot(false);
    EXPECT_EQ(snapshot.textBeforeCursor, std::nullopt);
}

TEST_F(FocusedFieldSnapshotTest, TextBeforeTheCursorIsBoundedAndCleaned) {
    QString value;
    // Each word ends in its own offset: word0, word6, word12 and so on. No two are alike, so a
    // slice taken from the wrong place cannot match.
    while (value.size() < 1500)
        value += "word" + QString::number(value.size()) + " ";
    const qint64 cursor = 1400;
    setField(value, {cursor, 0});
    accessibility->setString(field, "AXDescription", "  \x01Subject ");
    const FocusedFieldSnapshot snapshot = inserter->readSnapshot(false);
    ASSERT_TRUE(snapshot.textBeforeCursor);
    // The read reaches back 1200 characters, from 200 to 1400. The first word may be cut in half,
    // so everything up to the first space is dropped before the last 600 characters are taken and
    // trimmed.
    const QString reach = value.mid(cursor - 1200, 1200);
    const QString expected = reach.mid(reach.indexOf(' ') + 1).right(600).trimmed();
    EXPECT_EQ(*snapshot.textBeforeCursor, expected);
    EXPECT_EQ(snapshot.fieldHint, "Subject");

    // A field over 8000 characters gives no text before the cursor, even with the cursor as early
    // as 10.
    setField(QString(8001, 'a'), {10, 0});
    EXPECT_EQ(inserter->readSnapshot(false).textBeforeCursor, std::nullopt);
    // The zero-width space and the bell character are removed. The zero-width joiner stays, since
    // it joins characters such as emoji, and so does the tab.
    EXPECT_EQ(AccessibilityTextInserter::removingControlCharacters(
                  QString::fromUtf8("a\u200Bb\u200Dc\td\x07")),
              QString::fromUtf8("ab\u200Dc\td"));
}

TEST_F(FocusedFieldSnapshotTest, WithoutAFocusedElementTheFrontAppIsAsked) {
    accessibility->setFocused(std::nullopt);
    const platform::AXElement app = accessibility->application(appPid);
    accessibility->set(app, "AXFocusedUIElement", AXValue::ofElement(field));
    setField("Dear Sam,", {9, 0});
    accessibility->setString(field, "AXPlaceholderValue", "Message");
    const FocusedFieldSnapshot snapshot = inserter->readSnapshot(false);
    // The field was found through the front app, so it supplies the cursor text and hint but is
    // not reported as the element, and there is no context to replace.
    EXPECT_EQ(snapshot.element, std::nullopt);
    EXPECT_EQ(snapshot.context, FocusedTextContext::empty());
    EXPECT_EQ(snapshot.textBeforeCursor, "Dear Sam,");
    EXPECT_EQ(snapshot.fieldHint, "Message");
}

TEST_F(FocusedFieldSnapshotTest, AnUnchangedFieldReusesTheKeyDownRead) {
    setField("hello there", {11, 0});
    auto capture = FocusedContextCapture::start(inserter, false);
    ASSERT_TRUE(capture);
    const FocusedFieldSnapshot first = runTask(capture->task.get());
    EXPECT_EQ(runTask(capture->task.get()), first) << "every await gets the same snapshot";
    // The count is taken after the first read has finished, so any further read of the value would
    // show up below.
    const int valueReads = accessibility->reads("AXValue");
    FocusedTextContext context = runTask(FocusedContextCapture::resolveContext(capture, inserter));
    EXPECT_TRUE(context.snapshotWasReused);
    EXPECT_EQ(context.existingText, "hello there");
    EXPECT_EQ(accessibility->reads("AXValue"), valueReads);
    EXPECT_TRUE(
        logs.contains("AccessibilityTextInserter: reusing the key-down read of the focused field"));

    // Text, cursor and length all change, the last two from 11 to 12, so the earlier snapshot no
    // longer fits and the field is read again.
    setField("hello there!", {12, 0});
    context = runTask(FocusedContextCapture::resolveContext(capture, inserter));
    EXPECT_FALSE(context.snapshotWasReused);
    EXPECT_EQ(context.existingText, "hello there!");
    EXPECT_TRUE(logs.contains("AccessibilityTextInserter: focused field changed since key-down (or "
                              "wasn't read); reading it again"));

    // The focus has moved to an element without text. The old field's text must not be returned
    // for it.
    accessibility->setFocused(accessibility->addElement(appPid, "/label"));
    EXPECT_EQ(runTask(FocusedContextCapture::resolveContext(capture, inserter)),
              FocusedTextContext::empty());
}

TEST_F(FocusedFieldSnapshotTest, ADroppedCaptureLetsItsReadEndUnobserved) {
    setField("hello there", {11, 0});
    auto capture = FocusedContextCapture::start(inserter, false);
    ASSERT_TRUE(capture);
    // A copy of the shared result, so the outcome can still be awaited once the capture is gone.
    platform::SharedResult<FocusedFieldSnapshot> task = capture->task;
    capture.reset();
    // The test gives up its inserter too; the running read has to keep alive what it needs until
    // it ends.
    inserter.reset();
    EXPECT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(runTask(task.get()).context.existingText, "hello there");
}

TEST_F(FocusedFieldSnapshotTest, NoCaptureWithoutPermissions) {
    mayPost = false;
    EXPECT_EQ(FocusedContextCapture::start(inserter, false), nullptr);
    // Without a capture the field would normally be read now, but the missing permission stops
    // that as well.
    EXPECT_EQ(runTask(FocusedContextCapture::resolveContext(nullptr, inserter)),
              FocusedTextContext::empty());
    mayPost = true;
    sandboxed = true;
    EXPECT_EQ(FocusedContextCapture::start(inserter, false), nullptr);
    sandboxed = false;
    setField("abc", {3, 0});
    // Both conditions are met again, so a null capture simply leads to a fresh read.
    EXPECT_EQ(runTask(FocusedContextCapture::resolveContext(nullptr, inserter)).existingText,
              "abc");
}

} // namespace
} // namespace voxlet::test
