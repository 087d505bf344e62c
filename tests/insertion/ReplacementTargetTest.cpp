/*
 * Checks that new text replaces old text in a field as long as that field still reads as it did
 * when the target was taken, and that the write reports what happened. The first tests work on
 * plain values: a LiveField plays the field and hands out probes, and prepareReplacement compares
 * their answers with a stored target, giving either the text to write or a refusal. The
 * GuardedWriteTest cases then run the inserter against the fixture's accessibility tree, first its
 * probes and then its two writes, replaceSelection and replaceAll.
 */
#include "InsertionFixture.h"

#include "insertion/ReplacementTarget.h"

namespace voxlet::test {
namespace {

using platform::AXError;

// The field as it reads at the moment of replacement. Its defaults agree with both targets below,
// so a row of the case table has to change just one reading to provoke a refusal.
struct LiveField {
    std::optional<qint64> frontmost = 4242;
    bool focused = true;
    std::optional<FieldTextRange> range = FieldTextRange{3, 5};
    std::optional<QString> selected = QStringLiteral(" word\n");
    std::optional<QString> value = QStringLiteral("ab  word\n cd");

    // The lambdas capture this and read the members when called, so a change made before the call
    // is seen, and the LiveField has to outlive its probes.
    ReplacementProbes probes() const {
        return {[this] { return frontmost; }, [this] { return focused; }, [this] { return range; },
                [this] { return selected; }, [this] { return value; }};
    }
};

ReplacementTarget selectionTarget() {
    return {ExistingTextSource::selection, 4242, std::nullopt, " word\n", FieldTextRange{3, 5}};
}

// No range is stored here: a whole-field target is compared by the field's value, and the missing
// range must not lead to a refusal.
ReplacementTarget wholeFieldTarget() {
    return {ExistingTextSource::wholeField, 4242, std::nullopt, "ab  word\n cd", std::nullopt};
}

// Maps a prepared text to nullopt, so that success and refusal fit in one column of the case
// table.
std::optional<ReplacementRefusal>
refusalOf(const std::variant<QString, ReplacementRefusal>& result) {
    if (std::holds_alternative<ReplacementRefusal>(result))
        return std::get<ReplacementRefusal>(result);
    return std::nullopt;
}

TEST(ReplacementTargetTest, KeepsTheOldTextsOuterWhitespace) {
    const LiveField live;
    // The new text loses its own outer whitespace and takes on that of the old: "  Text \n"
    // shrinks to "Text", then " word\n" lends its leading space and its newline.
    const auto written =
        ReplacementTarget::prepareReplacement("  Text \n", selectionTarget(), live.probes());
    ASSERT_TRUE(std::holds_alternative<QString>(written));
    EXPECT_EQ(std::get<QString>(written), " Text\n");
}

TEST(ReplacementTargetTest, RefusesWhatNoLongerMatches) {
    struct Case {
        const char* what;
        ReplacementTarget target;
        QString newText;
        std::function<void(LiveField&)> change;
        std::optional<ReplacementRefusal> refusal;
    };
    ReplacementTarget none = selectionTarget();
    none.source = ExistingTextSource::none;
    // The live pid stays 4242 in this row, so an unset pid in the target has to count as a
    // mismatch, not as a wildcard.
    ReplacementTarget noPid = selectionTarget();
    noPid.processIdentifier.reset();
    ReplacementTarget noRange = selectionTarget();
    noRange.range.reset();
    const auto keep = [](LiveField&) {};
    // The first row also removes the front app, so its noTarget shows that the missing source is
    // decided before the app is looked at; in the other order it would give otherApp.
    const Case cases[] = {
        {"no target, before any probe", none, "x", [](LiveField& f) { f.frontmost.reset(); },
         ReplacementRefusal::noTarget},
        {"blank result on a valid target", selectionTarget(), " \n ", keep,
         ReplacementRefusal::emptyResult},
        {"no pid", noPid, "x", keep, ReplacementRefusal::otherApp},
        {"no front app", selectionTarget(), "x", [](LiveField& f) { f.frontmost.reset(); },
         ReplacementRefusal::otherApp},
        {"another app", selectionTarget(), "x", [](LiveField& f) { f.frontmost = 7; },
         ReplacementRefusal::otherApp},
        {"another field", selectionTarget(), "x", [](LiveField& f) { f.focused = false; },
         ReplacementRefusal::otherField},
        {"no range kept", noRange, "x", keep, ReplacementRefusal::selectionChanged},
        {"caret moved", selectionTarget(), "x",
         [](LiveField& f) {
             // The selected text still reads as before, so this refusal rests on the range alone;
             // the row with " ward\n" does the reverse and keeps the range.
             f.range = FieldTextRange{4, 0};
         },
         ReplacementRefusal::selectionChanged},
        {"range unreadable", selectionTarget(), "x", [](LiveField& f) { f.range.reset(); },
         ReplacementRefusal::selectionChanged},
        {"same length, other text", selectionTarget(), "x",
         [](LiveField& f) { f.selected = " ward\n"; }, ReplacementRefusal::selectionChanged},
        {"field gained a character", wholeFieldTarget(), "x",
         [](LiveField& f) { f.value = "ab  word\n cde"; }, ReplacementRefusal::textChanged},
        {"value unreadable", wholeFieldTarget(), "x", [](LiveField& f) { f.value.reset(); },
         ReplacementRefusal::textChanged},
        {"canonically equal text", wholeFieldTarget(), "x",
         [](LiveField& f) { f.value = "ab  word\n cd"; }, std::nullopt},
    };
    for (const Case& c : cases) {
        LiveField live;
        c.change(live);
        EXPECT_EQ(
            refusalOf(ReplacementTarget::prepareReplacement(c.newText, c.target, live.probes())),
            c.refusal)
            << c.what;
    }

    ReplacementTarget composed = wholeFieldTarget();
    // The same word in two encodings: é as one code point here, as e plus a combining accent
    // below. QString's == compares code units, 4 against 5, and would call them different, yet the
    // replacement must go ahead.
    composed.rawText = QString::fromUtf8("caf\xC3\xA9");
    LiveField decomposed;
    decomposed.value = QString::fromUtf8("cafe\xCC\x81");
    EXPECT_EQ(refusalOf(ReplacementTarget::prepareReplacement("x", composed, decomposed.probes())),
              std::nullopt);
}

TEST(ReplacementTargetTest, SplitsOuterWhitespaceByScalar) {
    // A no-break space and a line separator count as whitespace too, while the space inside "a b"
    // stays in the core.
    const OuterWhitespace parts = splitOuterWhitespace(QString::fromUtf8("\u00A0 a b\u2028\n"));
    EXPECT_EQ(parts.leading, QString::fromUtf8("\u00A0 "));
    EXPECT_EQ(parts.core, "a b");
    EXPECT_EQ(parts.trailing, QString::fromUtf8("\u2028\n"));
    // With no core to divide the two sides, the whole text goes to leading, so joining the three
    // parts still gives back the input once and not twice.
    const OuterWhitespace blank = splitOuterWhitespace(" \t ");
    EXPECT_EQ(blank.leading, " \t ");
    EXPECT_TRUE(blank.core.isEmpty());
    EXPECT_TRUE(blank.trailing.isEmpty());
    EXPECT_EQ(name(ReplacementRefusal::selectionChanged), "selectionChanged");
}

class GuardedWriteTest : public InsertionFixture {};

TEST_F(GuardedWriteTest, LiveProbesReadTheFieldWithHalfASecond) {
    setField("ab word cd", {3, 4});
    const ReplacementProbes probes = inserter->probes(field);
    EXPECT_EQ(probes.frontmostProcessIdentifier(), appPid);
    EXPECT_TRUE(probes.isFocusedElement());
    EXPECT_EQ(probes.selectedRange(), (FieldTextRange{3, 4}));
    EXPECT_EQ(probes.selectedText(), "word");
    EXPECT_EQ(probes.fieldValue(), "ab word cd");
    // Without an element these probes answer false or nullopt, which a stored target can't match.
    const ReplacementProbes none = inserter->probes(std::nullopt);
    EXPECT_FALSE(none.isFocusedElement());
    EXPECT_EQ(none.selectedRange(), std::nullopt);
    EXPECT_EQ(none.fieldValue(), std::nullopt);
    // The probes made earlier notice the move, so they ask for the focus at each call and keep no
    // answer from their creation.
    accessibility->setFocused(accessibility->addElement(appPid, "/other"));
    EXPECT_FALSE(probes.isFocusedElement());
}

TEST_F(GuardedWriteTest, ReplaceSelectionWritesTheSelectedTextWithSixSeconds) {
    setField("ab word cd", {3, 4});
    EXPECT_TRUE(inserter->replaceSelection("text", field));
    EXPECT_EQ(accessibility->text(field), "ab text cd");
    ASSERT_EQ(accessibility->writes().size(), 1u);
    EXPECT_EQ(accessibility->writes()[0].name, "AXSelectedText");
    EXPECT_EQ(accessibility->writes()[0].timeout, 6.0F);
    EXPECT_TRUE(
        logs.contains("AccessibilityTextInserter: replaced the selection via AXSelectedText"));

    // The first write left an empty selection. A second one would insert at the caret instead of
    // replacing, so it is refused before any write, and the count stays at one.
    EXPECT_FALSE(inserter->replaceSelection("again", field)) << "the selection collapsed";
    EXPECT_TRUE(logs.contains("AccessibilityTextInserter: nothing is selected any more"));
    EXPECT_EQ(accessibility->writes().size(), 1u);
}

TEST_F(GuardedWriteTest, FailedAndTargetlessWritesReportFalse) {
    setField("ab word cd", {3, 4});
    accessibility->setWriteResult(field, "AXValue", AXError::cannotComplete);
    EXPECT_FALSE(inserter->replaceAll("new", field));
    EXPECT_TRUE(logs.contains("AccessibilityTextInserter: replaceAll failed: -25204"));
    accessibility->setWriteResult(field, "AXSelectedText", AXError::failure);
    // The failure was set on field alone, so the logged -25200 proves that nullopt was resolved to
    // the focused element.
    EXPECT_FALSE(inserter->replaceSelection("new", std::nullopt)) << "the focused element is used";
    EXPECT_TRUE(logs.contains("AccessibilityTextInserter: replaceSelection failed: -25200"));

    accessibility->setWriteResult(field, "AXValue", AXError::success);
    EXPECT_TRUE(inserter->replaceAll("new", std::nullopt));
    EXPECT_EQ(accessibility->text(field), "new");
    EXPECT_TRUE(logs.contains("AccessibilityTextInserter: replaced all text via AXValue"));

    accessibility->setFocused(std::nullopt);
    EXPECT_FALSE(inserter->replaceAll("x", std::nullopt));
    EXPECT_FALSE(inserter->replaceSelection("x", std::nullopt));
    EXPECT_TRUE(logs.contains("AccessibilityTextInserter: no focused element for replaceAll"));
    EXPECT_TRUE(
        logs.contains("AccessibilityTextInserter: no focused element for replaceSelection"));
}

} // namespace
} // namespace voxlet::test
