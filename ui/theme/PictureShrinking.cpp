/*
 * Scales pictures down by repeated halving, and cuts out a centred square first where a square is
 * wanted.
 */
#include "ui/theme/PictureShrinking.h"

namespace tavro::app::ui
{

juce::Image shrinkInHalvingSteps (juce::Image image, int width, int height)
{
    if (! image.isValid() || width < 1 || height < 1)
        return {};

    // Both sides must stay at least the target size: 1000 x 600 for 200 x 200 stops at 500 x 300,
    // since 150 would be too low.
    while (image.getWidth() / 2 >= width && image.getHeight() / 2 >= height)
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);

    if (image.getWidth() != width || image.getHeight() != height)
        image = image.rescaled (width, height, juce::Graphics::highResamplingQuality);

    return image;
}

juce::Image squarePictureOfSide (const juce::Image& image, int side)
{
    if (! image.isValid() || side < 1)
        return {};

    const auto crop = juce::jmin (image.getWidth(), image.getHeight());
    // A 301 x 200 picture gives a crop of 200 at x 50, y 0.
    const auto square = image.getClippedImage ({ (image.getWidth() - crop) / 2, (image.getHeight() - crop) / 2, crop, crop });
    return shrinkInHalvingSteps (square, side, side);
}

} // namespace tavro::app::ui
