#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The frame the settings and about pages share: a 62 px header with the page's
// title, and below it a viewport inset 24 px left and right that scrolls a
// content component vertically. Message thread only.
namespace tavro::app::ui::ScrollingPage
{

inline constexpr int headerHeight = 62;
inline constexpr int sideInset = 24;

// Fills the page and draws the title in the header.
void paintHeader (juce::Graphics& g, int pageWidth, const juce::String& title);

// A viewport showing the content (not owned by it) with a vertical scroll bar when
// needed, no horizontal one and no scrolling without a bar.
std::unique_ptr<juce::Viewport> makeViewport (juce::Component& content);

// Puts the viewport below the header and sizes the content to the width the viewport
// shows (less its scroll bar, when the height needs one) and the height given.
void layOut (juce::Component& page, juce::Viewport& viewport, juce::Component& content, int contentHeight);

} // namespace tavro::app::ui::ScrollingPage
