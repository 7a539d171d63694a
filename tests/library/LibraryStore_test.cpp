/*
 * Exercises the library store through its public calls: watched roots, track and file upserts one
 * at a time or in batches, artwork, availability, search, index rebuilding and use from several
 * threads. The cases write through `store` and then check either its own reads or the rows
 * themselves, with raw SQL on the `database` beneath it. Many queries count a whole table or read
 * a column without a WHERE, so a case relies on starting with an empty library and on how many
 * rows it has added itself. Cases that compare times let the clock move on between two writes.
 * Cases about locking hold the database mutex themselves, or queue another thread on it, to force
 * one particular interleaving.
 */
#include "LibraryStoreFixture.h"

#include "core/infra/Logger.h"
#include "core/library/LibraryStoreSql.h"
#include "support/LogLines.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <thread>

namespace tavro::app::testing
{
namespace
{

// Counts the lines logged under "library" that begin with the prefix. The cast to int lets callers
// compare the result with plain literals without mixing signed and unsigned.
int countLogLines (const std::string& prefix)
{
    return static_cast<int> (tavro::test::countLogged ("library", prefix));
}

using StoreRootsTest = LibraryStoreTest;

TEST_F (StoreRootsTest, addingAWatchedPathTwiceGivesTheSameIdAndLogsOnce)
{
    // The logger is one instance for the whole process, so lines left by earlier cases would be
    // counted if it were not emptied first.
    Logger::instance().clear();

    const auto first = store.addRoot (pathFor ("music"));
    const auto second = store.addRoot (pathFor ("music"));
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first, second);
    EXPECT_EQ (countLogLines ("watching folder "), 1);
    // The same single line is matched again with one more character: after "watching folder "
    // comes "<", where an unredacted path would have put its own first character.
    EXPECT_EQ (countLogLines ("watching folder <"), 1) << "the path is redacted";

