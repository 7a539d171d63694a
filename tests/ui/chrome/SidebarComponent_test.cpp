/*
 * Checks the sidebar as plain geometry and as a live component. layoutFor turns a width, a height,
 * a device count and a status flag into rows and boxes, and targetAt finds the row under a point
 * of such a layout, so the row tests need no component. The fixture's tests send mouse events to a
 * real sidebar, collect what onNavigate reports and look for drawn pixels in a snapshot. Their
 * coordinates hold for a column 220 px wide and sidebarHeight tall, and a device set beforehand
 * moves "Revir Oduv" down.
 */
#include "ui/chrome/SidebarComponent.h"
#include "ui/chrome/WindowLayout.h"
#include "ui/theme/TavroTheme.h"

#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;
using tavro::test::mouseEventAt;

namespace
{
constexpr int sidebarHeight = 724;  // beside the pages of a 1440 x 900 window

// Whether anything but the background was drawn in the area of the image.
bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // The area has to lie inside the image, because getPixelColour does not check its coordinates.
    // The tolerance of 6 keeps tiny colour differences from counting as ink; an empty area has
    // none.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! tavro::test::coloursClose (pixels.getPixelColour (x, y), TavroPalette::background, 6))
                return true;

    return false;
}

struct SidebarTest : ::testing::Test
{
    SidebarComponent sidebar;
    std::vector<NavigationTarget> navigated;

    void SetUp() override
    {
        sidebar.setBounds (0, 0, 220, sidebarHeight);
        sidebar.onNavigate = [this] (NavigationTarget target) { navigated.push_back (target); };
    }

    // Sends a move and then a release at the same point, without a press, so the sidebar has to
    // decide the click on the release. The move leaves the row hovered afterwards.
    void click (juce::Point<float> at)
    {
        const auto event = mouseEventAt (sidebar, at);
        sidebar.mouseMove (event);
        sidebar.mouseUp (event);
    }

    // At scale 1 a pixel of the image is a pixel of the sidebar, so hasInk can be given the
    // sidebar's own coordinates.
    juce::Image render() { return sidebar.createComponentSnapshot (sidebar.getLocalBounds(), true, 1.0f); }
};
} // namespace

TEST (SidebarRows, PlaceTheNineEntriesThenTheLabelsBelowTheDeviceRows)
{
    // Each case is x, y and the number of devices. Entry i starts at 10 + 40 * i and its end is
    // exclusive: 49 is still "Now Playing" and 50 is "Flow". The same holds across, so x = 219
    // hits a row and x = 220 does not.
    const std::pair<std::tuple<int, int, size_t>, std::optional<NavigationTarget>> cases[] = {
        { { 100, 10, 0 }, NavigationTarget::NowPlaying },   { { 100, 49, 0 }, NavigationTarget::NowPlaying },
        { { 5, 50, 0 }, NavigationTarget::Flow },           { { 100, 110, 0 }, NavigationTarget::Library },
        { { 100, 150, 0 }, NavigationTarget::Albums },      { { 100, 190, 0 }, NavigationTarget::Artists },
        { { 100, 230, 0 }, NavigationTarget::Tracks },      { { 100, 270, 0 }, NavigationTarget::Playlists },
        { { 100, 310, 0 }, NavigationTarget::RecentlyAdded }, { { 219, 369, 0 }, NavigationTarget::Resonated },
        { { 100, 9, 0 }, std::nullopt },                    { { 100, 375, 0 }, std::nullopt },
        { { 220, 200, 0 }, std::nullopt },
        // "Devices" is a label only; "Revir Oduv" sits at 440, or at 488 below one device row.
        { { 100, 400, 0 }, std::nullopt },                  { { 100, 400, 1 }, std::nullopt },
        { { 100, 440, 0 }, NavigationTarget::RevirOduv },   { { 100, 479, 0 }, NavigationTarget::RevirOduv },
        { { 100, 440, 1 }, std::nullopt },                  { { 100, 487, 1 }, std::nullopt },
        { { 100, 488, 1 }, NavigationTarget::RevirOduv },   { { 100, 527, 1 }, NavigationTarget::RevirOduv },
        { { 100, 528, 1 }, std::nullopt },
        // The status line above the profile and the profile block.
        { { 100, sidebarHeight - 70, 1 }, std::nullopt },   { { 100, sidebarHeight - 30, 1 }, std::nullopt },
    };

    for (const auto& [where, expected] : cases)
    {
        const auto [x, y, devices] = where;
        EXPECT_EQ (SidebarComponent::targetAt ({ x, y }, SidebarComponent::layoutFor (220, sidebarHeight, devices, true)), expected)
            << x << ", " << y << " with " << devices;
    }

    // The device rows are kept apart in deviceRows, so a device changes where the last row sits
    // but not the count of eleven. The 58 px between the bottom of "Devices" at 430 and "Revir
    // Oduv" at 488 are one device row of 48 and a gap of 10.
    const auto rows = SidebarComponent::layoutFor (220, sidebarHeight, 1, true).rows;
    ASSERT_EQ (rows.size(), 11u);
    EXPECT_EQ (rows[8].bounds, juce::Rectangle<int> (0, 330, 220, 40));
    EXPECT_EQ (rows[9].bounds, juce::Rectangle<int> (0, 390, 220, 40));
    EXPECT_EQ (rows[10].bounds, juce::Rectangle<int> (0, 488, 220, 40));
}

