/*
 * Pins a deterministic picker that draws ids from a pool with a seeded generator, one cycle after
 * another. State travels by value: a test builds one with initTavroState, passes it to
 * advanceTavroState and feeds the returned state into the next call, so the same start replays the
 * same picks. Literal expected numbers fix the arithmetic, edited JSON documents fix how stored
 * states are decoded, and a slow reference step is run beside the engine over many seeds and list
 * sizes. Peek, preview and simulation are checked against the rules of the same step.
 */
#include "core/playback/TavroEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tavro;

namespace
{
    using Ids = std::vector<std::string>;

    bool contains (const Ids& ids, const std::string& id)
    {
        return std::find (ids.begin(), ids.end(), id) != ids.end();
    }

    // Callers vary just the ids and the seed, so two journeys built with the same pair start from
    // equal states and give equal picks.
    TavroState freshJourney (const Ids& ids, uint32_t seed)
    {
        return initTavroState ({ ids, "test", seed, 1 });
    }
} // namespace

TEST (TavroEngine, Mulberry32GivesTheReferenceValues)
{
    // EXPECT_EQ on doubles is an exact comparison, so a change in the last bit of the generator
    // fails here. That strictness is intended, because a small drift could change which index is
    // chosen later.
    EXPECT_EQ (mulberry32 (1).value, 0.6270739405881613);
    const auto first = mulberry32 (42);
    EXPECT_EQ (first.value, 0.6011037519201636);
    // The generator holds no hidden state. The caller passes nextState back in to get the second
    // draw, and here that state is the seed plus a fixed increment.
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
    // In double arithmetic 0.1 + 1.1 lands just above 1.2. Both spellings are checked so that a
    // tidier 1.2 would not pass.
    EXPECT_EQ (step.multiplier, 0.1 + 1.1);
    EXPECT_EQ (step.multiplier, 1.2000000000000002);
    EXPECT_EQ (step.displacement, 0.6);
    EXPECT_EQ (step.turbulence, -0.010341888200491667);
    EXPECT_EQ (step.state.phase, 0.31098261410370465);
    // The index is a zero-based position in the pool as it was before the pick, so 1 names "b" in
    // a, b, c, d, e.
    EXPECT_EQ (step.index, 1);
    // This has to be an ASSERT, because the pick is dereferenced further down and an empty
    // optional must end the test first.
    ASSERT_EQ (step.pick, std::optional<std::string> ("b"));

    // The fresh-journey phase is the first draw from the seed.
    EXPECT_EQ (mulberry32 (42).value, 0.6011037519201636);

    Ids firstCycle { *step.pick };
    std::vector<int32_t> directions { step.state.direction };
    state = step.state;
    // Counting starts at 1 because the first of the five picks was already made above.
    for (int i = 1; i < 5; ++i)
    {
        step = advanceTavroState (state);
        ASSERT_TRUE (step.pick.has_value());
        firstCycle.push_back (*step.pick);
        directions.push_back (step.state.direction);
        state = step.state;
    }
    EXPECT_EQ (firstCycle, (Ids { "b", "c", "e", "d", "a" }));
    // Directions are recorded after each step. The bend starts at 5 and a pick spends one, so the
    // fifth pick uses it up and shows the turn to -1.
    EXPECT_EQ (directions, (std::vector<int32_t> { 1, 1, 1, 1, -1 }));
    // An exhausted cycle stays visible: the pool is empty and cyclePlayed is still 5. The refill
    // is left to the next advanceTavroState call, so code that reads the state between cycles must
    // accept an empty pool.
    EXPECT_EQ (state.cyclePlayed, 5);
    EXPECT_TRUE (state.pool.empty());

    Ids secondCycle;
    for (int i = 0; i < 5; ++i)
    {
        step = advanceTavroState (state);
        ASSERT_TRUE (step.pick.has_value());
        secondCycle.push_back (*step.pick);
        state = step.state;
        // The first step of the second loop both opens cycle 2 and picks from it. Five ids give a
        // cooldown size of 1, so the tail is the single last pick "a", and the direction turns
        // from -1 back to 1.
        if (i == 0)
        {
            EXPECT_EQ (state.seed, 2683257857u);
            EXPECT_EQ (state.cycleNumber, 2);
            EXPECT_EQ (state.previousCycleTail, (Ids { "a" }));
            EXPECT_EQ (state.direction, 1);
        }
    }
    EXPECT_EQ (secondCycle, (Ids { "c", "d", "e", "b", "a" }));
    // The history runs on across the cycle boundary instead of restarting, which is why
    // cyclePlayed is needed to tell this cycle's picks from older ones.
    EXPECT_EQ (state.history, (Ids { "b", "c", "e", "d", "a", "c", "d", "e", "b", "a" }));

    const auto preview = previewTavroSequence (ids, 42, "p");
    EXPECT_EQ (preview.picks, firstCycle);
    EXPECT_EQ (preview.directions, directions);
    EXPECT_EQ (preview.state.sourceKey, "p");
}

