/*
 * Pins down the theme's shared helpers: palette values, the wording of times and durations, font
 * choice, letter spacing and the drawing routines. The drawing tests paint on a transparent image
 * in memory and then read single pixels, so alpha 0 means that nothing was drawn there. Each
 * Graphics sits in an inner block, so that it is gone before the pixels are read. The font tests
 * adapt to the families installed on the machine.
 */
#include "ui/theme/TavroTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro::app::ui;

TEST (TavroPalette, HoldsTheEightSharedColours)
{
    // The leading ff is full alpha. The card test further down compares painted pixels directly
    // with surface and raised, which works because those colours are opaque.
    EXPECT_EQ (TavroPalette::background.getARGB(), 0xff11100fu);
    EXPECT_EQ (TavroPalette::surface.getARGB(), 0xff191715u);
    EXPECT_EQ (TavroPalette::raised.getARGB(), 0xff24201cu);
    EXPECT_EQ (TavroPalette::red.getARGB(), 0xffb50925u);
    EXPECT_EQ (TavroPalette::gold.getARGB(), 0xffd8a51cu);
    EXPECT_EQ (TavroPalette::teal.getARGB(), 0xff2594adu);
    EXPECT_EQ (TavroPalette::text.getARGB(), 0xfff1ece3u);
    EXPECT_EQ (TavroPalette::muted.getARGB(), 0xffa79f94u);
}

TEST (TavroTheme, FormatsClockTimes)
{
    // Fractions are cut, not rounded: 59.9 stays 0:59. Hours appear from 3600 on, and the minutes
    // are then padded to two digits: 3725 is 3600 + 2 x 60 + 5, so 1:02:05. Negative and
    // non-finite input reads as zero.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0:00" }, { 5.0, "0:05" }, { 59.9, "0:59" }, { 65.0, "1:05" }, { 3599.0, "59:59" },
        { 3600.0, "1:00:00" }, { 3725.0, "1:02:05" }, { 36000.0, "10:00:00" }, { -1.0, "0:00" },
        { std::nan (""), "0:00" }, { std::numeric_limits<double>::infinity(), "0:00" },
    };

    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (formatClockTime (seconds), juce::String (expected)) << seconds;
}

TEST (TavroTheme, FormatsTotalDurations)
{
    // At most the two largest units are shown, and a unit of zero is left out. 90060 is 86400 +
    // 3600 + 60, so the last minute is dropped and "1 day 1 hour" remains.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "no music yet" }, { -5.0, "no music yet" }, { std::nan (""), "no music yet" },
        { 59.0, "under a minute" }, { 60.0, "1 minute" }, { 120.0, "2 minutes" },
        { 3660.0, "1 hour 1 minute" }, { 7200.0, "2 hours" }, { 86400.0, "1 day" },
        { 90060.0, "1 day 1 hour" }, { 172800.0, "2 days" }, { 176400.0 + 120.0, "2 days 1 hour" },
    };

    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (formatTotalDuration (seconds), juce::String (expected)) << seconds;
}

TEST (TavroTheme, ChoosesInstalledFamiliesAndRealStyles)
{
    const auto installed = juce::Font::findAllTypefaceNames();

    for (int role : { FontRole::display, FontRole::ui, FontRole::mono })
    {
        const auto family = fontFamilyForRole (role);
        bool listed = false;

        // Which fonts exist differs between machines, so the test first finds out whether the
        // chosen family came from the fallback list. One that did must be installed; otherwise it
        // must be the framework's default for that role.
        for (const auto& candidate : fontFallbackList (role))
            listed = listed || candidate == family;

        if (listed)
            EXPECT_TRUE (installed.contains (family)) << family;
        else
            EXPECT_EQ (family, role == FontRole::mono ? juce::Font::getDefaultMonospacedFontName()
                                                      : juce::Font::getDefaultSansSerifFontName());
    }

    // Roles other than display and mono are the ui role.
    EXPECT_EQ (fontFamilyForRole (7), fontFamilyForRole (FontRole::ui));
    // Comparing addresses shows that an unknown role gets the very same list object, not an equal
    // copy.
    EXPECT_EQ (&fontFallbackList (-1), &fontFallbackList (FontRole::ui));

    // A plain request must not land on a bold face, and a bold one must be bold,
    // also for families whose faces carry an optical-size prefix ("12 Regular").
    for (int role : { FontRole::display, FontRole::ui, FontRole::mono })
    {
        const auto plain = makeFont (role, 14.0f);
        const auto bold = makeFont (role, 14.0f, juce::Font::bold);
        SCOPED_TRACE (fontFamilyForRole (role) + ": " + plain.getTypefaceStyle() + " / " + bold.getTypefaceStyle());
        EXPECT_FALSE (plain.getTypefaceStyle().containsIgnoreCase ("bold"));
        EXPECT_FALSE (plain.getTypefaceStyle().containsIgnoreCase ("black"));
        EXPECT_FALSE (plain.getTypefaceStyle().containsIgnoreCase ("italic"));
        EXPECT_TRUE (bold.getTypefaceStyle().containsIgnoreCase ("bold"));
        // Bold text is expected to be wider only in the proportional roles; in a monospaced family
        // both weights commonly share one character width.
        if (role != FontRole::mono)
        {
            EXPECT_LT (plain.getStringWidthFloat ("Tavro Tavro"), bold.getStringWidthFloat ("Tavro Tavro"));
        }
    }

    EXPECT_EQ (makeBoldFont (12.0f).getTypefaceName(), fontFamilyForRole (FontRole::ui));
}