    const auto other = store.addRoot (pathFor ("Music"));
    ASSERT_TRUE (other.has_value());
    EXPECT_NE (*other, *first) << "paths differing in letter case are different folders";
}

TEST_F (StoreRootsTest, listsRootsByPathWithTheirScanState)
{
    // "/b" is added before "/a" so that the order of insertion and the order by path differ; a
    // listing in insertion order would fail the checks on roots[0] and roots[1].
    const auto b = store.addRoot ("/b").value();
    const auto a = store.addRoot ("/a").value();
    EXPECT_TRUE (store.markScanStarted (a));
    EXPECT_TRUE (store.markScanFinished (a, 42));
    EXPECT_TRUE (store.setRootEnabled (b, false));
    EXPECT_TRUE (store.markScanFinished (999, 1)) << "no matching row still succeeds";

    const auto roots = store.roots();
    ASSERT_EQ (roots.size(), 2u);
    EXPECT_EQ (roots[0].path, "/a");
    EXPECT_EQ (roots[0].fileCount, 42);
    EXPECT_GT (roots[0].lastScanFinished, 0);
    EXPECT_TRUE (roots[0].enabled);
    EXPECT_EQ (roots[1].path, "/b");
    EXPECT_EQ (roots[1].lastScanFinished, 0) << "never finished reads as 0";
    EXPECT_FALSE (roots[1].enabled);
}

TEST_F (StoreRootsTest, removingARootKeepsOrRemovesItsTracks)
{
    const auto musicRoot = store.addRoot (pathFor ("music")).value();
    const auto otherRoot = store.addRoot (pathFor ("other")).value();

    const auto inMusic = store.upsertTrack (juce::File (pathFor ("music/a.mp3")), tags ("A"), musicRoot, {}, {}).value();
    // The same track also has a file under another root: it goes with the track.
    ASSERT_TRUE (store.upsertTrack (juce::File (pathFor ("other/a.mp3")), tags ("A"), otherRoot, {}, inMusic));
    const auto onlyOther = store.upsertTrack (juce::File (pathFor ("other/b.mp3")), tags ("B"), otherRoot, {}, {}).value();

    // With false the root goes but its file rows stay, their root_id set to NULL. Of the three
    // files, music/a.mp3 becomes the one row without a root, and other/a.mp3 and other/b.mp3
    // remain under the other root, hence the counts 1, 3 and 2 below.
    ASSERT_TRUE (store.removeRoot (musicRoot, false));
    EXPECT_TRUE (store.trackById (inMusic).has_value());
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files WHERE root_id IS NULL"), 1);
    EXPECT_EQ (store.knownFiles (std::nullopt).size(), 3u);
    EXPECT_EQ (store.knownFiles (otherRoot).size(), 2u);

    const auto thirdRoot = store.addRoot (pathFor ("third")).value();
    ASSERT_TRUE (store.upsertTrack (juce::File (pathFor ("third/a.mp3")), tags ("A"), thirdRoot, {}, inMusic));
    // With true, every track that has a file under the root is erased whole. The track had files
    // in music, other and third by now, so removing only the third root must also take away the
    // two rows outside it, which the count of 0 below confirms.
    ASSERT_TRUE (store.removeRoot (thirdRoot, true));
    EXPECT_FALSE (store.trackById (inMusic).has_value());
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files WHERE track_id = '" + inMusic + "'"), 0);
    // This track never had a file under the removed root, so it must survive although it shares
    // the other root with the erased one.
    EXPECT_TRUE (store.trackById (onlyOther).has_value());
    EXPECT_EQ (store.roots().size(), 1u);
}

using StoreTracksTest = LibraryStoreTest;

TEST_F (StoreTracksTest, upsertOfAKnownPathKeepsItsIdsAndAddedTime)
{
    auto metadata = tags ("Song", "Artist", "Album");
    const auto trackId = addTrack (metadata, "song.mp3");
    // Gives the same path a content hash. No track id is passed, so the store has to find the
    // track by its path; the later upsert passes no hash, which lets the case check that this one
    // is kept.
    ASSERT_TRUE (store.upsertTrack (juce::File (pathFor ("song.mp3")), metadata, std::nullopt,
                                    std::string ("hash-1"), std::nullopt));
    const auto fileId = store.knownFiles (std::nullopt).at (0).fileId;
    // Only one track exists, so the query needs no WHERE to read its times.
    const auto addedBefore = count ("SELECT added_at FROM tracks");
    const auto updatedBefore = count ("SELECT updated_at FROM tracks");

    // The times are compared with a strict greater-than below, so the clock has to move between
    // the two writes.
    letTimePass();
    metadata.title = "Song (Remastered)";
    const auto again = store.upsertTrack (juce::File (pathFor ("song.mp3")), metadata, std::nullopt, std::nullopt,
                                          std::nullopt);

    ASSERT_EQ (again, trackId);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files"), 1);
    EXPECT_EQ (store.knownFiles (std::nullopt).at (0).fileId, fileId);
    EXPECT_EQ (count ("SELECT added_at FROM tracks"), addedBefore);
    EXPECT_GT (count ("SELECT updated_at FROM tracks"), updatedBefore);
    EXPECT_EQ (database.queryText ("SELECT content_hash FROM track_files"), "hash-1") << "no hash keeps the stored one";
    EXPECT_EQ (store.trackById (trackId)->title, "Song (Remastered)");
}

TEST_F (StoreTracksTest, aGivenTrackIdWinsOverTheOneStoredForThePath)
{
    const auto first = addTrack (tags ("One"), "one.mp3");
    const auto second = addTrack (tags ("Two"), "two.mp3");

    // The path already belongs to the first track, but the id passed last names the second. The
    // file row moves over, leaving the second track with two files and the first with none.
    const auto moved = store.upsertTrack (juce::File (pathFor ("one.mp3")), tags ("Two"), std::nullopt, std::nullopt,
                                          second);
    ASSERT_EQ (moved, second);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files WHERE track_id = '" + second + "'"), 2);
    EXPECT_FALSE (store.trackById (first).has_value()) << "a track without files is in no list";
    EXPECT_EQ (store.allTrackIds().size(), 2u) << "but still among all ids";
}

TEST_F (StoreTracksTest, storesFileFactsAndReadsThemBack)
{
    auto metadata = tags ("Facts", "Artist", "Album", "Album Artist");
    metadata.genre = "Jazz";
    // In milliseconds this is 999.9, which has no whole-number form. The fraction is cut off
    // rather than rounded up, so the value read back differs slightly from the one given.
    metadata.durationSeconds = 0.9999;
    metadata.trackNumber = 3;
    metadata.discNumber = 1;
    metadata.year = 1999;
    metadata.bpm = 121.5;
    metadata.musicalKey = "Am";
    metadata.codec = "flac";
    metadata.sampleRate = 48000.0;
    metadata.channels = 1;
    metadata.bitDepth = 24;

    const auto file = folder.getChildFile ("facts.flac");
    // The text is 12 bytes long, which is the file size expected further down. A real file is
    // needed because the size and the modification time are taken from the disk and not from the
    // metadata.
    ASSERT_TRUE (file.replaceWithText ("twelve bytes"));
    const auto id = store.upsertTrack (file, metadata, std::nullopt, std::nullopt, std::nullopt).value();
    // Overwrites the time with a value whose conversion shows the rounding: 1999 ms divided by
    // 1000 gives 1 when cut off, but would give 2 if rounded.
    ASSERT_TRUE (database.exec ("UPDATE tracks SET added_at = 1999"));

    const auto track = store.trackById (id).value();
    EXPECT_EQ (track.durationSeconds, 0.999) << "0.9999 s is stored as 999 ms";
    EXPECT_EQ (track.addedAt, 1) << "1999 ms reads as 1 s";
    EXPECT_EQ (track.origin, TrackSource::local);
    EXPECT_EQ (track.genre, "Jazz");
    EXPECT_EQ (track.albumArtist, "Album Artist");
    EXPECT_EQ (track.trackNumber, 3);
    EXPECT_EQ (track.discNumber, 1);
    EXPECT_EQ (track.year, 1999);
    EXPECT_EQ (track.bpm, 121.5);
    EXPECT_EQ (track.musicalKey, "Am");
    EXPECT_EQ (track.codec, "flac");
    EXPECT_EQ (track.sampleRate, 48000.0);
    EXPECT_EQ (track.channels, 1);
    EXPECT_EQ (track.bitDepth, 24);
    EXPECT_EQ (track.fileSizeBytes, 12);
    EXPECT_EQ (track.path, file.getFullPathName().toStdString());
    EXPECT_EQ (track.availability, TrackAvailability::available);
    EXPECT_FALSE (track.resonated);
    EXPECT_FALSE (track.cloudTrackId.has_value());
    EXPECT_FALSE (track.artworkId.has_value());

    const auto known = store.knownFiles (std::nullopt).at (0);
    EXPECT_EQ (known.fileSizeBytes, 12);
    // Kept in full milliseconds, unlike the added time of a track, which is read in whole seconds.
    EXPECT_EQ (known.modifiedAtMs, file.getLastModificationTime().toMilliseconds());
    EXPECT_EQ (known.trackId, id);
}

TEST_F (StoreTracksTest, unknownStoredTextsReadAsLocalAndAvailable)
{
    const auto id = addTrack (tags ("Odd"));
    // Writes texts that match no known name straight into the tables, as the store's own calls
    // take enum values and could not produce them. Reading must fall back to a default instead of
    // failing or dropping the row.
    ASSERT_TRUE (database.exec ("UPDATE tracks SET origin = 'somewhere'; UPDATE track_files SET availability = 'gone'"));
    const auto track = store.trackById (id).value();
    EXPECT_EQ (track.origin, TrackSource::local);
    EXPECT_EQ (track.availability, TrackAvailability::available);
    EXPECT_EQ (store.knownFiles (std::nullopt).at (0).availability, TrackAvailability::available);
}

TEST_F (StoreTracksTest, durationsThatDoNotFitAnIntegerAreStoredSafely)
{
    struct Case { double seconds; std::int64_t expectedMs; };
    // Converting a double that is NaN or outside the range of the integer type is undefined in
    // C++, so such values have to be handled before the cast. NaN becomes 0 and values too large
    // or too small are held at the limits: 1.0e300 s would be 1.0e303 ms, far above the 64-bit
    // maximum of about 9.2e18.
    const Case cases[] = {
        { 0.9999, 999 },
        { -1.5, -1500 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max() },
        { -std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min() },
        { 1.0e300, std::numeric_limits<std::int64_t>::max() },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (librarySql::millisecondsFromSeconds (c.seconds), c.expectedMs) << c.seconds;

        auto metadata = tags ("Length");
        metadata.durationSeconds = c.seconds;
        // The same path is used for each case, so the one track row is updated each time and the
        // query below, which has no WHERE, reads the value of the current case.
        addTrack (metadata, "length.mp3");
        EXPECT_EQ (count ("SELECT duration_ms FROM tracks"), c.expectedMs) << c.seconds;
    }
}

TEST_F (StoreTracksTest, theBestFileIsAnAvailableOneThenTheSmallestFileId)
{
    const auto id = addTrack (tags ("Twice"), "first.mp3");
    // Passing the id of the first track attaches the second file to it, so one track has two files
    // to choose from.
    addTrack (tags ("Twice"), "second.mp3", id);
    // The file stored first is made missing and the second available, so the available one has to
    // be chosen whatever the order of their ids.
    ASSERT_TRUE (store.setAvailability (pathFor ("first.mp3"), TrackAvailability::missing));
    ASSERT_TRUE (store.setAvailability (pathFor ("second.mp3"), TrackAvailability::available));

    EXPECT_EQ (store.trackById (id)->path, pathFor ("second.mp3"));

    ASSERT_TRUE (store.setAvailability (pathFor ("second.mp3"), TrackAvailability::missing));
    std::string smallestFile;
    std::string smallestId;
    // Which of the two files has the smaller id is not known in advance, so the expected path is
    // worked out from the stored ids. An empty smallestId means none has been looked at yet; the
    // comma joins both assignments into the single statement of the if.
    for (const auto& known : store.knownFiles (std::nullopt))
        if (smallestId.empty() || known.fileId < smallestId)
            smallestId = known.fileId, smallestFile = known.path;

    const auto track = store.trackById (id).value();
    EXPECT_EQ (track.path, smallestFile);
    EXPECT_EQ (track.availability, TrackAvailability::missing);
    // A 0 as the second argument does not ask for zero rows: the track is still returned.
    EXPECT_EQ (store.tracks (TrackSort::Title, 0, 0).size(), 1u) << "one row per track, however many files";

    // No stored file has this path; changing nothing counts as success, not as an error.
    EXPECT_TRUE (store.setAvailability (pathFor ("nowhere.mp3"), TrackAvailability::missing));
}

// The availability refresh reads every file's state, checks the disk and only then writes: a
// mark written in between (the player found the file unreadable) must survive its write.
TEST_F (StoreTracksTest, markingAFileFoundOrGoneFollowsTheStateStoredAtTheTimeOfWriting)
{
    const auto id = addTrack (tags ("Moves"), "moves.mp3");
    ASSERT_FALSE (id.empty());
    const auto path = pathFor ("moves.mp3");

    // The rule the table spells out: a found file changes only from missing to available, because
    // being on the disk says nothing about whether it can be read or decoded, so unreadable and
    // unsupported stay. A file that is gone becomes missing from any state.
    const struct { TrackAvailability stored; bool found; TrackAvailability expected; } cases[] = {
        { TrackAvailability::missing,     true,  TrackAvailability::available },
        { TrackAvailability::available,   true,  TrackAvailability::available },
        { TrackAvailability::unreadable,  true,  TrackAvailability::unreadable },
        { TrackAvailability::unsupported, true,  TrackAvailability::unsupported },
        { TrackAvailability::available,   false, TrackAvailability::missing },
        { TrackAvailability::unreadable,  false, TrackAvailability::missing },
        { TrackAvailability::unsupported, false, TrackAvailability::missing },
        { TrackAvailability::missing,     false, TrackAvailability::missing },
    };
    for (const auto& c : cases)
    {
        // Puts the single file row into the starting state of this case, undoing what the previous
        // one left behind.
        ASSERT_TRUE (store.setAvailability (path, c.stored));
        EXPECT_TRUE (c.found ? store.markFileFound (path) : store.markFileGone (path));
        EXPECT_EQ (store.knownFiles (std::nullopt).at (0).availability, c.expected)
            << trackAvailabilityName (c.stored) << (c.found ? " found" : " gone");
    }
    EXPECT_TRUE (store.markFileGone (pathFor ("nowhere.mp3")));
}

TEST_F (StoreTracksTest, aTrackWhoseFilesAreAllGoneIsNotFound)
{
    const auto id = addTrack (tags ("Gone"));
    // Deletes the file row behind the store's back and leaves the track row in place. A lookup by
    // id then finds nothing, just as for an id that was never stored.
    ASSERT_TRUE (database.exec ("DELETE FROM track_files"));
    EXPECT_FALSE (store.trackById (id).has_value());
    EXPECT_FALSE (store.trackById ("no-such-id").has_value());
}

TEST_F (StoreTracksTest, artworkIsStoredOncePerPictureAndKeptWhenAReadFindsNone)
{
    // Seven bytes in all, the size checked below. They need not form a real picture, since the
    // store keeps and hashes them as they are.
    EmbeddedArtwork picture { "image/png", { 0x89, 'P', 'N', 'G', 1, 2, 3 } };
    auto withPicture = tags ("One");
    withPicture.artwork = picture;

    const auto first = addTrack (withPicture, "one.mp3");
    withPicture.title = "Two";
    // Another track and path with the same picture bytes: both tracks must end up pointing at one
    // artwork row.
    const auto second = addTrack (withPicture, "two.mp3");

    EXPECT_EQ (count ("SELECT COUNT(*) FROM artwork"), 1);
    const auto artworkId = store.trackById (first)->artworkId.value();
    EXPECT_EQ (store.trackById (second)->artworkId, artworkId);
    // The artwork id is the SHA-256 of the picture bytes in hexadecimal, 32 bytes written as 64
    // characters. Equal pictures therefore get equal ids, which is what lets them share a row.
    EXPECT_EQ (artworkId, juce::SHA256 (picture.bytes.data(), picture.bytes.size()).toHexString().toStdString());
    EXPECT_EQ (artworkId.size(), 64u);
    EXPECT_EQ (store.artworkData (artworkId), picture.bytes);
    EXPECT_EQ (database.queryText ("SELECT mime_type FROM artwork"), "image/png");
    EXPECT_EQ (count ("SELECT size_bytes FROM artwork"), 7);

    addTrack (tags ("One"), "one.mp3");
    EXPECT_EQ (store.trackById (first)->artworkId, artworkId) << "a read without a picture keeps the stored one";

    auto emptyPicture = tags ("One");
    // The artwork is present but has no bytes. It must be treated like no picture at all;
    // otherwise a second row would appear, under the hash of empty data.
    emptyPicture.artwork = EmbeddedArtwork { "image/jpeg", {} };
    addTrack (emptyPicture, "one.mp3");
    EXPECT_EQ (count ("SELECT COUNT(*) FROM artwork"), 1) << "an empty picture stores nothing";
    EXPECT_TRUE (store.artworkData ("unknown").empty());
}

TEST_F (StoreTracksTest, anAlbumsCoverIsStoredOnceAndItsLaterFilesLetTheirCopyGoWithoutTheStoreLock)
{
    // The same cover in every file of an album, as ripped and bought albums come.
    const EmbeddedArtwork cover { "image/jpeg", std::vector<std::uint8_t> (200000, 7) };
    const auto coverId = juce::SHA256 (cover.bytes.data(), cover.bytes.size()).toHexString().toStdString();
    const auto root = store.addRoot (folder.getFullPathName().toStdString()).value();
    // Builds one file's upsert with its own copy of the cover and lets prepareUpsert work on it.
    // That call may drop the copy when the picture is already stored, so what the returned upsert
    // still holds is what the case examines.
    const auto prepared = [&] (const std::string& title, std::optional<std::int64_t> rootId)
    {
        TrackUpsert upsert { juce::File (pathFor (title + ".mp3")), tags (title, "Band", "Album"), rootId, std::nullopt, std::nullopt };
        upsert.metadata.artwork = cover;
        store.prepareUpsert (upsert);
        return upsert;
    };

    // Nothing stored yet: the album's first files keep their copy for the writer.
    std::vector<TrackUpsert> first { prepared ("One", root), prepared ("Two", root) };
    EXPECT_TRUE (first[0].metadata.artwork.has_value());
    EXPECT_TRUE (first[1].metadata.artwork.has_value());
    for (const auto& id : store.upsertTracks (first))
        EXPECT_TRUE (id.has_value());

    // Once it is stored, a later file learns so while another writer holds the store lock,
    // and lets its copy go. One of them is refused (its folder is gone), so that the batch
    // is written file by file: the others still point at the stored picture.
    std::vector<TrackUpsert> later;
    {
        // Declared outside the block that holds the lock. The future of std::async waits for its
        // task when destroyed, so if the assertion below returns early, the lock is released first
        // and a task waiting for it can still finish instead of hanging the test.
        std::future<void> preparing;
        {
            // Stands in for another writer: as long as this guard lives, anything in prepareUpsert
            // that needed the store lock would block.
            const std::lock_guard lock (database.mutex());
            preparing = std::async (std::launch::async, [&]
            {
                later.push_back (prepared ("Three", root));
                later.push_back (prepared ("Orphan", std::int64_t { 12345 }));
                later.push_back (prepared ("Four", root));
            });
            // Waits with a limit, so that a task blocked on the lock shows as a failed assertion
            // instead of a test that does not end. It also makes sure that `later` is complete
            // before it is read.
            ASSERT_EQ (preparing.wait_for (std::chrono::seconds (60)), std::future_status::ready)
                << "preparing a file waited for the store lock";
        }
    }
    for (const auto& upsert : later)
        EXPECT_FALSE (upsert.metadata.artwork.has_value()) << upsert.metadata.title << " kept its copy of a stored picture";
    // The three upserts no longer carry any picture bytes. The root id 12345 belongs to no root,
    // so the middle file is refused, and its empty place keeps the other ids at the positions of
    // their files.
    const auto ids = store.upsertTracks (later);
    ASSERT_EQ (ids.size(), 3u);
    EXPECT_TRUE (ids[0].has_value());
    EXPECT_FALSE (ids[1].has_value());
    EXPECT_TRUE (ids[2].has_value());

    EXPECT_EQ (count ("SELECT COUNT(*) FROM artwork"), 1);
    EXPECT_EQ (store.artworkData (coverId), cover.bytes);
    // One, Two, Three and Four point at the cover, which makes 4. Orphan left no track behind, so
    // it is not among them.
    EXPECT_EQ (count ("SELECT COUNT(*) FROM tracks WHERE artwork_id = '" + coverId + "'"), 4);
}

TEST_F (StoreTracksTest, aRefusedFileRowRollsBackTheTrackButKeepsThePicture)
{
    auto metadata = tags ("Orphan");
    metadata.artwork = EmbeddedArtwork { "image/jpeg", { 1, 2, 3 } };

    // A root id whose folder was removed while a scan of it ran.
    const auto id = store.upsertTrack (juce::File (pathFor ("orphan.mp3")), metadata, std::int64_t { 12345 },
                                       std::nullopt, std::nullopt);
    EXPECT_FALSE (id.has_value());
    // A refused file row must not leave a track without files behind, so the track goes with it.
    // The picture stays: it is identified by its content alone and can serve the next file that
    // carries it.
    EXPECT_EQ (count ("SELECT COUNT(*) FROM tracks"), 0);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files"), 0);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM artwork"), 1);
}

