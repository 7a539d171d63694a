#pragma once

#include "core/library/LibraryRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <string>
#include <vector>

// The track list's decisions that need no window: its columns, geometry, order and menu.
// Pure functions, so the page, its tests and the tests that click it agree on every box.
namespace tavro::app::ui
{

namespace TrackListColumn
{
    constexpr int mark = 1;
    constexpr int title = 2;
    constexpr int artist = 3;
    constexpr int album = 4;
    constexpr int time = 5;
    constexpr int resonance = 6;
}

struct TrackListColumnSpec
{
    int id;
    const char* headerText;
    int width;
    int minimumWidth;
    int maximumWidth;   // -1: none
    int propertyFlags;  // juce::TableHeaderComponent::ColumnPropertyFlags
};

// The six columns in the order they are added.
const std::array<TrackListColumnSpec, 6>& trackListColumns();

namespace TrackListMenuItem
{
    constexpr int play = 1;
    constexpr int enterTavro = 2;
    constexpr int moveUp = 3;
    constexpr int moveDown = 4;
    constexpr int removeFromPlaylist = 5;
    constexpr int trackInformation = 6;
    constexpr int editMetadata = 7;
    constexpr int sendToDevice = 8;
    constexpr int playNext = 9;
    constexpr int addToPlaylist = 10;
    constexpr int shareToVerse = 11;
    constexpr int showInFolder = 12;
}

// The row's context menu: "Send to Device..." only when sending is possible, the playlist
// items only in a playlist.
juce::PopupMenu buildTrackListMenu (bool inPlaylist, bool canSendToDevice);

// A source key of at least 9 characters that begins with "playlist:".
bool isPlaylistSourceKey (const std::string& sourceKey);

// The order that shows rows sorted by a column: entry i is the index of the row to show at
// i. Ascending is stable over the current order; descending is the exact reverse of
// ascending, ties included. Title, artist and album compare as juce::String::compare does
// (by code point, case-sensitive, an empty text first), time by its number; any other
// column leaves the ascending order as it is.
std::vector<size_t> trackListSortOrder (const std::vector<TrackListRow>& rows, int columnId, bool forwards);

// The header's buttons.
namespace TrackListCaption
{
    constexpr const char* enterTavro = "Enter the Tavro";
    constexpr const char* playInOrder = "Play in Order";
    constexpr const char* moveUp = "Move Up";
    constexpr const char* moveDown = "Move Down";
    constexpr const char* remove = "Remove";
}

// Where the page's parts go, in the page's coordinates. Each button is at least its
// usual width and as wide as its caption needs; the title and subtitle end short of
// the left-most button shown.
struct TrackListLayout
{
    static constexpr int headerHeight = 76;
    static constexpr int tableHeaderHeight = 30;
    static constexpr int rowHeight = 54;
    static constexpr int tableInset = 16;

    juce::Rectangle<int> title, subtitle, emptyText;
    juce::Rectangle<int> playInOrder, enterTavro, moveUp, moveDown, remove;   // empty when not shown
    juce::Rectangle<int> table;
};

TrackListLayout layoutTrackList (int width, int height, bool playlistButtons);

// Inside a title cell (cell coordinates): the thumbnail's box and the text's box.
struct TrackTitleCellLayout
{
    juce::Rectangle<float> thumbnail;
    juce::Rectangle<int> text;
};

TrackTitleCellLayout layoutTitleCell (int cellWidth, int cellHeight);

// The box that the resonance mark is drawn in, centred in its cell.
juce::Rectangle<float> resonanceMarkBox (int cellWidth, int cellHeight);

// The count and duration texts of a list's subtitle are the loader's; the page only draws them.

} // namespace tavro::app::ui