TEST (TavroEngine, SmallHelpersFollowTheirRules)
{
    // The expected sizes are a tenth of the list rounded up, so 10 gives 1 and 11 gives 2. A
    // single id is the exception with 0, since its only candidate would otherwise be the one held
    // back.
    const struct { uint64_t n; int64_t k; } cooldowns[] = {
        { 0, 0 }, { 1, 0 }, { 2, 1 }, { 10, 1 }, { 11, 2 }, { 20, 2 }, { 21, 3 }, { 100, 10 }, { 100000, 10000 },
    };
    for (const auto& c : cooldowns)
        EXPECT_EQ (tavroCooldownSize (c.n), c.k) << c.n;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Finite values keep x minus its floor: -3.75 - (-4) = 0.25. The range excludes 1, so 1.0
    // becomes 0.0, and non-finite input falls back to 0.0 so that it cannot reach an index
    // calculation.
    const struct { double x, wrapped; } wraps[] = {
        { 0.0, 0.0 }, { 0.25, 0.25 }, { 1.0, 0.0 }, { 3.25, 0.25 }, { -0.25, 0.75 }, { -3.75, 0.25 }, { nan, 0.0 }, { inf, 0.0 }, { -inf, 0.0 },
    };
    for (const auto& w : wraps)
        EXPECT_EQ (wrapUnit (w.x), w.wrapped) << w.x;

    EXPECT_EQ (nextFibonacciPair (1, 2), (std::pair<int64_t, int64_t> { 2, 3 }));
    // The sum is kept bounded. Both results fit a remainder by 1000003 with zero replaced by 1:
    // 1000000 + 3 leaves 0 and gives 1, while 1000000 + 10 leaves 7.
    EXPECT_EQ (nextFibonacciPair (1000000, 3), (std::pair<int64_t, int64_t> { 3, 1 }));
    EXPECT_EQ (nextFibonacciPair (1000000, 10), (std::pair<int64_t, int64_t> { 10, 7 }));

    TavroState state = freshJourney ({ "a", "b" }, 9);
    // Drawing returns a new state and leaves its argument as it was. That is why the scaled draw
    // below, made from the same state, still sees the first value for seed 9.
    const auto draw = drawTavroRandom (state);
    EXPECT_EQ (draw.value, mulberry32 (9).value);
    EXPECT_EQ (draw.state.rngState, mulberry32 (9).nextState);
    EXPECT_EQ (draw.state.pool, state.pool);
    EXPECT_EQ (drawTavroScaled (state, 10.0).value, std::floor (mulberry32 (9).value * 10.0));

    // A pool of two has valid indices 0 and 1. An index on either side of that range returns the
    // state unchanged, without touching the history or the counters.
    EXPECT_EQ (takeTavroCandidate (state, -1), state);
    EXPECT_EQ (takeTavroCandidate (state, 2), state);
    const auto taken = takeTavroCandidate (state, 1);
    EXPECT_EQ (taken.pool, (Ids { "a" }));
    EXPECT_EQ (taken.history, (Ids { "b" }));
    EXPECT_EQ (taken.currentTrackId, std::optional<std::string> ("b"));
    // One pick spends one of the bend's 5 and moves the pair from 1, 2 to 2, 3. These counters
    // change when a candidate is taken, not when one is merely tried.
    EXPECT_EQ (taken.bendRemaining, 4);
    EXPECT_EQ (std::make_pair (taken.fibA, taken.fibB), (std::pair<int64_t, int64_t> { 2, 3 }));
}

