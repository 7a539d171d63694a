/*
 * Measures how long the playback engine takes to create, copy, advance, peek at, encode and decode
 * a journey's state. The large fixtures are built once on first use, kept in function-local
 * statics and handed out by const reference, so the benchmarks sharing one start from the same
 * data. Small wrappers pair each fixture with a shared timing loop, and the macros at the end
 * register them. Fixtures are obtained before the timing loop starts, so their cost stays out of
 * the figures.
 */
#include "core/playback/TavroEngine.h"

#include "TrackIds.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using tavro::TavroState;

    using tavro::bench::makeTrackIds;

    const std::vector<std::string>& hundredThousandIds()
    {
        // Built on the first call and kept for the life of the process, so references to it stay
        // valid and the ids a state is made from are the very ones later passed to the decoder as
        // known.
        static const auto ids = makeTrackIds (100'000);
        return ids;
    }

    TavroState freshJourney (const std::vector<std::string>& ids)
    {
        // Everything but the ids is fixed, so runs over the same ids start from equal arguments
        // and their timings can be compared.
        return tavro::initTavroState ({ ids, "my-tavro:all", 42, 1 });
    }

    /** A journey over 100,000 ids at the start of its second cycle, where the
        cooldown is in force and the history is a whole cycle long. */
    const TavroState& secondCycleJourney()
    {
        // The lambda runs once, on the first call. Later callers get the finished state, which is
        // const because several benchmarks share it.
        static const TavroState state = []
        {
            const auto& ids = hundredThousandIds();
            // Playing 100,000 steps just to reach this point would be slow, so the end of the
            // first cycle is written in by hand: every id in the history, none left in the pool,
            // the last id current and cyclePlayed at 100,000. These fields have to agree with each
            // other.
            TavroState s = freshJourney (ids);
            s.history = ids;
            s.pool.clear();
            s.currentTrackId = ids.back();
            s.cyclePlayed = (int64_t) ids.size();
            s.phase = 0.5;
            // With the pool empty, this one real step carries the journey over into its second
            // cycle, so the engine itself sets up that cycle.
            return tavro::advanceTavroState (s).state;
        }();
        return state;
    }

    /** Halfway through the second cycle, as stored: the largest state a
        100,000-id journey carries through one restart. */
    const TavroState& midSecondCycleJourney()
    {
        // The qualified name is needed: unqualified, it would find this function, which takes no
        // arguments, and not the helper in tavro::bench.
        static const TavroState state = tavro::bench::midSecondCycleJourney (hundredThousandIds());
        return state;
    }

    void initialiseJourney (benchmark::State& state)
    {
        const auto& ids = hundredThousandIds();
        for (auto _ : state)
        {
            // The journey is also destroyed inside the loop, so the figure covers building and
            // freeing it.
            auto journey = freshJourney (ids);
            benchmark::DoNotOptimize (journey);
        }
    }

    // The yardstick for a pick: the engine's value semantics copy the state at
    // every step.
    void copyState (benchmark::State& state, const TavroState& journey)
    {
        for (auto _ : state)
        {
            // A named copy, not a reference, because the copy is what is being timed.
            // DoNotOptimize keeps the compiler from dropping it as unused.
            TavroState copy = journey;
            benchmark::DoNotOptimize (copy);
        }
    }

    // The input is const and the result is discarded, so every iteration repeats the same step
    // from the same state and the journey never moves on. Subtract the matching copyState figure
    // to estimate the work beyond the copy.
    void pick (benchmark::State& state, const TavroState& journey)
    {
        for (auto _ : state)
        {
            auto step = tavro::advanceTavroState (journey);
            benchmark::DoNotOptimize (step);
        }
    }

    // The temporary journey lives until copyState returns, so the reference it takes stays valid
    // through the whole loop.
    void copyFreshState (benchmark::State& state) { copyState (state, freshJourney (hundredThousandIds())); }
    void pickInFreshJourney (benchmark::State& state) { pick (state, freshJourney (hundredThousandIds())); }
    void copySecondCycleState (benchmark::State& state) { copyState (state, secondCycleJourney()); }
    void pickAtSecondCycleStart (benchmark::State& state) { pick (state, secondCycleJourney()); }
    void copyMidSecondCycleState (benchmark::State& state) { copyState (state, midSecondCycleJourney()); }
    void pickMidSecondCycle (benchmark::State& state) { pick (state, midSecondCycleJourney()); }

    void peekMidSecondCycle (benchmark::State& state)
    {
        const auto& journey = midSecondCycleJourney();
        for (auto _ : state)
        {
            auto peek = tavro::peekTavroStep (journey);
            benchmark::DoNotOptimize (peek);
        }
    }

    // A whole cycle as the player drives it: each step replaces the state.
    void wholeCycleOfTenThousand (benchmark::State& state)
    {
        const auto ids = makeTrackIds (10'000);
        for (auto _ : state)
        {
            // Each iteration needs an unplayed journey, so this setup is timed along with the
            // steps.
            TavroState journey = freshJourney (ids);
            // One step per id, so 10,000 steps per iteration: a reported 50 ms means about 5
            // microseconds a step, setup included.
            for (size_t i = 0; i < ids.size(); ++i)
                journey = tavro::advanceTavroState (journey).state;
            benchmark::DoNotOptimize (journey);
        }
    }

    // The diagnostics step one private state in place: a whole cycle without
    // a copy per step.
    void previewCycleOfTenThousand (benchmark::State& state)
    {
        const auto ids = makeTrackIds (10'000);
        for (auto _ : state)
        {
            // Uses the same number of ids as wholeCycleOfTenThousand, so the two figures can be
            // set side by side.
            auto preview = tavro::previewTavroSequence (ids, 42, "lab");
            benchmark::DoNotOptimize (preview);
        }
    }

    void encodeState (benchmark::State& state)
    {
        const auto& journey = midSecondCycleJourney();
        for (auto _ : state)
        {
            auto text = tavro::encodeTavroState (journey);
            benchmark::DoNotOptimize (text);
        }
    }

    void decodeState (benchmark::State& state)
    {
        // Encoding and parsing happen once, before the loop, so only the decoding is timed. The
        // parsed value is held in its own variable because the result of parseJson is gone after
        // this statement.
        const auto value = *tavro::parseJson (tavro::encodeTavroState (midSecondCycleJourney()));
        const auto& known = hundredThousandIds();
        for (auto _ : state)
        {
            auto decoded = tavro::decodeTavroState (value, known);
            if (! decoded)
                state.SkipWithError ("state did not decode");
            benchmark::DoNotOptimize (decoded);
        }
    }

    // What a save and a restart do: encode and write the text; parse and decode.
    void encodeWriteParseDecode (benchmark::State& state)
    {
        const auto& journey = midSecondCycleJourney();
        const auto& known = hundredThousandIds();
        for (auto _ : state)
        {
            const auto text = tavro::encodeTavroState (journey);
            // Parsing is inside the loop here, unlike in decodeState, so the figure takes in
            // encoding, parsing and decoding together.
            auto decoded = tavro::decodeTavroState (*tavro::parseJson (text), known);
            if (! decoded)
                state.SkipWithError ("state did not decode");
            benchmark::DoNotOptimize (decoded);
        }
    }
} // namespace

BENCHMARK (initialiseJourney)->Unit (benchmark::kMillisecond);
BENCHMARK (copyFreshState)->Unit (benchmark::kMillisecond);
BENCHMARK (pickInFreshJourney)->Unit (benchmark::kMillisecond);
BENCHMARK (copySecondCycleState)->Unit (benchmark::kMillisecond);
BENCHMARK (pickAtSecondCycleStart)->Unit (benchmark::kMillisecond);
BENCHMARK (copyMidSecondCycleState)->Unit (benchmark::kMillisecond);
BENCHMARK (pickMidSecondCycle)->Unit (benchmark::kMillisecond);
// Reported in microseconds, unlike its neighbours: 1,000 here equals 1 in the other rows.
BENCHMARK (peekMidSecondCycle)->Unit (benchmark::kMicrosecond);
BENCHMARK (wholeCycleOfTenThousand)->Unit (benchmark::kMillisecond);
BENCHMARK (previewCycleOfTenThousand)->Unit (benchmark::kMillisecond);
BENCHMARK (encodeState)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeState)->Unit (benchmark::kMillisecond);
BENCHMARK (encodeWriteParseDecode)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
