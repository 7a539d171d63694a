// Library store over the generated library of LibraryFixture.h (100,000 tracks; 2,000 in
// the test suite's brief run), built once through the store's own upserts (by the upsert
// benchmark, or on first use).

#include "core/library/LibraryStore.h"

#include "BenchMain.h"
#include "LibraryFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{

using namespace tavro::app;
using tavro::bench::GeneratedLibrary;

// Times the store's writes and reads against one shared library held in a file-wide pointer. The
// two upsert benchmarks each replace that library with a fresh build and time themselves by hand;
// the read benchmarks take whichever library is there and have one loaded if there is none. Main
// sets the brief-run flag before any of them runs, because every build and load sizes itself by
// it.
bool briefRun = false;
std::unique_ptr<GeneratedLibrary> library;

GeneratedLibrary& sharedLibrary()
{
    // Read benchmarks call this before their timing loop, so a load on first use, as when a filter
    // leaves out the upserts, stays out of their figures.
    if (library == nullptr)
        library = tavro::bench::loadGeneratedLibrary (tavro::bench::configuredTrackCount (briefRun));
    return *library;
}

/** Builds the library afresh, one file per call with a batch size of 1, else that many
    files per transaction. */
void buildLibrary (int batchSize = 1)
{
    // Lets go of the old library first; assigning alone would keep it alive until the new one was
    // fully built.
    library.reset();
    library = tavro::bench::buildGeneratedLibrary (tavro::bench::configuredTrackCount (briefRun), batchSize);
}

void BM_UpsertLibrary (benchmark::State& state)
{
    for (auto _ : state)
    {
        // Done before the clock is read, so preparing the pictures is not counted as upsert time.
        tavro::bench::prepareCoverPictures (tavro::bench::configuredTrackCount (briefRun));
        const auto started = std::chrono::steady_clock::now();
        buildLibrary();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime (seconds);
    }
    state.SetItemsProcessed (static_cast<int64_t> (library->trackCount));
    state.counters["tracks"] = library->trackCount;
}
// One iteration is a whole build, so it is fixed at one; manual time makes the figure come from
// SetIterationTime.
BENCHMARK (BM_UpsertLibrary)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

// The same library stored as the scanner stores it: 64 files per transaction.
void BM_UpsertLibraryInBatches (benchmark::State& state)
{
    for (auto _ : state)
    {
        tavro::bench::prepareCoverPictures (tavro::bench::configuredTrackCount (briefRun));
        const auto started = std::chrono::steady_clock::now();
        buildLibrary (64);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime (seconds);
    }
    state.SetItemsProcessed (static_cast<int64_t> (library->trackCount));
    state.counters["tracks"] = library->trackCount;
}
BENCHMARK (BM_UpsertLibraryInBatches)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

const char* sortName (int sort)
{
    // Indexed by the benchmark argument without a bounds check, so the names must cover the 0 to 5
    // registered below; 3 gives "RecentlyAdded".
    static const char* const names[] = { "Title", "ArtistAlbum", "Album", "RecentlyAdded", "RecentlyPlayed", "Duration" };
    return names[sort];
}

void BM_TracksWhole (benchmark::State& state)
{
    auto& store = *sharedLibrary().store;
    const auto sort = static_cast<TrackSort> (state.range (0));
    state.SetLabel (sortName (static_cast<int> (state.range (0))));
    size_t rows = 0;
    for (auto _ : state)
    {
        auto list = store.tracks (sort, 0, 0);
        rows = list.size();
        benchmark::DoNotOptimize (list);
    }
    state.counters["rows"] = static_cast<double> (rows);
}
BENCHMARK (BM_TracksWhole)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);

void BM_TracksPage (benchmark::State& state)
{
    auto& lib = sharedLibrary();
    const auto sort = static_cast<TrackSort> (state.range (0));
    // The second argument picks the page: 0 starts at the first row, 1 halfway, which is offset
    // 50,000 of 100,000 tracks.
    const int offset = static_cast<int> (state.range (1)) * lib.trackCount / 2;
    state.SetLabel (std::string (sortName (static_cast<int> (state.range (0)))) + (offset > 0 ? " middle" : " first"));
    for (auto _ : state)
    {
        auto page = lib.store->tracks (sort, 200, offset);
        benchmark::DoNotOptimize (page);
    }
}
// Six sorts times two offsets give twelve runs.
BENCHMARK (BM_TracksPage)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 0, 1 } })->Unit (benchmark::kMillisecond);

void BM_Albums (benchmark::State& state)
{
    auto& store = *sharedLibrary().store;
    size_t rows = 0;
    for (auto _ : state)
    {
        auto albums = store.albums();
        rows = albums.size();
        benchmark::DoNotOptimize (albums);
    }
    state.counters["rows"] = static_cast<double> (rows);
}
BENCHMARK (BM_Albums)->Unit (benchmark::kMillisecond);

void BM_Artists (benchmark::State& state)
{
    auto& store = *sharedLibrary().store;
    for (auto _ : state)
    {
        auto artists = store.artists();
        benchmark::DoNotOptimize (artists);
    }
}
BENCHMARK (BM_Artists)->Unit (benchmark::kMillisecond);

void BM_Search (benchmark::State& state)
{
    auto& lib = sharedLibrary();
    const bool common = state.range (0) == 0;
    const auto query = common ? lib.commonPrefix : lib.rarePrefix;
    // The label carries the prefix itself, since it comes from the generated library.
    state.SetLabel ((common ? "common " : "rare ") + query);
    size_t rows = 0;
    for (auto _ : state)
    {
        auto found = lib.store->search (query, 200);
        rows = found.size();
        benchmark::DoNotOptimize (found);
    }
    state.counters["rows"] = static_cast<double> (rows);
}
BENCHMARK (BM_Search)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_TrackById (benchmark::State& state)
{
    auto& lib = sharedLibrary();
    size_t next = 0;
    for (auto _ : state)
    {
        auto track = lib.store->trackById (lib.trackIds[next]);
        benchmark::DoNotOptimize (track);
        // Strides through the ids instead of reading neighbours in turn: with 100,000 ids it goes
        // 0, 7919, up to 95028, then wraps to 2947. 7919 shares no factor with that count, so
        // every id is visited before one repeats. The list must not be empty.
        next = (next + 7919) % lib.trackIds.size();
    }
}
BENCHMARK (BM_TrackById)->Unit (benchmark::kMicrosecond);

void BM_Stats (benchmark::State& state)
{
    auto& store = *sharedLibrary().store;
    for (auto _ : state)
    {
        auto stats = store.stats();
        benchmark::DoNotOptimize (stats);
    }
}
BENCHMARK (BM_Stats)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    briefRun = tavro::bench::isBriefRun (argc, argv);
    const int result = tavro::bench::runBenchmarks (argc, argv);
    // Closes the library while main is still running, not during static destruction.
    library.reset();
    return result;
}