TEST_F (StoreTracksTest, aBatchStoresEachFileAsASingleUpsertWouldAndSkipsOnlyTheRefusedOne)
{
    const auto known = addTrack (tags ("Known"), "known.mp3");
    const auto knownFileId = store.knownFiles (std::nullopt).at (0).fileId;
    const auto root = store.addRoot (folder.getFullPathName().toStdString()).value();

    auto refused = tags ("Orphan");
    refused.artwork = EmbeddedArtwork { "image/jpeg", { 1, 2, 3 } };
    // Four different situations in one batch: a path already stored, a root id that does not
    // exist, a path not seen before, and a new path that names an existing track. The ids come
    // back by position, so the expected result is known, none, new, known.
    std::vector<TrackUpsert> batch {
        { juce::File (pathFor ("known.mp3")), tags ("Known, again"), root, std::string ("h1"), std::nullopt },
        { juce::File (pathFor ("orphan.mp3")), refused, std::int64_t { 12345 }, std::nullopt, std::nullopt },
        { juce::File (pathFor ("new.mp3")), tags ("New"), root, std::nullopt, std::nullopt },
        { juce::File (pathFor ("moved.mp3")), tags ("Moved"), root, std::nullopt, known },
    };
    const auto ids = store.upsertTracks (batch);

    ASSERT_EQ (ids.size(), 4u);
    EXPECT_EQ (ids[0], known);
    EXPECT_FALSE (ids[1].has_value());
    ASSERT_TRUE (ids[2].has_value());
    EXPECT_NE (*ids[2], known);
    EXPECT_EQ (ids[3], known);
    // Known and New are the two tracks. The three files are known.mp3, new.mp3 and moved.mp3, the
    // last being a second file of the known track.
    EXPECT_EQ (count ("SELECT COUNT(*) FROM tracks"), 2);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files"), 3);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files WHERE path LIKE '%orphan.mp3'"), 0);
    // Updating a stored path has to keep the id of its file row as well as that of its track.
    EXPECT_EQ (database.queryText ("SELECT id FROM track_files WHERE path LIKE '%known.mp3'"), knownFileId);
    EXPECT_EQ (store.trackById (*ids[2])->title, "New");
    EXPECT_TRUE (store.upsertTracks ({}).empty());
}

