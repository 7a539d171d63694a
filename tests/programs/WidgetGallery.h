#pragma once

// Where the widget gallery (widget_gallery.cpp) places its widgets, shared with the test that
// clicks them, so that a click computed here lands where the gallery drew.

#include <juce_graphics/juce_graphics.h>

namespace tavro::test::gallery
{

constexpr int width = 640;
constexpr int height = 360;

inline juce::Rectangle<int> seekBar()        { return { 40, 60, 400, 20 }; }
inline juce::Rectangle<int> volumeSlider()   { return { 480, 62, 120, 16 }; }
inline juce::Rectangle<int> newPlaylist()    { return { 40, 120, 160, 32 }; }
inline juce::Rectangle<int> resonate()       { return { 220, 120, 150, 32 }; }
inline juce::Rectangle<int> quiet()          { return { 390, 120, 120, 32 }; }
inline juce::Rectangle<int> previous()       { return { 40, 186, 40, 40 }; }
inline juce::Rectangle<int> play()           { return { 90, 178, 56, 56 }; }
inline juce::Rectangle<int> next()           { return { 156, 186, 40, 40 }; }
inline juce::Rectangle<int> chips()          { return { 220, 192, 380, 28 }; }
inline juce::Rectangle<int> sampleRate()     { return { 40, 256, 560, 24 }; }
inline juce::Rectangle<int> longTitle()      { return { 40, 286, 560, 24 }; }

} // namespace tavro::test::gallery