TEST (TavroEngine, ASingleIdIsPickedEveryCycleWithTheDirectionFlippingEachTime)
{
    // With one id a cycle is one pick long, so each pass of the loop crosses a cycle boundary and
    // the bend never runs out. The flips seen here therefore come from starting a cycle.
    TavroState state = freshJourney ({ "only" }, 3);
    EXPECT_EQ (tavroCooldownSize (1), 0);
    int32_t directionBefore = state.direction;
    for (int cycle = 1; cycle <= 12; ++cycle)
    {
        const auto step = advanceTavroState (state);
        ASSERT_EQ (step.pick, std::optional<std::string> ("only"));
        EXPECT_EQ (step.state.cycleNumber, cycle);
        EXPECT_EQ (step.index, 0);
        // Each cycle restarts the bend at 5 and the pick spends one of it.
        EXPECT_EQ (step.state.bendRemaining, 4);
        // The pair restarts at 1, 2 with the cycle. If it carried over, fibB would grow past 3
        // from the second cycle on.
        EXPECT_EQ (step.state.fibB, 3);
        if (cycle > 1)
        {
            EXPECT_EQ (step.state.direction, -directionBefore);
            // With a cooldown size of 0 the tail is the entire history so far, for example 11
            // copies in cycle 12. It does not block the pick, because a size of 0 switches the
            // cooldown off.
            EXPECT_EQ (step.state.previousCycleTail, Ids ((size_t) cycle - 1, "only"));
        }
        directionBefore = step.state.direction;
        state = step.state;
    }
}

TEST (TavroEngine, AnEmptySourceStartsAnotherCycleOnEveryStepWithoutAPick)
{
    TavroState state = freshJourney ({}, 77);
    for (int i = 1; i <= 4; ++i)
    {
        // The refill from an empty source leaves the pool empty, so the step ends before any
        // attempt. The new cycle's number, direction and seed are still returned, and the zeros
        // below mean that no geometry was computed.
        const auto step = advanceTavroState (state);
        EXPECT_FALSE (step.pick.has_value());
        EXPECT_FALSE (step.attempted);
        EXPECT_EQ (step.multiplier, 0.0);
        EXPECT_EQ (step.displacement, 0.0);
        EXPECT_EQ (step.turbulence, 0.0);
        EXPECT_EQ (step.index, 0);
        EXPECT_EQ (step.state.cycleNumber, state.cycleNumber + 1);
        EXPECT_EQ (step.state.direction, -state.direction);
        EXPECT_NE (step.state.seed, state.seed);
        EXPECT_NE (step.state.seed, 0u);
        state = step.state;
    }
    EXPECT_FALSE (peekTavroStep (state).attempted);
    EXPECT_TRUE (previewTavroSequence ({}, 1, "x").picks.empty());
    const auto summary = simulateTavroCycles ({}, 3, 1);
    // Passes are counted even when they contain no steps, so the pass count must not be used to
    // infer that something was picked.
    EXPECT_EQ (summary.passes, 3);
    EXPECT_EQ (summary.clockwiseSteps + summary.counterclockwiseSteps, 0);
}

