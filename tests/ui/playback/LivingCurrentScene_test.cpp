/*
 * Checks the scene builder and a noise function as plain calculations: a test fills an input,
 * calls buildLivingCurrentScene and compares the counts, weights, radii or positions that come
 * back, with no window opened. A shared baseline input is adjusted only in the fields under study,
 * so a difference between two scenes can be traced to them. Motion is tested by building separate
 * scenes at different times, not by stepping one scene forward. The tests share no mutable state,
 * so their order does not matter.
 */
#include "ui/playback/LivingCurrentScene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavro::app::ui;
using tavro::TavroFlowState;

namespace
{
// The default drive is strength x momentum = 0.8 x 0.4 = 0.32, too weak to turn a flowing stage
// into a surging one. Direction and reducedMotion keep their own defaults, and the direction test
// relies on the default being clockwise. The placement is computed from the bounds once, here, so
// changing the bounds afterwards does not update it.
LivingCurrentSceneInput inputAt (TavroFlowState stage, int detail, double strength = 0.8, double momentum = 0.4)
{
    LivingCurrentSceneInput input;
    input.bounds = { 0.0f, 0.0f, 1440.0f, 900.0f };
    input.placement = placeSkeleton (input.bounds);
    input.presentation.stage = stage;
    input.presentation.intensity = strength;
    input.presentation.level = 0.5;
    input.features.momentum = momentum;
    input.features.bass = 0.3;
    input.features.mid = 0.4;
    input.features.high = 0.2;
    input.detail = detail;
    input.time = 3.25;
    input.phase = 2.5;
    return input;
}

// The curve parameter in [0, 1) whose point lies closest to p, and how far off it is.
std::pair<float, float> nearestOnCurve (const std::array<juce::Point<float>, 4>& c, juce::Point<float> p)
{
    // Samples the curve evenly instead of solving for the closest point. Neighbouring samples are
    // 1 / 40000 = 0.000025 apart in t, well under the 0.0002 that the trail test tolerates; far
    // fewer steps would use up that margin. The strict comparison below keeps the first of equally
    // near samples.
    constexpr int steps = 40000;
    float best = 0.0f, distance = 1e9f;
    for (int i = 0; i < steps; ++i)
    {
        const float t = (float) i / steps;
        const float d = bezierPoint (c[0], c[1], c[2], c[3], t).getDistanceFrom (p);
        if (d < distance)
            std::tie (best, distance) = std::pair (t, d);
    }
    return { best, distance };
}

void expectSamePoints (const std::vector<LivingCurrentParticle>& a, const std::vector<LivingCurrentParticle>& b)
{
    // A fatal assertion leaves only this helper, which is enough to keep the loop from indexing
    // past the shorter vector; the calling test carries on.
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_NEAR (a[i].position.x, b[i].position.x, 1e-2f) << i;
        EXPECT_NEAR (a[i].position.y, b[i].position.y, 1e-2f) << i;
    }
}
} // namespace

TEST (LivingCurrentScene, HashNoiseGivesTheFixedScatter)
{
    // Zero has to map to exactly zero, and the largest 32-bit input has to stay below 1. The two
    // values between them pin the scatter itself, so a changed formula fails even if its range is
    // still right.
    EXPECT_EQ (hashNoise (0), 0.0f);
    EXPECT_NEAR (hashNoise (1), 0.65218f, 1e-6f);
    EXPECT_NEAR (hashNoise (3), 0.02245f, 1e-6f);
    EXPECT_LT (hashNoise (0xffffffffu), 1.0f);
}

