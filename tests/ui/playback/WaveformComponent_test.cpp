/*
 * Checks the waveform strip from its arithmetic up to its pixels. Static functions turn a width
 * into a number of bars, a bar into a peak and a position into a pixel column. The setters store
 * new input and return whether the picture has to change, which lets frequent position updates
 * cost nothing while the column stays put. Painting needs both the peaks and a usable length
 * before it shows a playhead, and mouse presses and drags go out as a fraction of the width
 * through a callback.
 */
#include "ui/playback/WaveformComponent.h"
#include "ui/theme/TavroTheme.h"

#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro::app::ui;
using tavro::test::coloursClose;
using tavro::test::pictureOf;
using tavro::test::seenOverBackground;

namespace
{
// Inputs that ordinary range checks can let through: comparisons with NaN are false, and infinity
// is greater than zero.
const double notANumber = std::nan ("");
const double infinity = std::numeric_limits<double>::infinity();

const auto background = TavroPalette::background;
// The bars are translucent, so a painted pixel never equals the palette colour. These are the
// blends over the background that a picture should contain.
const auto played = seenOverBackground ({ TavroPalette::red.withAlpha (0.85f) });
const auto unplayed = seenOverBackground ({ TavroPalette::teal.withAlpha (0.36f) });

// Scans the whole image, which is what lets a test claim that a colour such as the playhead's gold
// is absent.
bool hasColour (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (coloursClose (image.getPixelAt (x, y), colour, 8))
                return true;
    return false;
}
} // namespace

