/*
 * Checks the shared widgets by calling them directly, so no window or real mouse is needed.
 * Synthetic mouse events go straight into the handlers, and callbacks that count or collect show
 * what each widget reports to its owner. Layout, text fitting and colour choice are tested as
 * plain functions over tables of cases. What is painted is read back as pixels from a picture,
 * compared exactly where a solid colour is expected and with a tolerance where translucent layers
 * blend.
 */
#include "ui/theme/ChipRow.h"
#include "ui/theme/SeekBar.h"
#include "ui/theme/StatRow.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TransportButton.h"
#include "ui/theme/VolumeSlider.h"
#include "ui/theme/WidgetIcons.h"

#include "core/infra/NearlyEqual.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::mouseEventAt;

namespace
{
const auto notANumber = std::numeric_limits<double>::quiet_NaN();
const auto infinity = std::numeric_limits<double>::infinity();
// The three bytes encode one character, so dropLastCharacters (1) removes the whole ellipsis. They
// go through CharPointer_UTF8 because juce::String expects a plain char literal to be ASCII.
const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
} // namespace

TEST (NearlyEqual, usesTheSmallestNormalAndTheEpsilonOfTheLargerMagnitude)
{
    const double tiny = std::numeric_limits<double>::min();
    const double epsilon = std::numeric_limits<double>::epsilon();
    // Near zero the relative tolerance is far smaller than tiny, so the absolute floor decides: 0
    // and tiny are equal, 0 and 2 * tiny are not. Infinities need care: infinity minus itself is
    // NaN, so a difference cannot prove them equal, while a tolerance scaled by an infinite
    // magnitude would accept infinity against -infinity.
    const struct { double a, b; bool equal; } cases[] = {
        { 1.0, 1.0, true },
        { 1.0, 1.0 + epsilon, true },
        { 1.0, 1.0 + 4 * epsilon, false },
        // The framework's version scales by the larger signed value, so these two differ there.
        { -1000.0, -1000.0 * (1.0 + epsilon / 2), true },
        { -1000.0, -1000.5, false },
        { 0.0, tiny, true },
        { 0.0, 2 * tiny, false },
        { 0.0, -0.0, true },
        { notANumber, notANumber, false },
        { infinity, infinity, true },
        { infinity, -infinity, false },
        { 1.0, notANumber, false },
    };
    for (const auto& c : cases)
    {
        // Both orders are tried because the tolerance must come from the larger magnitude,
        // whichever argument holds it.
        EXPECT_EQ (nearlyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ (nearlyEqual (c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
    EXPECT_TRUE (nearlyEqual (0.3f, 0.1f + 0.2f));
}

TEST (SeekBar, asksForTheFractionUnderTheMouseClampedAtBothEdgesAndNeverMovesItself)
{
    // 50 of 200 gives 0.25, and 250 of 200 gives 1.25, clamped to 1. A width of 0 behaves like a
    // width of 1 instead of dividing by zero: 0.5 stays 0.5 and 3 is clamped to 1.
    const struct { float x; int width; double fraction; } cases[] = {
        { 50.0f, 200, 0.25 }, { 0.0f, 200, 0.0 }, { 200.0f, 200, 1.0 }, { 250.0f, 200, 1.0 },
        { -30.0f, 200, 0.0 }, { 0.5f, 0, 0.5 }, { 3.0f, 0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (SeekBar::fractionAt (c.x, c.width), c.fraction) << c.x << " of " << c.width;

    SeekBar bar;
    bar.setSize (200, 20);
    std::vector<double> asked;
    bar.onSeek = [&] (double fraction) { asked.push_back (fraction); };

    // No length yet: a click still asks.
    bar.mouseDown (mouseEventAt (bar, { 50.0f, 10.0f }));
    EXPECT_TRUE (bar.isDragging());
    bar.mouseDrag (mouseEventAt (bar, { 320.0f, 10.0f }));
    bar.mouseDrag (mouseEventAt (bar, { -12.0f, 10.0f }));
    bar.mouseDrag (mouseEventAt (bar, { 150.0f, 10.0f }));
    bar.mouseUp (mouseEventAt (bar, { 150.0f, 10.0f }));
    EXPECT_FALSE (bar.isDragging());
    // One request for each press or drag: 50 / 200, then 320 and -12 clamped to the edges, then
    // 150 / 200. Releasing at 150 adds no fifth.
    EXPECT_EQ (asked, (std::vector<double> { 0.25, 1.0, 0.0, 0.75 }));
    // The bar only asks. Its position stays at 0 until the owner answers with setPosition, so a
    // refused seek leaves nothing to undo.
    EXPECT_EQ (bar.getPosition(), 0.0);

    SeekBar silent;
    silent.setSize (100, 20);
    silent.mouseDown (mouseEventAt (silent, { 10.0f, 10.0f })); // no callback: nothing happens
    silent.mouseDrag (mouseEventAt (silent, { 20.0f, 10.0f }));
}

TEST (SeekBar, aPositionOrLengthThatIsNotFiniteIsStoredAndDrawnAsZero)
{
    SeekBar bar;
    bar.setSize (200, 20);
    // Valid values go in first, so a bad value that was merely ignored would leave 30 or 120
    // behind and fail the checks for 0 below.
    bar.setPosition (30.0, 120.0);
    EXPECT_EQ (bar.getPosition(), 30.0);
    EXPECT_EQ (bar.getLength(), 120.0);

    // Position and length are judged separately: a NaN position still keeps the length of 120, and
    // a NaN length still keeps the position of 30.
    const std::pair<double, double> given[] = { { notANumber, 120.0 }, { 30.0, notANumber }, { infinity, -infinity }, { notANumber, notANumber } };
    for (const auto& [position, length] : given)
    {
        bar.setPosition (position, length);
        EXPECT_EQ (bar.getPosition(), std::isfinite (position) ? position : 0.0);
        EXPECT_EQ (bar.getLength(), std::isfinite (length) ? length : 0.0);
        const auto picture = tavro::test::pictureOf (bar);
        // The probe is the middle of the bar, so progress drawn past the halfway point would cover
        // the faint track colour expected here.
        EXPECT_TRUE (tavro::test::coloursClose (picture.getPixelAt (100, 10), tavro::test::seenOverBackground ({ TavroPalette::text.withAlpha (0.12f) })))
            << "the empty track only";
    }
}

TEST (VolumeSlider, setValueClampsWithoutTellingAndTheMouseAlwaysTells)
{
    VolumeSlider slider;
    slider.setSize (100, 16);
    int told = 0;
    float last = -1.0f;
    slider.onChange = [&] (float value) { ++told; last = value; };

    EXPECT_FLOAT_EQ (slider.getValue(), 0.9f);
    // Infinity becomes 0, not the 1 that clamping alone would give, so a broken value ends in
    // silence and not at full volume. NaN needs its own check, since it compares false with both
    // limits.
    const struct { float given, stored; } cases[] = {
        { 1.5f, 1.0f }, { -0.25f, 0.0f }, { 0.4f, 0.4f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f },
    };
    for (const auto& c : cases)
    {
        slider.setValue (c.given);
        EXPECT_FLOAT_EQ (slider.getValue(), c.stored) << c.given;
    }
    // Five calls of setValue and no callback: an owner can write a value back from inside onChange
    // without being called again.
    EXPECT_EQ (told, 0);

    // 250 and 300 on a slider 100 wide both clamp to 1, and 25 gives 0.25. The callback counts
    // mouse events, not changes, so a listener must accept the same value twice.
    slider.mouseDown (mouseEventAt (slider, { 250.0f, 8.0f }));
    slider.mouseDrag (mouseEventAt (slider, { 300.0f, 8.0f })); // unchanged, still told
    slider.mouseDrag (mouseEventAt (slider, { 25.0f, 8.0f }));
    EXPECT_EQ (told, 3);
    EXPECT_FLOAT_EQ (last, 0.25f);
    EXPECT_FLOAT_EQ (slider.getValue(), 0.25f);
}

TEST (ChipRow, skipsEmptyTextsAndCountsThemForTheHighlight)
{
    ChipRow row;
    row.setSize (600, 28);
    // The highlight index refers to the list as given, skipped texts included: index 2 is \"44.1
    // kHz\", which ends up as the second chip, at index 1.
    row.setChips ({ "FLAC", "", "44.1 kHz", "24-bit" }, 2);
    ASSERT_EQ (row.getChips().size(), 3);
    EXPECT_EQ (row.getChips()[0]->getText(), "FLAC");
    EXPECT_FALSE (row.getChips()[0]->isHighlighted());
    EXPECT_EQ (row.getChips()[1]->getText(), "44.1 kHz");
    EXPECT_TRUE (row.getChips()[1]->isHighlighted());
    EXPECT_FALSE (row.getChips()[2]->isHighlighted());
    for (auto* chip : row.getChips())
    {
        EXPECT_EQ (chip->getParentComponent(), &row);
        EXPECT_TRUE (chip->isVisible());
        EXPECT_EQ (chip->getWidth(), MetadataChip::widthFor (chip->getText()));
    }

    // The group is centred: as much room on the left as on the right (within the odd pixel).
    const auto left = row.getChips().getFirst()->getX();
    // The free room may be an odd number of pixels, which cannot be split evenly.
    const auto right = row.getWidth() - row.getChips().getLast()->getRight();
    EXPECT_LE (std::abs (left - right), 1);

    // The highlight now points at a skipped text, which must be harmless. The old chips have to
    // leave the row's child components too, not just its list.
    row.setChips ({ "", "" }, 0);
    EXPECT_EQ (row.getChips().size(), 0);
    EXPECT_EQ (row.getNumChildComponents(), 0);
}

TEST (ChipRow, laysChipsOutCentredAndOverflowingEquallyOnBothSides)
{
    // Chips stand 8 pixels apart: 100 + 8 + 60 is 168, the first starts at (300 - 168) / 2 = 66
    // and the second at 66 + 100 + 8 = 174. When the row is too narrow the division truncates
    // towards zero: (100 - 409) / 2 gives -154, leaving 155 over on the right.
    const struct { std::vector<int> widths; int rowWidth; std::vector<int> lefts; } cases[] = {
        { { 100, 60 }, 300, { 66, 174 } },     // 168 wide: 66 on each side
        { { 200, 200 }, 100, { -154, 54 } },   // 408 wide: 154 over on each side
        { { 201, 200 }, 100, { -154, 55 } },   // 409 wide: the odd pixel goes right
        { { 50 }, 51, { 0 } },
        { {}, 300, {} },
    };
    for (const auto& c : cases)
    {
        const auto bounds = ChipRow::layOut (c.widths, c.rowWidth, 28);
        ASSERT_EQ (bounds.size(), c.lefts.size());
        for (std::size_t i = 0; i < bounds.size(); ++i)
        {
            EXPECT_EQ (bounds[i], juce::Rectangle<int> (c.lefts[i], 0, c.widths[i], 28)) << c.rowWidth << " #" << i;
        }
    }
}

TEST (TavroButton, takesTheResonateIconFromItsTextAndKeepsItsTextInsideItsFrame)
{
    // The word is found anywhere in the text and in any case; the style number plays no part in
    // these two.
    EXPECT_FALSE (TavroButton ("Resonate", 0).getIcon().isEmpty());
    EXPECT_FALSE (TavroButton ("un-RESONATE this", 2).getIcon().isEmpty());
    EXPECT_TRUE (TavroButton ("Play", 0).getIcon().isEmpty());

    // Texts of every awkward kind, far too long for the button: none draws past its content
    // column (12 px in from each side), where only the faint fill is seen.
    const juce::String texts[] = {
        juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5\xf0\x9f\x94\xa5 Emoji emoji emoji emoji emoji")),
        juce::String (juce::CharPointer_UTF8 ("Cafe" "\xcc\x81 Ze" "\xcc\x81ro" "\xcc\x88 Na" "\xcc\x83o ma" "\xcc\x83" "e" "\xcc\x81 long long")),
        juce::String::repeatedString ("W", 500),
        {},
    };
    for (const auto& text : texts)
    {
        TavroButton button (text, TavroButton::Style::secondary);
        button.setSize (120, 32);
        const auto picture = tavro::test::pictureOf (button);
        const auto fill = tavro::test::seenOverBackground ({ TavroPalette::gold.withAlpha (0.04f) });
        // The content column ends at 120 - 12 = 108. Starting at 109 allows for a softened edge
        // there, and stopping at column 117 and at rows 3 and 28 keeps the probes off the button's
        // outline.
        for (int x = 109; x < 118; ++x)
            for (int y = 3; y < 29; ++y)
                ASSERT_TRUE (tavro::test::coloursClose (picture.getPixelAt (x, y), fill)) << text << " at " << x << "," << y;
    }
}

TEST (TavroButton, isWideEnoughForItsWholeCaptionAtTheWidthItAsksFor)
{
    for (const juce::String text : { "Clear listening history", "Refresh Metadata", "Resonate", "W", "" })
    {
        const int width = TavroButton::widthToFit (text);
        // The caption's room is the width less 12 pixels on each side and, with the icon, 20 more.
        // These figures must follow the button's own layout if that changes.
        const int icon = text.containsIgnoreCase ("resonate") ? 20 : 0;
        const auto font = makeBoldFont (14.5f);
        // The fit is measured in capitals, which are wider than most small letters. Getting the
        // text back unchanged means that nothing was cut.
        EXPECT_EQ (fitTrackedText (font, text.toUpperCase(), (float) (width - 24 - icon), 1.3f), text.toUpperCase()) << text;
        if (text.isNotEmpty())
        {
            // With 8 pixels less the caption must be cut, which proves that the requested width is
            // not needlessly large. An empty caption fits any width, so it cannot be tested this
            // way.
            EXPECT_NE (fitTrackedText (font, text.toUpperCase(), (float) (width - 24 - icon - 8), 1.3f), text.toUpperCase()) << text;
        }
    }
}

TEST (TavroButton, aQuietButtonStaysUnfilledWhenPressedAwayFromTheMouse)
{
    // A button can be down without the mouse over it, for instance when a key triggers it. The
    // quiet style takes its fill from the mouse alone, as the check with the mouse over it shows.
    const auto pressed = TavroButton::coloursFor (TavroButton::Style::quiet, false, false, true);
    EXPECT_TRUE (pressed.fill.isTransparent());
    EXPECT_TRUE (pressed.outline.isTransparent());
    EXPECT_FALSE (TavroButton::coloursFor (TavroButton::Style::quiet, false, true, false).fill.isTransparent());
    EXPECT_EQ (TavroButton::coloursFor (TavroButton::Style::primary, true, false, false).text, TavroPalette::text);
    // Styles are plain integers, so any number can arrive; 7 still gets a visible outline.
    EXPECT_EQ (TavroButton::coloursFor (7, false, false, false).outline, TavroPalette::gold.withAlpha (0.55f));
}

TEST (TransportButton, anUnknownIconDrawsOnlyTheDiscOrNothing)
{
    // 9 and -1 lie just outside the kinds 0 to 8, each of which must have a path.
    EXPECT_TRUE (transportIconPath (9).isEmpty());
    EXPECT_TRUE (transportIconPath (-1).isEmpty());
    for (int kind = 0; kind <= 8; ++kind)
        EXPECT_FALSE (transportIconPath (kind).isEmpty()) << kind;

    TransportButton bare (42, false);
    bare.setSize (40, 40);
    const auto nothing = tavro::test::pictureOf (bare);
    // Exact equality is right here: with no disc and no icon, not one pixel may differ from the
    // background.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (nothing.getPixelAt (x, y), TavroPalette::background) << x << "," << y;

    TransportButton disc (42, true);
    disc.setSize (56, 56);
    EXPECT_EQ (tavro::test::pictureOf (disc).getPixelAt (28, 28), TavroPalette::raised);

    TransportButton play (TransportIcon::play, true);
    play.setSize (56, 56);
    // The play shape covers the centre, where the disc alone showed the raised colour just above.
    EXPECT_EQ (tavro::test::pictureOf (play).getPixelAt (28, 28), TavroPalette::text);
}

TEST (TrackedText, isCutShortWithAnEllipsisToFitItsWidth)
{
    const auto font = makeBoldFont (14.5f);
    EXPECT_EQ (fitTrackedText (font, "Play", 200.0f, 1.3f), "Play");
    EXPECT_EQ (fitTrackedText (font, {}, 0.0f, 1.3f), juce::String());
    // One pixel is too narrow even for the ellipsis, so the result is empty and does not overflow.
    EXPECT_EQ (fitTrackedText (font, "Play", 1.0f, 1.3f), juce::String());

    // 100,000 characters, as a careless paste might bring, must still be cut to the width.
    const auto pasted = juce::String::repeatedString ("Road Trip ", 10000);
    const auto fitted = fitTrackedText (font, pasted, 180.0f, 1.3f);
    EXPECT_TRUE (fitted.endsWith (ellipsis));
    EXPECT_TRUE (pasted.startsWith (fitted.dropLastCharacters (1).trimEnd()));
    EXPECT_LE (trackedTextWidth (font, fitted, 1.3f), 180.0f);
    // Four more letters would no longer fit, so the text is not cut much shorter than it has to
    // be.
    EXPECT_GT (trackedTextWidth (font, fitted + "Road", 1.3f), 180.0f);
}

TEST (StatRow, storesItsValueAndColour)
{
    StatRow row ("Sample rate", "44.1 kHz", true);
    EXPECT_EQ (row.getValueColour(), TavroPalette::text);
    row.setValue ("48 kHz");
    row.setValueColour (TavroPalette::gold);
    EXPECT_EQ (row.getValue(), "48 kHz");
    EXPECT_EQ (row.getValueColour(), TavroPalette::gold);

    // A label of any length stays in the left half, cut short.
    StatRow longRow (juce::String::repeatedString ("Label ", 100), {}, true);
    longRow.setSize (300, 24);
    const auto picture = tavro::test::pictureOf (longRow);
    // Without this flag the test would also pass if the row painted nothing at all.
    bool drewLabel = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 300; ++x)
        {
            const bool untouched = picture.getPixelAt (x, y) == TavroPalette::background;
            // The row is 300 wide and its value is empty, so a painted pixel from 150 onwards
            // could only be a label running out of its half.
            if (x >= 150)
            {
                ASSERT_TRUE (untouched) << x << "," << y;
            }
            drewLabel = drewLabel || ! untouched;
        }
    EXPECT_TRUE (drewLabel);
}
