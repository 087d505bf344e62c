/*
 * Checks two properties of the context fragment: how it compares, and that it survives the trip to
 * a refinement context and back.
 */
#include "context/ContextFragment.h"

#include <gtest/gtest.h>

using namespace voxlet;

// The same accented word may arrive as one code point or as a letter with a combining mark, and
// both must compare equal. The order of the terms still counts.
TEST(ContextFragment, TextsCompareCanonicallyAndAbsentEqualsOnlyAbsent) {
    ContextFragment composed;
    composed.windowTitle = QStringLiteral("Caf\u00e9");
    composed.terms = {QStringLiteral("r\u00e9sum\u00e9"), QStringLiteral("Anna")};
    ContextFragment decomposed;
    decomposed.windowTitle = QStringLiteral("Cafe\u0301");
    decomposed.terms = {QStringLiteral("re\u0301sume\u0301"), QStringLiteral("Anna")};
    EXPECT_EQ(composed, decomposed);

    ContextFragment reordered = composed;
    reordered.terms = {QStringLiteral("Anna"), QStringLiteral("r\u00e9sum\u00e9")};
    EXPECT_NE(composed, reordered);

    ContextFragment empty;
    // A null string in the optional is still a present value, so this fragment is neither empty
    // nor equal to one without a site.
    ContextFragment blankText;
    blankText.site = QString();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_NE(empty, blankText);
    EXPECT_FALSE(blankText.isEmpty());
}

// Each field gets a different text, so two fields swapped in the conversion would fail here.
TEST(ContextFragment, ConvertsToAndFromTheRefinementContextFieldForField) {
    ContextFragment fragment;
    fragment.beforeCursor = QStringLiteral("Dear");
    fragment.windowTitle = QStringLiteral("Inbox");
    fragment.fieldHint = QStringLiteral("Body");
    fragment.site = QStringLiteral("mail.example.com");
    fragment.replyTo = QStringLiteral("Coming?");
    fragment.terms = {QStringLiteral("Voxlet")};
    const RefinementContext context = fragment.toRefinementContext();
    EXPECT_EQ(context.beforeCursor, fragment.beforeCursor);
    EXPECT_EQ(context.windowTitle, fragment.windowTitle);
    EXPECT_EQ(context.fieldHint, fragment.fieldHint);
    EXPECT_EQ(context.site, fragment.site);
    EXPECT_EQ(context.replyTo, fragment.replyTo);
    EXPECT_EQ(context.terms, fragment.terms);
    EXPECT_EQ(ContextFragment::fromRefinementContext(context), fragment);
}
