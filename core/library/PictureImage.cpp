/*
 * Copies the decoder's packed RGBA bytes into a juce::Image in that image's own pixel layout, and
 * separately scales images down; the two functions share no state.
 */
#include "core/library/PictureImage.h"

#include "core/library/SafeImageDecoder.h"

#include <algorithm>
#include <cmath>

namespace tavro::app
{

juce::Image loadPictureImage (const std::uint8_t* data, std::size_t size)
{
    const auto picture = decodePicture (data, size);
    if (! picture.has_value())
        return {};

    juce::Image image (picture->hasAlpha ? juce::Image::ARGB : juce::Image::RGB, picture->width, picture->height,
                       picture->hasAlpha);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const auto* source = picture->rgba.data();
    for (int y = 0; y < picture->height; ++y)
    {
        // Looked up for each row because the image may pad its rows, while source runs straight on
        // through unpadded ones.
        auto* line = pixels.getLinePointer (y);
        for (int x = 0; x < picture->width; ++x, source += 4, line += pixels.pixelStride)
        {
            if (picture->hasAlpha)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (line);
                pixel->setARGB (source[3], source[0], source[1], source[2]);
                // JUCE's ARGB pixels hold colour already multiplied by alpha: red 200 at alpha 128
                // becomes about 100.
                pixel->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (line)->setARGB (0xff, source[0], source[1], source[2]);
            }
        }
    }
    return image;
}

juce::Image shrinkPicture (juce::Image image, int maxSide)
{
    if (! image.isValid() || maxSide <= 0)
        return image;

    const int longest = std::max (image.getWidth(), image.getHeight());
    if (longest <= maxSide)
        return image;

    const auto scale = static_cast<double> (maxSide) / longest;
    // At 3000 by 2 with maxSide 300 the height scales to 0.2 and rounds to 0, so both sides are
    // held to at least 1.
    const int width = std::max (1, static_cast<int> (std::lround (image.getWidth() * scale)));
    const int height = std::max (1, static_cast<int> (std::lround (image.getHeight() * scale)));

    // Stops before either side would pass below its target: 1000 by 800 with maxSide 300 halves
    // once to 500 by 400, and the last step gives 300 by 240.
    while (image.getWidth() / 2 >= width && image.getHeight() / 2 >= height)
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);

    if (image.getWidth() != width || image.getHeight() != height)
        image = image.rescaled (width, height, juce::Graphics::highResamplingQuality);
    return image;
}

} // namespace tavro::app
