#pragma once

// A generated library for the benchmarks: 100,000 tracks with 1.2 files each, 5,000
// albums (three in five with one of 300 real 600 x 600 JPEG covers), 2,000 artists and
// 50 playlists of 100 items, a fifth of the tracks played and one in a hundred edited and
// resonated, built through the store's own upserts.
// TAVRO_BENCH_TRACKS sets another track count; a brief run (the test suite's) uses 2,000.
// TAVRO_BENCH_DB names a library file to reuse between runs: it is built there when it
// does not exist yet, and read as it is when it does. TAVRO_BENCH_PRAGMAS is SQL run on
// the connection once the library is open, to compare connection settings.

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryStore.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tavro::bench
{

inline int configuredTrackCount (bool briefRun)
{
    if (const char* text = std::getenv ("TAVRO_BENCH_TRACKS"))
        if (const int value = std::atoi (text); value > 0)
            return value;
    return briefRun ? 2000 : 100000;
}

inline const std::vector<std::string>& commonWords()
{
    static const std::vector<std::string> words {
        "love", "night", "blue", "heart", "river", "light", "dream", "fire", "rain", "gold",
        "shadow", "summer", "winter", "road", "home", "star", "ocean", "city", "dance", "song",
        "morning", "silver", "wild", "echo", "storm", "glass", "stone", "wind", "garden", "velvet",
    };
    return words;
}

/** Pronounceable pseudo-words: a large vocabulary, so each appears in only a few titles. */
inline std::string rareWord (int index)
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

/** How many different covers the albums share. */
inline constexpr int coverCount = 300;

/** Cover number index (0 to coverCount - 1) as JPEG bytes: a 600 x 600 picture of
    gradients and rings, unlike every other cover, which decodes as a real one does. Made
    on first use and kept; call it before timing a build that stores covers. */
inline const std::vector<std::uint8_t>& coverPicture (int index)
{
    static std::map<int, std::vector<std::uint8_t>> made;
    index = std::clamp (index, 0, coverCount - 1);
    if (const auto found = made.find (index); found != made.end())
        return found->second;

    juce::Image image (juce::Image::RGB, 600, 600, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        const auto hue = static_cast<float> (index) / static_cast<float> (coverCount);
        g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.7f, 0.9f, 1.0f), 0.0f, 0.0f,
                                                 juce::Colour::fromHSV (1.0f - hue, 0.6f, 0.3f, 1.0f), 600.0f, 600.0f, false));
        g.fillAll();
        juce::Random random (index + 1);
        for (int ring = 0; ring < 24; ++ring)
        {
            g.setColour (juce::Colour::fromHSV (random.nextFloat(), 0.8f, 0.9f, 0.6f));
            const auto size = 40.0f + random.nextFloat() * 300.0f;
            g.drawEllipse (random.nextFloat() * 560.0f, random.nextFloat() * 560.0f, size, size, 2.0f + random.nextFloat() * 10.0f);
        }
    }

    juce::MemoryOutputStream bytes;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.85f);
    jpeg.writeImageToStream (image, bytes);
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    return made.emplace (index, std::vector<std::uint8_t> (data, data + bytes.getDataSize())).first->second;
}

/** Makes every cover a library of that many tracks stores, so that a timed build does not. */
inline void prepareCoverPictures (int tracks)
{
    const int albums = std::max (1, tracks / 20);
    for (int index = 0; index < std::min (albums, coverCount); ++index)
        coverPicture (index);
}

/** The library file in its folder, open, with the ids of its tracks in the order built. */
struct GeneratedLibrary
{
    juce::File folder;
    app::Database database;
    std::unique_ptr<app::LibraryStore> store;
    std::vector<std::string> trackIds;
    std::string commonPrefix = "lov";   // a prefix of many titles' first word
    std::string rarePrefix;             // a prefix of a few titles' second word
    int trackCount = 0;
    bool keepFolder = false;            // a kept library's folder is not the benchmark's to delete

    juce::File keptFile;                // the file of a kept library, which has its own name

    juce::File databaseFile() const { return keptFile != juce::File() ? keptFile : folder.getChildFile ("tavro-library.db"); }

    ~GeneratedLibrary()
    {
        store.reset();
        database.close();
        if (! keepFolder)
            folder.deleteRecursively();
    }
};

inline void applyPragmas (app::Database& database)
{
    if (const char* pragmas = std::getenv ("TAVRO_BENCH_PRAGMAS"))
        if (! database.exec (pragmas))
            std::fprintf (stderr, "TAVRO_BENCH_PRAGMAS failed: %s\n", database.lastError().c_str());
}

/** Builds the library in a new temporary folder through the store's own upserts: one file
    per call with a batch size of 1, otherwise that many files per upsertTracks call, as the
    scanner stores them. Ends the process when the database cannot be written. */
inline std::unique_ptr<GeneratedLibrary> buildGeneratedLibrary (int tracks, int batchSize = 1)
{
    using namespace tavro::app;

    auto library = std::make_unique<GeneratedLibrary>();
    auto& lib = *library;
    lib.folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tavro-store-bench", "", false);
    lib.folder.createDirectory();
    if (! lib.database.open (lib.databaseFile().getFullPathName().toStdString()) || ! migrate (lib.database).ok)
    {
        std::fprintf (stderr, "cannot create the benchmark database: %s\n", lib.database.lastError().c_str());
        std::exit (1);
    }
    lib.store = std::make_unique<LibraryStore> (lib.database);
    applyPragmas (lib.database);
    auto& store = *lib.store;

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
            artwork.bytes = coverPicture (album % coverCount);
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
    return library;
}

/** Opens a library that an earlier run kept; null when it cannot be read or holds no track. */
inline std::unique_ptr<GeneratedLibrary> openKeptLibrary (const juce::File& file)
{
    auto library = std::make_unique<GeneratedLibrary>();
    auto& lib = *library;
    lib.folder = file.getParentDirectory();
    lib.keptFile = file;
    lib.keepFolder = true;
    if (! lib.database.open (file.getFullPathName().toStdString()))
        return nullptr;
    lib.store = std::make_unique<app::LibraryStore> (lib.database);
    auto ids = lib.database.prepare ("SELECT id FROM tracks ORDER BY rowid");
    while (ids.step())
        lib.trackIds.push_back (ids.columnText (0));
    lib.trackCount = static_cast<int> (lib.trackIds.size());
    lib.rarePrefix = rareWord (12345).substr (0, 6);
    if (lib.trackCount == 0)
        return nullptr;
    return library;
}

/** The library of TAVRO_BENCH_DB when that file exists; otherwise a new one of that many
    tracks, kept in TAVRO_BENCH_DB when it is set. Ends the process when a kept library
    cannot be read. */
inline std::unique_ptr<GeneratedLibrary> loadGeneratedLibrary (int tracks, int batchSize = 1)
{
    const char* kept = std::getenv ("TAVRO_BENCH_DB");
    std::unique_ptr<GeneratedLibrary> library;

    if (kept == nullptr || ! juce::File (kept).existsAsFile())
    {
        library = buildGeneratedLibrary (tracks, batchSize);
        if (kept == nullptr)
            return library;

        library->store.reset();
        library->database.close();
        library->databaseFile().copyFileTo (juce::File (kept));
        library.reset();
    }

    library = openKeptLibrary (juce::File (kept));
    if (library == nullptr)
    {
        std::fprintf (stderr, "cannot read the kept benchmark library %s\n", kept);
        std::exit (1);
    }
    applyPragmas (library->database);
    return library;
}

} // namespace tavro::bench
