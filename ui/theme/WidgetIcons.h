#pragma once

#include <juce_graphics/juce_graphics.h>

// The icon shapes of the transport and text buttons, drawn in a unit square and fitted to their
// target when drawn. Message thread only (they are drawn from paint code).
namespace tavro::app::ui
{

// Icon kinds of TransportButton.
struct TransportIcon
{
    static constexpr int play = 0;
    static constexpr int pause = 1;
    static constexpr int next = 2;
    static constexpr int previous = 3;
    static constexpr int enterFlow = 4;
    static constexpr int badge = 5;
    static constexpr int expand = 6;
    static constexpr int volume = 7;
    static constexpr int muted = 8;
};

// The shape of an icon kind; empty for a kind outside 0 to 8.
juce::Path transportIconPath (int kind);

// Play, pause, next and previous are solid shapes; the others are lines.
bool isFilledTransportIcon (int kind);

// The rings of the resonate action, on TavroButtons whose text names it.
juce::Path resonateIconPath();

// The path scaled into the area keeping its proportions, centred, then filled or stroked (curved
// joints, rounded ends) in the colour. An empty path draws nothing.
void drawIconPath (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area, juce::Colour colour,
                   bool filled, float strokeThickness);

} // namespace tavro::app::ui
