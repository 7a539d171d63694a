/*
 * Checks the transport bar's state and layout functions directly, without building a component. A
 * playback snapshot goes in and the texts, flags and times to show come out; a bar size and a flag
 * for the compact visual go in and a set of rectangles comes out. The layout is pinned to exact
 * pixels at two widths, then tried at sizes too small for its margins. The tests share no state.
 */
#include "ui/playback/TransportBarModel.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;

namespace
{
using Rect = juce::Rectangle<int>;
}

TEST (TransportBarModel, TakesTheSnapshotsTrackVolumeAndMute)
{
    PlaybackSnapshot snapshot;
    // Volume and mute must come through even with no current track, so the idle bar still shows
    // the real level.
    snapshot.volume = 0.0f;
    snapshot.muted = true;
    const auto none = transportBarStateFor (snapshot);
    EXPECT_FALSE (none.hasTrack);
    EXPECT_EQ (none.title, "Nothing playing");
    EXPECT_TRUE (none.artist.isEmpty());
    EXPECT_FALSE (none.resonated);
    EXPECT_EQ (none.volume, 0.0f);
    EXPECT_TRUE (none.muted);

    LibraryTrack track;
    // The artist is left unset on purpose: a track without one gets a fallback text, while the
    // idle state above keeps the artist empty.
    track.id = "t9";
    track.title = "Song";
    track.resonated = true;
    snapshot.current = track;
    snapshot.position = 3.0;
    snapshot.length = 60.0;
    snapshot.volume = 0.9f;
    snapshot.muted = false;
    const auto playing = transportBarStateFor (snapshot);
    EXPECT_TRUE (playing.hasTrack);
    EXPECT_EQ (playing.trackId, "t9");
    EXPECT_EQ (playing.title, "Song");
    EXPECT_EQ (playing.artist, "Unknown artist");
    EXPECT_TRUE (playing.resonated);
    EXPECT_EQ (playing.position, 3.0);
    EXPECT_EQ (playing.length, 60.0);
    EXPECT_FALSE (playing.muted);
}

TEST (TransportBarModel, LaysTheBarOutAtBothWindowWidthsWithAndWithoutTheCompactVisual)
{
    // Holds just the boxes that move with the width or the visual; the fixed ones are literals in
    // the loop below.
    struct Case
    {
        int width;
        bool visual;
        Rect waveform, visualBox, mute, slider, volumeText, living, expand;
    };

    // The right-hand boxes keep their distance from the right edge, so 260 px more width moves
    // mute from 804 to 1064. The visual costs the waveform 60 px, 48 for its box and 12 for the
    // gap: the strip ends at 345 + 381 = 726, the visual starts at 738 and ends at 786, where the
    // wider strip would have ended.
    const Case cases[] = {
        { 1180, false, { 345, 12, 441, 56 }, {}, { 804, 38, 20, 20 }, { 826, 40, 80, 16 }, { 912, 38, 42, 20 },
          { 966, 18, 160, 60 }, { 1138, 37, 22, 22 } },
        { 1180, true, { 345, 12, 381, 56 }, { 738, 24, 48, 48 }, { 804, 38, 20, 20 }, { 826, 40, 80, 16 },
          { 912, 38, 42, 20 }, { 966, 18, 160, 60 }, { 1138, 37, 22, 22 } },
        { 1440, false, { 345, 12, 701, 56 }, {}, { 1064, 38, 20, 20 }, { 1086, 40, 80, 16 }, { 1172, 38, 42, 20 },
          { 1226, 18, 160, 60 }, { 1398, 37, 22, 22 } },
        { 1440, true, { 345, 12, 641, 56 }, { 998, 24, 48, 48 }, { 1064, 38, 20, 20 }, { 1086, 40, 80, 16 },
          { 1172, 38, 42, 20 }, { 1226, 18, 160, 60 }, { 1398, 37, 22, 22 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + (c.visual ? " with" : " without") + " the visual");
        const auto layout = layoutTransportBar ({ c.width, 96 }, c.visual);
        EXPECT_EQ (layout.area, Rect (16, 12, c.width - 32, 72));
        EXPECT_EQ (layout.artworkTile, Rect (20, 20, 56, 56));
        EXPECT_EQ (layout.titleBox, Rect (92, 12, 205, 36));
        EXPECT_EQ (layout.artistBox, Rect (92, 48, 205, 36));
        EXPECT_EQ (layout.resonateMark, Rect (311, 40, 16, 16));
        EXPECT_EQ (layout.waveform, c.waveform);
        EXPECT_EQ (layout.positionTime, Rect (345, 68, 52, 16));
        // The length is tied to the strip's right end, so it moves left with the visual: 786 - 52
        // = 734 without it, 726 - 52 = 674 with it.
        EXPECT_EQ (layout.lengthTime, Rect (c.waveform.getRight() - 52, 68, 52, 16));
        EXPECT_EQ (layout.visual, c.visualBox);
        EXPECT_EQ (layout.mute, c.mute);
        EXPECT_EQ (layout.volumeSlider, c.slider);
        EXPECT_EQ (layout.volumeText, c.volumeText);
        EXPECT_EQ (layout.livingCurrentButton, c.living);
        EXPECT_EQ (layout.expandButton, c.expand);
    }
}

TEST (TransportBarModel, ANarrowOrLowBarGetsNoNegativeSizes)
{
    // The bar's margins take 32 px of width and 24 px of height, so plain subtraction would give
    // -32 for the empty bar and 20 - 24 = -4 for the low one.
    for (const auto size : { Rect (0, 0), Rect (300, 96), Rect (1180, 20) })
        for (const bool visual : { false, true })
        {
            const auto layout = layoutTransportBar (size, visual);
            for (const auto& r : { layout.area, layout.trackColumn, layout.titleBox, layout.artistBox, layout.waveform,
                                   layout.visual, layout.volumeSlider, layout.livingCurrentButton })
            {
                EXPECT_GE (r.getWidth(), 0) << size.toString() << " " << r.toString();
                EXPECT_GE (r.getHeight(), 0) << size.toString() << " " << r.toString();
            }
        }
}