TEST (TavroEngine, PeekNamesTheNextPickFromAnyState)
{
    // Restored states can have an empty pool with or without a history.
    TavroState emptyPool = freshJourney ({ "a", "b", "c" }, 5);
    // An empty pool makes the step begin a new cycle before picking. A peek that looked at the
    // stored pool alone would find nothing to name.
    emptyPool.pool.clear();
    TavroState emptyPoolWithHistory = emptyPool;
    // With three ids the cooldown size is 1, so the refill should hold back "a", the last entry
    // here. Peek has to apply that as well to agree with the step.
    emptyPoolWithHistory.history = { "c", "a" };
    emptyPoolWithHistory.cyclePlayed = 2;
    TavroState zeroPhaseMidJourney = freshJourney ({ "a", "b", "c" }, 5);
    // One history entry is enough to stop the opening phase draw, which needs an empty history as
    // well as a phase of 0. The step must then work from phase 0 as stored.
    zeroPhaseMidJourney.history = { "x" };

    for (const auto& state : { emptyPool, emptyPoolWithHistory, zeroPhaseMidJourney })
    {
        const auto peek = peekTavroStep (state);
        const auto step = advanceTavroState (state);
        EXPECT_TRUE (step.pick.has_value());
        EXPECT_EQ (peek.pick, step.pick);
        EXPECT_EQ (peek.index, step.index);
        EXPECT_EQ (peek.turbulence, step.turbulence);
        EXPECT_EQ (peek.multiplier, step.multiplier);
    }
}

TEST (TavroEngine, SimulationCountsStepsAndFindsNoRepeatsWithinAPass)
{
    // The 23 ids are distinct, so a repeat within a pass could not come from the input. Their
    // cooldown size is 3.
    Ids ids;
    for (int i = 0; i < 23; ++i)
        ids.push_back (std::to_string (i) + "t");

    const auto summary = simulateTavroCycles (ids, 7, 1234);
    EXPECT_EQ (summary.passes, 7);
    EXPECT_EQ (summary.repeatsWithinPasses, 0);
    // Each pick counts once, under the one direction it was made in, so the two counters add up to
    // 161.
    EXPECT_EQ (summary.clockwiseSteps + summary.counterclockwiseSteps, 7 * 23);
    EXPECT_GT (summary.clockwiseSteps, 0);
    EXPECT_GT (summary.counterclockwiseSteps, 0);
    EXPECT_EQ (summary.boundaryRepeats, 0); // the cooldown holds each pass's last pick back

    EXPECT_EQ (simulateTavroCycles (ids, 0, 1).clockwiseSteps, 0);
    // A negative pass count is reported as 0, not echoed back.
    EXPECT_EQ (simulateTavroCycles (ids, -2, 1).passes, 0);
}

