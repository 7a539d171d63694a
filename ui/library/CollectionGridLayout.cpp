/*
 * Computes where the cells of the albums, artists and playlists pages lie, and builds their short
 * texts. The grid functions share tileColumns and cellHeight, so the height, the hit test, the
 * cell bounds and the painted range agree on one grid, filled row by row. The parts functions then
 * split a single cell, and nothing here keeps state.
 */
#include "ui/library/CollectionGridLayout.h"

#include "ui/library/TrackListLoads.h"
#include "ui/theme/TavroTheme.h"

#include <algorithm>

namespace tavro::app::ui
{
namespace
{
using Geometry = CollectionGridGeometry;

int cellHeight (CollectionKind kind)
{
    return showsTiles (kind) ? Geometry::tileHeight : Geometry::artistRowHeight;
}
} // namespace

bool showsTiles (CollectionKind kind)
{
    return kind != CollectionKind::artists;
}

// Never below 1, also for a zero or negative width, so the other functions can divide by it.
int tileColumns (int gridWidth)
{
    return std::max (1, gridWidth / Geometry::tileWidth);
}

int collectionGridHeight (CollectionKind kind, int itemCount, int gridWidth)
{
    const auto count = std::max (0, itemCount);

    if (! showsTiles (kind))
        return std::max (1, count) * Geometry::artistRowHeight;

    const auto columns = tileColumns (gridWidth);
    // Rounds up: 7 items at width 700 make 4 columns and (7 + 3) / 4 = 2 rows, 456 px high.
    const auto rows = (count + columns - 1) / columns;
    return std::max (1, rows) * Geometry::tileHeight;
}

int collectionIndexAt (CollectionKind kind, int itemCount, int gridWidth, juce::Point<int> point)
{
    // Integer division truncates toward zero, so without this a point just
    // left of or above the grid would land on the first column or row.
    if (point.x < 0 || point.y < 0)
        return -1;

    int index = point.y / cellHeight (kind);

    if (showsTiles (kind))
    {
        const auto columns = tileColumns (gridWidth);
        const auto column = point.x / Geometry::tileWidth;

        // At width 700 the 4 columns end at 672. Without this check a point in the strip beyond
        // would give column 4, the first item of the next row.
        if (column >= columns)
            return -1;

        // A grid many thousands of rows tall stays far inside the int range.
        index = column + columns * index;
    }

    // With 4 columns the point 400, 300 is column 2 of row 1, index 6: a hit among 7 items, -1
    // among 6.
    return index < itemCount ? index : -1;
}

// The reverse of collectionIndexAt: index 6 in 4 columns starts at 336, 228. The index is not
// checked against a count.
juce::Rectangle<int> collectionCellBounds (CollectionKind kind, int index, int gridWidth)
{
    if (! showsTiles (kind))
        return { 0, index * Geometry::artistRowHeight, std::max (0, gridWidth), Geometry::artistRowHeight };

    const auto columns = tileColumns (gridWidth);
    return { (index % columns) * Geometry::tileWidth, (index / columns) * Geometry::tileHeight,
             Geometry::tileWidth, Geometry::tileHeight };
}

std::vector<int> collectionIndicesTouching (CollectionKind kind, int itemCount, int gridWidth, juce::Rectangle<int> area)
{
    std::vector<int> indices;
    // Clipping to the grid keeps the rows and columns below from going negative and bounds the
    // loops by the grid's height.
    area = area.getIntersection ({ 0, 0, std::max (0, gridWidth), collectionGridHeight (kind, itemCount, gridWidth) });

    if (area.isEmpty() || itemCount <= 0)
        return indices;

    const auto height = cellHeight (kind);
    const auto firstRow = area.getY() / height;
    // The bottom edge is exclusive: an area from 0 to 228 touches tile row 0 only, and without the
    // - 1 it would add row 1.
    const auto lastRow = (area.getBottom() - 1) / height;

    if (! showsTiles (kind))
    {
        for (int row = firstRow; row <= lastRow && row < itemCount; ++row)
            indices.push_back (row);
        return indices;
    }

    // A narrow grid's one column is wider than the grid itself.
    const auto columns = tileColumns (gridWidth);
    const auto firstColumn = std::min (columns - 1, area.getX() / Geometry::tileWidth);
    // At width 700 the right edge gives 699 / 168 = 4, held to 3; column 4 would list the next
    // row's first item a second time.
    const auto lastColumn = std::min (columns - 1, (area.getRight() - 1) / Geometry::tileWidth);

    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            if (const auto index = row * columns + column; index < itemCount)
                indices.push_back (index);

    return indices;
}

CollectionTileParts collectionTileParts (juce::Point<int> cellTopLeft)
{
    const auto x = cellTopLeft.x;
    const auto y = cellTopLeft.y;
    const auto side = Geometry::pictureSide;
    // The values follow the member order of CollectionTileParts. The picture's 10 px margins and
    // 148 px side fill the 168 px cell width.
    return { { x + 4, y + 4, 160, 220 }, { x + 10, y + 10, side, side },
             { x + 10, y + 168, side, 22 }, { x + 10, y + 190, side, 20 } };
}

ArtistRowParts artistRowParts (int index, int gridWidth)
{
    const auto top = index * Geometry::artistRowHeight;
    const auto content = juce::Rectangle<int> (20, top + 8, std::max (0, gridWidth - 40), 44);
    // Slot, gap and text take what is left in that order, so a narrow row loses its text first.
    // Row 2 at width 500 has its slot at 20 to 60 and its text from 72, 408 px wide; at width 70
    // the slot gets 30 and the text 0.
    const auto slotWidth = std::min (content.getWidth(), 40);
    const auto slot = content.withWidth (slotWidth);
    const auto remaining = content.getWidth() - slotWidth;
    const auto gap = std::min (remaining, 12);
    const auto textLeft = slot.getRight() + gap;
    const auto textWidth = remaining - gap;

    return { { 8, top + 4, std::max (0, gridWidth - 16), 52 },
             juce::Rectangle<int> (36, 36).withCentre (slot.getCentre()),
             { textLeft, top + 8, textWidth, 22 },
             { textLeft, top + 30, textWidth, 22 } };
}

CollectionPageLayout layoutCollectionPage (int width, int height, bool withNewPlaylistButton)
{
    width = std::max (0, width);
    height = std::max (0, height);
    const auto textWidth = std::max (0, width - 48);

    CollectionPageLayout layout;
    layout.title = { 24, 14, textWidth, 32 };
    layout.countLine = { 24, 46, textWidth, 16 };

    if (withNewPlaylistButton)
    {
        const auto buttonWidth = std::min (160, textWidth);
        // Ends at the same right edge as the title: 616 to 776 on a page 800 wide.
        layout.newPlaylistButton = { width - 24 - buttonWidth, 14, buttonWidth, 36 };
    }

    layout.viewport = { 16, Geometry::headerHeight, std::max (0, width - 32), std::max (0, height - Geometry::headerHeight) };
    return layout;
}

juce::String collectionTitle (CollectionKind kind)
{
    switch (kind)
    {
        case CollectionKind::albums:  return "Albums";
        case CollectionKind::artists: return "Artists";
        default:                      return "Playlists";
    }
}

juce::String entryCountText (int count)
{
    if (count == 0)
        return "Nothing here yet";

    return juce::String (count) + (count == 1 ? " entry" : " entries");
}

juce::String artistCountsText (int trackCount, int albumCount)
{
    // The track count is raised to 0 before the cast, since a negative int would turn into a huge
    // std::size_t.
    return trackCountText ((std::size_t) std::max (0, trackCount)) + subtitleSeparator()
         + juce::String (albumCount) + (albumCount == 1 ? " album" : " albums");
}

juce::String playlistLineText (int trackCount, double durationSeconds)
{
    return trackCountText ((std::size_t) std::max (0, trackCount)) + subtitleSeparator() + formatTotalDuration (durationSeconds);
}

} // namespace tavro::app::ui
