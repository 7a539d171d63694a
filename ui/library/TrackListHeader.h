#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tavro::app::ui
{

// What the track list shows above its rows, and where the rows came from:
// "my-tavro:all", "album:" and the album, "playlist:" and the id, and so on.
// Playback and saved journeys are keyed by the source key.
struct TrackListHeader
{
    juce::String title;
    juce::String subtitle;
    std::string sourceKey;
};

} // namespace tavro::app::ui