TEST (TavroEngine, DecodesStoredFieldsByTheirRules)
{
    const Ids known { "a", "b", "c", "d" };
    // Each case starts from a valid encoded state and edits it, so the outcome can be traced to
    // that edit. The source ids leave out "d", which is known; the pool filter below relies on
    // that gap.
    const auto stored = [] (std::function<void (JsonValue&)> edit)
    {
        JsonValue v = *parseJson (encodeTavroState (initTavroState ({ { "a", "b", "c" }, "album:X", 5, 1 })));
        edit (v);
        return v;
    };

    // Rejected outright.
    EXPECT_FALSE (decodeTavroState (JsonValue::array(), known));
    EXPECT_FALSE (decodeTavroState (stored ([] (JsonValue& v) { v.set ("version", 2); }), known));
    EXPECT_FALSE (decodeTavroState (stored ([] (JsonValue& v) { v.set ("version", "1"); }), known));
    // The member is removed by position, so this case depends on the order in which
    // encodeTavroState writes its fields.
    EXPECT_FALSE (decodeTavroState (stored ([] (JsonValue& v) { v.members.erase (v.members.begin()); }), known));
    EXPECT_FALSE (decodeTavroState (stored ([] (JsonValue& v) { v.set ("seed", JsonValue()); }), known));
    EXPECT_FALSE (decodeTavroState (stored ([] (JsonValue& v) { v.set ("sourceKey", 4); }), known));
    EXPECT_FALSE (decodeTavroState (stored ([] (JsonValue& v) { v.set ("pool", "a"); }), known));
    // Neither source id is known, so nothing playable would be left. The state is refused instead
    // of being decoded with an empty source.
    EXPECT_FALSE (decodeTavroState (stored ([] (JsonValue& v) { v.set ("sourceTrackIds", stringArrayToJson ({ "x", "y" })); }), known));

    // ASSERT macros cannot be used in a lambda that returns a value. EXPECT_TRUE records the
    // failure, and value_or then supplies a default state so that an empty optional is not
    // dereferenced.
    const auto decode = [&] (std::function<void (JsonValue&)> edit)
    {
        auto s = decodeTavroState (stored (edit), known);
        EXPECT_TRUE (s.has_value());
        return s.value_or (TavroState());
    };

    // Fractions are cut off before the version is compared, so 1.9 counts as 1.
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("version", 1.9); }).version, 1);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("phase", 3.25); }).phase, 0.25);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("phase", -0.25); }).phase, 0.75);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("phase", "0.5"); }).phase, 0.0);
    // In range the stored phase comes back bit for bit (adding and removing 1 would not).
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("phase", 0.48275333522663766); }).phase, 0.48275333522663766);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("phase", 5e-324); }).phase, 5e-324);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("phase", -0.0); }).phase, 0.0);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("direction", 0); }).direction, 1);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("direction", 7); }).direction, 1);
    // The direction acts as a sign, so it decodes to 1 or -1 in these cases: 0 and 7 both become
    // 1, and -1.5 becomes -1.
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("direction", -1.5); }).direction, -1);
    // Seeds are reduced modulo 2^32, so -1 becomes 4294967295.
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("seed", -1); }).seed, 4294967295u);
    // Erasing the third member takes rngState away, and the decoder then falls back to the seed,
    // here the wrapped -1. This too depends on the encoder's field order.
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("seed", -1); v.members.erase (v.members.begin() + 2); }).rngState, 4294967295u);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("rngState", 12); }).rngState, 12u);
    // The sign is dropped and the fraction cut, so -6.7 gives 6. A zero or null falls back to the
    // starting pair of 1 and 2, as the next two cases show.
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("fibA", -6.7); }).fibA, 6);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("fibA", 0); }).fibA, 1);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("fibB", JsonValue()); }).fibB, 2);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("bendRemaining", 0); }).bendRemaining, 5);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("bendRemaining", 3.5); }).bendRemaining, 3);
    // 0.5 is cut to 0, which is no valid cycle number, so the default of 1 is used.
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("cycleNumber", 0.5); }).cycleNumber, 1);
    // An invalid cyclePlayed falls back to the length of the filtered history. The unknown "x" is
    // dropped first, so three stored entries give 2, not 3.
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("history", stringArrayToJson ({ "x", "a", "b" })); v.set ("cyclePlayed", -1); }).cyclePlayed, 2);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("currentTrackId", "zz"); }).currentTrackId, std::nullopt);
    EXPECT_EQ (decode ([] (JsonValue& v) { v.set ("currentTrackId", "c"); }).currentTrackId, std::optional<std::string> ("c"));

    // Unknown ids are dropped everywhere, keeping order and duplicates.
    const auto filtered = decode ([] (JsonValue& v)
    {
        v.set ("sourceTrackIds", stringArrayToJson ({ "b", "gone", "a", "b" }));
        v.set ("pool", stringArrayToJson ({ "gone", "d", "a", "b" }));
        // The number and the null are dropped one by one; a non-string entry does not discard the
        // rest of the list.
        v.set ("skipped", parseJson (R"(["a", 3, null, "gone"])").value());
    });
    EXPECT_EQ (filtered.sourceTrackIds, (Ids { "b", "a", "b" }));
    EXPECT_EQ (filtered.pool, (Ids { "a", "b" })); // "d" is known but not in the source list
    EXPECT_EQ (filtered.skipped, (Ids { "a" }));

    // Counters no journey can reach would overflow later arithmetic: they
    // decode as if missing.
    const auto huge = decode ([] (JsonValue& v)
    {
        // The single entry gives cyclePlayed its fallback of 1 once the infinite value below is
        // refused.
        v.set ("history", stringArrayToJson ({ "a" }));
        v.set ("fibA", 1e300);
        v.set ("fibB", -1.8e19);
        v.set ("bendRemaining", 9.3e18);
        // This would fit in 64 bits, so the accepted limit is tighter than the integer type. The
        // cases after this block show that 2^53 itself is still accepted.
        v.set ("cycleNumber", 1e17);
        v.set ("cyclePlayed", std::numeric_limits<double>::infinity());
    });
    EXPECT_EQ (huge.fibA, 1);
    EXPECT_EQ (huge.fibB, 2);
    EXPECT_EQ (huge.bendRemaining, 5);
    EXPECT_EQ (huge.cycleNumber, 1);
    EXPECT_EQ (huge.cyclePlayed, 1);
    const auto limit = decode ([] (JsonValue& v) { v.set ("fibA", 9007199254740992.0); v.set ("cycleNumber", 9007199254740992.0); });
    EXPECT_EQ (limit.fibA, 9007199254740992);
    EXPECT_EQ (limit.cycleNumber, 9007199254740992);
    // At the limit the pair adds up to 2^53 + 2, well inside 64 bits, so a state accepted by the
    // decoder can still be advanced.
    EXPECT_TRUE (advanceTavroState (limit).pick.has_value());

    std::unordered_set<std::string> set { "a" };
    std::set<std::string> ordered { "b" };
    // The result follows the input list, not the set, so "a" appears twice although the set holds
    // it once. Both hashed and ordered sets must work.
    EXPECT_EQ (filterKnownIds (stringArrayToJson ({ "a", "b", "a" }), set), (Ids { "a", "a" }));
    EXPECT_EQ (filterKnownIds (stringArrayToJson ({ "a", "b", "a" }), ordered), (Ids { "b" }));
    EXPECT_TRUE (filterKnownIds (JsonValue ("a"), set).empty());
}

