/*
 * Feeds the detector constant-level buffers while a manual clock moves on by hand, so the exact
 * moment of its first yes can be checked without waiting. A recording begins with reset(), and the
 * tests then go through step(), which keeps buffers and clock together.
 */
#include "audio/SilenceDetector.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using namespace std::chrono_literals;

// Feeds 100 ms buffers of `level` and returns the elapsed time of the first yes.
class SilenceDetectorTest : public ::testing::Test {
protected:
    // Declared before the detector, whose initializer uses it; members are initialized in order of
    // declaration.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    SilenceDetector detector{346.0, 1500, 1000, clock};

    // The buffer is processed before the clock moves, so the first step after reset() is judged at
    // 0 ms.
    bool step(qint16 level) {
        const bool yes = detector.process(std::vector<qint16>(1600, level));
        clock->advance(100ms);
        return yes;
    }
};

TEST_F(SilenceDetectorTest, AnswersNoWithoutARecordingStart) {
    EXPECT_FALSE(detector.process(std::vector<qint16>(1600, 0)));
}

TEST_F(SilenceDetectorTest, FirstYesComesAt2500msWhenQuietFromTheStart) {
    detector.reset();
    int firstYesMs = -1;
    for (int t = 0; t <= 3000 && firstYesMs < 0; t += 100) {
        if (step(0))
            firstYesMs = t;
    }
    EXPECT_EQ(firstYesMs, 2500); // 1000 ms minimum, then 1500 ms of quiet
    EXPECT_TRUE(step(0)) << "every further quiet buffer answers yes";
    EXPECT_FALSE(step(1000)) << "a loud buffer clears the quiet stretch";
    EXPECT_FALSE(step(0));
}

TEST_F(SilenceDetectorTest, LoudBufferRestartsTheCountAndTheThresholdCountsAsLoud) {
    detector.reset();
    clock->advance(1000ms);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(step(0)); // 1000 ms of quiet
    EXPECT_FALSE(step(346)) << "rms equal to the threshold is loud";
    // Quiet begins again at 2100 ms. These 15 buffers end with the one at 3500 ms, 1400 ms later;
    // the next, at 3600 ms, completes 1500 ms.
    for (int i = 0; i < 15; ++i)
        EXPECT_FALSE(step(345)) << i;
    EXPECT_TRUE(step(345));
}

TEST_F(SilenceDetectorTest, WallClockChangesDoNotMatter) {
    detector.reset();
    clock->advance(1000ms);
    EXPECT_FALSE(step(0));
    clock->setNow(QDateTime::currentDateTimeUtc().addYears(5));
    EXPECT_FALSE(step(0));
    clock->setNow(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    // The quiet began at 1000 ms; these buffers run from 1200 to 2400 ms, so the yes is due at
    // 2500 ms.
    for (int i = 0; i < 13; ++i)
        EXPECT_FALSE(step(0));
    EXPECT_TRUE(step(0));
}

} // namespace
} // namespace voxlet
