/*
 * Draws the ornamental frame as vector shapes on a transparent image and can encode it as PNG.
 * Most helpers describe a shape once, in image pixels of the top-left quarter, and hand it to
 * stroke or fill, which repeat it through the four mirrors; drawFrame alone paints the full
 * outline directly. drawSkeletonPicture calls the helpers from back to front, and that order
 * decides what covers what. The size and centre come from the constants the loader checks and
 * places by, so the picture and its landmarks stay in step.
 */
#include "ui/playback/SkeletonPicture.h"

#include "ui/playback/SkeletonImage.h"
#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
constexpr float width = (float) skeletonImageWidth;
constexpr float height = (float) skeletonImageHeight;
constexpr float cx = skeletonCentreX;
constexpr float cy = skeletonCentreY;
constexpr float pi = juce::MathConstants<float>::pi;

const juce::Colour darkRed { 0xff6b0d19 };
const juce::Colour deepRed { 0xff3a0810 };

// Half the height of the openings the two currents enter through, at the left
// and right ends of the centre line.
constexpr float entryHalfHeight = 86.0f;

// The picture is symmetric about both centre lines: its top-left quarter is
// drawn four times, mirrored.
const juce::AffineTransform mirrors[] = {
    {},
    juce::AffineTransform (-1.0f, 0.0f, width, 0.0f, 1.0f, 0.0f),
    juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, height),
    juce::AffineTransform (-1.0f, 0.0f, width, 0.0f, -1.0f, height),
};

// The path is in absolute image coordinates: a point at x 43 also appears at 2007 - 43 = 1964. A
// shape that crosses a centre line overlaps its own mirror image, and a translucent colour would
// then blend twice there.
void stroke (juce::Graphics& g, const juce::Path& quarter, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    for (const auto& mirror : mirrors)
        g.strokePath (quarter, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), mirror);
}

void fill (juce::Graphics& g, const juce::Path& quarter, juce::Colour colour)
{
    g.setColour (colour);
    for (const auto& mirror : mirrors)
        g.fillPath (quarter, mirror);
}

// Two rounded rectangles, open where the centre line meets the left and right edges.
void drawFrame (juce::Graphics& g)
{
    // The rectangles are closed outlines, so the openings come from clipping out a strip 120 px
    // wide and 172 px high at either end. The saved state ends that clip with this function;
    // otherwise the entry caps drawn next would be cut too.
    juce::Graphics::ScopedSaveState state (g);
    const int gapTop = juce::roundToInt (cy - entryHalfHeight);
    const int gapHeight = juce::roundToInt (2.0f * entryHalfHeight);
    g.excludeClipRegion ({ 0, gapTop, 120, gapHeight });
    g.excludeClipRegion ({ (int) width - 120, gapTop, 120, gapHeight });

    g.setColour (TavroPalette::gold);
    g.drawRoundedRectangle ({ 18.0f, 18.0f, width - 36.0f, height - 36.0f }, 46.0f, 6.0f);
    g.setColour (darkRed);
    // Centred on 38 and 10 px thick, the line ends at 43, the coordinate where the corner plates
    // and the crest begin.
    g.drawRoundedRectangle ({ 38.0f, 38.0f, width - 76.0f, height - 76.0f }, 30.0f, 10.0f);
}

void drawEntryCaps (juce::Graphics& g)
{
    juce::Path caps;
    // Centred 86 px above the centre line, right where the clip cuts the frame, the dot covers the
    // cut end of the gold line. The diamond above it has its lower tip at the same height and sits
    // over the red line.
    caps.addEllipse (21.0f - 9.0f, cy - entryHalfHeight - 9.0f, 18.0f, 18.0f);
    fill (g, caps, TavroPalette::gold);

    juce::Path diamond;
    const float x = 43.0f, y = cy - entryHalfHeight - 14.0f;
    diamond.addQuadrilateral (x, y - 14.0f, x + 10.0f, y, x, y + 14.0f, x - 10.0f, y);
    fill (g, diamond, darkRed);
}

void drawCornerPlates (juce::Graphics& g)
{
    juce::Path plate;
    plate.startNewSubPath (43.0f, 262.0f);
    plate.lineTo (43.0f, 43.0f);
    plate.lineTo (352.0f, 43.0f);
    plate.cubicTo (232.0f, 66.0f, 84.0f, 128.0f, 43.0f, 262.0f);
    plate.closeSubPath();
    fill (g, plate, deepRed.withAlpha (0.92f));

    // Repeats just the curved side of the plate. Stroking the closed plate would also put gold
    // along the frame.
    juce::Path edge;
    edge.startNewSubPath (352.0f, 43.0f);
    edge.cubicTo (232.0f, 66.0f, 84.0f, 128.0f, 43.0f, 262.0f);
    stroke (g, edge, TavroPalette::gold, 7.0f);

    juce::Path inner;
    inner.startNewSubPath (262.0f, 43.0f);
    inner.cubicTo (176.0f, 62.0f, 74.0f, 108.0f, 43.0f, 196.0f);
    stroke (g, inner, TavroPalette::gold.withAlpha (0.45f), 6.0f);

    juce::Path stud;
    stud.addEllipse (96.0f - 13.0f, 96.0f - 13.0f, 26.0f, 26.0f);
    fill (g, stud, TavroPalette::gold);
    juce::Path studCore;
    studCore.addEllipse (96.0f - 6.0f, 96.0f - 6.0f, 12.0f, 12.0f);
    fill (g, studCore, deepRed);
}