TEST (TavroEngine, AJourneySavedInALaterCycleResumesTheRestOfThatCycle)
{
    const Ids ids { "a", "b", "c", "d", "e", "f" };
    TavroState state = freshJourney (ids, 42);
    for (int i = 0; i < 8; ++i) // all of cycle 1 and two picks of cycle 2
        state = advanceTavroState (state).state;
    ASSERT_EQ (state.cycleNumber, 2);
    ASSERT_EQ (state.cyclePlayed, 2);
    ASSERT_EQ (state.pool.size(), 4u);

    const auto decoded = decodeTavroState (*parseJson (encodeTavroState (state)), ids);
    ASSERT_TRUE (decoded.has_value());
    // The whole state is compared, not just the picks, so a field lost in the JSON fails here even
    // if it would not show for many steps.
    EXPECT_EQ (*decoded, state);

    // The resumed journey finishes the cycle exactly as the running one would.
    TavroState running = state;
    TavroState resumed = *decoded;
    for (int i = 0; i < 4; ++i)
    {
        const auto a = advanceTavroState (running);
        const auto b = advanceTavroState (resumed);
        EXPECT_EQ (a.pick, b.pick);
        running = a.state;
        resumed = b.state;
    }
    // Taking the last id does not open cycle 3; the next advance would do that.
    EXPECT_EQ (resumed.cycleNumber, 2);
    EXPECT_TRUE (resumed.pool.empty());

    // A stored pool that still holds one of this cycle's picks loses it, unless
    // the listener skipped it; picks of earlier cycles stay.
    JsonValue stored = *parseJson (encodeTavroState (state));
    const std::string pickedThisCycle = state.history.back();
    Ids pool = state.pool;
    pool.push_back (pickedThisCycle);
    stored.set ("pool", stringArrayToJson (pool));
    // Cycle 1 already put all six ids into the history. Removing everything found there would
    // empty the pool, so only the last cyclePlayed entries, here two, may count as picks of this
    // cycle.
    EXPECT_EQ (decodeTavroState (stored, ids)->pool, state.pool);
    stored.set ("skipped", stringArrayToJson ({ pickedThisCycle }));
    // Four unplayed ids plus the skipped one that may return make 5.
    EXPECT_EQ (decodeTavroState (stored, ids)->pool.size(), 5u);

    // In the first cycle the whole history is this cycle's picks.
    TavroState first = freshJourney (ids, 7);
    first = advanceTavroState (advanceTavroState (first).state).state;
    JsonValue firstStored = *parseJson (encodeTavroState (first));
    firstStored.set ("pool", stringArrayToJson (ids));
    // All six ids are stored in source order and two have been picked, so those two go and the
    // other four must keep their order.
    EXPECT_EQ (decodeTavroState (firstStored, ids)->pool, first.pool);
}