TEST_F (StoreTracksTest, aBatchWritesTheRowsThatFileByFileUpsertsWrite)
{
    // More files than one statement of tracks holds, with what joins files in a batch: a path
    // stored before, a file naming a track of the same batch, one picture in several files, a
    // picture stored before, and a file without a picture over a track that has one.
    const EmbeddedArtwork shared { "image/png", { 1, 2, 3 } };
    // Builds the same input for either store. The root and the track stored beforehand are created
    // inside, because their ids belong to the database they were made in and could not be carried
    // over to the other.
    const auto build = [&] (LibraryStore& target)
    {
        const auto root = target.addRoot (folder.getFullPathName().toStdString()).value();
        auto before = tags ("Before", "Old", "Older");
        before.artwork = EmbeddedArtwork { "image/png", { 9 } };
        const auto stored = target.upsertTrack (juce::File (pathFor ("stored.mp3")), before, root, std::string ("h0"),
                                                std::nullopt);
        std::vector<TrackUpsert> batch;
        for (int i = 0; i < 70; ++i)
        {
            auto metadata = tags ("Song " + std::to_string (i), "Artist " + std::to_string (i % 3), "Album");
            // The divisors 3, 4, 5, 7 and 2 spread missing and present values over the files in
            // differing combinations, so that a value bound to the wrong row or left over from the
            // previous one would show in the comparison.
            metadata.trackNumber = i % 5 == 0 ? std::optional<int>() : std::optional<int> (i);
            metadata.bpm = i % 4 == 0 ? std::optional<double> (120.5) : std::nullopt;
            metadata.durationSeconds = i + 0.25;
            if (i % 7 == 0)
                metadata.artwork = shared;
            batch.push_back ({ juce::File (pathFor ("song-" + std::to_string (i) + ".mp3")), metadata, root,
                               i % 2 == 0 ? std::optional<std::string> ("h" + std::to_string (i)) : std::nullopt,
                               std::nullopt });
        }
        batch.push_back ({ juce::File (pathFor ("stored.mp3")), tags ("After", "New", "Newer"), root, std::nullopt,
                           std::nullopt });
        // Names the track that stored.mp3, just before it in the batch, also writes. Two files
        // then update one track within a single batch, and the result has to follow their order as
        // it does file by file.
        batch.push_back ({ juce::File (pathFor ("copy.flac")), tags ("Copy"), root, std::nullopt, stored });
        return batch;
    };

    // Each store's clock ticks at every reading, so a track written and then updated stores two
    // times in both, however fast the machine writes.
    clockStepMs = 1;
    // The second store has a clock of its own, starting at the same time and advancing 1 ms per
    // reading, so neither store's readings move the other's times.
    std::atomic<std::int64_t> fileByFileClockMs { startOfTestMs };
    Database fileByFile;
    ASSERT_TRUE (fileByFile.open (folder.getChildFile ("file-by-file.db").getFullPathName().toStdString()));
    ASSERT_TRUE (migrate (fileByFile).ok);
    LibraryStore single (fileByFile, clockOver (fileByFileClockMs, 1));
    for (const auto& f : build (single))
        ASSERT_TRUE (single.upsertTrack (f.file, f.metadata, f.rootId, f.contentHash, f.existingTrackId).has_value());

    // The batch as a scan writes it: its facts gathered before, its statements kept between batches.
    auto batch = build (store);
    for (auto& f : batch)
        store.prepareUpsert (f);
    const LibraryStore::ScanCache scanCache (store);
    // With true a batch may stop early to let a waiting writer in. Nothing else wants the lock
    // here, so all 72 ids are expected: 70 songs, stored.mp3 and copy.flac.
    const auto ids = store.upsertTracks (batch, true);
    ASSERT_EQ (ids.size(), 72u);
    EXPECT_TRUE (std::all_of (ids.begin(), ids.end(), [] (const auto& id) { return id.has_value(); }));

    // Ids and times are new in each database; everything else must match, the search index too.
    const auto rows = [] (Database& db)
    {
        std::vector<std::string> lines;
        // Times are compared only as whether added and updated are equal, since their values
        // differ between the databases. The subqueries repeat totals on each line: the number of
        // tracks and pictures, the matches for "song", and the titles found by "newer", where a
        // search entry out of step with its track would show.
        auto query = db.prepare (
            "SELECT f.path, t.title, t.artist, t.album, t.album_artist, t.genre, t.duration_ms, t.track_number, "
            "t.disc_number, t.year, t.bpm, t.musical_key, t.origin, t.artwork_id, t.added_at = t.updated_at, "
            "f.track_id = t.id, f.root_id, f.codec, f.sample_rate, f.channels, f.bit_depth, f.content_hash, "
            "f.availability, f.file_size, (SELECT COUNT(*) FROM tracks), (SELECT COUNT(*) FROM artwork), "
            "(SELECT COUNT(*) FROM track_search WHERE track_search MATCH '\"song\"*'), "
            "(SELECT group_concat(title) FROM tracks WHERE rowid IN (SELECT rowid FROM track_search "
            "WHERE track_search MATCH '\"newer\"*')) "
            "FROM track_files f JOIN tracks t ON t.id = f.track_id ORDER BY f.path");
        while (query.step())
        {
            std::string line;
            // The 28 is the number of columns selected above and has to change with that list.
            // NULL is written out as a word so that it cannot be confused with an empty text.
            for (int column = 0; column < 28; ++column)
                line += (query.isNull (column) ? std::string ("NULL") : query.columnText (column)) + " | ";
            lines.push_back (line);
        }
        return lines;
    };
    EXPECT_EQ (rows (database), rows (fileByFile));
    fileByFile.close();
}

