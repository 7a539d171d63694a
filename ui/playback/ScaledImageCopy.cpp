/*
 * Paints a scaled image through a cached copy when one logical pixel is one physical pixel, and
 * straight through the transform otherwise. draw picks the path and calls rebuild when the cached
 * image or rectangle no longer matches; both paths share imageToDestination, so they place the
 * picture alike.
 */
#include "ui/playback/ScaledImageCopy.h"

#include <cmath>

namespace tavro::app::ui
{

juce::AffineTransform imageToDestination (const juce::Image& image, juce::Rectangle<float> destination)
{
    return juce::AffineTransform::scale (destination.getWidth() / (float) image.getWidth(),
                                         destination.getHeight() / (float) image.getHeight())
        .translated (destination.getX(), destination.getY());
}

void ScaledImageCopy::draw (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> destination)
{
    if (image.isNull() || destination.isEmpty())
        return;

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (! juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        g.drawImageTransformed (image, imageToDestination (image, destination));
        return;
    }

    // Images compare by the pixel data they share, not by content: pixels changed in place do not
    // trigger a rebuild.
    if (image != source || destination != builtFor)
        rebuild (image, destination);

    g.drawImageAt (copy, origin.x, origin.y);
}

void ScaledImageCopy::rebuild (const juce::Image& image, juce::Rectangle<float> destination)
{
    origin = { (int) std::floor (destination.getX()), (int) std::floor (destination.getY()) };
    // For x 10.25 and width 100.5 the origin is 10, the offset 0.25 and the copy ceil(100.75) =
    // 101 pixels wide.
    const auto offset = destination.getPosition() - origin.toFloat();
    const int width = (int) std::ceil (offset.x + destination.getWidth());
    const int height = (int) std::ceil (offset.y + destination.getHeight());

    copy = juce::Image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (copy);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (image, imageToDestination (image, destination.withPosition (offset)));
    }

    source = image;
    builtFor = destination;
    ++rebuilds;
}

} // namespace tavro::app::ui
