/*
 * Checks the geometry and the text of the collection pages by plain numbers, without creating a
 * component. Albums and playlists are laid out as 168 by 228 px tiles in as many columns as fit,
 * artists as full-width rows 60 px high. The same cell grid has to hold in four places: the total
 * height, the item under a point, the items a paint area touches and the bounds of one cell. The
 * remaining tests cover the page header and the wording of titles, counts and item lines.
 */
#include "ui/library/CollectionGridLayout.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;

namespace
{
const auto albums = CollectionKind::albums;
const auto artists = CollectionKind::artists;
const auto playlists = CollectionKind::playlists;
// The middle dot is two bytes in UTF-8, so the literal goes through CharPointer_UTF8;
// juce::String's plain char constructor expects ASCII.
const juce::String dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
} // namespace

TEST (CollectionGridLayout, CountsColumnsAndSizesTheGridForItsItems)
{
    struct Case
    {
        CollectionKind kind;
        int count, width;
        // The columns come from the width alone, so the artist cases list 2 for 500 px as well,
        // though their height counts one row per artist: 10 artists give 10 * 60 = 600.
        int columns, height;
    };
    const Case cases[] = {
        { albums, 5, 500, 2, 684 },        // 500 / 168 = 2 columns, 3 rows
        { albums, 0, 500, 2, 228 },        // an empty grid is one tile high
        { playlists, 1, 100, 1, 228 },     // narrower than a tile: still one column
        { playlists, 7, 0, 1, 7 * 228 },
        { albums, 8, 168 * 8, 8, 228 },
        { albums, 9, 168 * 8, 8, 456 },
        { artists, 1, 500, 2, 60 },
        { artists, 10, 500, 2, 600 },
        { artists, 0, 500, 2, 60 },
        { static_cast<CollectionKind> (7), 3, 336, 2, 456 },   // drawn as tiles
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.kind) + " " + juce::String (c.count) + " in " + juce::String (c.width));
        EXPECT_EQ (tileColumns (c.width), c.columns);
        EXPECT_EQ (collectionGridHeight (c.kind, c.count, c.width), c.height);
    }
}