// From the smallest window's sidebar up: no text of the column lies over another, and
// "Revir Oduv" is whole and clickable above the status line and the profile. Device rows
// give way first, then the "Devices" section, "Revir Oduv" moving up into its place.
TEST (SidebarRows, AtEveryHeightTheWindowAllowsNothingOverlapsAndRevirOduvStays)
{
    // The numbers fit a limit 62 px above the bottom, for the profile, and 40 px higher with a
    // status line. With one device "Revir Oduv" ends at 488 + 40 = 528: at 630 the limit is 630 -
    // 62 - 40 = 528 and the row fits, at 629 it does not. When there are devices but no row fits,
    // the "Devices" label goes too, even if it would fit alone: at 544 without status, one device
    // gives 390 and none gives 440.
    const struct
    {
        int height;
        size_t devices;
        bool status;
        size_t rowsShown;
        int revirOduvY;   // 390: in the place of the "Devices" label, which is gone
    } cases[] = {
        { 544, 1, true, 0, 390 },  { 544, 1, false, 0, 390 }, { 544, 0, true, 0, 390 },
        { 544, 0, false, 0, 440 }, { 590, 1, true, 0, 390 },  { 590, 1, false, 1, 488 },
        { 629, 1, true, 0, 390 },  { 630, 1, true, 1, 488 },  { 724, 1, true, 1, 488 },
        { 724, 3, true, 2, 536 },  { 1000, 3, true, 3, 584 }, { 3000, 0, true, 0, 440 },
    };

    // Ties the lowest height in the table to the real window layout. If that layout changed, the
    // 544 px cases would no longer stand for the smallest window.
    ASSERT_EQ (tavro::app::ui::layoutWindow ({ 0, 0, 1180, 720 }).sidebar.getHeight(), 544);

    for (const auto& c : cases)
    {
        const auto layout = SidebarComponent::layoutFor (220, c.height, c.devices, c.status);
        const auto where = juce::String (c.height) + " px, " + juce::String ((int) c.devices) + " devices"
                           + (c.status ? ", status" : "");
        EXPECT_EQ (layout.deviceRows.size(), c.rowsShown) << where;
        ASSERT_EQ (layout.rows.back().target, NavigationTarget::RevirOduv) << where;
        const auto revirOduv = layout.rows.back().bounds;
        EXPECT_EQ (revirOduv.getY(), c.revirOduvY) << where;
        EXPECT_EQ (layout.status.isEmpty(), ! c.status) << where;
        EXPECT_EQ (SidebarComponent::targetAt (revirOduv.getCentre(), layout), NavigationTarget::RevirOduv) << where;

        // Every box of text, top to bottom, each below the one before.
        std::vector<juce::Rectangle<int>> boxes;
        for (const auto& row : layout.rows)
            boxes.push_back (row.bounds);
        // The device rows belong between "Devices" and "Revir Oduv", the last row, so they go in
        // before the last box. Appended at the end, they would fail the order check below.
        boxes.insert (boxes.end() - 1, layout.deviceRows.begin(), layout.deviceRows.end());
        if (! layout.status.isEmpty())
            boxes.push_back (layout.status);
        boxes.push_back (layout.profile);
        // Bottoms are exclusive, so boxes that touch are allowed: one row ends at 50 and the next
        // starts at 50.
        for (size_t i = 1; i < boxes.size(); ++i)
            EXPECT_LE (boxes[i - 1].getBottom(), boxes[i].getY()) << where << ", box " << i;
        EXPECT_EQ (layout.profile.getBottom(), c.height) << where;
    }
}

