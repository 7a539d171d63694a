#pragma once

#include "core/playback/PlaybackSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

// What the transport bar shows, as pure functions of a playback snapshot and
// of the bar's size: the bar's component, its tests and its benchmark share
// them.
namespace tavro::app::ui
{

struct TransportBarState
{
    bool hasTrack = false;
    std::string trackId;   // empty without a track
    juce::String title;    // "Nothing playing" without a track
    juce::String artist;   // "Unknown artist" for a track without one; empty without a track
    bool resonated = false;
    double position = 0.0; // seconds
    double length = 0.0;   // seconds
    float volume = 0.9f;   // 0..1
    bool muted = false;
};

TransportBarState transportBarStateFor (const PlaybackSnapshot& snapshot);

// The bar's rectangles for its local bounds.
struct TransportBarLayout
{
    juce::Rectangle<int> area;           // the bar less its margins
    juce::Rectangle<int> trackColumn;    // painted: artwork, texts, resonate mark
    juce::Rectangle<int> artworkTile;    // 56 x 56
    juce::Rectangle<int> titleBox, artistBox;
    juce::Rectangle<int> resonateMark;   // 16 x 16, clickable
    juce::Rectangle<int> waveform, positionTime, lengthTime;
    juce::Rectangle<int> visual;         // empty while the compact visual is hidden
    juce::Rectangle<int> mute, volumeSlider, volumeText;
    juce::Rectangle<int> livingCurrentButton, expandButton;
};

TransportBarLayout layoutTransportBar (juce::Rectangle<int> bounds, bool visualShown);

} // namespace tavro::app::ui
