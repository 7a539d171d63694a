#include "core/playback/TavroEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tavro;

namespace
{
    using Ids = std::vector<std::string>;

    TavroState freshJourney (const Ids& ids, uint32_t seed)
    {
        return initTavroState ({ ids, "test", seed, 1 });
    }
} // namespace

TEST (TavroEngine, Mulberry32GivesTheReferenceValues)
{
    EXPECT_EQ (mulberry32 (1).value, 0.6270739405881613);
    const auto first = mulberry32 (42);
    EXPECT_EQ (first.value, 0.6011037519201636);
    EXPECT_EQ (first.nextState, 42u + 0x6D2B79F5u);
    EXPECT_EQ (mulberry32 (first.nextState).value, 0.44829055899754167);
    // The state wraps modulo 2^32.
    EXPECT_EQ (mulberry32 (0xFFFFFFFFu).nextState, 0x6D2B79F4u);
}

TEST (TavroEngine, ReproducesTheWorkedExampleExactly)
{
    const Ids ids { "a", "b", "c", "d", "e" };
    TavroState state = freshJourney (ids, 42);

    auto step = advanceTavroState (state);
    EXPECT_TRUE (step.attempted);
    EXPECT_EQ (step.multiplier, 0.1 + 1.1);
    EXPECT_EQ (step.multiplier, 1.2000000000000002);
    EXPECT_EQ (step.displacement, 0.6);
    EXPECT_EQ (step.turbulence, -0.010341888200491667);
    EXPECT_EQ (step.state.phase, 0.31098261410370465);
    EXPECT_EQ (step.index, 1);
    ASSERT_EQ (step.pick, std::optional<std::string> ("b"));

    // The fresh-journey phase is the first draw from the seed.
    EXPECT_EQ (mulberry32 (42).value, 0.6011037519201636);

    Ids firstCycle { *step.pick };
    std::vector<int32_t> directions { step.state.direction };
    state = step.state;
    for (int i = 1; i < 5; ++i)
    {
        step = advanceTavroState (state);
        ASSERT_TRUE (step.pick.has_value());
        firstCycle.push_back (*step.pick);
        directions.push_back (step.state.direction);
        state = step.state;
    }
    EXPECT_EQ (firstCycle, (Ids { "b", "c", "e", "d", "a" }));
    EXPECT_EQ (directions, (std::vector<int32_t> { 1, 1, 1, 1, -1 }));
    EXPECT_EQ (state.cyclePlayed, 5);
    EXPECT_TRUE (state.pool.empty());

    Ids secondCycle;
    for (int i = 0; i < 5; ++i)
    {
        step = advanceTavroState (state);
        ASSERT_TRUE (step.pick.has_value());
        secondCycle.push_back (*step.pick);
        state = step.state;
        if (i == 0)
        {
            EXPECT_EQ (state.seed, 2683257857u);
            EXPECT_EQ (state.cycleNumber, 2);
            EXPECT_EQ (state.previousCycleTail, (Ids { "a" }));
            EXPECT_EQ (state.direction, 1);
        }
    }
    EXPECT_EQ (secondCycle, (Ids { "c", "d", "e", "b", "a" }));
    EXPECT_EQ (state.history, (Ids { "b", "c", "e", "d", "a", "c", "d", "e", "b", "a" }));

    const auto preview = previewTavroSequence (ids, 42, "p");
    EXPECT_EQ (preview.picks, firstCycle);
    EXPECT_EQ (preview.directions, directions);
    EXPECT_EQ (preview.state.sourceKey, "p");
}
