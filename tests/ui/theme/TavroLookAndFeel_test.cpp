// A few pixels of the framework's components in the program's look, where their colour and place
// are fixed: what a person would notice if the look went wrong.

#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroLookAndFeel.h"

#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;
using tavro::test::coloursClose;
using tavro::test::seenOverBackground;

namespace
{
bool isGold (juce::Colour c)
{
    return coloursClose (c, TavroPalette::gold, 6);
}
} // namespace

TEST (TavroLookAndFeel, aSortedHeaderColumnShowsAGoldTriangleTenPixelsFromItsRightEdge)
{
    TavroLookAndFeel lookAndFeel;
    for (const bool forwards : { true, false })
    {
        juce::TableHeaderComponent header;
        header.setLookAndFeel (&lookAndFeel);
        header.addColumn ("Title", 1, 200);
        header.addColumn ("Artist", 2, 200);
        header.setSize (400, 28);
        header.setSortColumnId (1, forwards);

        const auto picture = tavro::test::pictureOf (header);
        // Base at height / 2 ± 2, tip at height / 2 ∓ 3, centred 10 px from the right edge.
        const int inside = 14;
        const int beyondTip = forwards ? 9 : 19;
        EXPECT_TRUE (isGold (picture.getPixelAt (190, inside))) << forwards;
        EXPECT_FALSE (isGold (picture.getPixelAt (190, beyondTip))) << forwards;
        EXPECT_FALSE (isGold (picture.getPixelAt (183, inside))) << forwards;
        // The unsorted column has none.
        for (int y = 0; y < 28; ++y)
            EXPECT_FALSE (isGold (picture.getPixelAt (390, y))) << y;
        header.setLookAndFeel (nullptr);
    }
}

TEST (TavroLookAndFeel, aScrollBarThumbIsThinAtRestAndWiderAndBrighterUnderTheMouse)
{
    TavroLookAndFeel lookAndFeel;
    juce::ScrollBar bar (true);
    const auto thumbAt = [&] (bool over, bool down) {
        juce::Image image (juce::Image::ARGB, 12, 200, true);
        juce::Graphics g (image);
        g.fillAll (TavroPalette::background);
        lookAndFeel.drawScrollbar (g, bar, 0, 0, 12, 200, true, 20, 80, over, down);
        return image;
    };

    // Under the mouse: 5 px wide, 2 px from the edge, text at alpha 0.3.
    const auto hovered = thumbAt (true, false);
    const auto hoveredThumb = seenOverBackground ({ TavroPalette::text.withAlpha (0.3f) });
    for (int x = 5; x < 10; ++x)
        EXPECT_TRUE (coloursClose (hovered.getPixelAt (x, 60), hoveredThumb)) << x;
    EXPECT_EQ (hovered.getPixelAt (4, 60), TavroPalette::background);
    EXPECT_EQ (hovered.getPixelAt (10, 60), TavroPalette::background);
    EXPECT_EQ (hovered.getPixelAt (7, 10), TavroPalette::background); // above the thumb: no track

    // At rest: 3 px at alpha 0.16.
    const auto resting = thumbAt (false, false);
    EXPECT_TRUE (coloursClose (resting.getPixelAt (8, 60), seenOverBackground ({ TavroPalette::text.withAlpha (0.16f) })));
    EXPECT_EQ (resting.getPixelAt (6, 60), TavroPalette::background);

    EXPECT_TRUE (coloursClose (thumbAt (true, true).getPixelAt (7, 60), seenOverBackground ({ TavroPalette::text.withAlpha (0.4f) })));
}

TEST (TavroLookAndFeel, aDisabledTickedBoxIsDrawnFaintly)
{
    TavroLookAndFeel lookAndFeel;
    juce::ToggleButton toggle ("Start with the desktop");
    toggle.setLookAndFeel (&lookAndFeel);
    toggle.setColour (juce::ToggleButton::textColourId, TavroPalette::text);
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.setEnabled (false);
    toggle.setSize (260, 30);

    const auto picture = tavro::test::pictureOf (toggle);
    // The 14 px box sits at (5, 8): its left edge is the outline, gold at alpha 0.4 over the box.
    const auto faintGold = seenOverBackground ({ TavroPalette::raised, TavroPalette::gold.withAlpha (0.4f) });
    EXPECT_TRUE (coloursClose (picture.getPixelAt (5, 15), faintGold, 4));
    // The middle of the tick's long stroke, also at alpha 0.4.
    EXPECT_TRUE (coloursClose (picture.getPixelAt (5 + 8, 8 + 6), faintGold, 12));

    // The text at half opacity: nothing brighter than the text colour at alpha 0.5.
    const auto halfText = seenOverBackground ({ TavroPalette::text.withAlpha (0.5f) });
    bool drewText = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 30; x < 258; ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            ASSERT_LE (c.getRed(), halfText.getRed() + 2) << x << "," << y;
            drewText = drewText || c != TavroPalette::background;
        }
    EXPECT_TRUE (drewText);
    toggle.setLookAndFeel (nullptr);
}

TEST (TavroLookAndFeel, aSecondaryButtonAtRestHasAFaintGoldFillInsideItsOutline)
{
    TavroButton button ("Cancel", TavroButton::Style::secondary);
    button.setSize (120, 32);
    const auto picture = tavro::test::pictureOf (button);

    const auto fill = TavroPalette::gold.withAlpha (0.04f);
    EXPECT_TRUE (coloursClose (picture.getPixelAt (6, 16), seenOverBackground ({ fill })));
    EXPECT_TRUE (coloursClose (picture.getPixelAt (0, 16), seenOverBackground ({ fill, TavroPalette::gold.withAlpha (0.5f) }), 4));
    EXPECT_TRUE (coloursClose (picture.getPixelAt (60, 0), seenOverBackground ({ fill, TavroPalette::gold.withAlpha (0.5f) }), 4));
    // The text starts 12 px in, in gold.
    bool goldText = false;
    for (int x = 12; x < 40; ++x)
        for (int y = 8; y < 24; ++y)
            goldText = goldText || coloursClose (picture.getPixelAt (x, y), TavroPalette::gold, 40);
    EXPECT_TRUE (goldText);
    for (int y = 3; y < 29; ++y)
        EXPECT_TRUE (coloursClose (picture.getPixelAt (10, y), seenOverBackground ({ fill }))) << y;
}

TEST (TavroLookAndFeel, aPopupMenuIsRaisedWithItsHighlightInRed)
{
    TavroLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), TavroPalette::red.withAlpha (0.35f));

    juce::Image image (juce::Image::ARGB, 200, 120, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuBackgroundWithOptions (g, 200, 120, juce::PopupMenu::Options());
    }
    EXPECT_EQ (image.getPixelAt (100, 60), TavroPalette::raised);
    EXPECT_EQ (image.getPixelAt (0, 0), TavroPalette::background); // the rounded corner of an opaque window
}