TEST (LivingCurrentScene, HoldsTheCountsOfEachDetailAndStage)
{
    struct Row
    {
        TavroFlowState stage;
        double momentum;
        int sceneStage;
        int heads[3];  // per side, at detail 0, 1, 2
    };

    // The two flowing rows differ only in momentum: at strength 1.0 the drive is 0.4 in one and
    // 1.0 in the other, which is what separates flowing from surging. Their head counts are equal,
    // so surging adds no heads.
    const Row rows[] = {
        { TavroFlowState::dormant, 0.4, SceneStage::idle, { 0, 0, 0 } },
        { TavroFlowState::paused, 0.4, SceneStage::idle, { 0, 0, 0 } },
        { TavroFlowState::fallback, 0.4, SceneStage::idle, { 0, 0, 0 } },
        { TavroFlowState::gathering, 0.4, SceneStage::forming, { 0, 8, 12 } },
        { TavroFlowState::flowing, 0.4, SceneStage::flowing, { 0, 10, 18 } },
        { TavroFlowState::flowing, 1.0, SceneStage::surging, { 0, 10, 18 } },
        { TavroFlowState::unwinding, 0.4, SceneStage::unwinding, { 0, 6, 8 } },
        { TavroFlowState::reforming, 0.4, SceneStage::reforming, { 0, 8, 12 } },
    };

    for (const auto& row : rows)
        for (int detail = 0; detail <= 2; ++detail)
        {
            const auto scene = buildLivingCurrentScene (inputAt (row.stage, detail, 1.0, row.momentum));
            const bool idle = row.sceneStage == SceneStage::idle;
            const auto where = ::testing::Message() << "stage " << (int) row.stage << ", detail " << detail;

            EXPECT_EQ (scene.stage, row.sceneStage) << where;
            EXPECT_EQ (scene.rings.size(), 2u) << where;
            EXPECT_EQ (scene.ribbons.size(), detail == 0 ? 0u : 2u) << where;
            EXPECT_EQ (scene.streams.size(), detail == 0 || idle ? 0u : 4u) << where;
            // The table counts one side, so flowing at detail 2 expects 2 x 18 = 36 heads.
            EXPECT_EQ (scene.heads.size(), 2u * (size_t) row.heads[detail]) << where;
            EXPECT_EQ (scene.dots.size(), detail == 0 || idle ? 0u : detail == 1 ? 3u : 6u) << where;
            EXPECT_EQ (scene.energy.size(), detail == 0 || idle ? 0u : detail == 1 ? 4u : 8u) << where;
            EXPECT_EQ (scene.sparkles.size(), detail == 2 && ! idle ? 3u : 0u) << where;
            EXPECT_FLOAT_EQ (scene.presence, idle ? 0.18f : 1.0f) << where;

            // At the lowest detail the radii are fixed multiples of the artwork radius in every
            // row, even though strength and bass are not zero. At detail 2 both of them swell the
            // rings, as the reduced motion test works out.
            if (detail == 0)
            {
                const float r = scene.placement.artworkRadius;
                EXPECT_FLOAT_EQ (scene.rings[0].radius, 1.03f * r);
                EXPECT_FLOAT_EQ (scene.rings[1].radius, 1.16f * r);
            }
        }
}

TEST (LivingCurrentScene, SurgesOnlyWhenTheMusicDrivesTheFlowHardEnough)
{
    struct Case
    {
        double strength, momentum, level;
        int stage;
    };

    // Two routes lead to a surge: strength x momentum alone, or that product scaled by 0.6 + 0.6 x
    // level. The rows bracket each limit: 0.55 alone is too little and 0.62 enough, while the
    // scaled value fails at 0.33 and passes at 0.66. The third and fourth rows differ only in
    // level.
    const Case cases[] = {
        { 1.0, 0.62, 0.0, SceneStage::surging },   // the energy alone
        { 1.0, 0.5, 0.1, SceneStage::flowing },    // (0.6 + 0.06) x 0.5 = 0.33
        { 1.0, 0.55, 1.0, SceneStage::surging },   // 1.2 x 0.55 = 0.66: the level lifts it
        { 1.0, 0.55, 0.0, SceneStage::flowing },
        { 0.5, 1.0, 0.0, SceneStage::flowing },    // the strength scales the momentum
    };

    for (const auto& c : cases)
    {
        auto input = inputAt (TavroFlowState::flowing, 2, c.strength, c.momentum);
        input.presentation.level = c.level;
        EXPECT_EQ (buildLivingCurrentScene (input).stage, c.stage) << c.strength << " " << c.momentum << " " << c.level;
    }
}

TEST (LivingCurrentScene, DirectionSwapsTheWeightsAndReversesTheDrift)
{
    auto clockwise = inputAt (TavroFlowState::flowing, 2);
    auto counter = clockwise;
    counter.presentation.direction = -1;

    const auto a = buildLivingCurrentScene (clockwise);
    const auto b = buildLivingCurrentScene (counter);
    EXPECT_TRUE (a.clockwise);
    EXPECT_FALSE (b.clockwise);
    EXPECT_FLOAT_EQ (a.sideOneWeight, 1.0f);
    EXPECT_FLOAT_EQ (a.sideZeroWeight, 0.42f);
    EXPECT_FLOAT_EQ (b.sideOneWeight, 0.42f);
    EXPECT_FLOAT_EQ (b.sideZeroWeight, 1.0f);

    // Heads and dots move by direction x time: the other direction at the
    // negated time puts them in the same places, and they do move.
    counter.time = -clockwise.time;
    const auto mirrored = buildLivingCurrentScene (counter);
    expectSamePoints (a.heads, mirrored.heads);
    expectSamePoints (a.dots, mirrored.dots);

    // Positions that ignored time altogether would also pass the mirrored comparison, so half a
    // time unit later the first head and first dot must have moved visibly.
    auto later = clockwise;
    later.time += 0.5;
    const auto moved = buildLivingCurrentScene (later);
    EXPECT_GT (moved.heads[0].position.getDistanceFrom (a.heads[0].position), 1.0f);
    EXPECT_GT (moved.dots[0].position.getDistanceFrom (a.dots[0].position), 0.5f);
}

