#include "ui/chrome/WindowLayout.h"

#include <gtest/gtest.h>

using tavro::app::ui::layoutWindow;
using tavro::app::ui::WindowLayout;
using Rect = juce::Rectangle<int>;

namespace
{
std::vector<Rect> allRectangles (const WindowLayout& layout)
{
    return { layout.titleBar, layout.menuBar, layout.transportBar, layout.sidebar,
             layout.queue, layout.insightPanel, layout.content };
}
} // namespace

TEST (WindowLayout, CutsTheChromeAndTheRightColumnAtTheirWidths)
{
    const struct
    {
        int width, height;
        bool rightColumnWanted;
        bool wide, compact, rightColumn;
        Rect sidebar, queue, insight, content;
    } cases[] = {
        // The window's smallest and default sizes; the column only where a page wants it.
        { 1180, 720, true, true, false, true, { 0, 80, 220, 544 }, { 830, 90, 340, 298 }, { 830, 398, 340, 216 }, { 220, 80, 600, 544 } },
        { 1180, 720, false, true, false, false, { 0, 80, 220, 544 }, {}, {}, { 220, 80, 960, 544 } },
        { 1440, 900, true, true, false, true, { 0, 80, 220, 724 }, { 1090, 90, 340, 478 }, { 1090, 578, 340, 216 }, { 220, 80, 860, 724 } },
        // One pixel narrower than wide: no column even when wanted.
        { 1179, 720, true, false, false, false, { 0, 80, 220, 544 }, {}, {}, { 220, 80, 959, 544 } },
        // The sidebar turns compact below 940.
        { 940, 720, false, false, false, false, { 0, 80, 220, 544 }, {}, {}, { 220, 80, 720, 544 } },
        { 939, 720, true, false, true, false, { 0, 80, 64, 544 }, {}, {}, { 64, 80, 875, 544 } },
        // An inner column under 216 px high: the insight panel takes it all, the queue nothing.
        { 1180, 350, true, true, false, true, { 0, 80, 220, 174 }, { 830, 90, 340, 0 }, { 830, 90, 340, 154 }, { 220, 80, 600, 174 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.rightColumnWanted ? " wanted" : ""));
        const auto layout = layoutWindow ({ 0, 0, c.width, c.height }, c.rightColumnWanted);

        EXPECT_EQ (layout.wide, c.wide);
        EXPECT_EQ (layout.compactSidebar, c.compact);
        EXPECT_EQ (layout.rightColumn, c.rightColumn);
        EXPECT_EQ (layout.titleBar, Rect (0, 0, c.width, 56));
        EXPECT_EQ (layout.menuBar, Rect (0, 56, c.width, 24));
        EXPECT_EQ (layout.transportBar, Rect (0, c.height - 96, c.width, 96));
        EXPECT_EQ (layout.sidebar, c.sidebar);
        EXPECT_EQ (layout.queue, c.queue);
        EXPECT_EQ (layout.insightPanel, c.insight);
        EXPECT_EQ (layout.content, c.content);
    }
}

TEST (WindowLayout, NeverGoesNegativeOrOutsideAtTinySizes)
{
    const std::pair<int, int> sizes[] = { { 0, 0 }, { 1, 1 }, { 10, 5 }, { 63, 700 }, { 1180, 0 }, { 1180, 100 },
                                          { 1180, 176 }, { 1180, 190 }, { 1180, 200 }, { 2000, 180 }, { -5, -5 } };

    for (const auto& [width, height] : sizes)
    {
        for (const bool wanted : { false, true })
        {
            SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
            const Rect bounds (0, 0, juce::jmax (0, width), juce::jmax (0, height));

            for (const auto& rect : allRectangles (layoutWindow ({ 0, 0, width, height }, wanted)))
            {
                EXPECT_GE (rect.getWidth(), 0);
                EXPECT_GE (rect.getHeight(), 0);
                EXPECT_TRUE (bounds.contains (rect)) << rect.toString();
            }
        }
    }
}

// On a screen smaller than 1440 x 900 the window used to open at that size all the same,
// its title bar, sidebar and transport bar off the screen.
TEST (OpeningWindowBounds, FitTheUsableAreaDownToTheSmallestWindow)
{
    using tavro::app::ui::openingWindowBounds;
    const juce::BorderSize<int> titled (24, 1, 1, 1);

    const struct
    {
        Rect usableArea;
        juce::BorderSize<int> frame;
        Rect expected;
    } cases[] = {
        { { 0, 0, 1920, 1080 }, {}, { 240, 90, 1440, 900 } },
        { { 0, 0, 1920, 1080 }, titled, { 240, 101, 1440, 900 } },
        { { 0, 0, 1440, 900 }, {}, { 0, 0, 1440, 900 } },
        { { 0, 0, 1366, 768 }, {}, { 0, 0, 1366, 768 } },
        { { 0, 0, 1366, 768 }, titled, { 1, 24, 1364, 743 } },
        { { 0, 27, 1280, 773 }, {}, { 0, 27, 1280, 773 } },     // a panel along the top
        { { 70, 0, 1850, 1050 }, {}, { 275, 75, 1440, 900 } },  // a dock at the left
        // Smaller than the smallest window: that, from the area's top left.
        { { 0, 0, 1024, 600 }, {}, { 0, 0, 1180, 720 } },
        { { 0, 0, 1024, 600 }, titled, { 1, 24, 1180, 720 } },
        { { 0, 0, 1200, 700 }, {}, { 0, 0, 1200, 720 } },
        // A second screen to the right.
        { { 1920, 0, 1366, 768 }, {}, { 1920, 0, 1366, 768 } },
    };

    for (const auto& c : cases)
    {
        const auto bounds = openingWindowBounds (c.usableArea, c.frame);
        EXPECT_EQ (bounds, c.expected) << c.usableArea.toString();
        EXPECT_GE (bounds.getWidth(), 1180);
        EXPECT_GE (bounds.getHeight(), 720);
        if (c.usableArea.getWidth() >= 1180 + c.frame.getLeftAndRight()
            && c.usableArea.getHeight() >= 720 + c.frame.getTopAndBottom())
            EXPECT_TRUE (c.usableArea.contains (c.frame.addedTo (bounds))) << c.usableArea.toString();
    }
}
