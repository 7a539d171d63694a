#pragma once

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryStore.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tavro::app::testing
{

/** A library store over a freshly migrated database in a private temporary folder. */
class LibraryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = tavro::test::makeScratchFolder ("tavro-store-test-");
        ASSERT_TRUE (folder.isDirectory());
        ASSERT_TRUE (database.open (folder.getChildFile ("tavro-library.db").getFullPathName().toStdString()))
            << database.lastError();
        const auto migration = migrate (database);
        ASSERT_TRUE (migration.ok) << migration.error;
    }

    void TearDown() override
    {
        database.close();
        folder.deleteRecursively();
    }

    static ExtractedMetadata tags (const std::string& title, const std::string& artist = {},
                                   const std::string& album = {}, const std::string& albumArtist = {})
    {
        ExtractedMetadata metadata;
        metadata.title = title;
        metadata.artist = artist;
        metadata.album = album;
        metadata.albumArtist = albumArtist;
        metadata.codec = "mp3";
        metadata.sampleRate = 44100.0;
        metadata.channels = 2;
        return metadata;
    }

    /** A path inside the test folder; the file itself need not exist. */
    std::string pathFor (const std::string& fileName) const
    {
        return folder.getChildFile (fileName).getFullPathName().toStdString();
    }

    /** Stores one file (named after the title unless given) and returns its track id. */
    std::string addTrack (const ExtractedMetadata& metadata, const std::string& fileName = {},
                          std::optional<std::string> existingTrackId = std::nullopt)
    {
        const auto name = fileName.empty() ? metadata.title + ".mp3" : fileName;
        const auto id = store.upsertTrack (juce::File (pathFor (name)), metadata, std::nullopt, std::nullopt,
                                           existingTrackId);
        EXPECT_TRUE (id.has_value()) << database.lastError();
        return id.value_or (std::string());
    }

    std::int64_t count (const std::string& sql)
    {
        return database.queryInt64 (sql).value_or (-1);
    }

    /** The store's clock stands still unless a test moves it: the times it writes are the
        test's, whatever the machine's speed. */
    void letTimePass()
    {
        clockMs += 1000;
    }

    /** A clock over a time of the test's, advanced by stepMs at every reading. */
    static LibraryStore::Clock clockOver (std::atomic<std::int64_t>& timeMs, std::int64_t stepMs = 0)
    {
        return [&timeMs, stepMs] { return timeMs.fetch_add (stepMs); };
    }

    static std::vector<std::string> titlesOf (const std::vector<LibraryTrack>& tracks)
    {
        std::vector<std::string> titles;
        for (const auto& track : tracks)
            titles.push_back (track.title);
        return titles;
    }

    static constexpr std::int64_t startOfTestMs = 1'700'000'000'000;

    juce::File folder;
    Database database;
    std::atomic<std::int64_t> clockMs { startOfTestMs };
    std::atomic<std::int64_t> clockStepMs { 0 };
    LibraryStore store { database, [this] { return clockMs.fetch_add (clockStepMs.load()); } };
};

} // namespace tavro::app::testing