TEST_F (StoreTracksTest, storingFilesAgainWritesOnlyWhatChangedAndKeepsEveryIndexWhole)
{
    // Files enough that each index spans many pages, stored as a scan stores them.
    const auto root = store.addRoot (folder.getFullPathName().toStdString()).value();
    constexpr int fileCount = 600;
    // Builds the same 600 files each time and lets the caller alter each one. The change is
    // applied before prepareUpsert, so the facts gathered there belong to the altered file.
    const auto batchOf = [&] (const std::function<void (int, TrackUpsert&)>& change)
    {
        std::vector<TrackUpsert> batch;
        for (int i = 0; i < fileCount; ++i)
        {
            auto metadata = tags ("Song " + std::to_string (i), "Artist " + std::to_string (i % 40),
                                  "Album " + std::to_string (i % 60));
            metadata.genre = "Genre " + std::to_string (i % 7);
            metadata.trackNumber = i % 12 + 1;
            metadata.discNumber = 1;
            TrackUpsert file { juce::File (pathFor ("song-" + std::to_string (i) + ".mp3")), metadata, root,
                               "hash-" + std::to_string (i), std::nullopt };
            change (i, file);
            store.prepareUpsert (file);
            batch.push_back (std::move (file));
        }
        return batch;
    };
    // Succeeds only when each file has an id. Without the second argument a batch is not expected
    // to stop early, so a shorter result counts as a failure here.
    const auto storeAll = [&] (const std::vector<TrackUpsert>& batch)
    {
        const auto ids = store.upsertTracks (batch);
        return ids.size() == batch.size() && std::all_of (ids.begin(), ids.end(), [] (const auto& id) { return id.has_value(); });
    };
    // SQLite's integrity_check compares the ordinary indexes with their tables. The full-text
    // index has a check of its own, run as a special insert; the rank of 1 asks FTS5 to compare
    // the index with the text it was built from as well.
    const auto wholeIndexes = [&]
    {
        EXPECT_EQ (database.queryText ("PRAGMA integrity_check"), "ok");
        EXPECT_TRUE (database.exec ("INSERT INTO track_search(track_search, rank) VALUES ('integrity-check', 1)"))
            << database.lastError();
    };
    ASSERT_TRUE (storeAll (batchOf ([] (int, TrackUpsert&) {})));
    // Empties the write-ahead log, so that the frames counted after the next run come from that
    // run alone.
    ASSERT_TRUE (database.exec ("PRAGMA wal_checkpoint(TRUNCATE)"));

    // The same files again (Refresh Metadata of an unchanged library): the pages written are
    // the rows' own, for their new times, and no index's.
    letTimePass();
    ASSERT_TRUE (storeAll (batchOf ([] (int, TrackUpsert&) {})));
    auto checkpoint = database.prepare ("PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_TRUE (checkpoint.step());
    // The second column of the checkpoint's result is the number of frames in the log, that is, of
    // pages written since it was emptied. A page written in two transactions counts twice.
    const auto pagesWritten = checkpoint.columnInt64 (1);
    checkpoint.reset();
    // dbstat has a row for each page of the database, so this gives the pages the two tables take
    // up. Rewriting even one of the indexes, which span many pages, should push the count past
    // this bound and its small allowance.
    const auto rowPages = count ("SELECT COUNT(*) FROM dbstat WHERE name IN ('tracks', 'track_files')");
    EXPECT_LE (pagesWritten, rowPages + 2) << "of " << count ("SELECT COUNT(*) FROM dbstat") << " pages";
    EXPECT_EQ (count ("SELECT COUNT(*) FROM tracks WHERE updated_at = added_at"), 0);
    // A single distinct time shows that no file row was passed over while others were brought up
    // to date, even though nothing but the time had changed.
    EXPECT_EQ (count ("SELECT COUNT(DISTINCT scanned_at) FROM track_files"), 1);
    wholeIndexes();

    // Each thing an index or the search follows, changed in some files; every tenth file
    // moves to the first file's track, as a copy of it found by its content would.
    const auto firstTrack = database.queryText ("SELECT track_id FROM track_files WHERE path = '"
                                                + pathFor ("song-0.mp3") + "'").value_or ("");
    ASSERT_FALSE (firstTrack.empty());
    // The tags of song 0. Case 9 below gives them to the files it moves onto that track.
    const auto firstTags = batchOf ([] (int, TrackUpsert&) {}).front().metadata;
    const auto changed = batchOf ([&] (int i, TrackUpsert& file)
    {
        auto& metadata = file.metadata;
        // Each case takes every tenth file, 60 of the 600, and alters one thing, so a failure in
        // the loop further down points to the kind of change that caused it.
        switch (i % 10)
        {
            case 0: file.contentHash.reset(); break; // a read without a hash keeps the stored one
            case 1: metadata.artist = "Changed Artist " + std::to_string (i); break;
            case 2: metadata.album = "Changed Album"; break;
            case 3: metadata.discNumber = 2; break;
            case 4: metadata.trackNumber.reset(); break;
            case 5: metadata.title = "Renamed " + std::to_string (i); break;
            case 6: metadata.genre = "Changed Genre"; break;
            case 7: file.contentHash = "new-hash-" + std::to_string (i); break;
            case 8: metadata.availability = TrackAvailability::unreadable; break;
            // The moved files also take over the first file's tags. They all write the same track,
            // so with tags of their own the last one written would decide what the track says and
            // the comparison for song 0 would fail.
            case 9: file.existingTrackId = firstTrack; metadata = firstTags; break;
        }
    });
    letTimePass();
    ASSERT_TRUE (storeAll (changed));
    wholeIndexes();

    auto row = database.prepare ("SELECT t.id, t.title, t.artist, t.album, t.disc_number, t.track_number, t.genre, "
                                 "f.content_hash, f.availability FROM track_files f JOIN tracks t ON t.id = f.track_id "
                                 "WHERE f.path = ?1");
    for (int i = 0; i < fileCount; ++i)
    {
        SCOPED_TRACE (i);
        const auto& file = changed[static_cast<std::size_t> (i)];
        row.reset();
        row.bindText (1, file.file.getFullPathName().toStdString());
        ASSERT_TRUE (row.step());
        // Only song 0 itself and the files ending in 9 belong to the first track; a file of any
        // other group on it would mean that rows were mixed up in the batch.
        EXPECT_EQ (row.columnText (0) == firstTrack, i % 10 == 9 || i == 0);
        EXPECT_EQ (row.columnText (1), file.metadata.title);
        EXPECT_EQ (row.columnText (2), file.metadata.artist);
        EXPECT_EQ (row.columnText (3), file.metadata.album);
        EXPECT_EQ (row.columnInt64 (4), file.metadata.discNumber.value());
        EXPECT_EQ (row.isNull (5), ! file.metadata.trackNumber.has_value());
        EXPECT_EQ (row.columnText (6), file.metadata.genre);
        // Where the hash was reset, as for song 10, the one from the first run, "hash-10", must
        // still be there.
        EXPECT_EQ (row.columnText (7), file.contentHash.value_or ("hash-" + std::to_string (i)));
        EXPECT_EQ (row.columnText (8), trackAvailabilityName (file.metadata.availability));
    }
    EXPECT_EQ (store.search ("renamed", 0).size(), static_cast<std::size_t> (fileCount / 10));
    // "Changed" appears in the artist of group 1, the album of group 2 and the genre of group 6:
    // three groups of 60, so 180 tracks. The search must therefore follow all three columns, and a
    // limit of 0 must not cut the result.
    EXPECT_EQ (store.search ("changed", 0).size(), static_cast<std::size_t> (3 * fileCount / 10));
}

TEST_F (StoreTracksTest, aBatchCutShortForAWaitingWriterStoresAPrefixAndTheRestCanBeGivenAgain)
{
    const auto root = store.addRoot (folder.getFullPathName().toStdString()).value();
    std::vector<TrackUpsert> batch;
    for (int i = 0; i < 150; ++i)
        batch.push_back ({ juce::File (pathFor ("song-" + std::to_string (i) + ".mp3")), tags ("Song " + std::to_string (i)),
                           root, std::nullopt, std::nullopt });

    // The batch asks for the lock first and the window's write after it, both while it is held:
    // once let go, the batch writes with the window's write waiting behind it.
    const auto waitForWaiters = [this] (std::uint64_t count)
    {
        while (database.mutex().waiting() < count)
            std::this_thread::yield();
    };
    // This and the flag below are plain variables written by the other threads. They may be read
    // only after both joins.
    std::vector<std::optional<std::string>> ids;
    bool windowWrote = false;
    database.mutex().lock();
    std::thread batchWriter ([&] { ids = store.upsertTracks (batch, true); });
    // The window's thread is started only once the batch is known to be waiting. Without this wait
    // the window could get the lock first, and the batch would then have no reason to stop early.
    waitForWaiters (1);
    std::thread window ([&]
    {
        const std::lock_guard lock (database.mutex());
        windowWrote = database.exec ("INSERT INTO settings(key, value, updated_at) VALUES ('window', 'wrote', 0)");
    });
    waitForWaiters (2);
    database.mutex().unlock();
    batchWriter.join();
    window.join();

    EXPECT_TRUE (windowWrote);
    // The batch has to make some progress before giving way, or a caller that hands in the rest
    // again could repeat itself without end. It also must not finish, as a writer was waiting
    // behind it.
    ASSERT_GT (ids.size(), 0u);
    ASSERT_LT (ids.size(), batch.size());
    EXPECT_TRUE (std::all_of (ids.begin(), ids.end(), [] (const auto& id) { return id.has_value(); }));
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files"), static_cast<std::int64_t> (ids.size()));
    // Position i must hold song i: what was stored is the beginning of the batch without gaps, so
    // the number of ids alone tells the caller where to go on.
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (store.trackById (*ids[i])->title, "Song " + std::to_string (i));

    // Starts at the first file not stored. Had 64 ids come back, this would hold songs 64 to 149,
    // which is 86 files.
    const std::vector<TrackUpsert> rest (batch.begin() + static_cast<std::ptrdiff_t> (ids.size()), batch.end());
    const auto restIds = store.upsertTracks (rest, true);
    ASSERT_EQ (restIds.size(), rest.size());
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files"), 150);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_search WHERE track_search MATCH '\"song\"*'"), 150);
}

