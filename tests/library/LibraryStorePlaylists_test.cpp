/*
 * Runs the store's playlist and tag-override operations against a real SQLite database. The
 * playlist tests start from six stored tracks and one empty playlist; they write through the
 * store, then read item rows and the update time back with direct SQL, because the store's own
 * track lists carry no positions. The override tests start from an empty library and add their own
 * track. The fixture's clock moves only on request, so a test advances it before a write whose
 * timestamp it wants to compare.
 */
#include "LibraryStoreFixture.h"

#include <map>

namespace tavro::app::testing
{
namespace
{

using Titles = std::vector<std::string>;

class StorePlaylistsTest : public LibraryStoreTest
{
protected:
    void SetUp() override
    {
        // The base call opens and migrates the database, which addTrack and createPlaylist below
        // depend on, so it has to come first.
        LibraryStoreTest::SetUp();
        for (const char* title : { "T0", "T1", "T2", "T3", "T4", "T5" })
        {
            // The title also names the file, T0 becoming T0.mp3, so the six tracks get six
            // different paths. The equal length makes sums easy to predict: three playlist items
            // last 30 seconds.
            auto metadata = tags (title);
            metadata.durationSeconds = 10;
            ids.push_back (addTrack (metadata));
        }
        playlist = store.createPlaylist ("Mix", "for the road").value();
    }

    /** (position, title) of every item, in position order. */
    std::vector<std::pair<std::int64_t, std::string>> items()
    {
        std::vector<std::pair<std::int64_t, std::string>> result;
        // Joins tracks but not track_files, so an item whose track has lost its file still shows
        // up here, unlike in tracksForPlaylist().
        auto query = database.prepare ("SELECT pi.position, t.title FROM playlist_items pi JOIN tracks t "
                                       "ON t.id = pi.track_id WHERE pi.playlist_id = ?1 ORDER BY pi.position");
        query.bindText (1, playlist);
        while (query.step())
            result.emplace_back (query.columnInt64 (0), query.columnText (1));
        return result;
    }

    std::int64_t updatedAt()
    {
        // A playlist that no longer exists reads as -1, since count() substitutes that for a
        // missing result.
        return count ("SELECT updated_at FROM playlists WHERE id = '" + playlist + "'");
    }

