/*
 * Gives pages a common frame: makeViewport wraps the content once, layOut fits both whenever the
 * page's size or the content's height changes, and paintHeader draws behind them.
 */
#include "ui/settings/ScrollingPage.h"

#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui::ScrollingPage
{

void paintHeader (juce::Graphics& g, int pageWidth, const juce::String& title)
{
    g.fillAll (TavroPalette::background);
    g.setFont (makeFont (FontRole::display, 28.0f));
    g.setColour (TavroPalette::text);
    g.drawText (title, juce::Rectangle<int> (sideInset, 14, juce::jmax (0, pageWidth - 2 * sideInset), 30),
                juce::Justification::bottomLeft, true);
}

std::unique_ptr<juce::Viewport> makeViewport (juce::Component& content)
{
    auto viewport = std::make_unique<juce::Viewport>();
    viewport->setScrollBarsShown (true, false, false, false);
    viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, TavroPalette::text.withAlpha (0.18f));
    // The false leaves ownership with the caller, who keeps the content alive while the viewport
    // shows it.
    viewport->setViewedComponent (&content, false);
    return viewport;
}

void layOut (juce::Component& page, juce::Viewport& viewport, juce::Component& content, int contentHeight)
{
    // A page 900 px wide gets a viewport 852 px wide, starting at y = 62.
    viewport.setBounds (page.getLocalBounds().withTrimmedTop (headerHeight).reduced (sideInset, 0));

    // Sizing the content shows or hides the scroll bar, which changes the width there is.
    content.setSize (viewport.getMaximumVisibleWidth(), contentHeight);
    content.setSize (viewport.getMaximumVisibleWidth(), contentHeight);
}

} // namespace tavro::app::ui::ScrollingPage