TEST (TavroTheme, FallsBackToTheFrameworkDefaultsForMissingFamilies)
{
    // An absent family still yields a usable style name.
    EXPECT_EQ (fontStyleForFlags ("No Such Family Anywhere", juce::Font::plain), juce::String ("Regular"));
    // With both flags set the style name puts the weight before the slant, which matters because
    // the name is compared as a whole string.
    EXPECT_EQ (fontStyleForFlags ("No Such Family Anywhere", juce::Font::bold | juce::Font::italic),
               juce::String ("Bold Italic"));
}

TEST (TavroTheme, TrackedTextAddsSpacingBetweenCharacters)
{
    const auto font = makeFont (FontRole::ui, 16.0f);
    // Spacing goes into the gaps only: four characters have three gaps, so 3 x 2 = 6 is added. One
    // character has no gap, and an empty text must give 0 rather than a negative width.
    EXPECT_FLOAT_EQ (trackedTextWidth (font, "abcd", 2.0f), font.getStringWidthFloat ("abcd") + 6.0f);
    EXPECT_FLOAT_EQ (trackedTextWidth (font, "a", 5.0f), font.getStringWidthFloat ("a"));
    EXPECT_FLOAT_EQ (trackedTextWidth (font, "", 5.0f), 0.0f);
}

namespace
{
juce::Image blank (int size)
{
    // The last argument clears the pixels to transparent. Without it their initial contents would
    // be unspecified and the alpha checks would prove nothing.
    juce::Image image (juce::Image::ARGB, size, size, true);
    return image;
}
} // namespace

TEST (TavroTheme, DrawTrackedTextDrawsNothingForAnEmptyText)
{
    auto image = blank (40);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        drawTrackedText (g, "", image.getBounds(), juce::Justification::centred, 1.0f);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    {
        // The counterpart to the empty case: the same call with real text must leave a mark, so
        // the blank result above is due to the text being empty.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (makeBoldFont (20.0f));
        drawTrackedText (g, "II", image.getBounds(), juce::Justification::centredLeft, 4.0f);
    }
    bool drew = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            drew = drew || image.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (drew);
}

TEST (TavroTheme, DrawsTheArtworkOutlineInsetByHalfItsWidth)
{
    // A 10 x 10 area with outline width 2: the outline's rectangle is 8 x 8 at (1, 1).
    auto image = blank (20);
    {
        juce::Graphics g (image);
        drawArtwork (g, {}, { 5.0f, 5.0f, 10.0f, 10.0f }, false, 2.0f);
    }
    // The placeholder fills the area; the stroke around x = 6 lies over it, tinted gold.
    const auto edge = image.getPixelAt (6, 10);
    const auto inside = image.getPixelAt (10, 10);
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_GT (edge.getRed(), inside.getRed());
    // The area starts at x = 5. With the inset of 1 the stroke covers x from 5 to 7, so x = 4
    // stays clear; a stroke centred on the area's edge would run from 4 to 6 and colour it.
    EXPECT_EQ (image.getPixelAt (4, 10).getAlpha(), 0);
}

