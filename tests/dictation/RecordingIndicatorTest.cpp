/*
 * Walks one RecordingIndicator through recording, processing, error and idle in a single pass,
 * checking which child widget is visible and when the halo pulses.
 */
#include "dictation/RecordingIndicator.h"

#include "support/TaskRunner.h"

#include <QImage>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace voxlet;

TEST(RecordingIndicator, ShowsEachStateAndPulsesFromItsStart) {
    RecordingIndicator indicator(RecordingState::recording());
    EXPECT_EQ(indicator.objectName(), "recordingIndicator");
    // Building it in the recording state is not enough to pulse; the animation starts once the
    // widget is shown.
    EXPECT_FALSE(indicator.isPulsing());
    EXPECT_DOUBLE_EQ(indicator.haloScale(), 1.0);
    EXPECT_DOUBLE_EQ(indicator.haloOpacity(), 0.6);
    indicator.show();
    EXPECT_TRUE(indicator.isPulsing());
    EXPECT_EQ(indicator.size(), QSize(32, 32));
    EXPECT_TRUE(test::waitUntil([&] { return indicator.haloScale() > 1.05; }, 2000));

    indicator.setState(RecordingState::processing());
    EXPECT_FALSE(indicator.isPulsing());
    auto* progress = indicator.findChild<QProgressBar*>("recordingIndicatorProgress");
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->size(), QSize(16, 16));

    indicator.setState(RecordingState::recording());
    EXPECT_TRUE(indicator.isPulsing());
    // The earlier wait pushed the scale past 1.05, so a smaller value shows the pulse restarted
    // rather than resumed.
    EXPECT_LT(indicator.haloScale(), 1.05);

    indicator.setState(RecordingState::error("one"));
    const QImage first = indicator.grab().toImage();
    indicator.setState(RecordingState::error("two"));
    EXPECT_TRUE(indicator.findChild<QWidget*>("recordingIndicatorError")->isVisible());
    // Identical pixels mean the error text does not affect the drawing.
    EXPECT_EQ(indicator.grab().toImage(), first);

    indicator.setState(RecordingState::idle());
    EXPECT_TRUE(indicator.findChild<QWidget*>("recordingIndicatorIdle")->isVisible());
}
