// Library store over a generated library: 100,000 tracks with 1.2 files each, 5,000
// albums, 2,000 artists and 50 playlists, built once through the store's own upserts (by
// the upsert benchmark, or on first use). TAVRO_BENCH_TRACKS sets another track count;
// the brief run of the test suite (a --benchmark_min_time below 0.01) uses 2,000 tracks.
// TAVRO_BENCH_DB names a library file to reuse between runs: it is built there when it
// does not exist yet, and read as it is when it does (the upsert benchmark then builds a
// fresh one in a temporary folder as usual). TAVRO_BENCH_PRAGMAS is SQL run on the
// connection once the library is open, to compare connection settings.

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryStore.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace tavro::app;

bool briefRun = false;

int configuredTrackCount()
{
    if (const char* text = std::getenv ("TAVRO_BENCH_TRACKS"))
        if (const int value = std::atoi (text); value > 0)
            return value;
    return briefRun ? 2000 : 100000;
}

const std::vector<std::string>& commonWords()
{
    static const std::vector<std::string> words {
        "love", "night", "blue", "heart", "river", "light", "dream", "fire", "rain", "gold",
        "shadow", "summer", "winter", "road", "home", "star", "ocean", "city", "dance", "song",
        "morning", "silver", "wild", "echo", "storm", "glass", "stone", "wind", "garden", "velvet",
    };
    return words;
}

/** Pronounceable pseudo-words: a large vocabulary, so each appears in only a few titles. */
std::string rareWord (int index)
{
    static const char* const syllables[] = { "ka", "ro", "mi", "zu", "te", "lo", "ván", "shi", "qe", "dor",
                                             "pa", "né", "gu", "xi", "be", "wo", "fy", "ju", "ce", "hå" };
    std::string word;
    for (int i = 0; i < 4; ++i)
    {
        word += syllables[index % 20];
        index /= 20;
    }
    return word;
}

struct GeneratedLibrary
{
    juce::File folder;
    Database database;
    std::unique_ptr<LibraryStore> store;
    std::vector<std::string> trackIds;
    std::string commonPrefix = "lov";
    std::string rarePrefix;
    int trackCount = 0;

    bool keepFolder = false;

    ~GeneratedLibrary()
    {
        store.reset();
        database.close();
        if (! keepFolder)
            folder.deleteRecursively();
    }
};

std::unique_ptr<GeneratedLibrary> library;

void applyPragmas (Database& database)
{
    if (const char* pragmas = std::getenv ("TAVRO_BENCH_PRAGMAS"))
        if (! database.exec (pragmas))
            std::fprintf (stderr, "TAVRO_BENCH_PRAGMAS failed: %s\n", database.lastError().c_str());
}


/** Builds the library through the store's own upserts: one file per call with a batch size
    of 1, otherwise that many files per upsertTracks call, as the scanner stores them. */
