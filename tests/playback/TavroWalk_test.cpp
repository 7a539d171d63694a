/*
 * Checks that advanceTavroStateInPlace, which changes the state it is given, does exactly what
 * advanceTavroState does by returning a new one. walkSideBySide drives both from equal copies of a
 * state, compares each pick, its geometry and the resulting states, and requires peekTavroStep to
 * foretell the pick. The tests differ in the starting states they feed it: fresh ones, lists with
 * duplicate and empty ids, and hand-altered ones.
 */
#include "core/playback/TavroWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro
{
namespace
{

std::vector<std::string> makeIds (size_t count)
{
    std::vector<std::string> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back ("track-" + std::to_string (i));
    return ids;
}

void expectSameStep (const TavroStepResult& engine, const TavroPeekResult& inPlace, const std::string& where)
{
    EXPECT_EQ (engine.pick, inPlace.pick) << where;
    EXPECT_EQ (engine.multiplier, inPlace.multiplier) << where;
    EXPECT_EQ (engine.displacement, inPlace.displacement) << where;
    EXPECT_EQ (engine.turbulence, inPlace.turbulence) << where;
    EXPECT_EQ (engine.index, inPlace.index) << where;
    EXPECT_EQ (engine.attempted, inPlace.attempted) << where;
}

// Steps the engine and the in-place walk side by side from the same state and
// requires the same picks, geometry and states bit for bit.
void walkSideBySide (TavroState start, size_t steps, const std::string& name, bool skipSome = false)
{
    TavroState byEngine = start;
    TavroState inPlace = std::move (start);

    for (size_t s = 0; s < steps; ++s)
    {
        const auto where = name + " step " + std::to_string (s);

        // The peek has to come before the in-place step, because it foretells the pick from the
        // state which that step then changes.
        const auto peeked = peekTavroStep (inPlace);
        const auto engine = advanceTavroState (byEngine);
        const auto walked = advanceTavroStateInPlace (inPlace);
        expectSameStep (engine, walked, where);
        EXPECT_EQ (peeked.pick, walked.pick) << where;
        byEngine = engine.state;

        // Stops this walk at the first difference, since later steps would start from unequal
        // states; the caller still goes on to its next seed.
        ASSERT_EQ (byEngine, inPlace) << where;

        // The same pick goes into both skipped lists at steps 2, 7, 12 and so on, so the states
        // stay equal while later steps run with skips present.
        if (skipSome && engine.pick && s % 5 == 2)
        {
            byEngine.skipped.push_back (*engine.pick);
            inPlace.skipped.push_back (*engine.pick);
        }
    }
}

TEST (TavroWalk, stepsExactlyAsTheEngineOverManySeedsAndSizes)
{
    const uint32_t seeds[] = { 1u, 42u, 7u, 20260816u, 123456789u, 0xFFFFFFFFu, 0u };
    const size_t sizes[] = { 0, 1, 2, 3, 5, 10, 11, 37, 200 };

    for (auto size : sizes)
        for (auto seed : seeds)
        {
            const auto ids = makeIds (size);
            // Enough steps for about three and a half passes over the ids: 10 ids give 30 + 5 + 2
            // = 37. With no ids, four steps compare the empty case.
            const size_t steps = size == 0 ? 4 : size * 3 + size / 2 + 2;
            walkSideBySide (initTavroState ({ ids, "test", seed, 1 }), steps,
                            std::to_string (size) + " ids, seed " + std::to_string (seed), true);
        }
}

TEST (TavroWalk, handlesDuplicateAndEmptyIdsAsTheEngineDoes)
{
    const std::vector<std::string> ids = { "a", "b", "a", "", "c", "b", "", "d", "e", "f", "g", "a" };
    for (uint32_t seed : { 3u, 42u, 99u, 5150u })
        walkSideBySide (initTavroState ({ ids, "dup", seed, 1 }), 50, "duplicates, seed " + std::to_string (seed));
}

TEST (TavroWalk, continuesFromStatesTheDecoderGives)
{
    // Restored states carry odd combinations: a counterclockwise start, a pool
    // that lost ids, a cycle count that does not fit the history.
    const auto ids = makeIds (23);
    auto state = initTavroState ({ ids, "restored", 77u, -1 });
    state.pool.erase (state.pool.begin() + 3, state.pool.begin() + 9);
    state.history = { "track-4", "track-5", "track-22" };
    state.previousCycleTail = { "track-0", "track-1", "track-2" };
    state.cyclePlayed = 1;
    state.phase = 0.999;
    state.bendRemaining = 1;
    state.fibA = 1000002;
    state.fibB = 999999;
    walkSideBySide (state, 80, "restored");

    // Every remaining pool id is in the tail: the cooldown has to let them through.
    auto held = initTavroState ({ ids, "held", 5u, 1 });
    held.pool = { "track-1", "track-2" };
    held.previousCycleTail = { "track-1", "track-2", "track-3" };
    held.history = { "track-9" };
    // 30 steps run well past the two ids in the pool, so what follows once it is used up is
    // compared too.
    walkSideBySide (held, 30, "all held back");
}

} // namespace
} // namespace tavro
