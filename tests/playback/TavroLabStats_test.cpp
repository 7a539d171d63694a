/*
 * Pins down the statistics computed from a TavroState: how far apart repeated ids lie, the flow
 * score, the lab report and the comparison with a random shuffle. The early tests check small
 * states against fixed figures, the later ones check one implementation against another.
 * compareTavroWithShuffle is held to referenceComparison, which steps the engine and keeps plain
 * lists. The counts TavroJourneyStats carries from call to call are held to the free functions,
 * which are handed the whole state each time.
 */
#include "core/playback/TavroLabStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

namespace tavro
{
namespace
{

using Ids = std::vector<std::string>;

Ids makeIds (size_t count)
{
    Ids ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back ("id-" + std::to_string (i));
    return ids;
}

TEST (TavroLabStats, repeatDistances)
{
    struct Case { Ids list; int64_t repeats; double average, minimum; };
    // A distance is the number of positions from an id back to its previous occurrence. In a, b,
    // a, a the distances are 2 and 1, so the average is 1.5 and the minimum 1; in a, b, c, b, a
    // they are 2 for b and 4 for a, giving 3 and 2. An empty id never counts as a repeat but keeps
    // its position, so the two a's around one are still 2 apart.
    const Case cases[] = {
        { { "a", "b", "a", "a" }, 2, 1.5, 1.0 },
        { { "a", "", "a" }, 1, 2.0, 2.0 },
        { { "a", "b" }, 0, 0.0, 0.0 },
        { {}, 0, 0.0, 0.0 },
        { { "", "", "" }, 0, 0.0, 0.0 },
        { { "a", "b", "c", "b", "a" }, 2, 3.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        const auto stats = repeatDistanceStats (c.list);
        EXPECT_EQ (stats.repeats, c.repeats);
        EXPECT_DOUBLE_EQ (stats.averageDistance, c.average);
        EXPECT_DOUBLE_EQ (stats.minimumDistance, c.minimum);
    }

    // Unlike the repeat count, this one takes the empty id as a value of its own: "", a and b make
    // 3.
    EXPECT_EQ (countUniqueIds ({ "", "a", "", "b", "a" }), 3);
    EXPECT_EQ (countUniqueIds ({}), 0);
}

TEST (TavroLabStats, theCurrentCycleSliceIsTheLastCyclePlayedPicks)
{
    TavroState state;
    state.history = { "a", "b", "c", "d" };
    state.cyclePlayed = 2;
    EXPECT_EQ (currentCycleSlice (state), (Ids { "c", "d" }));
    state.cyclePlayed = 9;
    EXPECT_EQ (currentCycleSlice (state), state.history);
    state.cyclePlayed = 0;
    EXPECT_TRUE (currentCycleSlice (state).empty());
}

TEST (TavroLabStats, flowScoreOfAFreshJourneyAndAfterItsNextPick)
{
    auto state = initTavroState ({ makeIds (10), "k", 42, 1 });
    const auto fresh = tavroFlowSummary (&state, 0.4);
    EXPECT_NEAR (fresh.flowScore, 0.3658, 5e-5);
    // The 0.55 weighs the value passed in and the 0.25 weighs the bend term, here with 5 of 12
    // remaining: 0.22 + 0.1458 = 0.3658. Nothing has been played yet, so no other part adds to the
    // score.
    EXPECT_DOUBLE_EQ (fresh.flowScore, 0.55 * 0.4 + 0.25 * (1.0 - 5.0 / 12.0));

    state = advanceTavroState (state).state;
    const auto after = tavroFlowSummary (&state, 0.4);
    EXPECT_NEAR (after.flowScore, 0.4067, 5e-5);
    EXPECT_EQ (after.cyclePlayed, 1);
    EXPECT_EQ (after.tracksPlayed, 1);
    EXPECT_EQ (after.uniqueTracks, 1);
    EXPECT_EQ (after.poolSize, 9);
    EXPECT_EQ (after.sourceSize, 10);
    EXPECT_EQ (after.repeatsThisCycle, 0);
}

TEST (TavroLabStats, theBendTermRunsFromOneToZero)
{
    struct Case { int64_t bend; double term; };
    // The term is 1 - bend / 12 held between 0 and 1: 6 gives 0.5, -3 would give 1.25 and is cut
    // to 1, and 40 would fall below 0. With nothing played and 0 passed in, only this term is left
    // in the score.
    const Case cases[] = { { -3, 1.0 }, { 0, 1.0 }, { 6, 0.5 }, { 12, 0.0 }, { 40, 0.0 } };

    for (const auto& c : cases)
    {
        TavroState state;
        state.bendRemaining = c.bend;
        EXPECT_DOUBLE_EQ (tavroFlowSummary (&state, 0.0).flowScore, 0.25 * c.term) << c.bend;
    }

    TavroState loud;
    loud.bendRemaining = 0;
    // 0.55 * 5 + 0.25 is 3, so the sum itself is capped at 1. Capping only the value passed in
    // would give 0.8.
    EXPECT_EQ (tavroFlowSummary (&loud, 5.0).flowScore, 1.0);
}

TEST (TavroLabStats, withoutAJourneyTheDefaultsStand)
{
    const auto summary = tavroFlowSummary (nullptr, 0.9);
    EXPECT_EQ (summary.direction, 1);
    EXPECT_EQ (summary.cycle, 1);
    EXPECT_EQ (summary.tracksPlayed, 0);
    EXPECT_EQ (summary.flowScore, 0.0);

    const auto report = fillTavroLabStats ({});
    EXPECT_EQ (report.algorithmVersion, 1);
    EXPECT_EQ (report.cycle, 1);
    EXPECT_EQ (report.fibA, 1);
    EXPECT_EQ (report.fibB, 2);
    EXPECT_EQ (report.direction, 1);
    EXPECT_EQ (report.bendRemaining, 0);
    EXPECT_EQ (report.cooldownSize, 0);
    EXPECT_EQ (report.sessionDurationSeconds, 0.0);
}

TEST (TavroLabStats, cycleCompletion)
{
    struct Case { int64_t cycle, played, sourceSize; double rate; };
    // The rate is finished cycles over cycles begun, the current one counting by the part played.
    // Cycle 3 with 5 of 10 played gives 2 / 2.5 = 0.8, and cycle 2 with nothing played gives 1 /
    // 1. No finished cycle or an empty source gives 0.
    const Case cases[] = {
        { 1, 4, 10, 0.0 },
        { 2, 0, 10, 1.0 },
        { 3, 5, 10, 0.8 },
        { 1, 0, 10, 0.0 },
        { 3, 5, 0, 0.0 },
    };

    for (const auto& c : cases)
    {
        TavroState state;
        state.cycleNumber = c.cycle;
        state.cyclePlayed = c.played;
        state.sourceTrackIds = makeIds (static_cast<size_t> (c.sourceSize));
        TavroLabInput input;
        input.state = &state;
        EXPECT_DOUBLE_EQ (fillTavroLabStats (input).cycleCompletionRate, c.rate) << c.cycle << "/" << c.played;
    }
}

TEST (TavroLabStats, theReportReadsTheJourneyAndTheLastStep)
{
    auto state = initTavroState ({ makeIds (12), "k", 7, 1 });
    // Fifteen steps over 12 ids finish one cycle and play 3 picks of the next, hence cycle 2, 12
    // unique tracks and a pool of 9 further down.
    for (int i = 0; i < 15; ++i)
        state = advanceTavroState (state).state;
    state.skipped = { state.history[0], state.history[3], state.history[4] };

    TavroLabInput input;
    input.state = &state;
    input.lastStep = { 1.4, 0.25, -0.01, 3, false };
    input.sessionDurationSeconds = 120.5;
    // The artist is the last character of the id, so id-1 and id-11 share one, while id-0 has none
    // and must not count as a repeat.
    input.artistOf = [] (const std::string& id) { return id == "id-0" ? std::string() : std::string (1, id.back()); };

    auto report = fillTavroLabStats (input);
    EXPECT_EQ (report.seed, state.seed);
    EXPECT_EQ (report.generatorState, state.rngState);
    EXPECT_EQ (report.cycle, 2);
    EXPECT_EQ (report.tracksPlayed, 15);
    EXPECT_EQ (report.uniqueTracks, 12);
    EXPECT_EQ (report.skips, 3);
    EXPECT_DOUBLE_EQ (report.skipRate, 0.2);
    EXPECT_EQ (report.cooldownSize, 2);
    EXPECT_EQ (report.sourceSize, 12);
    EXPECT_EQ (report.poolSize, 9);
    EXPECT_EQ (report.multiplier, 0.0); // the last step is not valid
    EXPECT_EQ (report.sessionDurationSeconds, 120.5);

    const auto history = repeatDistanceStats (state.history);
    EXPECT_EQ (report.averageRepeatDistance, history.averageDistance);
    EXPECT_EQ (report.minimumRepeatDistance, history.minimumDistance);

    Ids artists;
    for (const auto& id : state.history)
        artists.push_back (input.artistOf (id));
    EXPECT_EQ (report.averageArtistRepeatDistance, repeatDistanceStats (artists).averageDistance);
    EXPECT_GT (report.averageArtistRepeatDistance, 0.0);

    input.lastStep.valid = true;
    input.artistOf = nullptr;
    report = fillTavroLabStats (input);
    EXPECT_EQ (report.multiplier, 1.4);
    EXPECT_EQ (report.displacement, 0.25);
    EXPECT_EQ (report.turbulence, -0.01);
    EXPECT_EQ (report.averageArtistRepeatDistance, 0.0);
}

// The comparison the way the lab describes it: the engine's own steps and plain
// lists. compareTavroWithShuffle must give exactly this.
TavroComparison referenceComparison (const Ids& ids, int32_t passes, uint32_t seed)
{
    TavroComparison result;
    if (ids.size() < 2 || passes < 1)
        return result;

    // The state lives outside the pass loop, so the journey runs on from one pass to the next. The
    // shuffle draws from its own generator, started from the same seed but advanced separately.
    auto state = initTavroState ({ ids, "lab", seed, 1 });
    uint32_t generator = seed;
    Ids allTavro, allShuffle;
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        Ids tavroPass, shufflePass;
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto step = advanceTavroState (state);
            state = step.state;
            if (! step.pick)
                break;
            tavroPass.push_back (*step.pick);
        }
        // These draws are made with replacement, so an id may come up again within the pass. An n
        // of 10 and a draw of 0.37 give index 3, and the min keeps the index at most n - 1.
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto draw = mulberry32 (generator);
            generator = draw.nextState;
            const auto n = static_cast<double> (ids.size());
            shufflePass.push_back (ids[static_cast<size_t> (std::min (n - 1.0, std::floor (n * draw.value)))]);
        }
        // Repeats are counted inside each pass alone, whereas the return distances below come from
        // the joined lists and so also span pass boundaries.
        result.tavroRepeatsInCycle += repeatDistanceStats (tavroPass).repeats;
        result.shuffleRepeatsInCycle += repeatDistanceStats (shufflePass).repeats;
        allTavro.insert (allTavro.end(), tavroPass.begin(), tavroPass.end());
        allShuffle.insert (allShuffle.end(), shufflePass.begin(), shufflePass.end());
    }

