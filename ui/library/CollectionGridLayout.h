#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where everything of the albums, artists and playlists pages goes, and the
// texts they show: pure functions of a size, a count and the items' values,
// shared by the pages' paint, layout and hit testing and by their tests.
namespace tavro::app::ui
{

// What a collection page shows. Albums and playlists are tiles; artists are
// rows. A value outside the three is drawn as tiles and holds no items.
enum class CollectionKind : int
{
    albums = 0,
    artists = 1,
    playlists = 2
};

struct CollectionGridGeometry
{
    static constexpr int tileWidth = 168;     // a tile's whole cell, margins included
    static constexpr int tileHeight = 228;
    static constexpr int artistRowHeight = 60;
    static constexpr int headerHeight = 76;
    static constexpr int pictureSide = 148;   // a tile's picture box
};

bool showsTiles (CollectionKind kind);

// max(1, width / 168).
int tileColumns (int gridWidth);

// The grid's height for its items: never less than one row or one tile, so an
// empty grid is one cell high.
int collectionGridHeight (CollectionKind kind, int itemCount, int gridWidth);

// The item under a point of the grid, or -1: a point left of or above the
// grid, right of the last column, or on no item hits nothing. A whole cell
// counts, margins included.
int collectionIndexAt (CollectionKind kind, int itemCount, int gridWidth, juce::Point<int> point);

// The whole cell (tile or row) of an item.
juce::Rectangle<int> collectionCellBounds (CollectionKind kind, int index, int gridWidth);

// The items whose cells the area touches, in index order: a paint reads and
// draws these and no other.
std::vector<int> collectionIndicesTouching (CollectionKind kind, int itemCount, int gridWidth, juce::Rectangle<int> area);

// A tile's parts, in grid coordinates, for the cell whose top left is given.
struct CollectionTileParts
{
    juce::Rectangle<int> hover;        // 160 x 220, rounded 5
    juce::Rectangle<int> picture;      // 148 x 148
    juce::Rectangle<int> firstLine;    // the album or the playlist's name
    juce::Rectangle<int> secondLine;   // the album artist, or the playlist's count and time
};
CollectionTileParts collectionTileParts (juce::Point<int> cellTopLeft);

// An artist row's parts, in grid coordinates.
struct ArtistRowParts
{
    juce::Rectangle<int> hover;     // rounded 4
    juce::Rectangle<int> avatar;    // the 36 px round placeholder, centred in its slot
    juce::Rectangle<int> name;
    juce::Rectangle<int> counts;
};
ArtistRowParts artistRowParts (int index, int gridWidth);

// The page's header and the viewport below it, for a page of this size.
struct CollectionPageLayout
{
    juce::Rectangle<int> title;
    juce::Rectangle<int> countLine;
    juce::Rectangle<int> newPlaylistButton;   // empty on the pages that have none
    juce::Rectangle<int> viewport;
};
CollectionPageLayout layoutCollectionPage (int width, int height, bool withNewPlaylistButton);

// "Albums", "Artists", or "Playlists" (any other kind too).
juce::String collectionTitle (CollectionKind kind);

// "Nothing here yet" for none, "1 entry", "N entries".
juce::String entryCountText (int count);

// "12 tracks  ·  3 albums".
juce::String artistCountsText (int trackCount, int albumCount);

// "4 tracks  ·  12 minutes": the count and the shared duration text.
juce::String playlistLineText (int trackCount, double durationSeconds);

} // namespace tavro::app::ui
