#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavro::app::ui
{

// The image at width x height, made smaller in halving steps (each averages
// two by two pixels) and one last, smaller step: the software renderer
// samples a large picture drawn small without averaging, so its fine lines
// and edges would come out broken. A picture no larger than the size is
// rescaled in one step. Invalid for an invalid image or an empty size. Any
// thread.
juce::Image shrinkInHalvingSteps (juce::Image image, int width, int height);

// The centred square of the picture that fills a square box (what
// drawArtwork shows of it), at side x side pixels. Invalid for an invalid
// image or a side below 1. Any thread.
juce::Image squarePictureOfSide (const juce::Image& image, int side);

} // namespace tavro::app::ui
