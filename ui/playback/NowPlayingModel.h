#pragma once

#include "core/playback/PlaybackSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

// What the Now Playing page shows, as pure functions of a playback snapshot
// and of the page's size: the page's component, its tests and its benchmark
// share them.
namespace tavro::app::ui
{

// The page's values taken from one snapshot.
struct NowPlayingState
{
    bool hasTrack = false;
    std::string trackId;      // empty without a track
    juce::String title;       // the track's title, also when empty; empty without a track
    juce::String artist;      // "Unknown artist" for a track without one; empty without a track
    juce::StringArray chips;
    int highlightedChip = -1; // 0 with a track: the first chip is highlighted
    bool resonated = false;
    bool inFlow = false;
    int direction = 1;
    double momentum = 0.0;    // the journey's flow score, 0..1
    double position = 0.0;    // seconds
    double length = 0.0;      // seconds
    bool isPlaying = false;   // the play/pause button shows pause
};

NowPlayingState nowPlayingStateFor (const PlaybackSnapshot& snapshot);

// The title row's text: the title, or "Nothing playing" when it is empty.
juce::String nowPlayingTitleText (const juce::String& title);

// The page's rectangles for its local bounds.
struct NowPlayingLayout
{
    juce::Rectangle<int> area;          // the page less its margins
    juce::Rectangle<int> flowRow;       // painted: direction and momentum
    juce::Rectangle<int> flowLeft, flowRight;
    juce::Rectangle<int> flowLabel, flowWord, momentumLabel, momentumValue;
    juce::Rectangle<int> rest;          // below the flow row
    juce::Rectangle<int> visual;        // the Ruredo Vizaror
    juce::Rectangle<int> textBlock;
    juce::Rectangle<int> titleRow, artistRow, chipRow, seekRow, transportRow, actionRow;
    juce::Rectangle<int> seekBar, positionTime, lengthTime;
    juce::Rectangle<int> playPause, previous, next, enter, cycleBadge;
    juce::Rectangle<int> resonate, addToPlaylist, share, addFolder;

    // The welcome card replaces the text block (and "Add Music Folder" the
    // three actions) while the library is empty and nothing plays.
    bool showWelcome = false;
    juce::Rectangle<int> welcomeCard, welcomeTitle, welcomeBody;
};

NowPlayingLayout layoutNowPlaying (juce::Rectangle<int> bounds, bool libraryEmpty, bool hasTrack);

} // namespace tavro::app::ui
