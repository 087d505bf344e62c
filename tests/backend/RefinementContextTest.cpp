/*
 * Checks how context strings are cleaned, cut to length, fitted into a shared budget and written
 * as JSON. Lengths are counted in UTF-16 units for the cuts and in scalars for short names, while
 * a cut must not split a character, so the inputs mix plain letters with emoji that take several
 * units. A value with nothing left after cleaning becomes nullopt, not an empty string.
 */
#include "backend/RefinementContext.h"
#include "backend/ContextText.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

const QString emoji = QString::fromUtf8("\U0001F600");                  // two units
// 2 + 1 + 2 units, yet one character to keep or drop whole.
const QString family = QString::fromUtf8("\U0001F469\u200D\U0001F467"); // joined sequence

QString repeated(const QString& piece, int times) {
    return piece.repeated(times);
}

} // namespace

TEST(ContextTextTest, TruncatesWholeCharactersFromEitherEnd) {
    const QString text = "ab" + emoji;
    // The text has 4 units. From the front the emoji would not fit into 3 and goes whole; from the
    // end it and b fill the 3 exactly.
    EXPECT_EQ(truncateToUTF16Length(text, 3, false), "ab");
    EXPECT_EQ(truncateToUTF16Length(text, 3, true), "b" + emoji);
    EXPECT_EQ(truncateToUTF16Length(text, 4, false), text);
    EXPECT_EQ(truncateToUTF16Length(text, 0, false), "");
    EXPECT_EQ(truncateToUTF16Length(text, -1, true), "");
    // No later, shorter character is tried once one does not fit.
    EXPECT_EQ(truncateToUTF16Length("a" + family + "b", 3, false), "a");
}

TEST(ContextTextTest, SanitisesSingleAndMultipleLines) {
    struct Case {
        QString input;
        std::optional<QString> singleLine;
        std::optional<QString> multiline;
    };
    // A carriage return alone is a space on a single line but vanishes from several lines. Runs of
    // empty lines shrink to one, and the Unicode line and paragraph separators count as line
    // breaks. A zero-width space goes, while the joiner inside family stays, or the sequence would
    // fall apart.
    const Case cases[] = {
        {"a \t b", "a b", "a b"},
        {"a\r\nb", "a b", "a\nb"},
        {"a\rb", "a b", "ab"},
        {"a\n\n\n\nb", "a b", "a\n\nb"},
        {"  \n a", "a", "a"},
        {"a \n b", "a b", "a\nb"},
        {QString::fromUtf8("a\u2028b\u2029\u2029c"), "a b c", "a\nb\n\nc"},
        {QString::fromUtf8("x\u200By"), "xy", "xy"},
        {family, family, family},
        {QString::fromUtf8(" \t\u0001\u200B\u00A0 "), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizeSingleLineContextText(c.input), c.singleLine) << c.input.toStdString();
        EXPECT_EQ(sanitizeMultilineContextText(c.input), c.multiline) << c.input.toStdString();
    }
    EXPECT_EQ(sanitizeSingleLineContextText(std::nullopt), std::nullopt);
    EXPECT_EQ(sanitizeMultilineContextText(std::nullopt), std::nullopt);
}

TEST(ContextTextTest, SanitisesAShortNameToAtMost80Scalars) {
    EXPECT_EQ(sanitizeContextText(QString("  \t\n ")), std::nullopt);
    EXPECT_EQ(sanitizeContextText(QString("\u0001 \u0002")), std::nullopt);
    EXPECT_EQ(sanitizeContextText(QString("Mail\tand\n\nNotes ")), "Mail and Notes");
    EXPECT_EQ(sanitizeContextText(std::nullopt), std::nullopt);
    // The first 80 scalars end in the space, which is trimmed, leaving 79.
    const QString name = repeated("a", 79) + " " + repeated("b", 20);
    EXPECT_EQ(sanitizeContextText(name), repeated("a", 79));
    // 80 emoji of 2 units each: the limit counts scalars, not units.
    EXPECT_EQ(sanitizeContextText(repeated(emoji, 100))->size(), 160);
}

