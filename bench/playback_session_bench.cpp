#include "core/playback/PersistedSession.h"
#include "core/playback/PlaybackSession.h"
#include "core/playback/TavroLabStats.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace tavro;

    // Track ids as the library makes them: dashed UUID texts.
    std::vector<std::string> makeIds (size_t count)
    {
        std::vector<std::string> ids;
        ids.reserve (count);
        char text[40];
        for (size_t i = 0; i < count; ++i)
        {
            const auto v = static_cast<unsigned long long> (i) * 0x9E3779B97F4A7C15ull;
            std::snprintf (text, sizeof (text), "%08llx-%04llx-4%03llx-8%03llx-%012llx",
                           v >> 32, (v >> 16) & 0xFFFF, (v >> 4) & 0xFFF, v & 0xFFF,
                           static_cast<unsigned long long> (i));
            ids.emplace_back (text);
        }
        return ids;
    }

    // A session whose journey is in the middle of its third cycle. The state is
    // put together directly (each cycle a seeded permutation of the source, the
    // cooldown tail and counters as a walk leaves them) instead of being walked
    // there, which would take minutes at 100,000 ids.
    struct Journey
    {
        std::vector<std::string> ids;
        PlaybackSession session;
        std::string text; // the stored journey, as the session store keeps it
    };

    std::shared_ptr<Journey> journeyOf (size_t count)
    {
        static std::map<size_t, std::shared_ptr<Journey>> made;
        auto& journey = made[count];
        if (journey)
            return journey;

        journey = std::make_shared<Journey>();
        journey->ids = makeIds (count);
        const auto& ids = journey->ids;

        auto state = initTavroState ({ ids, "my-tavro:all", 20260816u, 1 });
        uint32_t generator = 7;
        std::vector<size_t> order (count);
        const size_t thirdCyclePicks = count / 2;
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            for (size_t i = 0; i < count; ++i)
                order[i] = i;
            for (size_t i = count - 1; i > 0; --i)
            {
                const auto draw = mulberry32 (generator);
                generator = draw.nextState;
                std::swap (order[i], order[static_cast<size_t> (draw.value * static_cast<double> (i + 1))]);
            }

            const size_t picks = cycle < 2 ? count : thirdCyclePicks;
            if (cycle == 2)
            {
                const auto k = static_cast<size_t> (tavroCooldownSize (count));
                state.previousCycleTail.assign (state.history.end() - static_cast<std::ptrdiff_t> (k), state.history.end());
                std::vector<bool> taken (count, false);
                for (size_t i = 0; i < picks; ++i)
                    taken[order[i]] = true;
                state.pool.clear();
                for (size_t i = 0; i < count; ++i)
                    if (! taken[i])
                        state.pool.push_back (ids[i]);
            }
            for (size_t i = 0; i < picks; ++i)
                state.history.push_back (ids[order[i]]);
        }

        state.currentTrackId = state.history.back();
        state.cycleNumber = 3;
        state.cyclePlayed = static_cast<int64_t> (thirdCyclePicks);
        state.seed = 2683257857u;
        state.rngState = 12345u;
        state.phase = 0.4;
        state.direction = -1;
        state.fibA = 233;
        state.fibB = 377;
        state.bendRemaining = 4;
        for (size_t i = 0; i < state.history.size(); i += 13)
            state.skipped.push_back (state.history[i]);

        PersistedSession stored;
        stored.mode = PlaybackMode::tavro;
        stored.sourceKey = "my-tavro:all";
        stored.currentTrackId = state.currentTrackId;
        stored.playbackHistory = state.history;
        stored.historyCursor = static_cast<int64_t> (stored.playbackHistory.size()) - 1;
        stored.tavroState = std::move (state);
        journey->session.restore (stored);
        journey->text = encodePersistedSession (journey->session.toPersisted (73.9, 0.8, 1765432100000));
        return journey;
    }

    std::string artistOf (const std::string& id)
    {
        return std::string (1, id[0]); // sixteen artists
    }

    // What the controller's debounced save does before the store writes the text.
    void persistAndEncode (benchmark::State& state)
    {
        const auto journey = journeyOf (static_cast<size_t> (state.range (0)));
        for (auto _ : state)
        {
            auto text = encodePersistedSession (journey->session.toPersisted (73.9, 0.8, 1765432100000));
            benchmark::DoNotOptimize (text);
        }
        state.counters["bytes"] = static_cast<double> (journey->text.size());
    }
    BENCHMARK (persistAndEncode)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);

    // Resuming at start-up, from the parsed stored value.
    void decodeAndRestore (benchmark::State& state)
    {
        const auto journey = journeyOf (static_cast<size_t> (state.range (0)));
        const auto json = parseJson (journey->text);
        for (auto _ : state)
        {
            PlaybackSession session;
            const auto stored = decodePersistedSession (*json, journey->ids);
            if (! stored || ! session.restore (*stored))
                state.SkipWithError ("the stored journey did not restore");
            benchmark::DoNotOptimize (session);
        }
    }
    BENCHMARK (decodeAndRestore)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);

    // The text as the store reads it, read in one pass into the ids the library
    // knows, as a restore at launch reads it.
    void readStoredJourney (benchmark::State& state)
    {
        const auto journey = journeyOf (static_cast<size_t> (state.range (0)));
        for (auto _ : state)
        {
            std::optional<std::string> error;
            auto stored = readPersistedSession (journey->text, journey->ids, error);
            if (! stored)
                state.SkipWithError ("the stored journey did not read");
            benchmark::DoNotOptimize (stored);
        }
        state.counters["bytes"] = static_cast<double> (journey->text.size());
    }
    BENCHMARK (readStoredJourney)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);

    // The text as the store reads it, parsed, decoded and restored.
    void parseDecodeAndRestore (benchmark::State& state)
    {
        const auto journey = journeyOf (static_cast<size_t> (state.range (0)));
        for (auto _ : state)
        {
            PlaybackSession session;
            const auto json = parseJson (journey->text);
            const auto stored = decodePersistedSession (*json, journey->ids);
            if (! stored || ! session.restore (*stored))
                state.SkipWithError ("the stored journey did not restore");
            benchmark::DoNotOptimize (session);
        }
    }
    BENCHMARK (parseDecodeAndRestore)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);

    // One pick of a long journey; the journey keeps going from one iteration to
    // the next, new cycles included.
    void tavroNext (benchmark::State& state)
    {
        auto session = journeyOf (static_cast<size_t> (state.range (0)))->session;
        for (auto _ : state)
        {
            auto id = session.next (AdvanceReason::ended, session.current());
            benchmark::DoNotOptimize (id);
        }
    }
    BENCHMARK (tavroNext)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);

    // Naming the next track, which every snapshot does.
    void tavroPeekNext (benchmark::State& state)
    {
        const auto& session = journeyOf (static_cast<size_t> (state.range (0)))->session;
        for (auto _ : state)
        {
            auto id = session.peekNext();
            benchmark::DoNotOptimize (id);
        }
    }
    BENCHMARK (tavroPeekNext)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);

    // The flow summary of every snapshot (30 a second): the session's counted
    // summary, with a pick now and then as in playback (one pick per 30 summaries
    // would be a 1-second track; this is 1 in 8).
    void flowSummary (benchmark::State& state)
    {
        auto session = journeyOf (static_cast<size_t> (state.range (0)))->session;
        (void) session.flowSummary (0.5);
        int64_t call = 0;
        for (auto _ : state)
        {
            if (++call % 8 == 0)
            {
                state.PauseTiming();
                (void) session.next (AdvanceReason::ended, session.current());
                state.ResumeTiming();
            }
            auto summary = session.flowSummary (0.5);
            benchmark::DoNotOptimize (summary);
        }
    }
    BENCHMARK (flowSummary)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);

    // The same summary recomputed over the whole history, for comparison.
    void flowSummaryRecomputed (benchmark::State& state)
    {
        const auto& session = journeyOf (static_cast<size_t> (state.range (0)))->session;
        for (auto _ : state)
        {
            auto summary = tavroFlowSummary (&*session.tavro(), 0.5);
            benchmark::DoNotOptimize (summary);
        }
    }
    BENCHMARK (flowSummaryRecomputed)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);

    // The lab page's report (12 a second while it shows), counted by the session.
    void labReport (benchmark::State& state)
    {
        auto session = journeyOf (static_cast<size_t> (state.range (0)))->session;
        (void) session.labReport (600.0, artistOf);
        int64_t call = 0;
        for (auto _ : state)
        {
            if (++call % 8 == 0)
            {
                state.PauseTiming();
                (void) session.next (AdvanceReason::ended, session.current());
                state.ResumeTiming();
            }
            auto report = session.labReport (600.0, artistOf);
            benchmark::DoNotOptimize (report);
        }
    }
    BENCHMARK (labReport)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);

    void labReportRecomputed (benchmark::State& state)
    {
        const auto& session = journeyOf (static_cast<size_t> (state.range (0)))->session;
        for (auto _ : state)
        {
            auto report = fillTavroLabStats ({ &*session.tavro(), session.lastStep(), 600.0, artistOf });
            benchmark::DoNotOptimize (report);
        }
    }
    BENCHMARK (labReportRecomputed)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);

    // The lab page's comparison over the whole library.
    void compareWithShuffle (benchmark::State& state)
    {
        const auto ids = makeIds (static_cast<size_t> (state.range (0)));
        for (auto _ : state)
        {
            auto comparison = compareTavroWithShuffle (ids, 8, 20260816u);
            benchmark::DoNotOptimize (comparison);
        }
    }
    BENCHMARK (compareWithShuffle)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
