/*
 * Area size, presentation, audio features, engine numbers and the last step are first turned into
 * a FlowPathShape of radii, amplitudes and phases; the radius, point and sample functions then
 * work from that shape alone. Most cases start from one shared input, change a field or two and
 * compare with hand-worked figures. A point lies at the computed radius from the centre, and a
 * sampled path is a row of such points.
 */
#include "core/playback/FlowPathGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavro
{
namespace
{

constexpr double pi = 3.1415926535897932384626433832795;

// A Tavro journey in full flow over a 400 x 300 area; the expected figures
// below were worked out by hand from these numbers.
FlowPathInput flowing()
{
    // Unequal sides let a figure show which one it depends on: the base radius of 36 is 300 ×
    // 0.12, where 400 would give 48.
    FlowPathInput input;
    input.width = 400.0;
    input.height = 300.0;
    input.presentation.direction = -1;
    input.presentation.active = true;
    input.presentation.level = 0.4;
    input.presentation.unwindAmount = 0.2;
    input.presentation.intensity = 0.5;
    input.features.bass = 0.6;
    input.features.mid = 0.5;
    input.features.high = 0.4;
    input.features.spectralFlux = 0.3;
    input.features.momentum = 0.8;
    input.engine = FlowPathInput::Engine { 13, 21, 3 };
    input.lastStep = LastTavroStep { 1.2, 0.1, -0.02, 4, true };
    input.rotation = 0.3;
    input.phase = 1.0;
    input.mode = PlaybackMode::tavro;
    return input;
}

TEST (FlowPathGeometry, theShapeFollowsThePresentationTheFeaturesAndTheEngine)
{
    const auto shape = buildFlowPathShape (flowing());

    EXPECT_DOUBLE_EQ (shape.centreX, 200.0);
    EXPECT_DOUBLE_EQ (shape.centreY, 150.0);
    EXPECT_EQ (shape.direction, -1);
    EXPECT_DOUBLE_EQ (shape.angleOffset, 0.3);
    EXPECT_DOUBLE_EQ (shape.phase, 1.0);
    EXPECT_NEAR (shape.swirlPhase, 1.7, 1e-12);
    // The engine's first two numbers give (21 × 0.17 + 13) × 0.08 = 1.3256; 21 is below its
    // modulus of 53 and 13 below 97, so both pass through whole.
    EXPECT_NEAR (shape.seedPhase, 1.3256, 1e-12);
    EXPECT_NEAR (shape.baseRadius, 36.0, 1e-12);
    EXPECT_NEAR (shape.growth, 3.7372887148864966, 1e-12);
    EXPECT_NEAR (shape.bassAmplitude, 2.52, 1e-12);
    EXPECT_NEAR (shape.midAmplitude, 1.35, 1e-12);
    EXPECT_NEAR (shape.highAmplitude, 0.5025, 1e-12);
    // The step's -0.02 counts by its size: 0.02 × 18 = 0.36 of the full 300 × 0.012 = 3.6, which
    // is 1.296.
    EXPECT_NEAR (shape.turbulenceAmplitude, 1.296, 1e-12);
    // 13 leaves 5 of 8, so the product is (5 × 0.0625 + 1) × 300 × 0.016 × (3 / 14 + 0.55) = 6.3 ×
    // 0.7643 = 4.815.
    EXPECT_NEAR (shape.fibonacciAmplitude, 4.815, 1e-12);
    EXPECT_DOUBLE_EQ (shape.unwind, 0.2);
}

TEST (FlowPathGeometry, orderedPlaybackOrAnInactiveFlowWidensTheBaseRadius)
{
    struct Case
    {
        PlaybackMode mode;
        bool active;
        double baseRadius;
    };
    // Ordered mode and an inactive flow are tried one at a time, and each alone is enough to bring
    // 36 × 1.12 = 40.32.
    const Case cases[] = {
        { PlaybackMode::tavro, true, 36.0 },
        { PlaybackMode::single, true, 36.0 },
        { PlaybackMode::ordered, true, 36.0 * 1.12 },
        { PlaybackMode::tavro, false, 36.0 * 1.12 },
    };
    for (const auto& c : cases)
    {
        auto input = flowing();
        input.mode = c.mode;
        input.presentation.active = c.active;
        EXPECT_NEAR (buildFlowPathShape (input).baseRadius, c.baseRadius, 1e-12)
            << "mode " << static_cast<int> (c.mode) << ", active " << c.active;
    }
}

TEST (FlowPathGeometry, withoutAJourneyTheDefaultEngineNumbersAndNoTurbulenceApply)
{
    auto input = flowing();
    // Both optionals are emptied because the engine numbers feed the seed and Fibonacci terms,
    // while turbulence comes from the last step.
    input.engine.reset();
    input.lastStep.reset();
    const auto shape = buildFlowPathShape (input);

    // fibA 1, fibB 2, bend 5
    EXPECT_NEAR (shape.seedPhase, (2 * 0.17 + 1) * 0.08, 1e-12);
    EXPECT_NEAR (shape.fibonacciAmplitude, 1.0625 * 300 * 0.016 * (5.0 / 14.0 + 0.55), 1e-12);
    EXPECT_EQ (shape.turbulenceAmplitude, 0.0);
}

TEST (FlowPathGeometry, remaindersOfNegativeNumbersTruncateTowardsZero)
{
    auto input = flowing();
    // C++ integer remainders keep the sign of the dividend. A modulus that wraps to positive would
    // give 3, 84, 46 and 5 here and so another shape; truncation makes the seed phase (-1.19 - 13)
    // × 0.08 = -1.1352.
    input.engine = FlowPathInput::Engine { -13, -60, -9 }; // remainders -5 (of 8), -13 (of 97), -7 (of 53), -2 (of 7)
    const auto shape = buildFlowPathShape (input);

    EXPECT_NEAR (shape.seedPhase, (-7 * 0.17 - 13) * 0.08, 1e-12);
    EXPECT_NEAR (shape.fibonacciAmplitude, (-5 * 0.0625 + 1) * 300 * 0.016 * (-2.0 / 14.0 + 0.55), 1e-12);
}

TEST (FlowPathGeometry, turbulenceSaturatesAtOneEighteenthInEitherDirection)
{
    // At 1/18 the size × 18 reaches exactly 1; 0.5 would give 9 and is held at 1, so these values
    // share the amplitude 3.6.
    for (const double turbulence : { 1.0 / 18.0, 0.5, -0.5, -1.0 / 18.0 })
    {
        auto input = flowing();
        input.lastStep->turbulence = turbulence;
        EXPECT_NEAR (buildFlowPathShape (input).turbulenceAmplitude, 300 * 0.012, 1e-12) << turbulence;
    }
}

TEST (FlowPathGeometry, reducedMotionShrinksTheGrowthAndTheAudioAmplitudesOnly)
{
    const auto full = buildFlowPathShape (flowing());
    auto input = flowing();
    input.reducedMotion = true;
    const auto reduced = buildFlowPathShape (input);

    EXPECT_NEAR (reduced.growth, full.growth * 0.85, 1e-12);
    EXPECT_NEAR (reduced.bassAmplitude, full.bassAmplitude * 0.45, 1e-12);
    EXPECT_NEAR (reduced.midAmplitude, full.midAmplitude * 0.4, 1e-12);
    EXPECT_NEAR (reduced.highAmplitude, full.highAmplitude * 0.2, 1e-12);

    EXPECT_EQ (reduced.baseRadius, full.baseRadius);
    EXPECT_EQ (reduced.turbulenceAmplitude, full.turbulenceAmplitude);
    EXPECT_EQ (reduced.fibonacciAmplitude, full.fibonacciAmplitude);
    EXPECT_EQ (reduced.seedPhase, full.seedPhase);
    EXPECT_EQ (reduced.swirlPhase, full.swirlPhase);
    EXPECT_EQ (reduced.unwind, full.unwind);
}

TEST (FlowPathGeometry, silenceOrNoIntensityLeavesNoAudioWaves)
{
    auto silent = flowing();
    silent.features = {};
    auto still = flowing();
    still.presentation.intensity = 0.0;

    // Either zero is enough, because loudness and intensity multiply: one of them at 0 cancels the
    // three audio terms.
    for (const auto& input : { silent, still })
    {
        const auto shape = buildFlowPathShape (input);
        EXPECT_EQ (shape.bassAmplitude, 0.0);
        EXPECT_EQ (shape.midAmplitude, 0.0);
        EXPECT_EQ (shape.highAmplitude, 0.0);

        // What remains: base, growth, turbulence, Fibonacci and unwind terms.
        const double theta = 2.5;
        // The angle lies away from zero so that the growth and both sine terms contribute to the
        // sum.
        const double expected = shape.baseRadius + theta * shape.growth
                                + std::sin (3.7 * theta + shape.seedPhase) * shape.turbulenceAmplitude
                                + std::sin (0.4 * shape.seedPhase + 0.55 * theta) * shape.fibonacciAmplitude
                                + shape.baseRadius * shape.unwind * 0.42;
        EXPECT_NEAR (flowPathRadius (theta, shape), expected, 1e-9);
    }
}

TEST (FlowPathGeometry, theRadiusSumsItsWavesWithAFloorOfThreeAndAFiniteFallback)
{
    FlowPathShape shape;
    // Amplitudes left at their defaults add nothing, so the sum can be followed by hand: 10 +
    // 1.571 + 0.878 + 2.1, about 14.55.
    shape.baseRadius = 10.0;
    shape.growth = 2.0;
    shape.bassAmplitude = 1.0;
    shape.phase = 0.5;
    shape.unwind = 0.5;
    // theta pi/4: sin (pi/2 + 0.5) = cos 0.5
    EXPECT_NEAR (flowPathRadius (pi / 4, shape), 10.0 + pi / 2 + std::cos (0.5) + 10.0 * 0.5 * 0.42, 1e-12);

    FlowPathShape tiny;
    tiny.baseRadius = 0.5;
    // A radius of 0.5 is raised to 3; with a growth of -100 the sum at angle 1 is -99.5, which the
    // same floor catches.
    EXPECT_EQ (flowPathRadius (0.0, tiny), 3.0);
    tiny.growth = -100.0;
    EXPECT_EQ (flowPathRadius (1.0, tiny), 3.0);

    // An angle that is not finite gives no usable sum, so the base radius alone is returned
    // instead of NaN or infinity.
    EXPECT_EQ (flowPathRadius (std::numeric_limits<double>::infinity(), shape), 10.0);
    EXPECT_EQ (flowPathRadius (std::numeric_limits<double>::quiet_NaN(), shape), 10.0);
}

TEST (FlowPathGeometry, aSampledPathRunsTwoAndAHalfTurnsOutFromTheCentreWithAtLeastSixteenPoints)
{
    const auto shape = buildFlowPathShape (flowing());

    // Counts below 16, even negative ones, are raised to 16, which also keeps count - 1, the
    // number of steps in the sweep, above zero.
    for (const int count : { -1, 0, 15, 16 })
        EXPECT_EQ (sampleFlowPath (shape, count).size(), 16u) << count;

    const auto points = sampleFlowPath (shape, 97);
    ASSERT_EQ (points.size(), 97u);

    const auto [x0, y0] = points.front();
    EXPECT_NEAR (std::hypot (x0 - shape.centreX, y0 - shape.centreY), flowPathRadius (0.0, shape), 1e-9);
    EXPECT_GE (std::hypot (x0 - shape.centreX, y0 - shape.centreY), 3.0);

    const auto [xn, yn] = points.back();
    // The last point sits exactly on the end of the sweep, 4.8 pi or 2.4 turns.
    const auto expectedLast = flowPathPoint (4.8 * pi, shape);
    EXPECT_NEAR (xn, expectedLast.first, 1e-9);
    EXPECT_NEAR (yn, expectedLast.second, 1e-9);

    // Point 12 of 97 lies at 12/96 of the sweep.
    const auto middle = flowPathPoint (12.0 / 96.0 * 4.8 * pi, shape);
    EXPECT_NEAR (points[12].first, middle.first, 1e-9);
    EXPECT_NEAR (points[12].second, middle.second, 1e-9);
}

TEST (FlowPathGeometry, aCounterclockwiseDirectionMirrorsTheSpiral)
{
    auto input = flowing();
    // A rotation would tilt the mirror axis. At 0 the axis is the horizontal through the centre,
    // so x stays and y changes sign about centreY.
    input.rotation = 0.0;
    input.presentation.direction = 1;
    const auto clockwise = buildFlowPathShape (input);
    input.presentation.direction = -1;
    const auto counter = buildFlowPathShape (input);

    for (const double theta : { 0.0, 0.7, 3.0, 9.5, 15.0 })
    {
        const auto a = flowPathPoint (theta, clockwise);
        const auto b = flowPathPoint (theta, counter);
        EXPECT_NEAR (a.first, b.first, 1e-9) << theta;
        EXPECT_NEAR (a.second - clockwise.centreY, -(b.second - counter.centreY), 1e-9) << theta;
    }

    // A quarter turn with direction 1 lands at a larger y, which is clockwise where y grows
    // downwards.
    const auto p = flowPathPoint (pi / 2, clockwise);
    EXPECT_NEAR (p.first, clockwise.centreX, 1e-9);
    EXPECT_NEAR (p.second, clockwise.centreY + flowPathRadius (pi / 2, clockwise), 1e-9);
}

} // namespace
} // namespace tavro