TEST (TavroTheme, DrawsAValidImageCroppedToFillTheArea)
{
    juce::Image source (juce::Image::RGB, 40, 10, false);
    source.clear (source.getBounds(), juce::Colours::blue);

    auto image = blank (20);
    {
        juce::Graphics g (image);
        // Images are drawn with the opacity of the current fill, so unless drawArtwork sets its
        // own, the picture would come out at alpha 102 (0.4 x 255) and fail the opaque comparison
        // below.
        g.setColour (juce::Colours::white.withAlpha (0.4f));   // left behind by a translucent fill
        drawArtwork (g, source, { 0.0f, 0.0f, 20.0f, 20.0f }, true, 0.0f);
    }
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::blue);   // covered, opaque, not letterboxed
    // Filling scales the 40 x 10 source by 2 to 80 x 20 and crops the width to 20. Fitted whole it
    // would be 20 x 5, in the middle rows only, and row 1 would be empty.
    EXPECT_EQ (image.getPixelAt (10, 1).getBlue(), 255);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);            // outside the circle
}

TEST (TavroTheme, CardBackgroundUsesTheSurfaceColours)
{
    auto image = blank (40);
    {
        juce::Graphics g (image);
        drawCardBackground (g, { 0.0f, 0.0f, 20.0f, 40.0f }, false);
        drawCardBackground (g, { 20.0f, 0.0f, 20.0f, 40.0f }, true);
    }
    // Both samples are the centres of their cards, away from the edges and corners, so only the
    // fill colour counts.
    EXPECT_EQ (image.getPixelAt (10, 20), TavroPalette::surface);
    EXPECT_EQ (image.getPixelAt (30, 20), TavroPalette::raised);
}

#include "ui/theme/ApplicationIcon.h"

TEST (ApplicationIcon, IsASquarePngInThePalette)
{
    const auto icon = applicationIconImage();
    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getWidth(), 1024);
    EXPECT_EQ (icon.getHeight(), 1024);
    EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0);                       // rounded corner
    EXPECT_EQ (icon.getPixelAt (150, 512).getARGB(), TavroPalette::background.getARGB());
    EXPECT_EQ (&applicationIconPng(), &applicationIconPng());               // drawn once
}

TEST (TavroTheme, TrackStateDotShowsTheOriginOnlyForAvailableFiles)
{
    EXPECT_EQ (trackSourceColour (tavro::app::TrackSource::local), TavroPalette::red);
    EXPECT_EQ (trackSourceColour (tavro::app::TrackSource::catalogue), TavroPalette::gold);
    EXPECT_EQ (trackSourceColour (tavro::app::TrackSource::importedDevice), TavroPalette::teal);
    EXPECT_EQ (trackSourceColour (tavro::app::TrackSource::verseReference), TavroPalette::red);
    // A value outside the named sources falls back to the same red as a local track.
    EXPECT_EQ (trackSourceColour (static_cast<tavro::app::TrackSource> (9)), TavroPalette::red);

    // Two dots in 20 x 20 cells: an available imported track, an unavailable one.
    juce::Image image (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (image);
        drawTrackStateDot (g, { 0.0f, 0.0f, 20.0f, 20.0f }, tavro::app::TrackSource::importedDevice, true);
        drawTrackStateDot (g, { 20.0f, 0.0f, 20.0f, 20.0f }, tavro::app::TrackSource::importedDevice, false);
    }

    const auto centre = image.getPixelAt (10, 10);
    // The dot is the source's colour at 0.85 opacity: 216.75, rounded to 217.
    EXPECT_EQ (centre.getAlpha(), juce::roundToInt (0.85f * 255.0f));
    // Within the rounding of a premultiplied image.
    EXPECT_NEAR (centre.getRed(), TavroPalette::teal.getRed(), 3);
    EXPECT_NEAR (centre.getGreen(), TavroPalette::teal.getGreen(), 3);
    EXPECT_NEAR (centre.getBlue(), TavroPalette::teal.getBlue(), 3);
    // Centred on 10, the dot spans 7 to 13, so y = 4 lies outside it.
    EXPECT_EQ (image.getPixelAt (10, 4).getAlpha(), 0);   // a 6 px dot, centred

    EXPECT_EQ (image.getPixelAt (30, 10).getAlpha(), 0);  // a ring: hollow
    // The second cell is centred on x = 30, which puts the ring's left side near 30 - 3 = 27.
    const auto ring = image.getPixelAt (27, 10);
    EXPECT_GT (ring.getAlpha(), 0);
    // Muted has more red (a7) than blue (94), while teal has far less (25 against ad), so this
    // comparison tells the two apart even when the ring's edge is blended.
    EXPECT_GT (ring.getRed(), ring.getBlue());            // muted, not teal

}
