#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavro::app::ui
{

// Draws a large image scaled into a destination rectangle from a copy that is
// scaled once per rectangle. The software renderer resamples every pixel of an
// image drawn through a scaling transform, on every paint; it only blits one
// drawn at whole-pixel offsets. The copy therefore holds the destination's
// fractional offset and is drawn at whole pixels, and its pixels match the
// direct scaled draw to within one level. Rebuilt when the image or the
// rectangle changes. Message thread only.
class ScaledImageCopy
{
public:
    // Draws the whole image into the destination at full opacity with high
    // resampling quality. Nothing for a null image or an empty destination.
    // On a context that scales to physical pixels (a high-density display) the
    // image is drawn directly: a copy at logical size would blur.
    void draw (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> destination);

    // How often the copy has been built.
    int rebuildCount() const { return rebuilds; }

private:
    void rebuild (const juce::Image& image, juce::Rectangle<float> destination);

    juce::Image source;
    juce::Rectangle<float> builtFor;
    juce::Image copy;
    juce::Point<int> origin;
    int rebuilds = 0;
};

// The transform that draws the whole image into the destination rectangle.
juce::AffineTransform imageToDestination (const juce::Image& image, juce::Rectangle<float> destination);

} // namespace tavro::app::ui