void buildLibrary (int batchSize = 1)
{
    library = std::make_unique<GeneratedLibrary>();
    auto& lib = *library;
    lib.folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tavro-store-bench", "", false);
    lib.folder.createDirectory();
    if (! lib.database.open (lib.folder.getChildFile ("tavro-library.db").getFullPathName().toStdString())
        || ! migrate (lib.database).ok)
    {
        std::fprintf (stderr, "cannot create the benchmark database: %s\n", lib.database.lastError().c_str());
        std::exit (1);
    }
    lib.store = std::make_unique<LibraryStore> (lib.database);
    applyPragmas (lib.database);
    auto& store = *lib.store;

    const int tracks = configuredTrackCount();
    const int albums = std::max (1, tracks / 20);
    const int artists = std::max (1, tracks / 50);
    const auto rootId = store.addRoot (lib.folder.getFullPathName().toStdString());

    std::mt19937 random (20240601u);
    const auto pick = [&random] (int count) { return static_cast<int> (random() % static_cast<unsigned> (count)); };
    const char* const genres[] = { "Rock", "Jazz", "Pop", "Folk", "Electronic", "Classical", "Hip-Hop", "Soul",
                                   "Ambient", "Metal", "Blues", "Reggae" };

    // Batched files carry their track id from the start, so that a copy can name its track
    // before the batch holding both is written.
    std::vector<TrackUpsert> batch;
    std::vector<std::string> copiesToMarkMissing;
    const auto flush = [&]
    {
        if (batch.empty())
            return;
        for (const auto& id : store.upsertTracks (batch))
        {
            if (! id)
            {
                std::fprintf (stderr, "batch upsert failed: %s\n", lib.database.lastError().c_str());
                std::exit (1);
            }
        }
        for (const auto& path : copiesToMarkMissing)
            store.setAvailability (path, TrackAvailability::missing);
        batch.clear();
        copiesToMarkMissing.clear();
    };

    lib.trackIds.reserve (static_cast<size_t> (tracks));
    for (int i = 0; i < tracks; ++i)
    {
        const int album = i % albums;
        const int albumArtistIndex = album % artists;
        const bool compilation = album % 20 == 7;

        ExtractedMetadata metadata;
        const auto& words = commonWords();
        metadata.title = words[static_cast<size_t> (pick (static_cast<int> (words.size())))] + " "
                         + rareWord (pick (60000)) + " " + std::to_string (i);
        metadata.artist = compilation ? "Artist " + std::to_string (pick (artists)) : "Artist " + std::to_string (albumArtistIndex);
        metadata.album = "Album " + std::to_string (album);
        metadata.albumArtist = compilation ? std::string() : "Artist " + std::to_string (albumArtistIndex);
        metadata.genre = genres[album % 12];
        metadata.durationSeconds = 120.0 + pick (360000) / 1000.0;
        metadata.trackNumber = i / albums + 1;
        if (album % 3 == 0)
            metadata.discNumber = 1;
        if (album % 4 != 0)
            metadata.year = 1960 + album % 60;
        metadata.codec = "mp3";
        metadata.sampleRate = 44100.0;
        metadata.channels = 2;
        if (album % 5 < 3)
        {
            EmbeddedArtwork artwork;
            artwork.mimeType = "image/jpeg";
            artwork.bytes.assign (1024, static_cast<std::uint8_t> (album & 0xff));
            artwork.bytes[0] = static_cast<std::uint8_t> (album >> 8);
            artwork.bytes[1] = static_cast<std::uint8_t> (album >> 16);
            metadata.artwork = std::move (artwork);
        }

        const auto path = lib.folder.getChildFile ("music/" + std::to_string (album) + "/" + std::to_string (i) + ".mp3");
        if (batchSize > 1)
        {
            const auto trackId = juce::Uuid().toDashedString().toStdString();
            lib.trackIds.push_back (trackId);
            batch.push_back ({ path, metadata, rootId, "hash-" + std::to_string (i), trackId });
            if (i % 5 == 0)
            {
                metadata.codec = "flac";
                const auto copy = lib.folder.getChildFile ("copies/" + std::to_string (i) + ".flac");
                batch.push_back ({ copy, std::move (metadata), rootId, "hash-copy-" + std::to_string (i), trackId });
                if (i % 10 == 0)
                    copiesToMarkMissing.push_back (copy.getFullPathName().toStdString());
            }
            if (static_cast<int> (batch.size()) >= batchSize)
                flush();
            continue;
        }

        const auto id = store.upsertTrack (path, metadata, rootId, "hash-" + std::to_string (i), std::nullopt);
        if (! id)
        {
            std::fprintf (stderr, "upsert failed: %s\n", lib.database.lastError().c_str());
            std::exit (1);
        }
        lib.trackIds.push_back (*id);

        // One track in five has a second copy of itself; one of those copies is gone.
        if (i % 5 == 0)
        {
            metadata.codec = "flac";
            const auto copy = lib.folder.getChildFile ("copies/" + std::to_string (i) + ".flac");
            store.upsertTrack (copy, metadata, rootId, "hash-copy-" + std::to_string (i), *id);
            if (i % 10 == 0)
                store.setAvailability (copy.getFullPathName().toStdString(), TrackAvailability::missing);
        }
    }

    flush();

    lib.rarePrefix = rareWord (12345).substr (0, 6);
    lib.trackCount = tracks;

    for (int p = 0; p < 50; ++p)
    {
        const auto playlist = store.createPlaylist ("Playlist " + std::to_string (p), "").value();
        std::vector<std::string> items;
        for (int k = 0; k < 100; ++k)
            items.push_back (lib.trackIds[static_cast<size_t> (pick (tracks))]);
        store.addToPlaylist (playlist, items);
    }
    for (int k = 0; k < tracks / 5; ++k)
        store.recordPlay (lib.trackIds[static_cast<size_t> (pick (tracks))], 1700000000000LL + k * 1000LL, 60000,
                          true, true, false, "ordered", "my-tavro:all", std::nullopt, std::nullopt);
    for (int k = 0; k < tracks / 100; ++k)
    {
        TrackMetadataOverrides overrides;
        overrides.genre = "Edited";
        overrides.album = "Album " + std::to_string (pick (albums));
        store.setMetadataOverrides (lib.trackIds[static_cast<size_t> (pick (tracks))], overrides);
        store.setResonates (lib.trackIds[static_cast<size_t> (pick (tracks))], true);
    }
}

