/*
 * Two independent calculations feed the transport bar: one turns a snapshot into the values and
 * texts to show, the other cuts the bar's bounds into rectangles. Neither keeps anything between
 * calls, so equal input gives equal output. The layout takes fixed-width columns off both ends and
 * leaves the remainder to the waveform.
 */
#include "ui/playback/TransportBarModel.h"

#include "ui/playback/PlaybackTexts.h"

#include <algorithm>

namespace tavro::app::ui
{

TransportBarState transportBarStateFor (const PlaybackSnapshot& snapshot)
{
    TransportBarState state;
    state.hasTrack = snapshot.current.has_value();
    state.position = snapshot.position;
    state.length = snapshot.length;
    state.volume = snapshot.volume;
    state.muted = snapshot.muted;

    // Without a track the id and artist keep their empty defaults, while position, length and
    // volume are still the snapshot's.
    if (state.hasTrack)
    {
        const auto& track = *snapshot.current;
        state.trackId = track.id;
        state.title = juce::String (track.title);
        state.artist = artistText (track);
        state.resonated = track.resonated;
    }
    else
    {
        state.title = "Nothing playing";
    }

    return state;
}

// The order of the cuts matters, as each takes its width from what the earlier ones left. For a
// 1200 x 80 bar the area is 1168 x 56; 329 px go on the left and 378 on the right, leaving the
// waveform 461, or 401 with the visual. Below a width of 739 px, or 799 with the visual, the
// waveform gets none.
TransportBarLayout layoutTransportBar (juce::Rectangle<int> bounds, bool visualShown)
{
    TransportBarLayout layout;
    layout.area = bounds.reduced (16, 12);
    const auto area = layout.area;
    auto rest = area;

    // The pieces cut below add up to 317 px; the 12 left over are the gap before the waveform.
    layout.trackColumn = rest.removeFromLeft (329);
    {
        auto column = layout.trackColumn;
        const auto artworkColumn = column.removeFromLeft (64);
        layout.artworkTile = juce::Rectangle<int> (56, 56).withCentre ({ artworkColumn.getCentreX(), area.getCentreY() });
        column.removeFromLeft (12);
        const auto text = column.removeFromLeft (205);
        layout.titleBox = text.withHeight (area.getHeight() / 2);
        // Trimming by the same half leaves the artist any odd pixel: a height of 57 splits into 28
        // and 29.
        layout.artistBox = text.withTrimmedTop (area.getHeight() / 2);
        column.removeFromLeft (8);
        const auto markColumn = column.removeFromLeft (28);
        layout.resonateMark = juce::Rectangle<int> (16, 16).withCentre ({ markColumn.getCentreX(), area.getCentreY() });
    }

    const auto expandColumn = rest.removeFromRight (30);
    layout.expandButton = juce::Rectangle<int> (22, 22).withCentre ({ expandColumn.getCentreX(), area.getCentreY() });
    rest.removeFromRight (8);
    layout.livingCurrentButton = rest.removeFromRight (160).reduced (0, 6);
    rest.removeFromRight (14);

    auto volumeGroup = rest.removeFromRight (150);
    const auto muteColumn = volumeGroup.removeFromLeft (24);
    layout.mute = juce::Rectangle<int> (20, 20).withCentre (muteColumn.getCentre());
    // After the mute column 126 px remain: 80 for the slider, then a 6 px gap and 42 px of text.
    // That ends 2 px into the 16 px gap removed next, so that gap cannot shrink to nothing.
    layout.volumeSlider = { volumeGroup.getX(), area.getCentreY() - 8, std::max (0, volumeGroup.getWidth() - 46), 16 };
    layout.volumeText = { layout.volumeSlider.getRight() + 6, layout.volumeSlider.getY() - 2, 42,
                          layout.volumeSlider.getHeight() + 4 };
    rest.removeFromRight (16);

    if (visualShown)
    {
        // The side follows the height in a low bar, so the visual stays square instead of sticking
        // out.
        const int side = std::min (48, area.getHeight());
        const auto column = rest.removeFromRight (side);
        layout.visual = column.withSizeKeepingCentre (column.getWidth(), side);
        rest.removeFromRight (12);
    }

    // The 16 px kept free below the waveform hold the clock times, one at each end.
    layout.waveform = rest.withHeight (std::max (0, area.getHeight() - 16));
    layout.positionTime = { layout.waveform.getX(), layout.waveform.getBottom(), 52, 16 };
    layout.lengthTime = { layout.waveform.getRight() - 52, layout.waveform.getBottom(), 52, 16 };

    return layout;
}

} // namespace tavro::app::ui
