#include "platform/accessibility/TextOffsets.h"

#include <gtest/gtest.h>

namespace voxlet::platform {
namespace {

TEST(TextOffsetsTest, CodePointsBecomeUtf16Units) {
    const QString text = QStringLiteral("a👋b👍🏽c");
    EXPECT_EQ(utf16OffsetOfCodePoint(text, 0), 0);
    EXPECT_EQ(utf16OffsetOfCodePoint(text, 2), 3);
    EXPECT_EQ(utf16OffsetOfCodePoint(text, 4), 6);
    EXPECT_EQ(utf16OffsetOfCodePoint(text, 5), 8);
    EXPECT_EQ(utf16OffsetOfCodePoint(text, 99), text.size());
}

TEST(TextOffsetsTest, RangesNeverSplitASurrogatePair) {
    const QString text = QStringLiteral("a👋b");
    struct Case {
        AXTextRange in;
        AXTextRange out;
    };
    const Case cases[] = {
        {{1, 2}, {1, 2}}, {{2, 1}, {1, 2}},  {{1, 1}, {1, 2}}, {{0, 2}, {0, 3}},
        {{3, 5}, {3, 1}}, {{-2, 1}, {0, 0}}, {{9, 1}, {4, 0}}, {{1, -1}, {1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widenedToWholeScalars(text, c.in), c.out) << c.in.location << "," << c.in.length;
}

TEST(AXValueTest, ElementsCompareByIdentityNotByTimeout) {
    AXElement a(AXElement::Kind::object, ":1.5", "/org/a11y/atspi/accessible/3", 10);
    AXElement b = a;
    b.setTimeoutSeconds(0.5F);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a ==
                 AXElement(AXElement::Kind::object, ":1.5", "/org/a11y/atspi/accessible/4", 10));
    EXPECT_TRUE(AXElement().isNull());
}

} // namespace
} // namespace voxlet::platform