// The index a scan set aside is built again without holding up the window: a write that
// comes to wait for the store lock while the build runs is let through, and the build begun again.
TEST_F (StoreTracksTest, rebuildingASetAsideIndexGivesWayToAWaitingWrite)
{
    // The rows are written directly with SQL, as only their number matters: the build must last
    // long enough to be asked whether to quit while it is still running.
    ASSERT_TRUE (database.exec ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                "INSERT INTO tracks(id, title, added_at, updated_at) SELECT 't' || i, 'x', 0, 0 FROM n"));
    // Each hash is 32 random bytes as hexadecimal text, so the index gets 20000 long entries in no
    // useful order, which makes building it real work.
    ASSERT_TRUE (database.exec ("INSERT INTO track_files(id, track_id, path, content_hash, scanned_at) "
                                "SELECT 'f' || rowid, id, '/m/' || rowid, hex(randomblob(32)), 0 FROM tracks"));
    const auto indexed = [this] { return count ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_track_files_hash'"); };
    {
        // Does what a scan does when it expects many new files, which sets the hash index aside.
        // The index is still absent after the cache has gone out of scope, as the assertion below
        // shows, so bringing it back takes the separate call to restoreIndexes.
        LibraryStore::ScanCache cache (store);
        cache.noteFolderStart();
        cache.expectNewFiles (20000);
    }
    ASSERT_EQ (indexed(), 0);

    // Asked once before each build and then as the build runs: at its first question from
    // inside the build, a write of the window's comes to wait for the store lock.
    std::atomic<bool> windowWrote { false };
    std::atomic<bool> wroteDuringTheRestore { false };
    std::thread window;
    int asked = 0;
    Logger::instance().clear();
    const bool restored = store.restoreIndexes ([&]
    {
        // The first question comes before the build starts, the second from inside it. The write
        // is queued exactly once, at that second question.
        if (++asked == 2)
        {
            window = std::thread ([&]
            {
                const std::lock_guard lock (database.mutex());
                windowWrote = database.exec ("INSERT INTO settings(key, value, updated_at) VALUES ('window', 'wrote', 0)");
            });
            // Keeps the build inside this callback until the other thread is really waiting.
            // Otherwise the build might go on and finish before the write had asked for the lock.
            while (database.mutex().waiting() == 0)
                std::this_thread::yield();
        }
        // Becomes true only if the write was already done at some later question, which means that
        // it got in before the restore was over. Once true it stays true.
        wroteDuringTheRestore = wroteDuringTheRestore || windowWrote;
        return false;
    });
    // If the callback was asked fewer than twice, no thread was started and joining would throw.
    // If one was started it has to be joined, since destroying a running std::thread ends the
    // program.
    if (window.joinable())
        window.join();

    EXPECT_TRUE (restored);
    EXPECT_TRUE (windowWrote);
    EXPECT_TRUE (wroteDuringTheRestore) << "the write waited for the whole build";
    EXPECT_EQ (indexed(), 1);
    // The build was begun twice, but only the one that finished may be reported.
    EXPECT_EQ (tavro::test::countLogged ("database", "rebuilt index idx_track_files_hash"), 1u);
    // INDEXED BY makes SQLite refuse the query rather than fall back to another plan if the index
    // cannot serve it. The count of 20000 therefore shows that the rebuilt index covers every row.
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files INDEXED BY idx_track_files_hash WHERE content_hash IS NOT NULL"), 20000);

    // Told to quit, it leaves the index to the next run or open.
    ASSERT_TRUE (database.exec ("DROP INDEX idx_track_files_hash"));
    EXPECT_FALSE (store.restoreIndexes ([] { return true; }));
    EXPECT_EQ (indexed(), 0);
}

