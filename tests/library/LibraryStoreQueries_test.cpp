/*
 * Checks what the store's read side returns: sorted and paged track lists, albums and artists,
 * statistics, duplicate files and text search. Each test stores tracks through the fixture,
 * sometimes changes rows by SQL or adds overrides, then compares titles or totals with values
 * worked out by hand. Two rules run through the results: a track without a file row is left out of
 * track lists, and overrides replace stored tags in most reads but not in the artist list or the
 * search index. The clock is advanced between writes wherever an order depends on time.
 */
#include "LibraryStoreFixture.h"

#include "core/library/LibraryStoreSql.h"

namespace tavro::app::testing
{
namespace
{

using Titles = std::vector<std::string>;

class StoreTrackListsTest : public LibraryStoreTest
{
protected:
    /** Five tracks with ties and NULLs in every sort key. */
    void addSortFixture()
    {
        // The tracks land in ids in the order a to e, so ids[0] is "apple", ids[1] "Banana",
        // ids[2] "cherry", ids[3] "Apple" and ids[4] "date". Artists and albums differ in letter
        // case so that a case-sensitive sort would give another order.
        auto a = tags ("apple", "Zed", "Beta");
        a.discNumber = 1;
        a.trackNumber = 2;
        a.durationSeconds = 300;
        auto b = tags ("Banana", "alpha", "beta");
        b.trackNumber = 1;     // no disc number: sorts before disc 1
        b.durationSeconds = 100;
        auto c = tags ("cherry", "Alpha", "Alpha");
        c.discNumber = 1;
        c.trackNumber = 1;
        c.durationSeconds = 200;
        auto d = tags ("Apple", "alpha", "Beta");   // same title as a but another artist
        d.discNumber = 1;                           // no track number: before track 2 of the same disc
        d.durationSeconds = 50;
        auto e = tags ("date", "Zed", "Alpha");
        e.discNumber = 1;
        e.trackNumber = 2;
        e.durationSeconds = 400;

        for (auto* metadata : { &a, &b, &c, &d, &e })
        {
            ids.push_back (addTrack (*metadata));
            // Puts the added times 1000 ms apart; with equal times the recently added order would
            // have nothing to go by.
            letTimePass();
        }
    }