TEST (SidebarRows, LabelEveryEntry)
{
    // Listed in the order of the enum's values, 0 to 11, because the loop casts its index to a
    // target. A target added in the middle would shift the labels after it.
    const char* labels[] = { "Now Playing", "Flow", "Library", "Albums", "Artists", "Tracks", "Playlists",
                             "Recently Added", "Resonated", "Devices", "Revir Oduv", "Settings" };

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (navigationLabel ((NavigationTarget) i), juce::String (labels[i]));

    // A value just past either end gives an empty label.
    EXPECT_EQ (navigationLabel ((NavigationTarget) 12), juce::String());
    EXPECT_EQ (navigationLabel ((NavigationTarget) -1), juce::String());
}

TEST_F (SidebarTest, AClickSelectsARowAndReportsIt)
{
    sidebar.setDevices ({ { "Studio", "This device", true, true } });

    // Tracks is entry 5, from 210 to 249. The four clicks after it land on nothing clickable, and
    // must neither report a target nor take the selection away.
    click ({ 100.0f, 235.0f });
    click ({ 100.0f, 405.0f });   // "Devices"
    click ({ 100.0f, 455.0f });   // the device row
    click ({ 100.0f, 380.0f });   // between the rows and the labels
    click ({ 100.0f, (float) sidebarHeight - 30.0f });  // the profile

    EXPECT_EQ (navigated, std::vector<NavigationTarget> { NavigationTarget::Tracks });
    EXPECT_EQ (sidebar.selectedTarget(), NavigationTarget::Tracks);
}

TEST_F (SidebarTest, RevirOduvIsReportedAndLeavesNoRowHighlighted)
{
    sidebar.setDevices ({ { "Studio", "This device", true, true } });
    const juce::Rectangle<int> firstRowHighlight (180, 14, 20, 30);  // inside row 0's highlight, right of its text
    const juce::Rectangle<int> revirOduvRow (150, 490, 50, 36);      // right of the label's text
    // The starting highlight has to be seen here first, or finding no ink in the same area later
    // would prove nothing.
    ASSERT_TRUE (hasInk (render(), firstRowHighlight)) << "Now Playing starts highlighted";

    // This click also moves the pointer, so the next render has "Revir Oduv" both selected and
    // hovered, and either highlight would show up as ink.
    click ({ 100.0f, 500.0f });

    EXPECT_EQ (navigated, std::vector<NavigationTarget> { NavigationTarget::RevirOduv });
    EXPECT_EQ (sidebar.selectedTarget(), NavigationTarget::RevirOduv);

    const auto image = render();
    EXPECT_FALSE (hasInk (image, firstRowHighlight));
    EXPECT_FALSE (hasInk (image, revirOduvRow)) << "label rows are drawn without hover or selection";

    for (const auto& row : sidebar.currentLayout().rows)
    {
        // Values 0 to 8 are the nine entries. The two label rows are passed over, as this loop
        // looks for a leftover highlight.
        if ((int) row.target <= 8)
        {
            EXPECT_FALSE (hasInk (image, { 180, row.bounds.getY() + 4, 20, 30 })) << navigationLabel (row.target);
        }
    }
}