TEST_F (StoreTracksTest, hasTracksFollowsTheTracksTable)
{
    EXPECT_FALSE (store.hasTracks());
    const auto id = addTrack (tags ("Only", "Artist", "Album"));
    EXPECT_TRUE (store.hasTracks());
    ASSERT_TRUE (store.eraseTrack (id));
    EXPECT_FALSE (store.hasTracks());
}

TEST_F (StoreTracksTest, allTrackIdsFollowTheStoredTagsWithoutOverrides)
{
    // The expected order is by artist, then album, both regardless of letter case, then by track
    // number. "Alpha" with "y" and "alpha" with "Y" are equal in the first two, so the numbers 1
    // and 2 decide. The tracks are added in the reverse of that order, so insertion order cannot
    // pass.
    auto b = tags ("B", "beta", "x");
    auto a2 = tags ("A2", "Alpha", "y");
    a2.trackNumber = 2;
    auto a1 = tags ("A1", "alpha", "Y");
    a1.trackNumber = 1;
    const auto idB = addTrack (b);
    const auto idA2 = addTrack (a2);
    const auto idA1 = addTrack (a1);

    TrackMetadataOverrides overrides;
    // If overrides took part in the sort, this artist would move A1 from first place to last.
    overrides.artist = "zzz";
    ASSERT_TRUE (store.setMetadataOverrides (idA1, overrides));

    EXPECT_EQ (store.allTrackIds(), (std::vector<std::string> { idA1, idA2, idB }));

    // The same tracks without the sort.
    auto unordered = store.allTrackIdsUnordered();
    // The unsorted call promises no order, so both lists are sorted by id before they are
    // compared; a missing or repeated id would still show.
    std::sort (unordered.begin(), unordered.end());
    auto sorted = store.allTrackIds();
    std::sort (sorted.begin(), sorted.end());
    EXPECT_EQ (unordered, sorted);
}