TEST(RefinementContextTest, SpendsTheBudgetInOrder) {
    RefinementContext context;
    context.windowTitle = repeated("t", 130);
    RefinementContext budgeted = context.budgeted();
    EXPECT_EQ(budgeted.windowTitle, repeated("t", 120));

    context.windowTitle = repeated("t", 120);
    context.site = repeated("s", 80);
    context.fieldHint = repeated("h", 100);
    // The capital at the very end shows which end survives the cut: the last 600 units here and
    // the last 1500 of replyTo.
    context.beforeCursor = repeated("b", 4999) + "B";
    context.replyTo = repeated("r", 2999) + "R";
    // The fields before take 120 + 80 + 80 + 600 + 1500 = 2380 units of 2500. After the first term
    // 72 are left, so the 49-unit one is skipped for its own length, not for lack of room.
    context.terms = {repeated("x", 48), repeated("y", 49), repeated("z", 48), "short"};
    budgeted = context.budgeted();
    EXPECT_EQ(budgeted.fieldHint, repeated("h", 80));
    EXPECT_EQ(budgeted.beforeCursor, repeated("b", 599) + "B");
    EXPECT_EQ(budgeted.replyTo, repeated("r", 1499) + "R");
    // 120 units are left for the terms: a 48-unit term, a 49-unit one skipped, a second
    // 48-unit one, then a shorter one that still fits.
    EXPECT_EQ(budgeted.terms, (QStringList{repeated("x", 48), repeated("z", 48), "short"}));
    EXPECT_EQ(context.beforeCursor->size(), 5000); // the receiver is unchanged
}

TEST(RefinementContextTest, TrimsAfterTheCutAndChargesOnlyWhatIsKept) {
    RefinementContext context;
    // 604 units: the last 600 start with the space, which is trimmed after the cut, so 599 stay.
    context.beforeCursor = "head " + repeated("w", 599);
    context.replyTo = repeated("r", 3000);
    context.windowTitle = QString("\u0001\u200B ");
    const RefinementContext budgeted = context.budgeted();
    EXPECT_EQ(budgeted.beforeCursor, repeated("w", 599));
    EXPECT_EQ(budgeted.windowTitle, std::nullopt);
    EXPECT_EQ(budgeted.replyTo->size(), 1500);
}

TEST(RefinementContextTest, KeepsAtMost60DistinctTerms) {
    RefinementContext context;
    // Three spellings count as one term and the first is kept. With t0 to t58 that makes 60, so
    // t59 to t69 are left out.
    context.terms = {"Kubernetes", "kubernetes", "KUBERNETES"};
    for (int i = 0; i < 70; ++i)
        context.terms.append(QStringLiteral("t%1").arg(i));
    const RefinementContext budgeted = context.budgeted();
    ASSERT_EQ(budgeted.terms.size(), 60);
    EXPECT_EQ(budgeted.terms.first(), "Kubernetes");
    EXPECT_EQ(budgeted.terms.last(), "t58");
}

TEST(RefinementContextTest, EncodesOnlyWhatIsPresentInOrder) {
    EXPECT_EQ(RefinementContext().toJson().toJson(), "{}");
    RefinementContext context;
    context.replyTo = "r";
    context.beforeCursor = "b";
    context.terms = {"x"};
    // The keys come in a fixed order, whatever the order of assignment.
    EXPECT_EQ(context.toJson().toJson(), R"({"before_cursor":"b","reply_to":"r","terms":["x"]})");

    const RefinementContext decoded = RefinementContext::fromJson(
        QJsonDocument::fromJson(R"({"site":null,"window_title":"w","other":1})").object());
    EXPECT_EQ(decoded.windowTitle, "w");
    EXPECT_EQ(decoded.site, std::nullopt);
    EXPECT_TRUE(decoded.terms.isEmpty());
}
