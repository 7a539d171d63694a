/*
 * Feature frames wait under the sample position at which they end and are handed out once playback
 * has been heard up to that position. The cases push frames, move the heard position forward and
 * check which frame comes out, how many stay and what a full queue gives up.
 */
#include "core/playback/FeatureDelay.h"

#include <gtest/gtest.h>

using namespace tavro::app;

namespace
{
AudioFeatures levelOf (double level)
{
    AudioFeatures features;
    features.level = level;
    return features;
}
} // namespace

TEST (FeatureDelay, HandsOutTheNewestFeaturesWhoseSoundIsHeardAndKeepsTheRest)
{
    FeatureDelay delay;
    EXPECT_FALSE (delay.takeDue (1'000'000).has_value());
    EXPECT_FALSE (delay.nextDue().has_value());

    // Frames of 512 samples, a hop of 256 apart.
    for (int frame = 0; frame < 8; ++frame)
        delay.push (512 + 256 * frame, levelOf (0.1 * (frame + 1)));
    EXPECT_EQ (delay.nextDue(), 512);

    EXPECT_FALSE (delay.takeDue (511).has_value()) << "one sample short of the first frame";
    EXPECT_EQ (delay.size(), 8);
    const auto first = delay.takeDue (512);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->level, 0.1);

    const auto newest = delay.takeDue (1500); // frames ending at 768, 1024 and 1280 are heard
    ASSERT_TRUE (newest.has_value());
    EXPECT_DOUBLE_EQ (newest->level, 0.4);
    // Frames passed over are discarded along with the one returned: 8 - 1 - 3 leaves 4, the oldest
    // ending at 512 + 256 × 4 = 1536.
    EXPECT_EQ (delay.size(), 4);
    EXPECT_EQ (delay.nextDue(), 1536);

    delay.clear();
    EXPECT_EQ (delay.size(), 0);
    EXPECT_FALSE (delay.takeDue (1'000'000).has_value());
}

TEST (FeatureDelay, DropsTheOldestWhenMoreWaitThanItHolds)
{
    FeatureDelay delay;
    for (int frame = 0; frame < FeatureDelay::capacity + 3; ++frame)
        delay.push (frame + 1, levelOf (frame));
    EXPECT_EQ (delay.size(), FeatureDelay::capacity);
    // Ends run from 1, so losing the three oldest leaves 4 in front; levels run from 0, so the
    // last one is capacity + 2.
    EXPECT_EQ (delay.nextDue(), 4);
    const auto newest = delay.takeDue (FeatureDelay::capacity + 3);
    ASSERT_TRUE (newest.has_value());
    EXPECT_EQ (newest->level, FeatureDelay::capacity + 2);
}