    std::vector<std::string> ids;
};

TEST_F (StoreTrackListsTest, eachSortOrdersByItsKeysWithTiesAndNulls)
{
    // In the album order, "cherry" and "date" share Alpha and disc 1, so tracks 1 and 2 decide.
    // Then come the three on Beta: "Banana" without a disc, "Apple" on disc 1 without a track
    // number, "apple" on disc 1 track 2. In the title order "Apple" precedes "apple" because
    // artist alpha comes before Zed.
    addSortFixture();
    // Plays: cherry twice (newest last), apple once; the others never.
    ASSERT_TRUE (store.recordPlay (ids[0], 1000, 1, false, false, false, "single", "", {}, {}));
    ASSERT_TRUE (store.recordPlay (ids[2], 500, 1, false, false, false, "single", "", {}, {}));
    // Stored after an older play of the same track, so "cherry" ranks by its latest play, 2000,
    // ahead of "apple" at 1000.
    ASSERT_TRUE (store.recordPlay (ids[2], 2000, 1, false, false, false, "single", "", {}, {}));

    struct Case { TrackSort sort; Titles expected; };
    const Case cases[] = {
        { TrackSort::Title, { "Apple", "apple", "Banana", "cherry", "date" } },
        { TrackSort::ArtistAlbum, { "cherry", "Banana", "Apple", "date", "apple" } },
        { TrackSort::Album, { "cherry", "date", "Banana", "Apple", "apple" } },
        { TrackSort::RecentlyAdded, { "date", "Apple", "cherry", "Banana", "apple" } },
        { TrackSort::Duration, { "Apple", "Banana", "cherry", "apple", "date" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (titlesOf (store.tracks (c.sort, 0, 0)), c.expected) << static_cast<int> (c.sort);

    // The three tracks never played follow in an order this test leaves open, so only the first
    // two places are compared.
    const auto played = titlesOf (store.tracks (TrackSort::RecentlyPlayed, 0, 0));
    ASSERT_EQ (played.size(), 5u);
    EXPECT_EQ (played[0], "cherry");
    EXPECT_EQ (played[1], "apple");

    // Unlike the RecentlyPlayed sort, this list leaves out tracks never played, and it names
    // "cherry" once despite its two plays. A limit of 0 means no limit.
    EXPECT_EQ (titlesOf (store.recentlyPlayed (0)), (Titles { "cherry", "apple" }));
    EXPECT_EQ (titlesOf (store.recentlyPlayed (1)), (Titles { "cherry" }));
    EXPECT_EQ (titlesOf (store.recentlyAdded (2)), (Titles { "date", "Apple" }));
}

TEST_F (StoreTrackListsTest, pagingHappensOnlyWithAPositiveLimit)
{
    addSortFixture();
    EXPECT_EQ (store.tracks (TrackSort::Duration, 0, 10).size(), 5u) << "offset ignored without a limit";
    // By duration the order is Apple 50, Banana 100, cherry 200, apple 300, date 400. A negative
    // offset acts as 0, and offset 3 with limit 2 gives the last two.
    EXPECT_EQ (titlesOf (store.tracks (TrackSort::Duration, 2, -5)), (Titles { "Apple", "Banana" }));
    EXPECT_EQ (titlesOf (store.tracks (TrackSort::Duration, 2, 3)), (Titles { "apple", "date" }));
    EXPECT_TRUE (store.tracks (TrackSort::Duration, 2, 10).empty());
}

TEST_F (StoreTrackListsTest, pagesSkipTracksWithoutFiles)
{
    addSortFixture();
    // "Banana" lies third by title and fourth by time added, so a page that counted it before
    // dropping it would come out short or shifted. By title, offset 2 must begin at "cherry", the
    // third track that has a file.
    ASSERT_TRUE (database.exec ("DELETE FROM track_files WHERE track_id = '" + ids[1] + "'")); // Banana

    struct Case { TrackSort sort; int offset; Titles expected; };
    const Case cases[] = {
        { TrackSort::Title, 0, { "Apple", "apple" } },
        { TrackSort::Title, 2, { "cherry", "date" } },
        { TrackSort::Duration, 0, { "Apple", "cherry" } },
        { TrackSort::RecentlyAdded, 2, { "cherry", "apple" } },
        { TrackSort::RecentlyAdded, 0, { "date", "Apple" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (titlesOf (store.tracks (c.sort, 2, c.offset)), c.expected)
            << static_cast<int> (c.sort) << " at " << c.offset;
    // The unlimited list leaves the track out as well.
    EXPECT_EQ (store.tracks (TrackSort::Album, 0, 0).size(), 4u);
}

TEST_F (StoreTrackListsTest, anUnknownSortOrdersByTitleAlone)
{
    // The value 9 matches no enumerator. The clause falls back to the title without any
    // tie-breaker.
    EXPECT_EQ (librarySql::orderByClause (static_cast<TrackSort> (9)), " ORDER BY t.title COLLATE NOCASE ");
    addSortFixture();
    const auto titles = titlesOf (store.tracks (static_cast<TrackSort> (9), 0, 0));
    ASSERT_EQ (titles.size(), 5u);
    // "Apple" and "apple" tie under this order and may come either way round, but both precede
    // "Banana", so the third place is certain.
    EXPECT_EQ (titles[2], "Banana");
}

TEST_F (StoreTrackListsTest, overriddenTagsDriveTheSortsAndAreReported)
{
    addSortFixture();
    TrackMetadataOverrides overrides;
    overrides.artist = "AAA";
    // By its stored artist "date" is fourth in this sort. The override brings it to the front, so
    // sorting works on the effective artist and not on the stored tag.
    ASSERT_TRUE (store.setMetadataOverrides (ids[4], overrides)); // "date" by Zed

    const auto list = store.tracks (TrackSort::ArtistAlbum, 0, 0);
    EXPECT_EQ (list.front().title, "date");
    EXPECT_EQ (list.front().artist, "AAA");
    // Limit 1 at offset 4 picks out the fifth and last title.
    EXPECT_EQ (titlesOf (store.tracks (TrackSort::Title, 1, 4)), (Titles { "date" })) << "title sort is unaffected";
}

TEST_F (StoreTrackListsTest, resonatedTracksComeNewestMarkFirst)
{
    addSortFixture();
    ASSERT_TRUE (store.setResonates (ids[1], true));
    letTimePass();
    ASSERT_TRUE (store.setResonates (ids[3], true));
    EXPECT_EQ (titlesOf (store.resonatedTracks()), (Titles { "Apple", "Banana" }));

    letTimePass();
    // Marking a track that is already marked renews its time, which is why the clock has to move
    // first.
    ASSERT_TRUE (store.setResonates (ids[1], true));
    EXPECT_EQ (titlesOf (store.resonatedTracks()), (Titles { "Banana", "Apple" })) << "marking again moves it up";
    EXPECT_TRUE (store.trackById (ids[1])->resonated);
    EXPECT_FALSE (store.trackById (ids[0])->resonated);
}

TEST_F (StoreTrackListsTest, artistListsMatchArtistOrAlbumArtistExactly)
{
    addTrack (tags ("One", "Nina", "Live"));
    // Found under "Nina" through its album artist alone, since its track artist is someone else.
    addTrack (tags ("Two", "Guest", "Live", "Nina"));
    addTrack (tags ("Three", "nina", "Other"));

    EXPECT_EQ (titlesOf (store.tracksForArtist ("Nina")), (Titles { "One", "Two" }));
    // The lookup distinguishes letter case, although artists() merges such spellings into one
    // entry.
    EXPECT_EQ (titlesOf (store.tracksForArtist ("nina")), (Titles { "Three" }));
    EXPECT_TRUE (store.tracksForArtist ("Nobody").empty());
}

using StoreAlbumsTest = LibraryStoreTest;

TEST_F (StoreAlbumsTest, variousArtistsNeedsTwoArtistsAndNoAlbumArtist)
{
    addTrack (tags ("Solo 1", "Ann", "Solo"));
    addTrack (tags ("Solo 2", "Ann", "Solo"));
    // Two different artists and no album artist make "Mix" a compilation with a derived credit.
    // "Solo" has a single artist, so that name stands in for the missing album artist, and
    // "Credited" simply carries the same text as a stored tag.
    addTrack (tags ("Mix 1", "Ann", "Mix"));
    addTrack (tags ("Mix 2", "Bob", "Mix"));
    addTrack (tags ("Credited", "Cy", "Credited", "Various Artists"));

    const auto albums = store.albums();
    ASSERT_EQ (albums.size(), 3u);
    EXPECT_EQ (albums[0].album, "Credited");
    EXPECT_EQ (albums[0].albumArtist, "Various Artists");
    EXPECT_EQ (albums[1].album, "Mix");
    EXPECT_EQ (albums[1].albumArtist, "Various Artists");
    EXPECT_EQ (albums[2].album, "Solo");
    EXPECT_EQ (albums[2].albumArtist, "Ann");
    EXPECT_EQ (albums[2].trackCount, 2);

    // The derived credit has to work as a lookup key too, because no track on "Mix" stores it.
    EXPECT_EQ (titlesOf (store.tracksForAlbum ("Mix", "Various Artists")), (Titles { "Mix 1", "Mix 2" }));
    EXPECT_TRUE (store.tracksForAlbum ("Solo", "Various Artists").empty()) << "one artist is no compilation";
    EXPECT_EQ (titlesOf (store.tracksForAlbum ("Solo", "Ann")), (Titles { "Solo 1", "Solo 2" }))
        << "found by its single artist";
    EXPECT_EQ (titlesOf (store.tracksForAlbum ("Credited", "Various Artists")), (Titles { "Credited" }))
        << "an album listed under a stored album artist of that very text opens with its tracks";
    EXPECT_EQ (titlesOf (store.tracksForAlbum ("Credited", "Cy")), Titles {}) << "it has an album artist";
}

TEST_F (StoreAlbumsTest, anAlbumListedIgnoringCaseOpensWithAllItsTracks)
{
    // Three spellings of the album and two of the album artist have to form one group. The track
    // numbers fix the order expected below.
    auto one = tags ("One", "Ann", "alb", "Band");
    one.trackNumber = 1;
    auto two = tags ("Two", "Ann", "Alb", "band");
    two.trackNumber = 2;
    auto three = tags ("Three", "Ann", "ALB", "Band");
    three.trackNumber = 3;
    addTrack (one);
    addTrack (two);
    addTrack (three);
    addTrack (tags ("Mix A", "Ann", "mix"));
    addTrack (tags ("Mix B", "Bob", "Mix"));

    const auto albums = store.albums();
    ASSERT_EQ (albums.size(), 2u);
    EXPECT_EQ (albums[0].trackCount, 3);
    // Looks the album up by the very strings the list returned, whichever spelling the group
    // shows, and must still reach tracks stored under the others.
    EXPECT_EQ (titlesOf (store.tracksForAlbum (albums[0].album, albums[0].albumArtist)),
               (Titles { "One", "Two", "Three" }));
    EXPECT_EQ (albums[1].albumArtist, "Various Artists");
    EXPECT_EQ (titlesOf (store.tracksForAlbum (albums[1].album, "Various Artists")), (Titles { "Mix A", "Mix B" }));
    EXPECT_EQ (store.stats().albumCount, 2);
}

TEST_F (StoreAlbumsTest, summariesCarryYearDurationAndTheFirstArtworkFound)
{
    auto first = tags ("1", "Ann", "Pictures");
    first.year = 2001;
    first.durationSeconds = 60;
    auto second = tags ("2", "Ann", "Pictures");
    second.year = 1999;
    second.durationSeconds = 30.5;
    auto third = tags ("3", "Ann", "Pictures");
    // Only the last track added has a picture, so the album can't take its artwork from its first
    // track alone.
    third.artwork = EmbeddedArtwork { "image/png", { 9, 9, 9 } };
    addTrack (first);
    addTrack (second);
    const auto withArt = addTrack (third);
    addTrack (tags ("Bare", "Ann", "Plain"));
    // Has no album tag and must not create an album with an empty name.
    addTrack (tags ("No album", "Ann"));

    const auto albums = store.albums();
    ASSERT_EQ (albums.size(), 2u) << "tracks without album belong to none";
    EXPECT_EQ (albums[0].album, "Pictures");
    // The smaller of 2001 and 1999; the track without a year doesn't count.
    EXPECT_EQ (albums[0].year, 1999);
    // 60 plus 30.5; the track with no duration set adds nothing.
    EXPECT_DOUBLE_EQ (albums[0].durationSeconds, 90.5);
    EXPECT_EQ (albums[0].artworkId, store.trackById (withArt)->artworkId);
    EXPECT_FALSE (albums[1].artworkId.has_value());
    EXPECT_FALSE (albums[1].year.has_value());
}

TEST_F (StoreAlbumsTest, aGroupMixingLetterCasesTakesArtworkOfTheSpellingItShows)
{
    auto upper = tags ("Upper", "Ann", "Pic");
    // The two pictures differ, so the artwork id reveals which spelling it was taken from.
    upper.artwork = EmbeddedArtwork { "image/png", { 1 } };
    auto lower = tags ("Lower", "Ann", "pic");
    lower.artwork = EmbeddedArtwork { "image/png", { 2 } };
    const auto upperId = addTrack (upper);
    const auto lowerId = addTrack (lower);

    const auto albums = store.albums();
    ASSERT_EQ (albums.size(), 1u);
    EXPECT_EQ (albums[0].trackCount, 2);
    // Which spelling the group shows is left open. The test reads it from the result and then
    // demands the picture of the track spelt that way, so name and artwork can't come from
    // different tracks.
    const auto& shownBy = albums[0].album == "Pic" ? upperId : lowerId;
    EXPECT_EQ (albums[0].artworkId, store.trackById (shownBy)->artworkId);
}

TEST_F (StoreAlbumsTest, artistsUseTheStoredTagsGroupedIgnoringCase)
{
    addTrack (tags ("1", "Ann", "A"));
    addTrack (tags ("2", "ann", "B"));
    addTrack (tags ("3", "Bob", "A"));
    const auto overridden = addTrack (tags ("4", "Cy", "C"));
    // A track with an empty artist adds no entry to the list and nothing to the count.
    addTrack (tags ("5", "", "C"));
    TrackMetadataOverrides overrides;
    overrides.artist = "Dee";
    ASSERT_TRUE (store.setMetadataOverrides (overridden, overrides));

    const auto artists = store.artists();
    ASSERT_EQ (artists.size(), 3u);
    // "Ann" and "ann" share the first entry with one track each, on albums A and B.
    EXPECT_EQ (artists[0].trackCount, 2);
    EXPECT_EQ (artists[0].albumCount, 2);
    EXPECT_EQ (artists[1].name, "Bob");
    EXPECT_EQ (artists[2].name, "Cy") << "an artist overridden away keeps its entry";

    // Counts Ann, ann, Bob and Dee: letter case matters here and the override replaces Cy. The
    // list above has three entries because it merges the two spellings and ignores the override.
    EXPECT_EQ (store.stats().artistCount, 4) << "the statistics count effective artists exactly";
}

using StoreStatsTest = LibraryStoreTest;

TEST_F (StoreStatsTest, countsTracksFilesAndTheirAvailability)
{
    const auto empty = store.stats();
    EXPECT_EQ (empty.trackCount, 0);
    EXPECT_EQ (empty.availableTrackCount, 0);
    EXPECT_EQ (empty.albumCount, 0);
    EXPECT_EQ (empty.artistCount, 0);
    EXPECT_EQ (empty.unavailableFileCount, 0);
    EXPECT_EQ (empty.totalDurationSeconds, 0.0);
    EXPECT_EQ (empty.totalFileBytes, 0);
    EXPECT_EQ (store.trackTotals().trackCount, 0);
    EXPECT_EQ (store.trackTotals().totalDurationSeconds, 0.0);

    auto here = tags ("Here", "Ann", "Album");
    here.durationSeconds = 10;
    auto gone = tags ("Gone", "Bob", "Album");
    gone.durationSeconds = 2.5;
    const auto file = folder.getChildFile ("Here.mp3");
    // Written before the track is stored and under the name addTrack() derives from the title, so
    // the store finds a real file of five bytes. "Gone.mp3" never exists on disk and adds no
    // bytes.
    ASSERT_TRUE (file.replaceWithText ("12345"));
    addTrack (here);
    addTrack (gone);
    ASSERT_TRUE (store.setAvailability (pathFor ("Gone.mp3"), TrackAvailability::missing));

    const auto stats = store.stats();
    EXPECT_EQ (stats.trackCount, 2);
    EXPECT_EQ (stats.availableTrackCount, 1);
    EXPECT_EQ (stats.albumCount, 1);
    EXPECT_EQ (stats.artistCount, 2);
    EXPECT_EQ (stats.unavailableFileCount, 1);
    // 10 plus 2.5: the track whose file is missing still counts towards the duration, as it does
    // towards the track count.
    EXPECT_DOUBLE_EQ (stats.totalDurationSeconds, 12.5);
    EXPECT_EQ (stats.totalFileBytes, 5);

    // The window's quicker question gives the statistics' own numbers.
    EXPECT_EQ (store.trackTotals().trackCount, stats.trackCount);
    EXPECT_DOUBLE_EQ (store.trackTotals().totalDurationSeconds, stats.totalDurationSeconds);
}

TEST_F (StoreStatsTest, duplicateFilesAreGroupedWithTheirOwnPaths)
{
    // The fourth argument decides the grouping: both files carry "h1" while their titles and paths
    // differ. "h2" occurs once and forms no group.
    const auto a = store.upsertTrack (juce::File (pathFor ("b/same.mp3")), tags ("Same"), {}, std::string ("h1"), {});
    const auto b = store.upsertTrack (juce::File (pathFor ("a/same.mp3")), tags ("Same copy"), {}, std::string ("h1"), {});
    ASSERT_TRUE (a && b);
    ASSERT_TRUE (store.upsertTrack (juce::File (pathFor ("unique.mp3")), tags ("Unique"), {}, std::string ("h2"), {}));

    const auto groups = store.duplicateGroups();
    ASSERT_EQ (groups.size(), 1u);
    ASSERT_EQ (groups[0].size(), 2u);
    // Sorted by path within the group, so the file stored second comes first, and each entry pairs
    // its own path with its own track id.
    EXPECT_EQ (groups[0][0].path, pathFor ("a/same.mp3"));
    EXPECT_EQ (groups[0][0].id, *b);
    EXPECT_EQ (groups[0][1].path, pathFor ("b/same.mp3"));
}

using StoreSearchTest = LibraryStoreTest;

TEST_F (StoreSearchTest, toFtsQueryKeepsWordsAsQuotedPrefixes)
{
    struct Case { std::string text; std::string expected; };
    // Words split at white space only. In "in-green'" the hyphen is dropped, joining the halves,
    // while the apostrophe stays, giving "ingreen'". A word left with nothing, such as "!!!",
    // disappears. Double quotes and asterisks in the input are removed because the query uses both
    // for its own syntax, and quoting turns words such as AND into plain text.
    const Case cases[] = {
        { "Blue  in-green'", "\"Blue\"* AND \"ingreen'\"*" },
        { "...", "" },
        { " \t\n", "" },
        { "a \"b\" c*", "\"a\"* AND \"b\"* AND \"c\"*" },
        { "Café !!! 12", "\"Café\"* AND \"12\"*" },
        { "(x)\v[y]\f{z}\r", "\"x\"* AND \"y\"* AND \"z\"*" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (librarySql::toFtsQuery (c.text), c.expected) << c.text;
}

TEST_F (StoreSearchTest, findsPrefixesAcrossColumnsAndIgnoresDiacritics)
{
    addTrack (tags ("Beating Heart", "Ann", "Pulse"));
    addTrack (tags ("Café Society", "Bob", "Nights"));
    addTrack (tags ("Resume", "Chloé", "Naïve"));
    addTrack (tags ("Rock 'n' Roll Star", "Eve", "Stage"));
    auto jazz = tags ("Quiet", "Dee", "Calm");
    jazz.genre = "Jazz";
    addTrack (jazz);

    // All words must match within one track but may sit in different columns: "chloe naive" finds
    // an artist and an album, while "heart nights" finds nothing because its words belong to two
    // tracks. "AND OR NOT" is searched as three words, and a blank query returns no tracks rather
    // than the whole library.
    struct Case { std::string query; Titles expected; };
    const Case cases[] = {
        { "beat", { "Beating Heart" } },
        { "  beat  ", { "Beating Heart" } },
        { "cafe", { "Café Society" } },
        { "CAFÉ soc", { "Café Society" } },
        { "chloe naive", { "Resume" } },
        { "jaz", { "Quiet" } },
        { "ann pulse", { "Beating Heart" } },
        { "heart nights", {} },
        { "rock 'n' roll", { "Rock 'n' Roll Star" } },
        { "'", { "Rock 'n' Roll Star" } },
        { "AND OR NOT", {} },
        { "   ", {} },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (titlesOf (store.search (c.query, 50)), c.expected) << c.query;
}

TEST_F (StoreSearchTest, textWithoutWordsFallsBackToASubstringMatch)
{
    addTrack (tags ("Wow!!!", "Ann"));
    addTrack (tags ("Hey!!", "Bob"));
    addTrack (tags ("Plain", "Cy"));
    // Punctuation alone gives an empty index query, so the text is matched literally. "!!!" is
    // contained in "Wow!!!" only, while "!!" is contained in both titles.
    EXPECT_EQ (titlesOf (store.search ("!!!", 0)), (Titles { "Wow!!!" }));
    EXPECT_EQ (titlesOf (store.search ("!!", 0)), (Titles { "Hey!!", "Wow!!!" })) << "ordered by title";
    EXPECT_EQ (titlesOf (store.search ("...", 0)), Titles {});
}

TEST_F (StoreSearchTest, anOverrideOnlyGenreIsFoundOnlyByTheFallback)
{
    const auto id = addTrack (tags ("Quiet", "Dee", "Calm"));
    addTrack (tags ("Swing Time", "Eve", "Dance"));
    TrackMetadataOverrides overrides;
    overrides.genre = "Swing";
    // The index keeps the stored tags, so this genre is visible only to the substring match, which
    // reads effective values.
    ASSERT_TRUE (store.setMetadataOverrides (id, overrides));

    // The substring match runs only when the index finds nothing. "Swing" begins a word of an
    // indexed title, which settles the search; "wing" begins none, so the fallback runs and finds
    // both tracks.
    EXPECT_EQ (titlesOf (store.search ("Swing", 0)), (Titles { "Swing Time" }))
        << "the index matches, so the override is not seen";
    EXPECT_EQ (titlesOf (store.search ("wing", 0)), (Titles { "Quiet", "Swing Time" }))
        << "no index match: the substring match sees the override";
}

TEST_F (StoreSearchTest, limitBoundsTheRowsAndZeroMeansAll)
{
    for (int i = 0; i < 5; ++i)
        addTrack (tags ("Echo " + std::to_string (i)));
    EXPECT_EQ (store.search ("echo", 0).size(), 5u);
    EXPECT_EQ (store.search ("echo", 3).size(), 3u);
    // "ch" begins no indexed word and goes through the substring match, so the limit is checked on
    // both routes.
    EXPECT_EQ (store.search ("ch", 2).size(), 2u);
}

} // namespace
} // namespace tavro::app::testing
