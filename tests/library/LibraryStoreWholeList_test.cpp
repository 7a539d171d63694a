#include "LibraryStoreFixture.h"

#include "core/library/LibraryStoreSql.h"

#include <limits>
#include <sstream>
#include <tuple>

namespace tavro::app::testing
{
namespace
{

/** Every field of a track on one line, so that a difference shows which. */
std::string describe (const LibraryTrack& t)
{
    const auto opt = [] (const auto& value)
    {
        std::ostringstream text;
        if (value.has_value())
            text << *value;
        else
            text << "-";
        return text.str();
    };
    std::ostringstream line;
    line << t.id << " | " << t.title << " | " << t.artist << " | " << t.album << " | " << t.albumArtist << " | "
         << t.genre << " | " << t.durationSeconds << " | " << opt (t.trackNumber) << " | " << opt (t.discNumber)
         << " | " << opt (t.year) << " | " << opt (t.bpm) << " | " << opt (t.musicalKey) << " | "
         << static_cast<int> (t.origin) << " | " << opt (t.cloudTrackId) << " | " << opt (t.fingerprint) << " | "
         << opt (t.artworkId) << " | " << t.addedAt << " | " << t.resonated << " | " << t.path << " | " << t.codec
         << " | " << t.sampleRate << " | " << t.channels << " | " << opt (t.bitDepth) << " | " << t.fileSizeBytes
         << " | " << static_cast<int> (t.availability);
    return line.str();
}

/** What a list row holds, from either kind of record. */
std::string describeRow (const TrackListRow& r)
{
    std::ostringstream line;
    line << r.id << " | " << r.title << " | " << r.artist << " | " << r.album << " | " << r.artworkId.value_or ("-")
         << " | " << r.durationSeconds << " | " << static_cast<int> (r.origin) << " | "
         << static_cast<int> (r.availability) << " | " << r.resonated;
    return line.str();
}

std::vector<std::string> describeAll (const std::vector<LibraryTrack>& tracks)
{
    std::vector<std::string> lines;
    for (const auto& track : tracks)
        lines.push_back (describe (track));
    return lines;
}

std::vector<std::string> describeAll (const std::vector<TrackListRow>& rows)
{
    std::vector<std::string> lines;
    for (const auto& row : rows)
        lines.push_back (describeRow (row));
    return lines;
}

class StoreWholeListTest : public LibraryStoreTest
{
protected:
    /** The track query itself, with the order it leaves to SQLite for tracks that tie on
        every key (the order in which they were stored) spelt out. */
    std::vector<LibraryTrack> bySql (TrackSort sort)
    {
        std::vector<LibraryTrack> result;
        auto query = database.prepare (std::string ("SELECT ") + librarySql::trackSelectColumns
                                       + librarySql::trackFromClause + librarySql::orderByClause (sort) + ", t.rowid");
        EXPECT_TRUE (query.isValid()) << query.error();
        while (query.step())
            result.push_back (librarySql::readTrack (query));
        return result;
    }

