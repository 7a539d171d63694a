/*
 * Checks the store's records of plays, resonance marks, assigned artwork, waveform peaks and
 * cached shares. Each test writes through the store, then reads back through it or with SQL on the
 * database when the exact column value matters. All groups run on one fixture under different
 * names, so its store, database and adjustable clock are shared by the code, while each group is
 * reported as a suite of its own. Tests that compare times move the clock themselves between
 * writes.
 */
#include "LibraryStoreFixture.h"

#include <cmath>
#include <limits>

namespace tavro::app::testing
{
namespace
{

using StoreHistoryTest = LibraryStoreTest;

TEST_F (StoreHistoryTest, recordsPlaysAndClearsThemAll)
{
    const auto id = addTrack (tags ("Song"));
    letTimePass();
    // Taken just before the call, because the end time must come from the clock and not from the
    // start plus the played time, which would give 1000 + 250 = 1250.
    const auto endedAt = clockMs.load();
    ASSERT_TRUE (store.recordPlay (id, 1000, 250, true, false, true, "tavro", "album:X", std::int64_t { 3 }, -1));
    ASSERT_TRUE (store.recordPlay (id, 2000, 500, false, true, false, "single", "", std::nullopt, std::nullopt));

    {
        // The block ends the query before the test goes on to write to and clear the same table.
        auto row = database.prepare ("SELECT track_id, started_at, ended_at, played_ms, qualified, completed, skipped, "
                                 "mode, source_key, tavro_cycle, tavro_direction FROM play_history ORDER BY id");
    ASSERT_TRUE (row.step());
    EXPECT_EQ (row.columnText (0), id);
    EXPECT_EQ (row.columnInt64 (1), 1000);
    EXPECT_EQ (row.columnInt64 (2), endedAt) << "the play ends at the time of the call";
    EXPECT_EQ (row.columnInt64 (3), 250);
    // The three flags were passed as true, false, true; the mixed values would reveal swapped
    // columns.
    EXPECT_EQ (row.columnInt64 (4), 1);
    EXPECT_EQ (row.columnInt64 (5), 0);
    EXPECT_EQ (row.columnInt64 (6), 1);
    EXPECT_EQ (row.columnText (7), "tavro");
    EXPECT_EQ (row.columnText (8), "album:X");
    EXPECT_EQ (row.columnInt64 (9), 3);
    EXPECT_EQ (row.columnInt64 (10), -1);
    ASSERT_TRUE (row.step());
    // A missing cycle or direction is stored as NULL, so it stays distinct from a real value of 0.
    EXPECT_TRUE (row.isNull (9));
    EXPECT_TRUE (row.isNull (10));
    }

    // A play needs an existing track: an empty or unknown id is refused, and the count stays at 2.
    EXPECT_FALSE (store.recordPlay ("", 1, 1, false, false, false, "single", "", {}, {}));
    EXPECT_FALSE (store.recordPlay ("no-such-track", 1, 1, false, false, false, "single", "", {}, {}));
    EXPECT_EQ (count ("SELECT COUNT(*) FROM play_history"), 2);

    ASSERT_TRUE (store.clearPlayHistory());
    EXPECT_EQ (count ("SELECT COUNT(*) FROM play_history"), 0);
    EXPECT_TRUE (store.clearPlayHistory()) << "clearing an empty history succeeds";
    EXPECT_TRUE (store.trackById (id).has_value());
}

using StoreResonanceTest = LibraryStoreTest;

TEST_F (StoreResonanceTest, markingTwiceKeepsOneRowWithTheNewerTime)
{
    const auto id = addTrack (tags ("Song"));
    EXPECT_TRUE (store.setResonates (id, false)) << "unmarking an unmarked track succeeds";
    EXPECT_FALSE (store.isResonated (id));

    ASSERT_TRUE (store.setResonates (id, true));
    // The helper returns the first value of any query, so here it reads a time rather than a
    // number of rows.
    const auto first = count ("SELECT resonated_at FROM resonates_local");
    // Without this the second mark would get the same time and the strict comparison below would
    // fail.
    letTimePass();
    ASSERT_TRUE (store.setResonates (id, true));
    EXPECT_EQ (count ("SELECT COUNT(*) FROM resonates_local"), 1);
    EXPECT_GT (count ("SELECT resonated_at FROM resonates_local"), first);
    EXPECT_TRUE (store.isResonated (id));
    // The row still counts as not synced after the second marking.
    EXPECT_EQ (count ("SELECT COUNT(*) FROM resonates_local WHERE synced_at IS NULL"), 1);

    ASSERT_TRUE (store.setResonates (id, false));
    EXPECT_FALSE (store.isResonated (id));
    EXPECT_FALSE (store.setResonates ("no-such-track", true));
}

using StoreArtworkTest = LibraryStoreTest;

TEST_F (StoreArtworkTest, assignedArtworkIsReadBack)
{
    auto withPicture = tags ("Pictured");
    // Three bytes are enough, since the store keeps them as given and does not decode the picture.
    withPicture.artwork = EmbeddedArtwork { "image/jpeg", { 0xff, 0xd8, 0xff } };
    const auto pictured = addTrack (withPicture);
    const auto plain = addTrack (tags ("Plain"));
    const auto artworkId = store.trackById (pictured)->artworkId.value();

    // Both tracks now refer to the same stored picture, and its bytes are not stored again for the
    // second one.
    ASSERT_TRUE (store.assignArtwork (plain, artworkId));
    EXPECT_EQ (store.trackById (plain)->artworkId, artworkId);
    EXPECT_EQ (store.artworkData (artworkId), (std::vector<std::uint8_t> { 0xff, 0xd8, 0xff }));
    EXPECT_FALSE (store.assignArtwork (plain, "no-such-picture"));
}

using StoreWaveformTest = LibraryStoreTest;

TEST_F (StoreWaveformTest, peaksAreStoredAsClampedBytes)
{
    const auto id = addTrack (tags ("Song"));
    EXPECT_TRUE (store.waveform (id).empty());
    // An empty list of peaks is refused, so an empty result from waveform() can be told from a
    // stored analysis.
    EXPECT_FALSE (store.storeWaveform (id, {}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Covers values inside, outside and beyond the range 0 to 1, including NaN and infinity, which
    // a plain conversion to a byte could not handle.
    ASSERT_TRUE (store.storeWaveform (id, { 0.0f, 0.5f, 1.0f, 1.7f, -0.2f, 0.999f, nan,
                                            std::numeric_limits<float>::infinity() }));
    EXPECT_EQ (count ("SELECT bucket_count FROM waveform_cache"), 8);

    {
        auto blob = database.prepare ("SELECT peaks FROM waveform_cache");
        ASSERT_TRUE (blob.step());
        // Values are limited to 0 to 1, multiplied by 255 and cut off: 0.5 gives 127.5 and so 127,
        // 0.999 gives 254.745 and so 254. 1.7 and infinity become 255, while -0.2 and NaN become
        // 0.
        EXPECT_EQ (blob.columnBlob (0), (std::vector<std::uint8_t> { 0, 127, 255, 255, 0, 254, 0, 255 }));
    }

    const auto peaks = store.waveform (id);
    ASSERT_EQ (peaks.size(), 8u);
    EXPECT_EQ (peaks[0], 0.0f);
    // Reading divides by 255 again, so 0.5 comes back as 127 / 255, about 0.498.
    EXPECT_NEAR (peaks[1], 0.498f, 0.001f);
    EXPECT_EQ (peaks[2], 1.0f);
    EXPECT_EQ (peaks[4], 0.0f);

    ASSERT_TRUE (store.storeWaveform (id, { 0.2f }));
    EXPECT_EQ (store.waveform (id).size(), 1u) << "a new analysis replaces the old peaks";
    EXPECT_FALSE (store.storeWaveform ("no-such-track", { 0.2f }));
}

using StoreVerseCacheTest = LibraryStoreTest;

// Builds a filled share whose texts derive from the id, so mixed-up rows show. It expires 86400000
// milliseconds, one day, after it was shared.
VerseShare makeShare (const std::string& id, std::int64_t sharedAtMs)
{
    VerseShare share;
    share.shareId = id;
    share.track.referenceId = "ref-" + id;
    share.track.title = "Title " + id;
    share.track.artist = "Artist";
    share.track.album = "Album";
    share.track.cloudTrackId = "cloud-" + id;
    share.durationSeconds = 201.9996;
    share.sharerDisplayName = "You";
    share.sharedAtMs = sharedAtMs;
    share.expiresAtMs = sharedAtMs + 86400000;
    share.listenerCount = 4;
    share.resonateCount = 2;
    share.momentum = 0.75;
    share.rightsBasis = VerseRightsBasis::korvaneCatalogue;
    return share;
}

TEST_F (StoreVerseCacheTest, rightsBasisNamesAndDefaults)
{
    // The value is a plain int so that numbers outside the enumeration, 7 and -1, can be cast and
    // must fall back to "unavailable".
    struct Case { int value; const char* name; };
    const Case cases[] = { { 0, "korvane_catalogue" }, { 1, "listeners_own_copy" }, { 2, "licensed_provider" },
                           { 3, "unavailable" }, { 7, "unavailable" }, { -1, "unavailable" } };
    for (const auto& c : cases)
        EXPECT_EQ (verseRightsBasisName (static_cast<VerseRightsBasis> (c.value)), c.name) << c.value;

    // A share that nobody has filled in must not claim any rights, so its default is unavailable.
    const VerseShare share;
    EXPECT_EQ (share.rightsBasis, VerseRightsBasis::unavailable);
    EXPECT_FALSE (share.userResonated);
    EXPECT_FALSE (share.track.cloudTrackId.has_value());
    EXPECT_EQ (share.listenerCount, 0);
}

TEST_F (StoreVerseCacheTest, sharesRoundTripNewestFirst)
{
    auto older = makeShare ("a", 1000);
    older.rightsBasis = VerseRightsBasis::listenersOwnCopy;
    auto newer = makeShare ("b", 2000);
    newer.track.cloudTrackId.reset();
    newer.track.contentFingerprint = "fp";
    // A value outside the enumeration is saved without an error and reads back as unavailable.
    newer.rightsBasis = static_cast<VerseRightsBasis> (9);
    ASSERT_TRUE (store.saveVerseShare (older, std::string ("hello"), true));
    ASSERT_TRUE (store.saveVerseShare (newer, std::nullopt, false));

    const auto shares = store.verseShares();
    ASSERT_EQ (shares.size(), 2u);
    EXPECT_EQ (shares[0].shareId, "b");
    EXPECT_EQ (shares[0].rightsBasis, VerseRightsBasis::unavailable);
    EXPECT_FALSE (shares[0].track.cloudTrackId.has_value());
    EXPECT_EQ (shares[0].track.contentFingerprint, "fp");

    const auto& a = shares[1];
    EXPECT_EQ (a.track.referenceId, "ref-a");
    EXPECT_EQ (a.track.title, "Title a");
    EXPECT_EQ (a.track.cloudTrackId, "cloud-a");
    EXPECT_FALSE (a.track.artworkUrl.has_value());
    // 201.9996 seconds are 201999.6 milliseconds, cut to 201999; rounding would have given 202.0.
    EXPECT_DOUBLE_EQ (a.durationSeconds, 201.999) << "stored as whole milliseconds";
    EXPECT_EQ (a.sharerDisplayName, "You");
    EXPECT_EQ (a.expiresAtMs, 1000 + 86400000);
    EXPECT_EQ (a.listenerCount, 4);
    EXPECT_EQ (a.resonateCount, 2);
    EXPECT_EQ (a.momentum, 0.75);
    EXPECT_EQ (a.rightsBasis, VerseRightsBasis::listenersOwnCopy);
    // The message and the own-share flag were passed beside the share, not in it, so they are
    // checked in the table.
    EXPECT_EQ (database.queryText ("SELECT message FROM verse_share_cache WHERE share_id = 'a'"), "hello");
    EXPECT_EQ (count ("SELECT is_own_share FROM verse_share_cache WHERE share_id = 'a'"), 1);
    EXPECT_EQ (count ("SELECT message IS NULL FROM verse_share_cache WHERE share_id = 'b'"), 1);
}

TEST_F (StoreVerseCacheTest, aRefreshKeepsTheListenersResonance)
{
    ASSERT_TRUE (store.saveVerseShare (makeShare ("a", 1000), std::nullopt, false));
    ASSERT_TRUE (store.setVerseResonated ("a", true, 1));
    // The change of 1 is added to the stored count: 2 + 1 = 3.
    EXPECT_EQ (store.verseShares().at (0).resonateCount, 3);

    auto refreshed = makeShare ("a", 1000);
    refreshed.track.title = "New title";
    refreshed.resonateCount = 10;
    // The incoming share says the listener has not resonated, yet saving it must leave the stored
    // mark alone.
    refreshed.userResonated = false;
    ASSERT_TRUE (store.saveVerseShare (refreshed, std::nullopt, false));

    const auto share = store.verseShares().at (0);
    EXPECT_TRUE (share.userResonated);
    EXPECT_EQ (share.track.title, "New title");
    // The count, unlike the mark, is taken from the refreshed share as it is: 10, without adding
    // the listener's own 1.
    EXPECT_EQ (share.resonateCount, 10);
    EXPECT_EQ (store.verseShares().size(), 1u);
}

TEST_F (StoreVerseCacheTest, theResonanceCountNeverGoesBelowZero)
{
    auto share = makeShare ("a", 1000);
    share.resonateCount = 0;
    ASSERT_TRUE (store.saveVerseShare (share, std::nullopt, false));
    // 0 - 1 would give -1; the stored count stops at 0 while the edit itself still succeeds.
    ASSERT_TRUE (store.setVerseResonated ("a", false, -1));
    EXPECT_EQ (store.verseShares().at (0).resonateCount, 0);
    EXPECT_FALSE (store.verseShares().at (0).userResonated);
}

TEST_F (StoreVerseCacheTest, anUnknownResolutionReadsAsUnavailable)
{
    ASSERT_TRUE (store.saveVerseShare (makeShare ("a", 1000), std::nullopt, false));
    // Differs from the known name only in its capital letters, so the lookup has to be
    // case-sensitive and treat it as unknown.
    ASSERT_TRUE (database.exec ("UPDATE verse_share_cache SET resolution = 'Korvane_Catalogue'"));
    EXPECT_EQ (store.verseShares().at (0).rightsBasis, VerseRightsBasis::unavailable);
}

} // namespace
} // namespace tavro::app::testing
