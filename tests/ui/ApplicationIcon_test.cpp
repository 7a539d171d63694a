#include "ui/theme/ApplicationIcon.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;

// Drawn small straight from 1024 px, the software renderer samples one source
// pixel in 32 and the rings break up; the mark must look like the picture
// seen from afar: each of its pixels close to the average of the block it covers.
TEST (ApplicationIcon, ShrinksToAMarkThatAveragesThePicture)
{
    const auto icon = applicationIconImage();
    ASSERT_TRUE (icon.isValid());
    ASSERT_EQ (icon.getWidth(), 1024);

    for (const int side : { 32, 64, 20 })
    {
        const auto mark = applicationIconMark (side);
        ASSERT_EQ (mark.getWidth(), side);
        ASSERT_EQ (mark.getHeight(), side);
        EXPECT_TRUE (mark.getPixelData() == applicationIconMark (side).getPixelData()) << "made once";

        const juce::Image::BitmapData source (icon, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData shrunk (mark, juce::Image::BitmapData::readOnly);
        const double block = 1024.0 / side;
        double worst = 0.0;

        for (int y = 0; y < side; ++y)
        {
            for (int x = 0; x < side; ++x)
            {
                double sum[4] = {};
                int count = 0;

                for (int sy = (int) (y * block); sy < (int) ((y + 1) * block); ++sy)
                    for (int sx = (int) (x * block); sx < (int) ((x + 1) * block); ++sx, ++count)
                    {
                        const auto c = source.getPixelColour (sx, sy);
                        // Premultiplied, as the renderer averages.
                        sum[0] += c.getAlpha();
                        sum[1] += c.getRed() * c.getFloatAlpha();
                        sum[2] += c.getGreen() * c.getFloatAlpha();
                        sum[3] += c.getBlue() * c.getFloatAlpha();
                    }

                const auto c = shrunk.getPixelColour (x, y);
                const double got[4] = { (double) c.getAlpha(), c.getRed() * c.getFloatAlpha(),
                                        c.getGreen() * c.getFloatAlpha(), c.getBlue() * c.getFloatAlpha() };

                for (int channel = 0; channel < 4; ++channel)
                    worst = std::max (worst, std::abs (got[channel] - sum[channel] / count));
            }
        }

        // A sampled 32 px copy misses by well over 100 on the rings' edges.
        EXPECT_LT (worst, side == 20 ? 70.0 : 40.0) << side;
    }
}
