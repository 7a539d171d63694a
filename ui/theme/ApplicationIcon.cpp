/*
 * Draws the program's icon in code and derives the other forms from it in a chain: PNG bytes, the
 * image decoded from them, then shrunken marks by side. Function-local statics keep the results,
 * so the first call for a late stage also runs the earlier ones.
 */
#include "ui/theme/ApplicationIcon.h"

#include "core/library/PictureImage.h"
#include "ui/theme/PictureShrinking.h"
#include "ui/theme/TavroTheme.h"

#include <map>
#include <mutex>

namespace tavro::app::ui
{
namespace
{
juce::MemoryBlock drawIcon()
{
    constexpr int size = 1024;
    juce::Image image (juce::Image::ARGB, size, size, true);

    {
        // The inner block ends this context before the image is encoded, so the drawing is
        // finished by then.
        juce::Graphics g (image);
        const juce::Rectangle<float> area (0.0f, 0.0f, (float) size, (float) size);
        const auto tile = area.reduced (48.0f);
        g.setColour (TavroPalette::background);
        g.fillRoundedRectangle (tile, 180.0f);
        g.setColour (TavroPalette::gold.withAlpha (0.35f));
        g.drawRoundedRectangle (tile.reduced (6.0f), 174.0f, 12.0f);

        const auto centre = area.getCentre();
        // The tile is 1024 - 2 * 48 = 928 wide, which makes the radius 464.
        const float radius = 0.5f * tile.getWidth();
        const juce::Colour ringColours[] = { TavroPalette::gold, TavroPalette::red, TavroPalette::teal };

        for (int i = 0; i < 3; ++i)
        {
            // Gives radii of about 130, 218 and 306. With strokes about 32 wide the rings stay
            // apart; each spans 252 degrees and starts 45 degrees after the one inside it.
            const float arcRadius = (0.28f + 0.19f * (float) i) * radius;
            juce::Path arc;
            arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f,
                               (0.15f + 0.25f * (float) i) * juce::MathConstants<float>::pi,
                               (1.55f + 0.25f * (float) i) * juce::MathConstants<float>::pi, true);
            g.setColour (ringColours[i]);
            g.strokePath (arc, juce::PathStrokeType (0.07f * radius, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
        }

        const float dot = 0.16f * radius;
        g.setColour (TavroPalette::text);
        g.fillEllipse (centre.x - dot * 0.5f, centre.y - dot * 0.5f, dot, dot);
    }

    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    png.writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}
} // namespace

const juce::MemoryBlock& applicationIconPng()
{
    static const juce::MemoryBlock bytes = drawIcon();
    return bytes;
}

juce::Image applicationIconImage()
{
    static const juce::Image image = []
    {
        const auto& bytes = applicationIconPng();
        return loadPictureImage (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    }();
    return image;
}

juce::Image applicationIconMark (int side)
{
    static std::mutex lock;
    static std::map<int, juce::Image> marks;
    // Clamped before the lookup, so 0 and 1 share one entry.
    side = juce::jlimit (1, 1024, side);

    // Held while shrinking too, so two callers never make the same mark twice.
    const std::scoped_lock guard (lock);

    if (const auto found = marks.find (side); found != marks.end())
        return found->second;

    const auto image = shrinkInHalvingSteps (applicationIconImage(), side, side);
    marks.emplace (side, image);
    return image;
}

} // namespace tavro::app::ui