/** Opens a library that an earlier run kept in TAVRO_BENCH_DB. */
bool openKeptLibrary (const juce::File& file)
{
    library = std::make_unique<GeneratedLibrary>();
    auto& lib = *library;
    lib.folder = file.getParentDirectory();
    lib.keepFolder = true;
    if (! lib.database.open (file.getFullPathName().toStdString()))
        return false;
    lib.store = std::make_unique<LibraryStore> (lib.database);
    auto ids = lib.database.prepare ("SELECT id FROM tracks ORDER BY rowid");
    while (ids.step())
        lib.trackIds.push_back (ids.columnText (0));
    lib.trackCount = static_cast<int> (lib.trackIds.size());
    lib.rarePrefix = rareWord (12345).substr (0, 6);
    return lib.trackCount > 0;
}

GeneratedLibrary& sharedLibrary()
{
    if (library == nullptr)
    {
        const char* kept = std::getenv ("TAVRO_BENCH_DB");
        if (kept != nullptr && juce::File (kept).existsAsFile())
        {
            if (! openKeptLibrary (juce::File (kept)))
            {
                std::fprintf (stderr, "cannot read the kept benchmark library %s\n", kept);
                std::exit (1);
            }
        }
        else
        {
            buildLibrary();
            if (kept != nullptr)
            {
                library->store.reset();
                library->database.close();
                library->folder.getChildFile ("tavro-library.db").copyFileTo (juce::File (kept));
                library.reset();
                openKeptLibrary (juce::File (kept));
            }
        }
        applyPragmas (library->database);
    }
    return *library;
}

void BM_UpsertLibrary (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        buildLibrary();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime (seconds);
    }
    state.SetItemsProcessed (static_cast<int64_t> (library->trackCount));
    state.counters["tracks"] = library->trackCount;
}
BENCHMARK (BM_UpsertLibrary)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

// The same library stored as the scanner stores it: 64 files per transaction.
void BM_UpsertLibraryInBatches (benchmark::State& state)
{
    for (auto _ : state)
    {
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
    const int offset = static_cast<int> (state.range (1)) * lib.trackCount / 2;
    state.SetLabel (std::string (sortName (static_cast<int> (state.range (0)))) + (offset > 0 ? " middle" : " first"));
    for (auto _ : state)
    {
        auto page = lib.store->tracks (sort, 200, offset);
        benchmark::DoNotOptimize (page);
    }
}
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
    library.reset();
    return result;
}