    std::string add (const std::string& title, const std::string& artist, const std::string& album,
                     std::optional<int> disc, std::optional<int> number, double seconds,
                     const std::string& fileName = {})
    {
        auto metadata = tags (title, artist, album);
        metadata.discNumber = disc;
        metadata.trackNumber = number;
        metadata.durationSeconds = seconds;
        return addTrack (metadata, fileName.empty() ? juce::Uuid().toString().toStdString() + ".mp3" : fileName);
    }
};

TEST_F (StoreWholeListTest, readsTheSameRowsInTheSameOrderAsTheTrackQuery)
{
    // Ties in every key, NULL disc and track numbers, letters around the case-folded range
    // ("_" and "[" sort after "Z" only when folding to upper case), non-ASCII text, and
    // tracks that tie completely.
    const auto a = add ("Song", "Band", "Record", 1, 2, 200);
    add ("song", "band", "record", 1, 2, 200);
    add ("Song", "BAND", "Record", std::nullopt, 2, 200);
    add ("Song", "Band", "Record", 1, std::nullopt, 200);
    add ("_under", "Zed", "Zeta", std::nullopt, std::nullopt, 100);
    add ("[bracket", "zed", "zeta", std::nullopt, std::nullopt, 100);
    add ("Zebra", "_Band", "", 2, 1, 300);
    add ("été", "Élan", "Ärger", 1, 1, 0);
    add ("ete", "Elan", "Arger", 1, 1, 0);
    add ("", "", "", std::nullopt, std::nullopt, 50);
    add ("", "", "", std::nullopt, std::nullopt, 50);

    // A picture of the track's own, which an override gives to another.
    auto pictured = tags ("Pictured", "Band", "Record");
    pictured.artwork = EmbeddedArtwork { "image/png", { 1, 2, 3 } };
    const auto picture = store.trackById (addTrack (pictured)).value().artworkId;
    ASSERT_TRUE (picture.has_value());

    // Overrides that move a track in every sort, and some that are NULL in part.
    const auto b = add ("Moved", "Band", "Record", 1, 1, 10);
    TrackMetadataOverrides overrides;
    overrides.artworkId = picture;
    overrides.artist = "Aardvark";
    overrides.album = "Zulu";
    overrides.discNumber = 9;
    overrides.genre = "Edited";
    ASSERT_TRUE (store.setMetadataOverrides (b, overrides));
    const auto c = add ("Half", "Band", "Record", 1, 1, 10);
    TrackMetadataOverrides partial;
    partial.trackNumber = 0;
    ASSERT_TRUE (store.setMetadataOverrides (c, partial));

    // A second copy that is missing, a track whose first file is missing and second not,
    // a track with every copy missing, and a track without files.
    const auto copiedId = add ("Copied", "Band", "Copies", 1, 1, 60, "copy-a.mp3");
    ASSERT_TRUE (addTrack (tags ("Copied"), "copy-b.flac", copiedId) == copiedId);
    ASSERT_TRUE (store.setAvailability (pathFor ("copy-b.flac"), TrackAvailability::missing));

    const auto firstGone = add ("First gone", "Band", "Copies", 1, 2, 60, "gone-1.mp3");
    ASSERT_TRUE (addTrack (tags ("First gone"), "gone-2.mp3", firstGone) == firstGone);
    ASSERT_TRUE (database.exec ("UPDATE track_files SET availability = 'missing' WHERE track_id = '" + firstGone
                                + "' AND id = (SELECT MIN(id) FROM track_files WHERE track_id = '" + firstGone + "')"));

    const auto allGone = add ("All gone", "Band", "Copies", 1, 3, 60, "all-1.mp3");
    ASSERT_TRUE (addTrack (tags ("All gone"), "all-2.mp3", allGone) == allGone);
    ASSERT_TRUE (database.exec ("UPDATE track_files SET availability = 'unreadable' WHERE track_id = '" + allGone + "'"));

    const auto fileless = add ("No file", "Band", "Record", 1, 1, 60);
    ASSERT_TRUE (database.exec ("DELETE FROM track_files WHERE track_id = '" + fileless + "'"));

    // Two unavailable copies whose smaller id is stored second, so that the file read first
    // is not the best; an availability the player does not know (not "available" when the
    // best file is chosen, read as available); and one beside a missing copy.
    const auto twoFiles = [this] (const std::string& title, int number, const std::string& firstId,
                                  const std::string& firstState, const std::string& secondId, const std::string& secondState)
    {
        const auto first = title + "-1.mp3";
        const auto second = title + "-2.mp3";
        const auto track = add (title, "Band", "Copies", 1, number, 60, first);
        EXPECT_EQ (addTrack (tags (title), second, track), track);
        for (const auto& [file, id, state] : { std::tuple { first, firstId, firstState }, { second, secondId, secondState } })
            EXPECT_TRUE (database.exec ("UPDATE track_files SET id = '" + id + "', availability = '" + state
                                        + "' WHERE path = '" + pathFor (file) + "'"));
    };
    twoFiles ("Later best", 4, "zz-first", "missing", "aa-second", "unsupported");
    twoFiles ("Unknown beside", 6, "aa-garbled", "garbled", "zz-missing", "missing");
    const auto unknown = add ("Unknown state", "Band", "Copies", 1, 5, 60, "unknown.mp3");
    ASSERT_TRUE (database.exec ("UPDATE track_files SET availability = 'garbled' WHERE track_id = '" + unknown + "'"));

    // Numbers at the ends of their range and below zero, under artists and albums that
    // differ only in letter case, interleaved with the others as a scan stores them.
    add ("Low", "band", "RECORD", std::numeric_limits<int>::min(), -1, 70);
    add ("High", "BaNd", "record", std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 70);
    add ("Negative", "Band", "Record", -1, 0, 70);
    add ("Zero", "Band", "Record", 0, -5, 70);

    ASSERT_TRUE (store.setResonates (a, true));
    ASSERT_TRUE (store.setResonates (c, true));
    // Tracks added in the same millisecond tie on the time added.
    ASSERT_TRUE (database.exec ("UPDATE tracks SET added_at = 1700000000000 WHERE duration_ms <= 100000"));

    for (const auto sort : { TrackSort::Title, TrackSort::ArtistAlbum, TrackSort::Album, TrackSort::RecentlyAdded,
                             TrackSort::RecentlyPlayed, TrackSort::Duration, static_cast<TrackSort> (9) })
    {
        const auto expected = bySql (sort);
        ASSERT_EQ (expected.size(), 24u);
        EXPECT_EQ (describeAll (store.tracks (sort, 0, 0)), describeAll (expected)) << static_cast<int> (sort);

        // The totals read alongside count the track without files too, as trackTotals() does.
        TrackTotals totals { -1, -1.0 };
        EXPECT_EQ (describeAll (store.listRowsWithTotals (sort, totals)), describeAll (listRowsOf (expected)))
            << static_cast<int> (sort);
        EXPECT_EQ (totals.trackCount, 25) << static_cast<int> (sort);
        EXPECT_EQ (totals.trackCount, store.trackTotals().trackCount);
        EXPECT_EQ (totals.totalDurationSeconds, store.trackTotals().totalDurationSeconds) << static_cast<int> (sort);
    }
}

TEST_F (StoreWholeListTest, readsALibraryOfManyBatchesInTheTrackQuerysOrder)
{
    // Rows are made from batches of a few thousand on a thread of their own: many batches,
    // artists and albums shared by many tracks in several letter cases, and a track in
    // seven without a file.
    ASSERT_TRUE (database.exec (
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
        "INSERT INTO tracks (id, title, artist, album, duration_ms, track_number, disc_number, artwork_id, added_at, updated_at) "
        "SELECT printf ('track-%05d', (i * 7919) % 9001), printf ('Title %d', i % 97), "
        "       CASE i % 3 WHEN 0 THEN printf ('artist %d', i % 40) ELSE printf ('Artist %d', i % 40) END, "
        "       printf ('Album %d', i % 300), i * 1000, CASE WHEN i % 11 = 0 THEN NULL ELSE i % 13 END, "
        "       CASE WHEN i % 5 = 0 THEN NULL ELSE i % 2 END, NULL, i, i FROM n"));
    ASSERT_TRUE (database.exec (
        "INSERT INTO track_files (id, track_id, path, availability, scanned_at) "
        "SELECT 'file-' || id, id, 'path-' || id, CASE WHEN rowid % 4 = 0 THEN 'missing' ELSE 'available' END, 0 "
        "FROM tracks WHERE rowid % 7 <> 0"));

    for (const auto sort : { TrackSort::ArtistAlbum, TrackSort::Album, TrackSort::Title })
    {
        const auto expected = bySql (sort);
        ASSERT_GT (expected.size(), 7000u);
        TrackTotals totals;
        EXPECT_EQ (describeAll (store.listRowsWithTotals (sort, totals)), describeAll (listRowsOf (expected)))
            << static_cast<int> (sort);
        EXPECT_EQ (totals.trackCount, 9000);
    }
}

TEST_F (StoreWholeListTest, totalsReadAlongsideAnEmptyLibraryAreNothing)
{
    TrackTotals totals { 5, 5.0 };
    EXPECT_TRUE (store.listRowsWithTotals (TrackSort::ArtistAlbum, totals).empty());
    EXPECT_EQ (totals.trackCount, 0);
    EXPECT_EQ (totals.totalDurationSeconds, 0.0);
}

} // namespace
} // namespace tavro::app::testing