namespace
{
    // A literal reading of one step, with copies and linear scans throughout,
    // to hold the engine's indexed, in-place step against.
    bool referenceCooldown (const TavroState& s, const std::string& candidate)
    {
        const auto in = [] (const Ids& list, const std::string& id)
        {
            for (const auto& x : list)
                if (x == id)
                    return true;
            return false;
        };
        const int64_t k = tavroCooldownSize (s.sourceTrackIds.size());
        // The hold applies to the first k picks of a cycle. With 23 ids k is 3, so once three
        // picks are made a tail id is free again.
        if (k <= 0 || s.cyclePlayed >= k || ! in (s.previousCycleTail, candidate))
            return false;
        // Holding back makes sense only while the pool offers an id outside the tail. Otherwise
        // each candidate would be refused.
        for (const auto& id : s.pool)
            if (! in (s.previousCycleTail, id))
                return true;
        return false;
    }

    // The accepted attempt counts from 0, while attempts is the limit and not the number made.
    // Acceptance on the last permitted try therefore shows as acceptedAttempt + 1 == attempts.
    struct ReferenceStep
    {
        TavroStepResult result;
        size_t acceptedAttempt = 0;
        size_t attempts = 0;
    };

    // Cycle start, random draw, geometry and taking come from the engine itself. Comparing the two
    // thus checks the order of the step, the retry loop and the cooldown rule, not the arithmetic
    // inside those helpers.
    ReferenceStep referenceAdvance (const TavroState& state)
    {
        ReferenceStep r;
        TavroState working = state.pool.empty() ? beginNextTavroCycle (state) : state;
        if (working.pool.empty())
        {
            r.result.state = working;
            return r;
        }
        // The opening phase is drawn at the first pick of a journey, and the draw also advances
        // rngState. It must come before the geometry, which reads both.
        if (working.cyclePlayed == 0 && working.history.empty() && working.phase == 0.0)
        {
            const auto draw = drawTavroRandom (working);
            working = draw.state;
            working.phase = draw.value;
        }
        // Five ids allow 10 attempts. The limit can be fixed before the loop because a refused
        // candidate stays in the pool.
        r.attempts = 2 * working.pool.size();
        for (size_t a = 0;; ++a)
        {
            const auto g = tavroStepGeometry (working, working.pool.size());
            const std::string candidate = working.pool[(size_t) g.index];
            // A trial moves just the phase and the generator state. Direction, bend, pair and pool
            // stay put until a candidate is accepted.
            TavroState trial = working;
            trial.rngState = g.rngState;
            trial.phase = g.phase;
            EXPECT_EQ (isInTavroCooldown (trial, candidate), referenceCooldown (trial, candidate));
            // The final attempt is accepted even if the cooldown would refuse it, which guarantees
            // that the loop ends with a pick.
            if (! referenceCooldown (trial, candidate) || a + 1 >= r.attempts)
            {
                r.result.state = takeTavroCandidate (trial, g.index);
                r.result.pick = r.result.state.currentTrackId;
                r.result.multiplier = g.multiplier;
                r.result.displacement = g.displacement;
                r.result.turbulence = g.turbulence;
                r.result.index = g.index;
                r.result.attempted = true;
                r.acceptedAttempt = a;
                return r;
            }
            // The refused trial's phase and generator state carry over. Restarting from the old
            // ones would compute the same candidate again until the limit.
            working = trial;
        }
    }

    Ids makeIds (size_t count)
    {
        Ids ids;
        for (size_t i = 0; i < count; ++i)
        {
            char id[64];
            // The scrambled prefix keeps list order apart from sorted order, and the index after
            // the colon keeps ids unique even if prefixes collide. Index 0 gives "0000:0" and
            // index 1 gives "bf71:1".
            std::snprintf (id, sizeof (id), "%04zx:%zu", i * 2654435761u % 65521u, i);
            ids.emplace_back (id);
        }
        return ids;
    }
} // namespace

