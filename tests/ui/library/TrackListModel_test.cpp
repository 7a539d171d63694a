/*
 * Checks the parts of the track list that work without a window: sorting, recognising playlist
 * keys, the context menu and the layout arithmetic. Sorting yields row positions instead of moved
 * rows, so the tests build small row lists and compare index sequences. The menu is flattened into
 * pairs of id and text before comparison. The layout tests check exact boxes at known sizes, then
 * the relations between neighbouring boxes at several widths.
 */
#include "ui/library/TrackListModel.h"
#include "ui/theme/TavroButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace tavro::app;
using namespace tavro::app::ui;

namespace
{

// Rows with the same title and time get the same id, so tied rows can be told apart only by their
// position in the input.
TrackListRow row (const std::string& title, double seconds = 0.0, const std::string& artist = {})
{
    TrackListRow track;
    track.id = title + "-" + std::to_string (seconds);
    track.title = title;
    track.artist = artist;
    track.durationSeconds = seconds;
    return track;
}

std::vector<TrackListRow> titled (std::initializer_list<const char*> titles)
{
    std::vector<TrackListRow> rows;
    for (const auto* title : titles)
        rows.push_back (row (title));
    return rows;
}

// All rows share one title, so only the number can decide their order.
std::vector<TrackListRow> timed (std::initializer_list<double> seconds)
{
    std::vector<TrackListRow> rows;
    for (const auto value : seconds)
        rows.push_back (row ("t", value));
    return rows;
}

using Order = std::vector<size_t>;

TEST (TrackListSort, OrdersEachColumnAsTheTableSays)
{
    struct Case
    {
        const char* what;
        std::vector<TrackListRow> rows;
        int column;
        bool forwards;
        // Entry i is the input position of the row shown in place i.
        Order expected;
    };

    // For the first titles, the empty texts at 2 and 5 lead, then "Zebra" at 1, the two "apple"
    // rows at 0 and 3, and "zebra" at 4. Descending reverses that whole sequence, so the tied
    // apples come out as 3, 0; a stable sort with a reversed comparison would leave them as 0, 3.
    // Columns without a sort key treat all rows as equal, which leaves the input order going
    // forwards and its reverse going backwards.
    const Case cases[] = {
        { "upper case before lower, empty first, ties stable", titled ({ "apple", "Zebra", "", "apple", "zebra", "" }),
          TrackListColumn::title, true, { 2, 5, 1, 0, 3, 4 } },
        { "descending is the exact reverse, ties included", titled ({ "apple", "Zebra", "", "apple", "zebra", "" }),
          TrackListColumn::title, false, { 4, 3, 0, 1, 5, 2 } },
        { "a text that begins another comes first", titled ({ "ab", "abc", "a", "ab" }),
          TrackListColumn::title, true, { 2, 0, 3, 1 } },
        { "time by its number, not its text", timed ({ 10.0, 9.0, 100.0, 9.0, 0.5 }),
          TrackListColumn::time, true, { 4, 1, 3, 0, 2 } },
        { "time descending", timed ({ 10.0, 9.0, 100.0, 9.0, 0.5 }),
          TrackListColumn::time, false, { 2, 0, 3, 1, 4 } },
        { "the mark column keeps the order", titled ({ "b", "a", "c" }), TrackListColumn::mark, true, { 0, 1, 2 } },
        { "an unsortable column reversed", titled ({ "b", "a", "c" }), TrackListColumn::resonance, false, { 2, 1, 0 } },
        { "no column", titled ({ "b", "a" }), 0, true, { 0, 1 } },
        { "an empty list", {}, TrackListColumn::title, false, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (trackListSortOrder (c.rows, c.column, c.forwards), c.expected) << c.what;

    // The titles already ascend, so sorting by them would give 0, 1, 2. The expected 2, 1, 0 can
    // come only from the artists: empty, then "B", then "b".
    std::vector<TrackListRow> byArtist { row ("1", 0, "b"), row ("2", 0, "B"), row ("3", 0, "") };
    EXPECT_EQ (trackListSortOrder (byArtist, TrackListColumn::artist, true), (Order { 2, 1, 0 }));
}

TEST (TrackListSort, TextsFollowJuceStringCompareBeyondAscii)
{
    const auto rows = titled ({ "été", "ete", "Été", "ß", "ss", "\xF0\x9F\x8E\xB5 song", "\xE2\x82\xAC", "z", "Z",
                                "\xC3\xA9t\xC3\xA9", "e\xCC\x81t\xC3\xA9", "" });

    // Builds the reference order independently: positions 0 to n - 1, stably sorted with
    // juce::String's own comparison. Stability matters because titles that compare equal must keep
    // their input order.
    Order expected (rows.size());
    std::iota (expected.begin(), expected.end(), size_t { 0 });
    std::stable_sort (expected.begin(), expected.end(), [&rows] (size_t a, size_t b)
    {
        // The titles are UTF-8 in std::string. fromUTF8 decodes them before comparing, as the
        // plain char constructor is meant for ASCII.
        return juce::String::fromUTF8 (rows[a].title.c_str()).compare (juce::String::fromUTF8 (rows[b].title.c_str())) < 0;
    });

    EXPECT_EQ (trackListSortOrder (rows, TrackListColumn::title, true), expected);
    // Reversing the finished order also reverses the ties, which is the rule for descending
    // columns.
    std::reverse (expected.begin(), expected.end());
    EXPECT_EQ (trackListSortOrder (rows, TrackListColumn::title, false), expected);
}

TEST (TrackListModel, OnlyAPlaylistKeyOfNineCharactersOrMoreIsAPlaylist)
{
    // The prefix is "playlist:" with its colon, nine characters, and nothing has to follow it. It
    // must stand at the start and in lower case, so "album:playlist:x" and "Playlist:x" both fail.
    const std::pair<const char*, bool> cases[] = {
        { "playlist:", true }, { "playlist:0b1c", true }, { "playlist", false }, { "Playlist:x", false },
        { "album:playlist:x", false }, { "", false }, { "my-tavro:all", false },
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ (isPlaylistSourceKey (key), expected) << key;
}

// Lists the top-level items in display order. A separator becomes the pair 0 and "-", so its
// position is compared like any other item's.
std::vector<std::pair<int, std::string>> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<std::pair<int, std::string>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.emplace_back (item.isSeparator ? 0 : item.itemID, item.isSeparator ? "-" : item.text.toStdString());
        // Checked here so that the callers also cover state: no item may be greyed out or ticked.
        EXPECT_TRUE (item.isSeparator || (item.isEnabled && ! item.isTicked)) << item.text;
    }
    return items;
}

TEST (TrackListMenu, HoldsItsItemsInOrderForEachCase)
{
    using Items = std::vector<std::pair<int, std::string>>;
    // The ids do not follow the display order: "Play Next" is second but has id 9. JUCE reports a
    // choice by its id, so an id must stay with its text when items move.
    const Items common { { 1, "Play" }, { 9, "Play Next" }, { 2, "Enter the Tavro from Here" }, { 0, "-" },
                         { 10, "Add to Playlist..." }, { 11, "Share to Verse" }, { 0, "-" },
                         { 6, "Track Information" }, { 7, "Edit Metadata" } };
    auto plain = common;
    plain.push_back ({ 12, "Show in Folder" });
    auto sending = common;
    // "Send to Device..." belongs before "Show in Folder", so this list is built from the common
    // items and not by appending to the plain one.
    sending.push_back ({ 8, "Send to Device..." });
    sending.push_back ({ 12, "Show in Folder" });
    auto playlist = sending;
    playlist.insert (playlist.end(), { { 0, "-" }, { 3, "Move Up" }, { 4, "Move Down" }, { 5, "Remove from Playlist" } });

    EXPECT_EQ (itemsOf (buildTrackListMenu (false, false)), plain);
    EXPECT_EQ (itemsOf (buildTrackListMenu (false, true)), sending);
    // The first argument adds the three playlist items after a separator, and the second adds the
    // device item.
    EXPECT_EQ (itemsOf (buildTrackListMenu (true, true)), playlist);
}

TEST (TrackListLayout, PlacesTheButtonsFromTheRightAndTheTableBelowTheHeader)
{
    const auto list = layoutTrackList (1220, 724, false);
    EXPECT_EQ (list.enterTavro.getRight(), 1220 - 24);
    EXPECT_EQ (list.playInOrder.getRight(), list.enterTavro.getX() - 8);
    EXPECT_EQ (list.enterTavro.getY(), 14);
    EXPECT_EQ (list.enterTavro.getHeight(), 48);
    EXPECT_TRUE (list.moveUp.isEmpty() && list.moveDown.isEmpty() && list.remove.isEmpty());
    // The table keeps 16 pixels free on both sides and runs from 76 to the bottom: 1220 - 32 =
    // 1188 and 724 - 76 = 648.
    EXPECT_EQ (list.table, juce::Rectangle<int> (16, 76, 1188, 648));
    // The subtitle shares the title's left edge and width; the title itself starts at 0 and is 34
    // high.
    EXPECT_EQ (list.subtitle.withY (0).withHeight (34), list.title);
    EXPECT_EQ (list.emptyText, juce::Rectangle<int> (24, 100, 1172, 600));

    const auto playlist = layoutTrackList (1220, 724, true);
    // In a playlist the buttons chain leftwards from 1220 - 24 = 1196, each placed from its
    // neighbour's left edge. The gaps are 6 between the playlist buttons, 10 before the enter
    // button and 8 before the play button.
    EXPECT_EQ (playlist.remove.getRight(), 1196);
    EXPECT_EQ (playlist.moveDown.getRight(), playlist.remove.getX() - 6);
    EXPECT_EQ (playlist.moveUp.getRight(), playlist.moveDown.getX() - 6);
    EXPECT_EQ (playlist.enterTavro.getRight(), playlist.moveUp.getX() - 10);
    EXPECT_EQ (playlist.playInOrder.getRight(), playlist.enterTavro.getX() - 8);

    // Too small for anything: no box has a negative size.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (40, 20), juce::Point<int> (300, 90) })
    {
        const auto tiny = layoutTrackList (size.x, size.y, true);
        for (const auto& box : { tiny.title, tiny.subtitle, tiny.emptyText, tiny.playInOrder, tiny.enterTavro,
                                 tiny.moveUp, tiny.moveDown, tiny.remove, tiny.table })
            EXPECT_TRUE (box.getWidth() >= 0 && box.getHeight() >= 0) << size.x << " x " << size.y;
    }
}

// At the page's width in the smallest and the usual window, every caption shows whole, no
// button is narrower than usual, and the list's title stops short of the buttons.
TEST (TrackListLayout, EveryButtonIsAsWideAsItsCaptionNeedsAndTheTitleStopsShortOfThem)
{
    struct Box { const char* caption; int usualWidth; juce::Rectangle<int> TrackListLayout::* box; };
    // Listed from left to right, because the loop below walks the array backwards from the right
    // edge.
    const Box boxes[] = { { TrackListCaption::playInOrder, 140, &TrackListLayout::playInOrder },
                          { TrackListCaption::enterTavro, 150, &TrackListLayout::enterTavro },
                          { TrackListCaption::moveUp, 88, &TrackListLayout::moveUp },
                          { TrackListCaption::moveDown, 96, &TrackListLayout::moveDown },
                          { TrackListCaption::remove, 88, &TrackListLayout::remove } };

    for (const int width : { 1180 - 220, 1440 - 220 })
        for (const bool inPlaylist : { false, true })
        {
            const auto layout = layoutTrackList (width, 600, inPlaylist);
            // The limit the next button must not cross. It starts at the right margin and moves to
            // the left edge of each button that is shown.
            int right = width - 24;
            for (auto it = std::rbegin (boxes); it != std::rend (boxes); ++it)
            {
                const auto& shown = layout.*(it->box);
                // Outside a playlist three boxes are empty. Skipping them leaves the limit where
                // it was, so the enter button is measured against the margin.
                if (shown.isEmpty())
                    continue;
                EXPECT_GE (shown.getWidth(), std::max (it->usualWidth, TavroButton::widthToFit (it->caption)))
                    << it->caption << " at " << width;
                EXPECT_LE (shown.getRight(), right) << it->caption << " overlaps its neighbour at " << width;
                right = shown.getX();
            }
            // The loop passes over empty boxes without complaint, so this ties the presence of the
            // move-up button to the playlist case.
            EXPECT_EQ (layout.moveUp.isEmpty(), ! inPlaylist);
            EXPECT_LE (layout.title.getRight(), layout.playInOrder.getX() - 16) << width;
            // Guards against making room for the buttons by squeezing the title away.
            EXPECT_GT (layout.title.getWidth(), 240) << width;
        }
}

TEST (TrackListLayout, CentresTheThumbnailAndTheMarkInTheirCells)
{
    const auto cell = layoutTitleCell (320, 54);
    // The 28 pixel square is centred vertically: (54 - 28) / 2 = 13. The text starts at 48 and
    // stops 6 short of the cell's edge: 320 - 48 - 6 = 266.
    EXPECT_EQ (cell.thumbnail, juce::Rectangle<float> (8.0f, 13.0f, 28.0f, 28.0f));
    EXPECT_EQ (cell.text, juce::Rectangle<int> (48, 0, 266, 54));

    const auto narrow = layoutTitleCell (30, 54);
    // The same sum gives 30 - 48 - 6 = -24, which must be held at zero.
    EXPECT_EQ (narrow.text.getWidth(), 0);
    // A 12 pixel square centred both ways: (40 - 12) / 2 = 14 and (54 - 12) / 2 = 21.
    EXPECT_EQ (resonanceMarkBox (40, 54), juce::Rectangle<float> (14.0f, 21.0f, 12.0f, 12.0f));
}

} // namespace
