/*
 * Checks how nodes read an accessibility tree with as few calls as possible, using a fake that
 * counts calls and returns prepared values or errors. Nodes made with the same read session share
 * its failed state: once a call cannot complete, the other nodes of that session stop calling. An
 * element that is gone ends only its own reads. A new session starts again with a clear state.
 */
#include "insertion/AXTreeNode.h"

#include "support/FakeAccessibility.h"

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

using platform::AXError;
using platform::AXResult;
using platform::AXValue;

class AXTreeNodeTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<AXReadSession> session = std::make_shared<AXReadSession>(accessibility);
    platform::AXElement window = accessibility->addElement(7, "/window");
    platform::AXElement button = accessibility->addElement(7, "/button");
};

TEST_F(AXTreeNodeTest, OneBatchedReadPerNodeKeptForLater) {
    accessibility->setString(window, "AXRole", "AXWindow");
    accessibility->setString(window, "AXTitle", "");
    accessibility->setString(window, "AXDocument", "file:///notes.txt");
    accessibility->set(window, "AXEditable", AXValue::ofBool(false));
    accessibility->setString(window, "AXSelected", "yes");
    // Only entries that are elements become children, so the string is skipped and one child
    // remains.
    accessibility->set(window, "AXChildren",
                       AXValue::ofArray({AXValue::ofElement(button), AXValue::ofString("label")}));
    LiveAXNode node(window, session);
    const AXAttributes attributes = node.loadAttributes();
    EXPECT_EQ(attributes.role, "AXWindow");
    EXPECT_EQ(attributes.title, std::nullopt) << "an empty string is absent";
    EXPECT_EQ(attributes.document, "file:///notes.txt");
    EXPECT_EQ(attributes.editable, false);
    EXPECT_EQ(attributes.selected, std::nullopt) << "only a Boolean counts";
    const auto children = node.children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(accessibility->calls(), 1);
    // Attributes and children both came from the first call; a second load answers from what the
    // node kept.
    EXPECT_EQ(node.loadAttributes(), attributes);
    EXPECT_EQ(std::static_pointer_cast<LiveAXNode>(children[0])->element().timeoutSeconds(), 0.1F);
    EXPECT_EQ(accessibility->calls(), 1) << "children are made without a call";
}

TEST_F(AXTreeNodeTest, AShortBatchIsReadOneByOneAndAGoneElementIsNot) {
    accessibility->setString(window, "AXRole", "AXWindow");
    // A batch is accepted only with one value per requested attribute. Eleven values are one short
    // of twelve, so the node discards them and reads each attribute by itself: 1 batch + 12 single
    // reads = 13 calls.
    accessibility->setBatchResult(window,
                                  {AXError::success, AXValue::ofArray(std::vector<AXValue>(11))});
    EXPECT_EQ(LiveAXNode(window, session).loadAttributes().role, "AXWindow");
    EXPECT_EQ(accessibility->calls(), 13);

    // The element no longer exists, so single reads would be pointless: one more call makes 14,
    // and asking for children adds none. The session stays usable for other nodes.
    accessibility->setBatchResult(button, {AXError::invalidUIElement, {}});
    LiveAXNode gone(button, session);
    EXPECT_EQ(gone.loadAttributes(), AXAttributes());
    EXPECT_TRUE(gone.children().empty());
    EXPECT_EQ(accessibility->calls(), 14);
    EXPECT_FALSE(session->failed());
}

TEST_F(AXTreeNodeTest, AfterCannotCompleteTheWalkMakesNoMoreCalls) {
    accessibility->setBatchResult(window, {AXError::cannotComplete, {}});
    // The button has readable values, so the empty answers below can only come from the failed
    // session.
    accessibility->setString(button, "AXRole", "AXButton");
    accessibility->setString(button, "AXValue", "");
    LiveAXNode first(window, session);
    EXPECT_EQ(first.loadAttributes(), AXAttributes());
    EXPECT_TRUE(session->failed());
    const int calls = accessibility->calls();
    LiveAXNode second(button, session);
    EXPECT_EQ(second.loadAttributes(), AXAttributes());
    EXPECT_EQ(second.value(), std::nullopt);
    EXPECT_FALSE(second.hasSelectedTextRange());
    EXPECT_EQ(second.elementAttribute("AXParent"), nullptr);
    EXPECT_EQ(accessibility->calls(), calls);

    auto fresh = std::make_shared<AXReadSession>(accessibility);
    // The value keeps an empty string, unlike the title, where an empty string counts as absent.
    EXPECT_EQ(LiveAXNode(button, fresh).value(), "") << "an empty value is a value";
    // A single read that cannot complete fails the session just as a batch does.
    accessibility->setError(button, "AXSelectedTextRange", AXError::cannotComplete);
    EXPECT_FALSE(LiveAXNode(button, fresh).hasSelectedTextRange());
    EXPECT_TRUE(fresh->failed());
}

TEST_F(AXTreeNodeTest, TheSystemWideFocusOnlyAnswersForItsApp) {
    accessibility->setFocused(button);
    auto node = systemWideFocusedNode(7, session);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->element(), button);
    EXPECT_EQ(node->element().timeoutSeconds(), 0.1F);
    EXPECT_EQ(accessibility->defaultTimeout(), 0.1F);
    // The focused button belongs to process 7, so asking on behalf of process 8 gives no node.
    EXPECT_EQ(systemWideFocusedNode(8, session), nullptr);
    accessibility->setFocused(std::nullopt);
    EXPECT_EQ(systemWideFocusedNode(7, session), nullptr);

    // A range of length 0 is a plain cursor and still counts as a selected text range.
    accessibility->set(button, "AXSelectedTextRange", AXValue::ofRange({0, 0}));
    accessibility->set(button, "AXParent", AXValue::ofElement(window));
    LiveAXNode child(button, session);
    EXPECT_TRUE(child.hasSelectedTextRange());
    EXPECT_EQ(std::static_pointer_cast<LiveAXNode>(child.elementAttribute("AXParent"))->element(),
              window);
}

} // namespace
} // namespace voxlet::test