TEST (TavroEngine, HoldsItsPropertiesOverManySeedsAndListSizes)
{
    // Sizes 10 and 11 sit on either side of the step from cooldown 1 to 2, and size 1 has none.
    // The list of 1000 is encoded and decoded only at each 97th step to keep the run short.
    const struct { size_t size; int cycles; int seeds; size_t roundTripEvery; } shapes[] = {
        { 1, 5, 6, 1 }, { 2, 8, 12, 1 }, { 3, 8, 12, 1 }, { 10, 6, 10, 1 }, { 11, 6, 10, 1 }, { 1000, 2, 2, 97 },
    };

    for (const auto& shape : shapes)
    {
        const Ids ids = makeIds (shape.size);
        const int64_t k = tavroCooldownSize (ids.size());

        for (int seedIndex = 0; seedIndex < shape.seeds; ++seedIndex)
        {
            // Seed 0 is tried explicitly. The other products wrap in 32 bits and so spread over
            // the range: index 2 gives 198677742.
            const uint32_t seed = seedIndex == 0 ? 0u : (uint32_t) seedIndex * 2246822519u;
            SCOPED_TRACE ("size " + std::to_string (shape.size) + ", seed " + std::to_string (seed));
            TavroState state = freshJourney (ids, seed);
            size_t stepNumber = 0;

            for (int cycle = 1; cycle <= shape.cycles; ++cycle)
            {
                Ids picks;
                for (size_t i = 0; i < ids.size(); ++i, ++stepNumber)
                {
                    const auto peek = peekTavroStep (state);
                    const auto step = advanceTavroState (state);
                    const auto reference = referenceAdvance (state);
                    ASSERT_TRUE (step.pick.has_value());

                    // The same state always gives the same step, and peek names it.
                    ASSERT_EQ (step.state, reference.result.state);
                    ASSERT_EQ (step.pick, reference.result.pick);
                    ASSERT_EQ (step.index, reference.result.index);
                    ASSERT_EQ (step.turbulence, reference.result.turbulence);
                    ASSERT_EQ (peek.pick, step.pick);
                    ASSERT_EQ (peek.index, step.index);
                    ASSERT_EQ (peek.multiplier, step.multiplier);
                    ASSERT_EQ (peek.displacement, step.displacement);
                    ASSERT_EQ (peek.turbulence, step.turbulence);
                    ASSERT_TRUE (peek.attempted);
                    ASSERT_EQ (step.state.cycleNumber, cycle);

                    // A held-back tail id comes at a cycle's start only when
                    // the last attempt forces it or nothing else is left.
                    if (step.state.cyclePlayed <= k && contains (step.state.previousCycleTail, *step.pick))
                    {
                        // The pool has to be the one the pick was chosen from. At a cycle's start
                        // the incoming pool is empty, so the refill is repeated here.
                        const TavroState before = state.pool.empty() ? beginNextTavroCycle (state) : state;
                        bool onlyTailLeft = true;
                        for (const auto& id : before.pool)
                            onlyTailLeft = onlyTailLeft && contains (before.previousCycleTail, id);
                        ASSERT_TRUE (onlyTailLeft || reference.acceptedAttempt + 1 == reference.attempts)
                            << "tail id " << *step.pick << " picked at step " << stepNumber;
                    }

                    if (stepNumber % shape.roundTripEvery == 0)
                    {
                        const auto text = encodeTavroState (step.state);
                        const auto decoded = decodeTavroState (*parseJson (text), ids);
                        ASSERT_TRUE (decoded.has_value());
                        ASSERT_EQ (*decoded, step.state) << text;
                    }

                    picks.push_back (*step.pick);
                    state = step.state;
                }

                // Within a cycle every id comes exactly once.
                Ids sortedPicks = picks;
                Ids sortedIds = ids;
                std::sort (sortedPicks.begin(), sortedPicks.end());
                std::sort (sortedIds.begin(), sortedIds.end());
                ASSERT_EQ (sortedPicks, sortedIds) << "cycle " << cycle;
                ASSERT_TRUE (state.pool.empty());
            }
        }
    }
}
