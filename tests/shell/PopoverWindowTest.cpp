/*
 * Shows a real PopoverWindow, hands the window activation to a second widget and counts the
 * onDeactivated calls: one while the popover is visible, none once it is hidden.
 */
#include "shell/AppDelegate.h"

#include "support/TaskRunner.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

TEST(PopoverWindow, LosingActivationToAnotherWindowAsksToClose) {
    PopoverWindow popover(new QLabel(QStringLiteral("content")));
    int deactivations = 0;
    popover.onDeactivated = [&] { ++deactivations; };
    popover.show();
    popover.activateWindow();
    // Activation arrives through the event loop; without this wait the popover might never have
    // been active to lose it.
    ASSERT_TRUE(test::waitUntil([&] { return popover.isActiveWindow(); }));
    EXPECT_EQ(deactivations, 0);

    // A click outside: another window takes the activation.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return other.isActiveWindow(); }));
    EXPECT_EQ(deactivations, 1);

    // A hidden popover asks nothing.
    popover.hide();
    popover.onDeactivated = [&] { ADD_FAILURE() << "asked while hidden"; };
    other.activateWindow();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace voxlet
