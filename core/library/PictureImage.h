#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace tavro::app
{

/** The JPEG or PNG picture in the bytes as an image (ARGB when the picture has transparency, else
    RGB), decoded by the guarded readers of SafeImageDecoder. Every picture that comes from a file
    goes through here, never through the framework's image formats: a damaged, oversized or
    unknown picture gives a null image, which the views draw as the placeholder. Safe on any
    thread. */
juce::Image loadPictureImage (const std::uint8_t* data, std::size_t size);

/** The picture made smaller, keeping its proportions, until neither side exceeds maxSide: in
    halving steps, each averaging two by two pixels, and one last smaller step. The software
    renderer samples a large picture drawn small without averaging, and one rescale straight
    down breaks fine detail apart the same way. A null image, or one already within maxSide,
    comes back as it is. Safe on any thread. */
juce::Image shrinkPicture (juce::Image image, int maxSide);

} // namespace tavro::app