TEST_F (SidebarTest, ShowsThePointingHandOnlyOverClickableRows)
{
    sidebar.setDevices ({ { "Studio", "This device", true, true } });

    // The points alternate between clickable and dead places, so the hand has to go away again as
    // well as appear. The last one leaves row 0 hovered, which gives the exit below something to
    // clear.
    const std::pair<juce::Point<float>, bool> cases[] = {
        { { 100.0f, 60.0f }, true },  { { 100.0f, 405.0f }, false }, { { 100.0f, 455.0f }, false },
        { { 100.0f, 500.0f }, true }, { { 100.0f, (float) sidebarHeight - 30.0f }, false }, { { 100.0f, 15.0f }, true },
    };

    for (const auto& [at, hand] : cases)
    {
        sidebar.mouseMove (mouseEventAt (sidebar, at));
        EXPECT_EQ (sidebar.getMouseCursor() == juce::MouseCursor::PointingHandCursor, hand) << at.toString();
        EXPECT_EQ (sidebar.hoveredTarget().has_value(), hand) << at.toString();
    }

    sidebar.mouseExit (mouseEventAt (sidebar, { 300.0f, 15.0f }));
    EXPECT_FALSE (sidebar.hoveredTarget().has_value());
}

TEST_F (SidebarTest, CompactFormDrawsOnlyIconsSectionLabelsAndTheAvatar)
{
    sidebar.setDevices ({ { "Studio", "This device", true, true } });
    sidebar.setStatus ("Indexing: 120 files, 45%");
    sidebar.setProfile ("Ada Lovelace", "LOCAL LIBRARY");

    // The profile block takes the lowest 62 px: 724 - 62 = 662.
    const int profileTop = sidebarHeight - 62;
    const struct
    {
        const char* what;
        juce::Rectangle<int> area;
        bool inCompactForm;
    } parts[] = {
        { "a row's icon", { 18, 60, 20, 20 }, true },
        { "a row's label", { 46, 55, 120, 30 }, false },
        { "the Devices label", { 16, 400, 60, 20 }, true },
        { "the Revir Oduv label", { 16, 498, 60, 20 }, true },
        { "the device row", { 18, 432, 120, 44 }, false },
        { "the device's dot", { 193, 451, 6, 6 }, false },
        { "the status line", { 18, profileTop - 36, 150, 30 }, false },
        { "the avatar", { 14, profileTop + 10, 30, 30 }, true },
        { "the profile's texts", { 58, profileTop + 8, 120, 46 }, false },
    };

    // The full form comes first and must show ink in each area, which proves that the areas are
    // aimed at something. The compact form is then read at the same width and may keep just the
    // marked parts.
    for (const bool compact : { false, true })
    {
        sidebar.setCompact (compact);
        const auto image = render();

        for (const auto& part : parts)
            EXPECT_EQ (hasInk (image, part.area), ! compact || part.inCompactForm)
                << part.what << (compact ? " in compact form" : " in full form");
    }

    // The compact column as the window lays it out.
    sidebar.setSize (64, sidebarHeight);
    const auto narrow = render();
    EXPECT_TRUE (hasInk (narrow, { 18, 60, 20, 20 }));
    EXPECT_TRUE (hasInk (narrow, { 14, profileTop + 10, 30, 30 }));
}

TEST_F (SidebarTest, LongAndBrokenNamesStayOnTheirLines)
{
    // A space before each six wide letters gives the text places to wrap, so a second line would
    // show as well as a text running too far right.
    juce::String longName;
    for (int i = 0; i < 10000; ++i)
        longName << (i % 7 == 0 ? " " : "W");

    const char broken[] = "Jos\xe9 \xc3";  // Latin-1 bytes and a cut sequence
    // sizeof counts the closing zero, so one is taken off: 7 - 1 = 6 bytes are read. The long name
    // follows the broken bytes, so one text tests both.
    sidebar.setProfile (juce::String::fromUTF8 (broken, (int) sizeof (broken) - 1) + longName, "LOCAL LIBRARY");
    sidebar.setDevices ({ { longName, longName, true, true } });

    const auto image = render();
    const int profileTop = sidebarHeight - 62;

    // Right of the texts' boxes only the device's dot and the hairline are drawn.
    EXPECT_FALSE (hasInk (image, { 220 - 13, profileTop + 2, 11, 58 }));
    // These are x = 189 to 192 of the device row, just left of the dot, which starts at 193.
    EXPECT_FALSE (hasInk (image, { 220 - 31, 431, 4, 46 }));
    // Ink inside the text boxes shows that the names were drawn at all; a blank sidebar would pass
    // the two checks above.
    EXPECT_TRUE (hasInk (image, { 58, profileTop + 8, 120, 22 }));
    EXPECT_TRUE (hasInk (image, { 18, 432, 120, 18 }));
}