TEST (WaveformComponent, SamplesTheEnvelopeOnceEveryTwoPixels)
{
    // One bar for each 2 px, but at least one, so that even a strip without width leaves a bar
    // count that can be divided by.
    EXPECT_EQ (WaveformComponent::barCount (500.0f), 250);
    EXPECT_EQ (WaveformComponent::barCount (1.0f), 1);
    EXPECT_EQ (WaveformComponent::barCount (0.0f), 1);

    // Integer division spreads the bars over the peaks. The last bar reads 599 * 249 / 250 = 596,
    // so the index stays inside the envelope.
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ (WaveformComponent::peakIndexForBar (i, 250, 600), (std::size_t) (599 * i / 250)) << i;

    EXPECT_EQ (WaveformComponent::peakIndexForBar (0, 250, 1), 0u);
    // 2 * 249 / 250 = 498 / 250, which rounds down to 1.
    EXPECT_EQ (WaveformComponent::peakIndexForBar (249, 250, 3), 1u);

    // Silence still shows a sliver; loud values and damaged ones stay inside the strip.
    EXPECT_FLOAT_EQ (WaveformComponent::barLevel (0.0f), 0.02f);
    EXPECT_FLOAT_EQ (WaveformComponent::barLevel (-1.0f), 0.02f);
    EXPECT_FLOAT_EQ (WaveformComponent::barLevel (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (WaveformComponent::barLevel (3.0f), 1.0f);
    // A plain clamp would hand NaN straight back, since it is neither below the floor nor above
    // the ceiling; it has to end up at the floor.
    EXPECT_FLOAT_EQ (WaveformComponent::barLevel (std::nanf ("")), 0.02f);
    EXPECT_FLOAT_EQ (WaveformComponent::barLevel (std::numeric_limits<float>::infinity()), 1.0f);
}

TEST (WaveformComponent, ThePlayedColumnStaysInRangeForAnyPositionAndLength)
{
    // A column of -1 means that there is no usable length, which differs from column 0 at the
    // start of a track. A finished track gives 500, the full width and one past the last pixel.
    struct Case
    {
        double position, length;
        double fraction;
        int column;   // in a 500 px strip
    };

    // A bad position over a good length counts as the start, while a bad length gives no column at
    // all. In the last case the division overflows to infinity and must still be clamped to 1.
    const Case cases[] = {
        { 30.0, 60.0, 0.5, 250 }, { 0.0, 60.0, 0.0, 0 }, { 60.0, 60.0, 1.0, 500 }, { 90.0, 60.0, 1.0, 500 },
        { -5.0, 60.0, 0.0, 0 }, { 10.0, 0.0, 0.0, -1 }, { 10.0, -1.0, 0.0, -1 },
        { notANumber, 60.0, 0.0, 0 }, { infinity, 60.0, 0.0, 0 }, { 10.0, notANumber, 0.0, -1 }, { 10.0, infinity, 0.0, -1 },
        { 1.0e300, 1.0e-300, 1.0, 500 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (WaveformComponent::playedFraction (c.position, c.length), c.fraction) << c.position << " / " << c.length;
        EXPECT_EQ (WaveformComponent::playedColumn (c.position, c.length, 500), c.column) << c.position << " / " << c.length;
    }

    EXPECT_EQ (WaveformComponent::playedColumn (30.0, 60.0, 0), 0);   // a strip without width counts as 1 px
}

TEST (WaveformComponent, RepaintsOnlyForNewPeaksOrAMovedColumn)
{
    WaveformComponent strip;
    // With a length of 100 seconds, 500 px make 5 px a second: 0.1 s falls at 0.5 px, 0.2 s at 1
    // px and 0.3 s at 1.5 px, so the last two share column 1.
    strip.setSize (500, 56);

    std::vector<float> peaks (600, 0.5f);
    EXPECT_TRUE (strip.setPeaks (peaks));
    EXPECT_FALSE (strip.setPeaks (peaks));
    EXPECT_EQ (strip.getPeaks().size(), 600u);

    // No bar at this width reads peak 599, the highest being 596, yet the change must count: the
    // whole envelope is compared, not just the peaks that are drawn.
    peaks[599] = 0.25f;
    EXPECT_TRUE (strip.setPeaks (peaks));
    EXPECT_TRUE (strip.setPeaks ({}));
    EXPECT_FALSE (strip.setPeaks ({}));

    // A NaN never equals itself, so such an envelope counts as new each time.
    EXPECT_TRUE (strip.setPeaks ({ std::nanf ("") }));
    EXPECT_TRUE (strip.setPeaks ({ std::nanf ("") }));

    EXPECT_FALSE (strip.setPosition (10.0, 0.0));     // no length: column -1 before and after
    EXPECT_TRUE (strip.setPosition (0.0, 100.0));     // column 0
    EXPECT_FALSE (strip.setPosition (0.1, 100.0));    // still column 0 (0.5 px)
    EXPECT_TRUE (strip.setPosition (0.2, 100.0));     // column 1
    EXPECT_FALSE (strip.setPosition (0.3, 100.0));
    EXPECT_TRUE (strip.setPosition (notANumber, 100.0));     // back to 0
    EXPECT_TRUE (strip.setPosition (50.0, infinity));      // no length
}

TEST (WaveformComponent, PaintsPlayedBarsRedUnplayedTealAndTheGoldPlayhead)
{
    WaveformComponent strip;
    // 45 of 90 seconds puts the playhead at x = 250. Bars start on even pixels, so 100 and 248 lie
    // on the played side and 400 on the other.
    strip.setSize (500, 56);
    (void) strip.setPeaks (std::vector<float> (600, 0.5f));
    (void) strip.setPosition (45.0, 90.0);

    const auto image = pictureOf (strip);
    const int centre = 28;
    EXPECT_TRUE (coloursClose (image.getPixelAt (100, centre), played));
    EXPECT_TRUE (coloursClose (image.getPixelAt (248, centre), played));
    EXPECT_TRUE (coloursClose (image.getPixelAt (400, centre), unplayed));
    EXPECT_FALSE (coloursClose (image.getPixelAt (101, centre), played, 20));   // 1.4 px bars: the next pixel is only touched
    EXPECT_TRUE (coloursClose (image.getPixelAt (101, 2), background));        // between bars, above the peak: nothing

    // The playhead crosses the whole height at x = 250, above the bars as well.
    EXPECT_TRUE (coloursClose (image.getPixelAt (250, 0), TavroPalette::gold));
    EXPECT_TRUE (coloursClose (image.getPixelAt (250, 55), TavroPalette::gold));
    EXPECT_TRUE (coloursClose (image.getPixelAt (250, centre), TavroPalette::gold));

    // Half the strip's 0.42 at 0.5: bars reach 11.76 px either side of the centre.
    EXPECT_TRUE (coloursClose (image.getPixelAt (100, centre - 13), background));
    // Around the centre at 28 the bar covers 16.24 to 39.76, so row 15 above is clear and row 17
    // is full.
    EXPECT_TRUE (coloursClose (image.getPixelAt (100, centre - 11), played));

    strip.mouseEnter (tavro::test::mouseEventAt (strip, { 300.0f, 20.0f }));
    EXPECT_TRUE (strip.isHovered());
    // Hovering raises the unplayed bars from 0.36 to 0.5 opacity.
    EXPECT_TRUE (coloursClose (pictureOf (strip).getPixelAt (400, centre), seenOverBackground ({ TavroPalette::teal.withAlpha (0.5f) })));
    strip.mouseExit (tavro::test::mouseEventAt (strip, { 600.0f, 20.0f }));
    EXPECT_FALSE (strip.isHovered());
}

TEST (WaveformComponent, ClampsPeaksAndDrawsAFlatLineWithoutThem)
{
    WaveformComponent strip;
    strip.setSize (500, 56);

    // No envelope yet: a faint centre line and no playhead, even mid-track.
    (void) strip.setPosition (45.0, 90.0);
    auto image = pictureOf (strip);
    const auto line = seenOverBackground ({ TavroPalette::text.withAlpha (0.1f) });
    EXPECT_TRUE (coloursClose (image.getPixelAt (10, 28), line));
    EXPECT_TRUE (coloursClose (image.getPixelAt (490, 28), line));
    EXPECT_TRUE (coloursClose (image.getPixelAt (10, 27), background));
    EXPECT_TRUE (coloursClose (image.getPixelAt (250, 10), background));
    EXPECT_FALSE (hasColour (image, TavroPalette::gold));

    // Silence still shows; a peak above 1 is drawn as 1 (0.42 of the height either side).
    std::vector<float> peaks (600, 0.0f);
    // The pixels below sample both halves: x = 100 is bar 50, which reads peak 119 and is silent,
    // and x = 400 is bar 200, which reads peak 479 and is loud.
    for (std::size_t i = 300; i < 600; ++i)
        peaks[i] = 5.0f;
    (void) strip.setPeaks (peaks);
    image = pictureOf (strip);
    EXPECT_FALSE (coloursClose (image.getPixelAt (100, 28), background));
    EXPECT_TRUE (coloursClose (image.getPixelAt (100, 26), background));
    // At level 1 a bar reaches 0.42 * 56 = 23.52 px from the centre, so its top is at 4.48: row 3
    // is clear and row 6 is full. Unclamped, the 5.0 would fill both.
    EXPECT_TRUE (coloursClose (image.getPixelAt (400, 3), background));
    EXPECT_TRUE (coloursClose (image.getPixelAt (400, 6), unplayed));

    // Nothing loaded: no playhead; only the bar at the left edge counts as played.
    (void) strip.setPeaks (std::vector<float> (600, 0.5f));
    (void) strip.setPosition (0.0, 0.0);
    image = pictureOf (strip);
    EXPECT_FALSE (hasColour (image, TavroPalette::gold));
    EXPECT_TRUE (coloursClose (image.getPixelAt (0, 28), played));
    EXPECT_TRUE (coloursClose (image.getPixelAt (2, 28), unplayed));

    // A damaged length never reaches a cast and shows no playhead.
    (void) strip.setPosition (notANumber, notANumber);
    EXPECT_FALSE (hasColour (pictureOf (strip), TavroPalette::gold));
}

TEST (WaveformComponent, ClicksAndDragsSeekToTheClampedFraction)
{
    WaveformComponent strip;
    // At 400 px the press at x = 100 is 100 / 400 = 0.25; the drags to 900 and -30 leave the strip
    // and are clamped to 1 and 0.
    strip.setSize (400, 56);

    // Unset: a click does nothing.
    strip.mouseDown (tavro::test::mouseEventAt (strip, { 100.0f, 20.0f }));

    std::vector<double> seeks;
    strip.onSeek = [&] (double fraction) { seeks.push_back (fraction); };
    strip.mouseDown (tavro::test::mouseEventAt (strip, { 100.0f, 20.0f }));
    strip.mouseDrag (tavro::test::mouseEventAt (strip, { 400.0f, 20.0f }, true, juce::Point<float> (100.0f, 20.0f)));
    strip.mouseDrag (tavro::test::mouseEventAt (strip, { 900.0f, 20.0f }, true, juce::Point<float> (100.0f, 20.0f)));
    strip.mouseDrag (tavro::test::mouseEventAt (strip, { -30.0f, 20.0f }, true, juce::Point<float> (100.0f, 20.0f)));
    // Each event seeks in its turn, and the repeated 1.0 is passed on, not dropped. The press made
    // before the callback was set leaves no entry.
    EXPECT_EQ (seeks, (std::vector<double> { 0.25, 1.0, 1.0, 0.0 }));
}