    const auto t = repeatDistanceStats (allTavro);
    const auto s = repeatDistanceStats (allShuffle);
    result.tavroAverageReturn = t.averageDistance;
    result.tavroClosestReturn = t.minimumDistance;
    result.shuffleAverageReturn = s.averageDistance;
    result.shuffleClosestReturn = s.minimumDistance;
    result.selectionsCompared = static_cast<int64_t> (allTavro.size());
    return result;
}

void expectSameComparison (const TavroComparison& a, const TavroComparison& b, const std::string& where)
{
    EXPECT_EQ (a.tavroAverageReturn, b.tavroAverageReturn) << where;
    EXPECT_EQ (a.shuffleAverageReturn, b.shuffleAverageReturn) << where;
    EXPECT_EQ (a.tavroClosestReturn, b.tavroClosestReturn) << where;
    EXPECT_EQ (a.shuffleClosestReturn, b.shuffleClosestReturn) << where;
    EXPECT_EQ (a.tavroRepeatsInCycle, b.tavroRepeatsInCycle) << where;
    EXPECT_EQ (a.shuffleRepeatsInCycle, b.shuffleRepeatsInCycle) << where;
    EXPECT_EQ (a.selectionsCompared, b.selectionsCompared) << where;
}

TEST (TavroLabStats, theComparisonIsZeroWithoutTwoIdsOrAPass)
{
    expectSameComparison (compareTavroWithShuffle ({ "a" }, 8, 20260816), {}, "one id");
    expectSameComparison (compareTavroWithShuffle ({}, 8, 20260816), {}, "no ids");
    expectSameComparison (compareTavroWithShuffle (makeIds (5), 0, 20260816), {}, "no pass");
    expectSameComparison (compareTavroWithShuffle (makeIds (5), -2, 20260816), {}, "negative passes");
}