TEST_F (StoreTracksTest, severalTracksAtOnceReadAsEachAloneInTheOrderAsked)
{
    const auto plain = addTrack (tags ("Plain", "Artist", "Album"));
    const auto edited = addTrack (tags ("Edited", "Artist", "Album"));
    TrackMetadataOverrides overrides;
    overrides.artist = "Someone Else";
    ASSERT_TRUE (store.setMetadataOverrides (edited, overrides));
    ASSERT_TRUE (store.setResonates (edited, true));
    const auto gone = addTrack (tags ("Gone"));
    // addTrack was given no file name, so the path is made from the title. The track keeps its
    // file row, and is therefore still found, only marked as missing.
    ASSERT_TRUE (store.setAvailability (pathFor ("Gone.mp3"), TrackAvailability::missing));

    // Holds an unknown id in the middle and one id twice. Each position must have its own answer:
    // an empty one for the unknown id, and the full track both times for the repeated one.
    const std::vector<std::string> ids { edited, "no-such-track", plain, gone, edited };
    const auto tracks = store.tracksByIds (ids);
    ASSERT_EQ (tracks.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto alone = store.trackById (ids[i]);
        ASSERT_EQ (tracks[i].has_value(), alone.has_value()) << i;
        if (! alone)
            continue;
        EXPECT_EQ (tracks[i]->id, alone->id) << i;
        EXPECT_EQ (tracks[i]->title, alone->title) << i;
        EXPECT_EQ (tracks[i]->artist, alone->artist) << i;
        EXPECT_EQ (tracks[i]->resonated, alone->resonated) << i;
        EXPECT_EQ (tracks[i]->path, alone->path) << i;
        EXPECT_EQ (tracks[i]->availability, alone->availability) << i;
    }
    // Comparing with the single read would also pass if both ways ignored the edit, so the
    // overridden artist, the resonated mark and the availability are checked against fixed values
    // too.
    EXPECT_EQ (tracks[0]->artist, "Someone Else");
    EXPECT_TRUE (tracks[0]->resonated);
    EXPECT_EQ (tracks[3]->availability, TrackAvailability::missing);
    EXPECT_TRUE (store.tracksByIds ({}).empty());
}

TEST_F (StoreTracksTest, erasingATrackCascadesToEverythingOfIt)
{
    const auto id = addTrack (tags ("Doomed", "Artist"));
    // From here on each table that refers to the track is given a row, because the checks for 0
    // after the erase would mean nothing for a table that had been empty before.
    const auto playlist = store.createPlaylist ("P", "").value();
    ASSERT_TRUE (store.addToPlaylist (playlist, { id }));
    ASSERT_TRUE (store.recordPlay (id, 1, 1000, true, true, false, "single", "my-tavro:all", {}, {}));
    ASSERT_TRUE (store.setResonates (id, true));
    ASSERT_TRUE (store.storeWaveform (id, { 0.5f }));
    TrackMetadataOverrides overrides;
    overrides.genre = "Jazz";
    ASSERT_TRUE (store.setMetadataOverrides (id, overrides));

    ASSERT_TRUE (store.eraseTrack (id));
    for (const char* table : { "tracks", "track_files", "playlist_items", "play_history", "resonates_local",
                               "waveform_cache", "track_metadata_overrides" })
        EXPECT_EQ (count (std::string ("SELECT COUNT(*) FROM ") + table), 0) << table;
    // The search index is a separate structure and has to lose its entry as well, or the erased
    // track could still be matched.
    EXPECT_TRUE (store.search ("Doomed", 0).empty());
    EXPECT_TRUE (store.eraseTrack (id)) << "erasing nothing succeeds";
}

TEST_F (StoreTracksTest, writersOnSeveralThreadsDoNotInterfere)
{
    const auto rootId = store.addRoot (pathFor ("music")).value();
    constexpr int threads = 4;
    constexpr int filesEach = 40;
    // Counted by all the workers at once, hence atomic. The total is checked on the main thread
    // after they have been joined.
    std::atomic<int> failures { 0 };

    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w)
    {
        workers.emplace_back ([&, w]
        {
            for (int i = 0; i < filesEach; ++i)
            {
                // Worker and number together, such as "2-17", make each title and path unique, so
                // no two threads write the same track.
                const auto name = juce::String (w) + "-" + juce::String (i);
                auto metadata = tags (name.toStdString(), ("Artist " + juce::String (w)).toStdString());
                // The single byte is 0, 1 or 2, so all the threads try to store the same three
                // pictures, possibly at the same moment. Exactly three artwork rows must result,
                // with no upsert failing over a picture that another thread stored first.
                metadata.artwork = EmbeddedArtwork { "image/png", { static_cast<std::uint8_t> (i % 3) } };
                const auto file = juce::File (pathFor (("music/" + name + ".mp3").toStdString()));
                if (! store.upsertTrack (file, metadata, rootId, std::nullopt, std::nullopt))
                    ++failures;
                if (! store.setAvailability (file.getFullPathName().toStdString(), TrackAvailability::available))
                    ++failures;
                // Readers run beside the writers without the lock.
                store.tracks (TrackSort::Title, 10, 0);
                store.stats();
            }
        });
    }
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ (failures.load(), 0);
    // Four workers with 40 files each make 160 tracks.
    EXPECT_EQ (count ("SELECT COUNT(*) FROM tracks"), threads * filesEach);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM artwork"), 3);
    EXPECT_EQ (store.knownFiles (rootId).size(), static_cast<size_t> (threads * filesEach));
}

TEST_F (StoreTracksTest, operationsOnAClosedDatabaseFailQuietly)
{
    // With a track stored beforehand, the empty lists and the count of 0 below can only come from
    // the database being closed, not from an empty library.
    addTrack (tags ("Here"));
    database.close();

    // Reads give their empty value and writes report failure through an empty optional or false,
    // so callers need no separate check for a database that is not open.
    EXPECT_TRUE (store.roots().empty());
    EXPECT_FALSE (store.addRoot ("/x").has_value());
    EXPECT_FALSE (store.upsertTrack (juce::File (pathFor ("x.mp3")), tags ("X"), {}, {}, {}).has_value());
    EXPECT_TRUE (store.tracks (TrackSort::Title, 0, 0).empty());
    EXPECT_FALSE (store.setAvailability ("/x", TrackAvailability::missing));
    EXPECT_EQ (store.stats().trackCount, 0);
    EXPECT_FALSE (store.createPlaylist ("P", "").has_value());
    EXPECT_TRUE (store.verseShares().empty());
}

} // namespace
} // namespace tavro::app::testing
