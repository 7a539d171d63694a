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

} // namespace tavro::app::ui