TEST (TavroLabStats, theComparisonIsRepeatableAndTheTavroNeverRepeatsInAPass)
{
    for (size_t size : { 2u, 3u, 10u, 11u, 64u, 500u })
        for (uint32_t seed : { 20260816u, 1u, 42u, 0xFFFFFFFFu })
        {
            const auto ids = makeIds (size);
            const auto where = std::to_string (size) + " ids, seed " + std::to_string (seed);
            const auto first = compareTavroWithShuffle (ids, 8, seed);

            expectSameComparison (first, compareTavroWithShuffle (ids, 8, seed), where);
            if (size <= 64) // the reference copies the whole state at every step
                expectSameComparison (first, referenceComparison (ids, 8, seed), where);
            // The ids are distinct and a pass has as many steps as ids, so each pass plays every
            // id once: 500 ids over 8 passes give 4000 selections. A closest return of 0 would
            // mean no repeat was found at all.
            EXPECT_EQ (first.tavroRepeatsInCycle, 0) << where;
            EXPECT_EQ (first.selectionsCompared, static_cast<int64_t> (8 * size)) << where;
            EXPECT_GT (first.tavroClosestReturn, 0.0) << where;
        }
}

TEST (TavroLabStats, theComparisonTreatsRepeatedAndEmptyIdsAsTheEngineDoes)
{
    const Ids ids = { "a", "b", "a", "", "c", "", "d", "e", "f", "g", "h", "i", "b" };
    for (uint32_t seed : { 3u, 20260816u })
        for (int32_t passes : { 1, 3, 8 })
            expectSameComparison (compareTavroWithShuffle (ids, passes, seed), referenceComparison (ids, passes, seed),
                                  "seed " + std::to_string (seed) + ", passes " + std::to_string (passes));

    auto larger = makeIds (300);
    larger.insert (larger.begin() + 100, larger.begin(), larger.begin() + 40);
    expectSameComparison (compareTavroWithShuffle (larger, 3, 20260816), referenceComparison (larger, 3, 20260816),
                          "340 ids with repeats");
}