    std::vector<std::string> ids;
    std::string playlist;
};

TEST_F (StorePlaylistsTest, appendsAfterTheLargestPositionEvenAfterAGap)
{
    ASSERT_TRUE (store.addToPlaylist (playlist, { ids[0], ids[1], ids[2] }));
    // Erasing T1 takes its item along and leaves positions 0 and 2. The next append has to start
    // at 3, the largest position plus one; starting at the item count, 2, would collide with T2.
    ASSERT_TRUE (store.eraseTrack (ids[1]));
    // The same track may stand in a playlist more than once, each time at its own position.
    ASSERT_TRUE (store.addToPlaylist (playlist, { ids[3], ids[3] }));

    using Items = std::vector<std::pair<std::int64_t, std::string>>;
    EXPECT_EQ (items(), (Items { { 0, "T0" }, { 2, "T2" }, { 3, "T3" }, { 4, "T3" } }));

    const auto before = updatedAt();
    // Without this step a rewritten timestamp would equal the old one and the comparison below
    // would prove nothing.
    letTimePass();
    EXPECT_TRUE (store.addToPlaylist (playlist, {}));
    EXPECT_EQ (updatedAt(), before) << "an empty append changes nothing";

    // The valid id comes first on purpose: an append that stopped at the bad id without rolling
    // back would leave five items.
    EXPECT_FALSE (store.addToPlaylist (playlist, { ids[4], "no-such-track" }));
    EXPECT_EQ (items().size(), 4u) << "a refused id rolls back the whole append";
    EXPECT_EQ (updatedAt(), before);
}

TEST_F (StorePlaylistsTest, removingShiftsLaterItemsDown)
{
    ASSERT_TRUE (store.addToPlaylist (playlist, { ids[0], ids[1], ids[2], ids[3] }));
    const auto before = updatedAt();
    letTimePass();

    // Closes the gap that eraseTrack() leaves open: T2 moves from position 2 to 1 and T3 from 3 to
    // 2.
    ASSERT_TRUE (store.removeFromPlaylist (playlist, 1));
    using Items = std::vector<std::pair<std::int64_t, std::string>>;
    EXPECT_EQ (items(), (Items { { 0, "T0" }, { 1, "T2" }, { 2, "T3" } }));
    EXPECT_EQ (updatedAt(), before) << "removal leaves the playlist's time alone";

    // A position past the end counts as success and removes nothing, whereas a negative one is an
    // error.
    EXPECT_TRUE (store.removeFromPlaylist (playlist, 7));
    EXPECT_EQ (items().size(), 3u);

    EXPECT_FALSE (store.removeFromPlaylist (playlist, -1)) << "negative positions are refused";
    EXPECT_EQ (items(), (Items { { 0, "T0" }, { 1, "T2" }, { 2, "T3" } }));

    ASSERT_TRUE (store.removeFromPlaylist (playlist, 0));
    EXPECT_EQ (items(), (Items { { 0, "T2" }, { 1, "T3" } }));
}

TEST_F (StorePlaylistsTest, reorderReplacesTheItemsWholesale)
{
    ASSERT_TRUE (store.addToPlaylist (playlist, { ids[0], ids[1], ids[2] }));
    const auto before = updatedAt();
    letTimePass();

    // The list is the complete new content, not a permutation of the old: T1 is dropped, T0
    // appears twice and T5 is new. Positions are numbered afresh from 0.
    ASSERT_TRUE (store.reorderPlaylist (playlist, { ids[2], ids[0], ids[0], ids[5] }));
    using Items = std::vector<std::pair<std::int64_t, std::string>>;
    EXPECT_EQ (items(), (Items { { 0, "T2" }, { 1, "T0" }, { 2, "T0" }, { 3, "T5" } }));
    EXPECT_GT (updatedAt(), before);

    EXPECT_FALSE (store.reorderPlaylist (playlist, { ids[1], "no-such-track" }));
    EXPECT_EQ (items().size(), 4u) << "an unknown id leaves the old order in place";

    const auto beforeEmpty = updatedAt();
    letTimePass();
    // An empty list is a real change here: it clears the playlist and stamps a new time, while an
    // empty addToPlaylist() does neither.
    ASSERT_TRUE (store.reorderPlaylist (playlist, {}));
    EXPECT_TRUE (items().empty());
    EXPECT_GT (updatedAt(), beforeEmpty);
}

TEST_F (StorePlaylistsTest, summariesCountItemsAndListTracksInOrder)
{
    const auto other = store.createPlaylist ("another", "").value();
    ASSERT_TRUE (store.addToPlaylist (playlist, { ids[1], ids[0], ids[1] }));
    // Removes only the file row of T0. The track and its playlist item stay, which separates what
    // the summary counts from what the track list returns.
    ASSERT_TRUE (database.exec ("DELETE FROM track_files WHERE track_id = '" + ids[0] + "'"));

    const auto summaries = store.playlists();
    ASSERT_EQ (summaries.size(), 2u);
    // A byte-wise comparison would put "Mix" first, because capitals sort before small letters.
    EXPECT_EQ (summaries[0].id, other) << "ordered by name ignoring case";
    EXPECT_EQ (summaries[0].trackCount, 0);
    EXPECT_EQ (summaries[0].durationSeconds, 0.0);
    EXPECT_EQ (summaries[1].name, "Mix");
    EXPECT_EQ (summaries[1].description, "for the road");
    EXPECT_EQ (summaries[1].trackCount, 3) << "items whose track has no file still count";
    // Three items of ten seconds each: T1 counts twice, and T0 counts although it has no file.
    EXPECT_DOUBLE_EQ (summaries[1].durationSeconds, 30.0);
    EXPECT_GT (summaries[1].updatedAt, 0);

    EXPECT_EQ (titlesOf (store.tracksForPlaylist (playlist)), (Titles { "T1", "T1" }));
    EXPECT_TRUE (store.tracksForPlaylist ("unknown").empty());
}

TEST_F (StorePlaylistsTest, renameDeleteAndDuplicate)
{
    ASSERT_TRUE (store.addToPlaylist (playlist, { ids[2], ids[1] }));
    const auto before = updatedAt();
    letTimePass();
    ASSERT_TRUE (store.renamePlaylist (playlist, "Road Mix"));
    EXPECT_GT (updatedAt(), before);

    const auto copy = store.duplicatePlaylist (playlist).value();
    EXPECT_NE (copy, playlist);
    EXPECT_EQ (titlesOf (store.tracksForPlaylist (copy)), (Titles { "T2", "T1" }));
    const auto empty = store.createPlaylist ("Empty", "nothing").value();
    const auto emptyCopy = store.duplicatePlaylist (empty).value();

    // Keyed by id so that the checks don't depend on the listing order. An id missing from the
    // list yields a default summary, which fails the name checks.
    std::map<std::string, PlaylistSummary> byId;
    for (const auto& summary : store.playlists())
        byId[summary.id] = summary;
    EXPECT_EQ (byId[copy].name, "Road Mix (Copy)");
    EXPECT_EQ (byId[copy].description, "for the road");
    EXPECT_EQ (byId[emptyCopy].name, "Empty (Copy)");
    EXPECT_EQ (byId[emptyCopy].trackCount, 0);

    EXPECT_FALSE (store.duplicatePlaylist ("unknown").has_value());
    // The original, its copy, the empty playlist and that one's copy.
    EXPECT_EQ (store.playlists().size(), 4u) << "an unknown source creates nothing";

    ASSERT_TRUE (store.deletePlaylist (playlist));
    EXPECT_EQ (count ("SELECT COUNT(*) FROM playlist_items WHERE playlist_id = '" + playlist + "'"), 0);
    // The copy owns its items, so deleting the source leaves them in place.
    EXPECT_EQ (store.tracksForPlaylist (copy).size(), 2u);
}

using StoreOverridesTest = LibraryStoreTest;

TEST_F (StoreOverridesTest, overridesMergeFieldByFieldAndApplyToReads)
{
    auto metadata = tags ("Song", "Ann", "Album", "Band");
    metadata.genre = "Pop";
    metadata.year = 2000;
    metadata.trackNumber = 4;
    const auto id = addTrack (metadata);
    EXPECT_FALSE (store.metadataOverrides (id).has_value());

    TrackMetadataOverrides genre;
    genre.genre = "Jazz";
    genre.year = 1960;
    ASSERT_TRUE (store.setMetadataOverrides (id, genre));
    TrackMetadataOverrides album;
    album.album = "Better Album";
    // An empty string is an override in its own right, distinct from an unset field, which leaves
    // whatever was stored before.
    album.albumArtist = "";
    ASSERT_TRUE (store.setMetadataOverrides (id, album));

    const auto stored = store.metadataOverrides (id).value();
    EXPECT_EQ (stored.genre, "Jazz") << "a field left out keeps its override";
    EXPECT_EQ (stored.year, 1960);
    EXPECT_EQ (stored.album, "Better Album");
    EXPECT_EQ (stored.albumArtist, "");
    EXPECT_FALSE (stored.artist.has_value());
    EXPECT_FALSE (stored.trackNumber.has_value());

    const auto track = store.trackById (id).value();
    EXPECT_EQ (track.title, "Song");
    EXPECT_EQ (track.artist, "Ann");
    EXPECT_EQ (track.album, "Better Album");
    EXPECT_EQ (track.albumArtist, "") << "an empty override hides the stored tag";
    EXPECT_EQ (track.genre, "Jazz");
    EXPECT_EQ (track.year, 1960);
    EXPECT_EQ (track.trackNumber, 4);

    // Refused for an unknown track, and below for an artwork id that names no stored picture.
    EXPECT_FALSE (store.setMetadataOverrides ("no-such-track", genre));
    TrackMetadataOverrides badArtwork;
    badArtwork.artworkId = "no-such-picture";
    EXPECT_FALSE (store.setMetadataOverrides (id, badArtwork));
}

TEST_F (StoreOverridesTest, clearingFieldByFieldRemovesTheRowAtTheEnd)
{
    const auto id = addTrack (tags ("Song", "Ann", "Album"));
    TrackMetadataOverrides overrides;
    overrides.genre = "Jazz";
    overrides.album = "Other";
    ASSERT_TRUE (store.setMetadataOverrides (id, overrides));

    // Field names must match exactly, including case. A title has no override to clear, and text
    // that merely starts with a valid name is refused too.
    EXPECT_FALSE (store.clearMetadataOverrideField (id, "Genre"));
    EXPECT_FALSE (store.clearMetadataOverrideField (id, "title"));
    EXPECT_FALSE (store.clearMetadataOverrideField (id, "genre; DROP TABLE tracks"));

    ASSERT_TRUE (store.clearMetadataOverrideField (id, "genre"));
    const auto left = store.metadataOverrides (id).value();
    EXPECT_FALSE (left.genre.has_value());
    EXPECT_EQ (left.album, "Other");

    ASSERT_TRUE (store.clearMetadataOverrideField (id, "album"));
    // Clearing the last overridden field leaves no overrides at all rather than an empty set, and
    // reads return to the file's own tag.
    EXPECT_FALSE (store.metadataOverrides (id).has_value());
    EXPECT_EQ (store.trackById (id)->album, "Album");

    ASSERT_TRUE (store.setMetadataOverrides (id, overrides));
    ASSERT_TRUE (store.clearMetadataOverrides (id));
    EXPECT_FALSE (store.metadataOverrides (id).has_value());
}

TEST_F (StoreOverridesTest, everyClearableFieldIsAccepted)
{
    const auto id = addTrack (tags ("Song"));
    TrackMetadataOverrides year;
    year.year = 2000;
    for (const char* field : { "album", "album_artist", "artist", "genre", "year", "disc_number", "track_number",
                               "artwork_id" })
    {
        // Set again on each pass because the "year" pass clears the only override, and the fields
        // after it would then be refused. On the other passes the named field is not overridden,
        // yet clearing it succeeds as long as the track has some override.
        ASSERT_TRUE (store.setMetadataOverrides (id, year));
        EXPECT_TRUE (store.clearMetadataOverrideField (id, field)) << field;
    }
    ASSERT_TRUE (store.clearMetadataOverrideField (id, "year"));
    EXPECT_FALSE (store.metadataOverrides (id).has_value());
    EXPECT_FALSE (store.clearMetadataOverrideField (id, "genre")) << "no overrides left to clear";
}

} // namespace
} // namespace tavro::app::testing
