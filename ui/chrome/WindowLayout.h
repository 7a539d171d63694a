#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavro::app::ui
{

// Where the window's chrome and its pages go inside the content's bounds.
// Strips are cut in order (title bar, menu bar, transport bar, sidebar, the
// right column), each never larger than what is left; the pages get the rest.
// No rectangle has a negative size or lies outside the bounds.
struct WindowLayout
{
    static constexpr int titleBarHeight = 56;
    static constexpr int menuBarHeight = 24;
    static constexpr int transportBarHeight = 96;
    static constexpr int sidebarWidth = 220;
    static constexpr int compactSidebarWidth = 64;
    static constexpr int wideFromWidth = 1180;
    static constexpr int fullSidebarFromWidth = 940;
    static constexpr int rightColumnWidth = 360;
    static constexpr int rightColumnInset = 10;
    static constexpr int insightPanelHeight = 216;
    static constexpr int rightColumnGap = 10;

    bool wide = false;             // at least wideFromWidth wide
    bool compactSidebar = false;   // narrower than fullSidebarFromWidth
    bool rightColumn = false;      // the queue and the insight panel are shown
    juce::Rectangle<int> titleBar, menuBar, transportBar, sidebar;
    juce::Rectangle<int> queue, insightPanel;  // empty without the right column
    juce::Rectangle<int> content;  // every page's area
};

// The right column (queue over insight panel) is cut only when it is wanted
// (the page on show has one) and the bounds are wide.
WindowLayout layoutWindow (juce::Rectangle<int> bounds, bool rightColumnWanted = false);

// The main window's sizes: what it opens at where there is room, and the least it
// can be made.
struct WindowSizes
{
    static constexpr int openingWidth = 1440, openingHeight = 900;
    static constexpr int minimumWidth = 1180, minimumHeight = 720;
};

// Where the main window's content opens on a display whose usable area (the screen
// less the desktop's panels) is given, inside a frame of the given border (the window
// manager's title bar and edges; none while it is not known). The content is 1440 x 900
// where that fits, else as large as the area allows, never below 1180 x 720; the frame
// is centred in the area, or put at its top left where it is larger than the area, so
// that the title bar stays on the screen.
juce::Rectangle<int> openingWindowBounds (juce::Rectangle<int> usableArea, juce::BorderSize<int> frame = {});

} // namespace tavro::app::ui