TEST (LivingCurrentScene, ReducedMotionSlowsTheSpinAndPaceAndHoldsTheBreath)
{
    auto normal = inputAt (TavroFlowState::flowing, 2);
    normal.presentation.direction = -1;  // breath 1.04 without reduced motion
    normal.presentation.unwindAmount = 0.0;
    auto reduced = normal;
    reduced.reducedMotion = true;

    const auto a = buildLivingCurrentScene (normal);
    const auto b = buildLivingCurrentScene (reduced);
    // Both scenes share one phase, so it cancels in the ratio and leaves the two spin rates: 0.15
    // / 0.35 is about 0.43.
    EXPECT_NEAR (b.rings[0].rotation / a.rings[0].rotation, 0.15f / 0.35f, 1e-4f);

    // Repeats the strength 0.8 and bass 0.3 of inputAt, so a change there has to be made here too.
    // The swell is 1 + 0.008 x 0.8 x 0.3 = 1.00192, and with the breath held at 1 the outer ring
    // is 1.2 times that radius.
    const float ringRadius = a.placement.artworkRadius * (1.0f + 0.008f * 0.8f * 0.3f);
    EXPECT_NEAR (b.rings[1].radius, 1.2f * ringRadius, 1e-3f);
    EXPECT_GT (a.rings[1].radius, b.rings[1].radius);

    // A quarter of the pace: reduced motion at a time is normal motion at a quarter of it.
    auto quarter = normal;
    // Time 3.25 becomes 0.8125. Only heads and dots are compared, because the rings slow by a
    // different factor and still breathe in the normal scene.
    quarter.time = normal.time / 4.0;
    const auto c = buildLivingCurrentScene (quarter);
    expectSamePoints (b.heads, c.heads);
    expectSamePoints (b.dots, c.dots);
}

TEST (LivingCurrentScene, FullUnwindFadesBothCurrents)
{
    auto input = inputAt (TavroFlowState::unwinding, 2);
    input.presentation.unwindAmount = 1.0;
    const auto scene = buildLivingCurrentScene (input);
    // A full unwind multiplies both weights by 0.75, keeping their proportion: 1.0 becomes 0.75
    // and 0.42 becomes 0.315.
    EXPECT_FLOAT_EQ (scene.sideOneWeight, 0.75f);
    EXPECT_FLOAT_EQ (scene.sideZeroWeight, 0.315f);
}

TEST (LivingCurrentScene, HeadsRideTheirCurvesWithTrailsBehindThem)
{
    bool sawWrap = false;

    for (const int direction : { 1, -1 })
        for (const double time : { 0.0, 1.7, 12.4, 40.0 })
        {
            auto input = inputAt (TavroFlowState::flowing, 2, 0.9, 0.7);
            input.presentation.direction = direction;
            input.time = time;
            const auto scene = buildLivingCurrentScene (input);
            const int perSide = (int) scene.heads.size() / 2;
            // Repeats the strength 0.9 and momentum 0.7 given to inputAt above: 0.012 x (0.85 +
            // 0.3 x 0.63) = 0.012468 of the curve.
            const float lag = 0.012f * (0.85f + 0.3f * 0.9f * 0.7f);

            for (size_t k = 0; k < scene.heads.size(); ++k)
            {
                const auto& head = scene.heads[k];
                // Heads are stored with all of side 1 first, then side 0, and within a side they
                // alternate between two curves, even indices on curve 1. Reordering them in the
                // builder breaks this lookup.
                const int i = (int) k % perSide;
                const int side = (int) k < perSide ? 1 : 0;
                ASSERT_EQ (head.side, side);
                const auto curve = currentCurve (scene.placement, side, i % 2 == 0 ? 1 : 0);

                const auto [t, offCurve] = nearestOnCurve (curve, head.position);
                const auto [previousT, previousOff] = nearestOnCurve (curve, head.previousPosition);
                EXPECT_LT (offCurve, 0.05f);
                EXPECT_LT (previousOff, 0.05f);

                // Behind by the lag in the direction of motion, modulo the curve's ends.
                const float motion = side == 1 ? (float) direction : (float) -direction;
                // The two sides run opposite ways, so motion gives the sign that makes the lag
                // positive. A head at t = 0.005 whose trail is still at 0.992532 differs by
                // -0.987532, and fract turns that into 0.012468.
                const float behind = fract (motion * (t - previousT));
                EXPECT_NEAR (behind, lag, 2e-4f) << "head " << k << " at " << time;
                // The lag is near 0.012, so a gap above 0.5 can only come from a head that passed
                // an end before its trail did. Without such a head the wrapping would go untested,
                // hence the final check.
                sawWrap = sawWrap || std::abs (t - previousT) > 0.5f;
            }
        }

    EXPECT_TRUE (sawWrap) << "no head crossed a curve's end: pick other times";
}