// Arcs around the centre, open at 3 and 9 o'clock where the currents meet the disc.
juce::Path openArc (float radius, float halfGap)
{
    juce::Path arc;
    // JUCE measures arc angles clockwise from 12 o'clock, so this runs from just above 9 o'clock
    // to the top. A half gap of 0.2 at radius 235 starts the arc about 47 px above the centre
    // line.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, -0.5f * pi + halfGap, 0.0f, true);
    return arc;
}

void drawMedallion (juce::Graphics& g)
{
    // The innermost line covers radii 231 to 239, which leaves the disc of radius 228 untouched.
    stroke (g, openArc (235.0f, 0.2f), TavroPalette::gold, 8.0f);
    stroke (g, openArc (256.0f, 0.24f), darkRed, 18.0f);
    stroke (g, openArc (278.0f, 0.26f), TavroPalette::gold, 6.0f);

    juce::Path ticks;
    // The steps are 5 degrees, so 9 to 13 give ticks 45 to 65 degrees above 9 o'clock. Numbers 9
    // and 12 divide by 3 and get the longer tick.
    for (int i = 9; i <= 13; ++i)
    {
        const float angle = -0.5f * pi + (float) i * (0.5f * pi / 18.0f);
        const float outer = i % 3 == 0 ? 322.0f : 306.0f;
        const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
        ticks.startNewSubPath (juce::Point<float> (cx, cy) + direction * 288.0f);
        ticks.lineTo (juce::Point<float> (cx, cy) + direction * outer);
    }
    stroke (g, ticks, TavroPalette::gold.withAlpha (0.85f), 6.0f);
}

void drawWings (juce::Graphics& g)
{
    const juce::Colour colours[] = { TavroPalette::gold, darkRed, TavroPalette::gold };
    const float thickness[] = { 7.0f, 11.0f, 6.0f };

    for (int k = 0; k < 3; ++k)
    {
        const auto f = (float) k;
        // The three wings leave a circle of radius 300 at 38, 30 and 22 degrees above the centre
        // line. They end at heights 275.5, 263.5 and 251.5, clear of the opening, whose upper edge
        // is at 305.5.
        const float angle = juce::degreesToRadians (38.0f - 8.0f * f);
        juce::Path wing;
        wing.startNewSubPath (cx - 300.0f * std::cos (angle), cy - 300.0f * std::sin (angle));
        wing.cubicTo (cx - 470.0f, cy - 330.0f + 22.0f * f,
                      430.0f + 10.0f * f, cy - 292.0f + 30.0f * f,
                      168.0f + 40.0f * f, cy - entryHalfHeight - 30.0f - 12.0f * f);
        stroke (g, wing, colours[k], thickness[k]);
    }
}

void drawCrest (juce::Graphics& g)
{
    juce::Path lens;
    lens.startNewSubPath (cx - 250.0f, 43.0f);
    // The half lens stops exactly at the centre line, so its translucent fill meets its mirror
    // image without overlapping. The control point shares the end's height of 92, which makes the
    // curve level there and the join smooth.
    lens.quadraticTo (cx - 120.0f, 92.0f, cx, 92.0f);
    lens.lineTo (cx, 43.0f);
    lens.closeSubPath();
    fill (g, lens, deepRed.withAlpha (0.92f));

    juce::Path edge;
    edge.startNewSubPath (cx - 250.0f, 43.0f);
    edge.quadraticTo (cx - 120.0f, 92.0f, cx, 92.0f);
    stroke (g, edge, TavroPalette::gold, 6.0f);

    juce::Path jewel;
    jewel.addQuadrilateral (cx, 52.0f, cx + 16.0f, 68.0f, cx, 84.0f, cx - 16.0f, 68.0f);
    fill (g, jewel, TavroPalette::gold);
}

void drawRails (juce::Graphics& g)
{
    juce::Path gold;
    gold.startNewSubPath (380.0f, 62.0f);
    // Ends at 713.5, 40 px short of the crest, and starts 28 px after the corner plate.
    gold.lineTo (cx - 290.0f, 62.0f);
    stroke (g, gold, TavroPalette::gold, 6.0f);

    juce::Path red;
    red.startNewSubPath (330.0f, 80.0f);
    red.lineTo (cx - 300.0f, 80.0f);
    stroke (g, red, darkRed, 10.0f);
}
} // namespace

juce::Image drawSkeletonPicture()
{
    // Cleared to transparent, and what no helper touches stays so; loadSkeletonImage relies on
    // that at the centre pixel.
    juce::Image image (juce::Image::ARGB, skeletonImageWidth, skeletonImageHeight, true);
    juce::Graphics g (image);

    drawCornerPlates (g);
    drawCrest (g);
    drawRails (g);
    drawWings (g);
    drawMedallion (g);
    // Drawn after the plates so that its lines lie over their outer edges, and before the caps
    // that finish its cut ends.
    drawFrame (g);
    drawEntryCaps (g);
    return image;
}

juce::MemoryBlock encodeSkeletonPicture()
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    png.writeImageToStream (drawSkeletonPicture(), stream);
    return stream.getMemoryBlock();
}

} // namespace tavro::app::ui