TEST (CollectionGridLayout, HitsOnlyItemsAndNeverAPointLeftOfOrAboveTheGrid)
{
    struct Case
    {
        CollectionKind kind;
        int count, width;
        juce::Point<int> point;
        // -1 means that no item is hit.
        int index;
    };
    // With 5 albums in 2 columns, y 500 lies in row 2 (500 / 228), so x 10 gives 2 * 2 + 0 = 4,
    // while x 200 gives 5, which is past the last item. The strip from x 336 to 499 belongs to no
    // column; without a column check, x 340 would count as column 2 and hit tile 2, the first of
    // the next row.
    const Case cases[] = {
        { albums, 5, 500, { 0, 0 }, 0 },
        { albums, 5, 500, { 167, 227 }, 0 },      // the cell's far corner, margins count
        { albums, 5, 500, { 168, 0 }, 1 },
        { albums, 5, 500, { 0, 228 }, 2 },
        { albums, 5, 500, { 10, 500 }, 4 },
        { albums, 5, 500, { 200, 500 }, -1 },     // the empty cell after the last tile
        { albums, 5, 500, { 340, 0 }, -1 },       // column 2 of 2 columns
        { albums, 5, 500, { 10, 684 }, -1 },      // below the last row
        { albums, 5, 500, { -1, 10 }, -1 },       // just left: truncation would give column 0
        { albums, 5, 500, { -167, 10 }, -1 },
        { albums, 5, 500, { 10, -1 }, -1 },       // just above
        { albums, 5, 500, { 10, -227 }, -1 },
        { albums, 5, 500, { -1, -1 }, -1 },
        { playlists, 0, 500, { 10, 10 }, -1 },    // nothing in an empty grid reacts
        { artists, 3, 500, { 0, 0 }, 0 },
        { artists, 3, 500, { 499, 59 }, 0 },
        { artists, 3, 500, { 10, 60 }, 1 },
        { artists, 3, 500, { 10, 179 }, 2 },
        { artists, 3, 500, { 10, 180 }, -1 },     // below the last row
        { artists, 3, 500, { 10, -1 }, -1 },
        { artists, 3, 500, { 10, -59 }, -1 },
        { artists, 3, 500, { -5, 10 }, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (collectionIndexAt (c.kind, c.count, c.width, c.point), c.index)
            << (int) c.kind << " at " << c.point.toString();
}

// An area's right and bottom edges are exclusive, as in juce::Rectangle, so an area that ends
// exactly on a cell border doesn't touch the next cell.
TEST (CollectionGridLayout, APaintTouchesOnlyTheItemsInItsArea)
{
    using Indices = std::vector<int>;

    // 3 columns of tiles: the area over the second column's rows 1 and 2.
    EXPECT_EQ (collectionIndicesTouching (albums, 20, 510, { 200, 300, 20, 200 }), (Indices { 4, 7 }));
    // The whole grid: every item once, the empty cells after the last none.
    EXPECT_EQ (collectionIndicesTouching (albums, 5, 510, { 0, 0, 510, 456 }), (Indices { 0, 1, 2, 3, 4 }));
    // An area reaching right of the columns or below the grid adds nothing.
    EXPECT_EQ (collectionIndicesTouching (albums, 6, 510, { 500, 228, 900, 900 }), (Indices { 5 }));
    // The area ends at y 228, where the second tile begins, so only the first is touched.
    EXPECT_EQ (collectionIndicesTouching (playlists, 5, 100, { 0, 0, 100, 228 }), (Indices { 0 }));
    // An empty grid still has the height of one tile, but that space holds no index to paint.
    EXPECT_TRUE (collectionIndicesTouching (albums, 0, 510, { 0, 0, 510, 228 }).empty());
    EXPECT_TRUE (collectionIndicesTouching (albums, 5, 510, {}).empty());
    // Rows: from the one the area's top is in to the one its bottom is in.
    EXPECT_EQ (collectionIndicesTouching (artists, 100, 400, { 0, 119, 400, 2 }), (Indices { 1, 2 }));
    // The rows are limited to the item count, however far down the area reaches.
    EXPECT_EQ (collectionIndicesTouching (artists, 3, 400, { 0, 0, 400, 10000 }), (Indices { 0, 1, 2 }));
    // Starts above the grid and ends at y 60: the negative part adds no index, and row 1 begins
    // just where the area stops.
    EXPECT_EQ (collectionIndicesTouching (artists, 3, 400, { 0, -100, 400, 160 }), (Indices { 0 }));
}

TEST (CollectionGridLayout, PlacesTheTilesRowsAndHeader)
{
    // In 3 columns index 4 is row 1, column 1, hence one cell width across and one cell height
    // down.
    EXPECT_EQ (collectionCellBounds (albums, 4, 510), juce::Rectangle<int> (168, 228, 168, 228));
    EXPECT_EQ (collectionCellBounds (artists, 2, 510), juce::Rectangle<int> (0, 120, 510, 60));

    // The argument is the cell's top left corner, and the parts come back in grid coordinates: the
    // hover is inset by 4 px, the picture by 10.
    const auto tile = collectionTileParts ({ 168, 228 });
    EXPECT_EQ (tile.hover, juce::Rectangle<int> (172, 232, 160, 220));
    EXPECT_EQ (tile.picture, juce::Rectangle<int> (178, 238, 148, 148));
    EXPECT_EQ (tile.firstLine, juce::Rectangle<int> (178, 396, 148, 22));
    EXPECT_EQ (tile.secondLine, juce::Rectangle<int> (178, 418, 148, 20));

    // Row 1 starts at y 60. The avatar is centred in it with 12 px above and below, and the texts
    // run from x 72 to 20 px before the right edge, 800 - 72 - 20 = 708.
    const auto row = artistRowParts (1, 800);
    EXPECT_EQ (row.hover, juce::Rectangle<int> (8, 64, 784, 52));
    EXPECT_EQ (row.avatar, juce::Rectangle<int> (22, 72, 36, 36));
    EXPECT_EQ (row.name, juce::Rectangle<int> (72, 68, 708, 22));
    EXPECT_EQ (row.counts, juce::Rectangle<int> (72, 90, 708, 22));
    // Too narrow for the text: nothing has a negative width.
    const auto narrow = artistRowParts (0, 50);
    // 50 - 72 - 20 would be -42, so the width is held at 0.
    EXPECT_EQ (narrow.name.getWidth(), 0);
    EXPECT_GE (narrow.hover.getWidth(), 0);

    const auto page = layoutCollectionPage (1000, 700, true);
    EXPECT_EQ (page.title, juce::Rectangle<int> (24, 14, 952, 32));
    EXPECT_EQ (page.countLine, juce::Rectangle<int> (24, 46, 952, 16));
    // The button's right edge, 816 + 160 = 976, keeps the same 24 px margin as the title.
    EXPECT_EQ (page.newPlaylistButton, juce::Rectangle<int> (816, 14, 160, 36));
    EXPECT_EQ (page.viewport, juce::Rectangle<int> (16, 76, 968, 624));
    EXPECT_TRUE (layoutCollectionPage (1000, 700, false).newPlaylistButton.isEmpty());

    // The button shrinks to what the margins leave, 100 - 2 * 24 = 52. The viewport still starts
    // at y 76, below the page's 40 px, so its height is held at 0.
    const auto tiny = layoutCollectionPage (100, 40, true);
    EXPECT_EQ (tiny.newPlaylistButton, juce::Rectangle<int> (24, 14, 52, 36));
    EXPECT_EQ (tiny.viewport, juce::Rectangle<int> (16, 76, 68, 0));
}

TEST (CollectionGridLayout, TitlesCountsAndItemLines)
{
    EXPECT_EQ (collectionTitle (albums), "Albums");
    EXPECT_EQ (collectionTitle (artists), "Artists");
    EXPECT_EQ (collectionTitle (playlists), "Playlists");
    // A value outside the enum takes the playlists' title, just as such a kind is laid out in
    // tiles above.
    EXPECT_EQ (collectionTitle (static_cast<CollectionKind> (9)), "Playlists");

    EXPECT_EQ (entryCountText (0), "Nothing here yet");
    EXPECT_EQ (entryCountText (1), "1 entry");
    EXPECT_EQ (entryCountText (2), "2 entries");
    EXPECT_EQ (entryCountText (10000), "10000 entries");

    EXPECT_EQ (artistCountsText (1, 1), "1 track" + dot + "1 album");
    EXPECT_EQ (artistCountsText (12, 3), "12 tracks" + dot + "3 albums");
    // Only exactly 1 takes the singular; zero is worded as a plural.
    EXPECT_EQ (artistCountsText (0, 0), "0 tracks" + dot + "0 albums");

    // The second argument is in seconds: zero and anything short of a minute have their own
    // wording, and 3720 is 62 minutes, split into hours and minutes.
    EXPECT_EQ (playlistLineText (0, 0.0), "0 tracks" + dot + "no music yet");
    EXPECT_EQ (playlistLineText (1, 30.0), "1 track" + dot + "under a minute");
    EXPECT_EQ (playlistLineText (14, 3720.0), "14 tracks" + dot + "1 hour 2 minutes");
}
