/*
 * Divides the main window's content into its strips and pages, and works out where that window
 * opens. Both functions are pure arithmetic on rectangles and keep no state. layoutWindow cuts
 * pieces off one shrinking rectangle, so the order of its cuts decides which strip gets the
 * corners and which goes short first.
 */
#include "ui/chrome/WindowLayout.h"

namespace tavro::app::ui
{
namespace
{
// Inset on every side, shrinking to nothing rather than turning inside out,
// and staying inside the original.
juce::Rectangle<int> insetWithin (juce::Rectangle<int> area, int inset)
{
    // An area 360 wide with an inset of 10 becomes 340 wide; one 15 wide moves in by 7 and gets
    // width 0.
    return { area.getX() + juce::jmin (inset, area.getWidth() / 2), area.getY() + juce::jmin (inset, area.getHeight() / 2),
             juce::jmax (0, area.getWidth() - 2 * inset), juce::jmax (0, area.getHeight() - 2 * inset) };
}
} // namespace

WindowLayout layoutWindow (juce::Rectangle<int> bounds, bool rightColumnWanted)
{
    WindowLayout layout;
    layout.wide = bounds.getWidth() >= WindowLayout::wideFromWidth;
    layout.compactSidebar = bounds.getWidth() < WindowLayout::fullSidebarFromWidth;

    // At 1440 x 900 the strips leave 1220 x 724 beside the full sidebar, and the right column,
    // when shown, cuts the content to 860 wide.
    auto area = bounds.withSize (juce::jmax (0, bounds.getWidth()), juce::jmax (0, bounds.getHeight()));
    layout.titleBar = area.removeFromTop (WindowLayout::titleBarHeight);
    layout.menuBar = area.removeFromTop (WindowLayout::menuBarHeight);
    layout.transportBar = area.removeFromBottom (WindowLayout::transportBarHeight);
    layout.sidebar = area.removeFromLeft (layout.compactSidebar ? WindowLayout::compactSidebarWidth
                                                                : WindowLayout::sidebarWidth);

    layout.rightColumn = rightColumnWanted && layout.wide;

    if (layout.rightColumn)
    {
        // Has to come before content takes the rest. Of 704 px inner height the panel takes 216
        // and the gap 10, leaving the queue 478.
        auto inner = insetWithin (area.removeFromRight (WindowLayout::rightColumnWidth), WindowLayout::rightColumnInset);
        layout.insightPanel = inner.removeFromBottom (WindowLayout::insightPanelHeight);
        inner.removeFromBottom (WindowLayout::rightColumnGap);
        layout.queue = inner;
    }

    layout.content = area;
    return layout;
}

juce::Rectangle<int> openingWindowBounds (juce::Rectangle<int> usableArea, juce::BorderSize<int> frame)
{
    const int roomWidth = usableArea.getWidth() - frame.getLeftAndRight();
    const int roomHeight = usableArea.getHeight() - frame.getTopAndBottom();
    // The minimum is applied last, so it wins over the room there is.
    const int width = juce::jmax (WindowSizes::minimumWidth, juce::jmin (WindowSizes::openingWidth, roomWidth));
    const int height = juce::jmax (WindowSizes::minimumHeight, juce::jmin (WindowSizes::openingHeight, roomHeight));

    const int frameWidth = width + frame.getLeftAndRight();
    const int frameHeight = height + frame.getTopAndBottom();
    // With a usable area of 1366 x 728 at 0, 40 and a frame of 30 px on top and 4 elsewhere, the
    // content is 1358 x 720. The 754 px frame is too tall, so jmax keeps it at 40 and the content
    // starts at 4, 70.
    const int left = usableArea.getX() + juce::jmax (0, (usableArea.getWidth() - frameWidth) / 2);
    const int top = usableArea.getY() + juce::jmax (0, (usableArea.getHeight() - frameHeight) / 2);
    return { left + frame.getLeft(), top + frame.getTop(), width, height };
}

} // namespace tavro::app::ui