TEST (TavroLabStats, journeyStatsFollowAGrowingJourneyExactly)
{
    auto state = initTavroState ({ { "a", "b", "c", "d", "e", "f", "g", "a" }, "k", 11, 1 });
    // a, b and c share one artist and the rest have none, so the artist distances differ from the
    // track distances.
    const auto artistOf = [] (const std::string& id) { return id < "d" ? std::string ("x") : std::string(); };

    // This object lives through the whole test and is always handed the same state address, so it
    // has to tell from the contents whether the journey grew or was replaced.
    TavroJourneyStats stats;
    auto expectSame = [&] (const std::string& where)
    {
        const auto s = stats.flowSummary (&state, 0.7);
        const auto e = tavroFlowSummary (&state, 0.7);
        EXPECT_EQ (s.tracksPlayed, e.tracksPlayed) << where;
        EXPECT_EQ (s.uniqueTracks, e.uniqueTracks) << where;
        EXPECT_EQ (s.repeatsThisCycle, e.repeatsThisCycle) << where;
        EXPECT_EQ (s.averageReturn, e.averageReturn) << where;
        EXPECT_EQ (s.flowScore, e.flowScore) << where;

        const TavroLabInput input { &state, {}, 1.0, artistOf };
        const auto r = stats.labReport (input);
        const auto x = fillTavroLabStats (input);
        EXPECT_EQ (r.uniqueTracks, x.uniqueTracks) << where;
        EXPECT_EQ (r.averageRepeatDistance, x.averageRepeatDistance) << where;
        EXPECT_EQ (r.minimumRepeatDistance, x.minimumRepeatDistance) << where;
        EXPECT_EQ (r.averageArtistRepeatDistance, x.averageArtistRepeatDistance) << where;
        EXPECT_EQ (r.cycleCompletionRate, x.cycleCompletionRate) << where;
    };

    for (int i = 0; i < 30; ++i)
    {
        state = advanceTavroState (state).state;
        expectSame ("step " + std::to_string (i));
    }

    // A state whose cycle count does not fit its history, as a restore may give.
    state.cyclePlayed = 100;
    expectSame ("long cycle");

    // A different journey of another length is noticed and counted afresh.
    state = initTavroState ({ { "q", "r", "s" }, "k", 5, 1 });
    for (int i = 0; i < 4; ++i)
        state = advanceTavroState (state).state;
    expectSame ("replaced");

    stats.reset();
    expectSame ("after reset");

    // A long journey, some ids twice in the source, over several cycles: the counts
    // outgrow their first tables many times over.
    auto ids = makeIds (500);
    ids.insert (ids.end(), ids.begin() + 10, ids.begin() + 60);
    // The first check of this journey comes at step 97, when its history is already longer than
    // the 4 picks counted before, so a shorter history cannot be the sign of the change.
    state = initTavroState ({ ids, "k", 20261213, 1 });
    for (int i = 1; i <= 1300; ++i)
    {
        state = advanceTavroState (state).state;
        // Checking every 97th step makes the stats take in many picks at once, unlike the first
        // loop with one per check; the extra check at 1300 covers the 39 steps after 1261.
        if (i % 97 == 0 || i == 1300)
            expectSame ("long journey, step " + std::to_string (i));
    }
}

} // namespace
} // namespace tavro
