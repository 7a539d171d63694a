#include "core/infra/JsonValue.h"
#include "core/link/LinkWire.h"
#include "core/playback/TavroEngine.h"

#include "tests/link/HostileMessages.h"

#include "BenchMain.h"
#include "TrackIds.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

namespace
{
    using tavro::JsonValue;

    using tavro::bench::makeTrackIds;

    /** A journey over 100,000 tracks halfway through its second cycle, as it
        is stored: every id in the source list, half of them still in the
        pool, a cycle and a half of history and the held-back tail. */
    const std::string& storedJourneyText()
    {
        static const std::string text = []
        {
            return tavro::encodeTavroState (tavro::bench::midSecondCycleJourney (makeTrackIds (100'000)));
        }();
        return text;
    }

    /** A link-sized document (16 MiB, the largest message a paired device may
        send): a manifest of track records with texts, escapes, non-ASCII
        names, integers and fractions. */
    const std::string& linkDocumentText()
    {
        static const std::string text = []
        {
            const auto ids = makeTrackIds (200'000);
            JsonValue tracks = JsonValue::array();
            std::string out;
            JsonValue manifest = JsonValue::object();
            manifest.set ("type", "transfer-manifest");
            manifest.set ("deviceName", "Caf\xC3\xA9 \"Study\" \xF0\x9F\x8E\xB5");
            for (size_t i = 0; out.size() + i < 16u * 1024 * 1024 - 4096; ++i)
            {
                JsonValue track = JsonValue::object();
                track.set ("id", ids[i % ids.size()]);
                track.set ("title", "Song number " + std::to_string (i) + " \xE2\x80\x94 Live");
                track.set ("artist", i % 3 == 0 ? "Bj\xC3\xB6rk & the \"Quotes\"" : "An Artist\twith a tab");
                track.set ("album", "Album " + std::to_string (i / 12));
                track.set ("durationMs", (int64_t) (180'000 + (int64_t) i * 37));
                track.set ("durationSeconds", 180.0 + (double) i * 0.037);
                track.set ("trackNumber", (int) (i % 12 + 1));
                track.set ("sizeBytes", (int64_t) 4'000'000 + (int64_t) i * 1013);
                track.set ("sha256", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
                track.set ("resonated", i % 5 == 0);
                track.write (out, 0, 0);
                tracks.push_back (std::move (track));
            }
            manifest.set ("tracks", std::move (tracks));
            return manifest.dump();
        }();
        return text;
    }

    void parse (benchmark::State& state, const std::string& text)
    {
        for (auto _ : state)
        {
            auto value = tavro::parseJson (text);
            if (! value)
                state.SkipWithError ("document did not parse");
            benchmark::DoNotOptimize (value);
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
        state.counters["MB"] = (double) text.size() / 1e6;
    }

    // Into a buffer that is reused, as a sender reuses its message buffer: the
    // writer's own cost, without the first touch of fresh pages.
    void write (benchmark::State& state, const std::string& text, int indent)
    {
        const JsonValue value = *tavro::parseJson (text);
        std::string out;
        for (auto _ : state)
        {
            out.clear();
            value.write (out, indent, 0);
            benchmark::DoNotOptimize (out.data());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) out.size());
        state.counters["MB"] = (double) out.size() / 1e6;
    }

    // dump() into a new string each time, fresh memory included.
    void dump (benchmark::State& state, const std::string& text)
    {
        const JsonValue value = *tavro::parseJson (text);
        size_t written = 0;
        for (auto _ : state)
        {
            std::string out = value.dump();
            written = out.size();
            benchmark::DoNotOptimize (out);
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) written);
    }

    void parseStoredJourney (benchmark::State& state) { parse (state, storedJourneyText()); }
    void writeStoredJourney (benchmark::State& state) { write (state, storedJourneyText(), 0); }
    void parseLinkDocument (benchmark::State& state) { parse (state, linkDocumentText()); }
    void writeLinkDocument (benchmark::State& state) { write (state, linkDocumentText(), 0); }
    void writeLinkDocumentIndented (benchmark::State& state) { write (state, linkDocumentText(), 2); }
    void dumpStoredJourney (benchmark::State& state) { dump (state, storedJourneyText()); }
    void dumpLinkDocument (benchmark::State& state) { dump (state, linkDocumentText()); }

    // An object with very many members, each key once and then each again:
    // repeated keys must not make the parse quadratic.
    void parseObjectWithManyRepeatedKeys (benchmark::State& state)
    {
        std::string text = "{";
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 100'000; ++i)
            {
                text += "\"key";
                text += std::to_string (i);
                text += "\":";
                text += std::to_string (round);
                text += ',';
            }
        text.back() = '}';
        parse (state, text);
    }

    // What a hostile host may send in the largest frame the link reads.
    const std::vector<tavro::test::HostileMessage>& hostileFrames()
    {
        static const auto messages = tavro::test::hostileMessages (1024 * 1024);
        return messages;
    }

    /** How far resident memory rose above where it stood, at its peak while
        the work ran, in MiB. Freed memory is handed back first, so that what
        earlier runs left in the allocator does not hide the rise. */
    double peakAddedMegabytes (const std::function<void()>& work)
    {
        ::malloc_trim (0);
        const auto before = tavro::bench::memoryMegabytes ("VmRSS:");
        tavro::bench::resetPeakMemory();
        work();
        return tavro::bench::peakMemoryMegabytes() - before;
    }

    template <typename Parse>
    void parseHostile (benchmark::State& state, Parse parseText)
    {
        const auto& message = hostileFrames()[(size_t) state.range (0)];
        state.SetLabel (message.shape);
        bool accepted = false;
        state.counters["peakAddedMB"] = peakAddedMegabytes ([&] { accepted = parseText (message.text).has_value(); });
        state.counters["accepted"] = accepted ? 1 : 0;
        for (auto _ : state)
        {
            auto value = parseText (message.text);
            benchmark::DoNotOptimize (value);
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) message.text.size());
    }

    // A 1 MiB frame of each hostile shape, read as the link reads a message.
    void parseHostileFrameAsLinkMessage (benchmark::State& state)
    {
        parseHostile (state, [] (const std::string& text) { return tavro::app::parseLinkMessage (text); });
    }

    // The same frames through the reader with no bounds, as the rest of the
    // program reads JSON: keys chosen to share a hash must not make it slow.
    void parseHostileFrameWithoutBounds (benchmark::State& state)
    {
        parseHostile (state, [] (const std::string& text) { return tavro::parseJson (text); });
    }
} // namespace

BENCHMARK (parseStoredJourney)->Unit (benchmark::kMillisecond);
BENCHMARK (writeStoredJourney)->Unit (benchmark::kMillisecond);
BENCHMARK (parseLinkDocument)->Unit (benchmark::kMillisecond);
BENCHMARK (writeLinkDocument)->Unit (benchmark::kMillisecond);
BENCHMARK (writeLinkDocumentIndented)->Unit (benchmark::kMillisecond);
BENCHMARK (dumpStoredJourney)->Unit (benchmark::kMillisecond);
BENCHMARK (dumpLinkDocument)->Unit (benchmark::kMillisecond);
BENCHMARK (parseObjectWithManyRepeatedKeys)->Unit (benchmark::kMillisecond);
BENCHMARK (parseHostileFrameAsLinkMessage)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
BENCHMARK (parseHostileFrameWithoutBounds)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
