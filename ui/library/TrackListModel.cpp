/*
 * Decides the track list's columns, context menu, sort order and geometry from plain arguments,
 * without a component or the library. The page calls layoutTrackList both when it places its
 * children and when it paints its texts, so the two agree as long as they pass the same size and
 * playlist flag. The sort gives back indices instead of moving rows, which lets the caller
 * rearrange other arrays in the same way.
 */
#include "ui/library/TrackListModel.h"

#include "core/library/SortKeys.h"
#include "ui/theme/TavroButton.h"

#include <algorithm>

namespace tavro::app::ui
{

const std::array<TrackListColumnSpec, 6>& trackListColumns()
{
    using Flags = juce::TableHeaderComponent::ColumnPropertyFlags;
    // Equal minimum and maximum widths pin the mark, time and resonance columns, so stretching the
    // table widens title, artist and album, which have no maximum. Time is pinned but can still be
    // sorted by.
    static const std::array<TrackListColumnSpec, 6> columns { {
        { TrackListColumn::mark, "", 34, 34, 34, Flags::notResizableOrSortable },
        { TrackListColumn::title, "Title", 320, 140, -1, Flags::defaultFlags },
        { TrackListColumn::artist, "Artist", 200, 100, -1, Flags::defaultFlags },
        { TrackListColumn::album, "Album", 200, 100, -1, Flags::defaultFlags },
        { TrackListColumn::time, "Time", 64, 64, 64, Flags::defaultFlags },
        { TrackListColumn::resonance, "", 40, 40, 40, Flags::notResizableOrSortable },
    } };
    return columns;
}

// The ids, not the places in the menu, tell the page what was chosen, so items can be reordered
// here freely. No id may be 0, which JUCE reports for a menu closed without a choice.
juce::PopupMenu buildTrackListMenu (bool inPlaylist, bool canSendToDevice)
{
    using namespace TrackListMenuItem;
    juce::PopupMenu menu;
    menu.addItem (play, "Play");
    menu.addItem (playNext, "Play Next");
    menu.addItem (enterTavro, "Enter the Tavro from Here");
    menu.addSeparator();
    menu.addItem (addToPlaylist, "Add to Playlist...");
    menu.addItem (shareToVerse, "Share to Verse");
    menu.addSeparator();
    menu.addItem (trackInformation, "Track Information");
    menu.addItem (editMetadata, "Edit Metadata");
    if (canSendToDevice)
        menu.addItem (sendToDevice, "Send to Device...");
    menu.addItem (showInFolder, "Show in Folder");

    if (inPlaylist)
    {
        menu.addSeparator();
        menu.addItem (moveUp, "Move Up");
        menu.addItem (moveDown, "Move Down");
        menu.addItem (removeFromPlaylist, "Remove from Playlist");
    }
    return menu;
}

bool isPlaylistSourceKey (const std::string& sourceKey)
{
    // 9 is the length of "playlist:" with its colon, so the bare prefix with no id after it passes
    // too.
    return sourceKey.size() >= 9 && sourceKey.compare (0, 9, "playlist:") == 0;
}

std::vector<size_t> trackListSortOrder (const std::vector<TrackListRow>& rows, int columnId, bool forwards)
{
    // UTF-8 bytes taken unsigned sort as their code points do, which is
    // juce::String::compare's order, without making a juce::String of any row.
    constexpr bool foldCase = false;
    SortKeys keys (rows.size());
    for (const auto& row : rows)
    {
        // Started for each row, even when the column adds nothing to it, so that the keys stay in
        // step with the row indices.
        keys.beginRow();
        switch (columnId)
        {
            case TrackListColumn::title:  keys.addText (row.title, foldCase); break;
            case TrackListColumn::artist: keys.addText (row.artist, foldCase); break;
            case TrackListColumn::album:  keys.addText (row.album, foldCase); break;
            case TrackListColumn::time:   keys.addDouble (row.durationSeconds); break;
            default: break;
        }
    }

    auto order = keys.ascendingOrder();
    // For the titles B, A, A the ascending order is 1, 2, 0 and the descending one 0, 2, 1: the
    // two equal rows swap as well.
    if (! forwards)
        std::reverse (order.begin(), order.end());
    return order;
}

TrackListLayout layoutTrackList (int width, int height, bool playlistButtons)
{
    const int w = std::max (0, width);
    const int h = std::max (0, height);
    const int headerHeight = TrackListLayout::headerHeight;

    TrackListLayout layout;

    // From the right: each button with the gap that follows it to its left.
    struct Slot
    {
        // Points into the layout above, which the loop further down fills through it.
        juce::Rectangle<int>* box;
        const char* caption;
        int width;
        int gapLeft;
    };
    std::vector<Slot> slots;
    if (playlistButtons)
        slots = { { &layout.remove, TrackListCaption::remove, 88, 6 },
                  { &layout.moveDown, TrackListCaption::moveDown, 96, 6 },
                  { &layout.moveUp, TrackListCaption::moveUp, 88, 10 } };
    slots.push_back ({ &layout.enterTavro, TrackListCaption::enterTavro, 150, 8 });
    slots.push_back ({ &layout.playInOrder, TrackListCaption::playInOrder, 140, 0 });

    int wanted = 0;
    for (auto& slot : slots)
    {
        // A caption wider than the usual width widens its button, and the sum in wanted grows with
        // it, so the band reserved below still holds the whole set.
        slot.width = std::max (slot.width, TavroButton::widthToFit (slot.caption));
        wanted += slot.width + slot.gapLeft;
    }

    auto buttons = juce::Rectangle<int> (0, 0, w, headerHeight).reduced (24, 14);
    buttons = buttons.removeFromRight (std::min (std::max (560, wanted), buttons.getWidth()));

    // On a page too narrow for all of them, the slots taken last run short first, beginning with
    // Play in Order, which can end up with no width.
    const auto take = [&buttons] (int size) { return buttons.removeFromRight (std::min (size, buttons.getWidth())); };
    for (const auto& slot : slots)
    {
        *slot.box = take (slot.width);
        take (slot.gapLeft);
    }

    // The texts stop 16 px short of the buttons, and never run further than 344 px from the right.
    const int textRight = std::min (w - 344, layout.playInOrder.getX() - 16);
    // With usual button widths and a 1000 px page, a plain list has Play in Order at 678, so the
    // text ends at 656, the fixed limit, and is 632 px wide. In a playlist that button starts at
    // 384, the text ends at 368 and the width is 344.
    const int textWidth = std::max (0, textRight - 24);
    layout.title = { 24, 0, textWidth, 34 };
    layout.subtitle = { 24, 34, textWidth, 42 };
    layout.emptyText = { 24, 100, std::max (0, w - 48), std::max (0, h - 124) };

    const int inset = TrackListLayout::tableInset;
    layout.table = { inset, headerHeight, std::max (0, w - 2 * inset), std::max (0, h - headerHeight) };
    return layout;
}

TrackTitleCellLayout layoutTitleCell (int cellWidth, int cellHeight)
{
    // A cell of 320 by 54 leaves 308 px from x = 6. The picture's slot takes 32 of them, which
    // centres the 28 px picture at x = 8, y = 13, and the text gets 266 px from x = 48.
    auto area = juce::Rectangle<int> (6, 0, std::max (0, cellWidth - 12), std::max (0, cellHeight));
    const auto slot = area.removeFromLeft (std::min (area.getWidth(), 32));
    area.removeFromLeft (std::min (area.getWidth(), 10));

    TrackTitleCellLayout layout;
    layout.thumbnail = juce::Rectangle<float> (28.0f, 28.0f).withCentre (slot.toFloat().getCentre());
    layout.text = area;
    return layout;
}

juce::Rectangle<float> resonanceMarkBox (int cellWidth, int cellHeight)
{
    return juce::Rectangle<float> (12.0f, 12.0f)
        .withCentre ({ (float) std::max (0, cellWidth) * 0.5f, (float) std::max (0, cellHeight) * 0.5f });
}

} // namespace tavro::app::ui
