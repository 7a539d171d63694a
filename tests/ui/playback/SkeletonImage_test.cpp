/*
 * Checks the drawn skeleton picture, the loader that decodes and validates its PNG, the placement
 * that fits it into a view, and the scaled copy that replaces a direct draw. The drawing code's
 * image is held to the 2007 x 783 contract with an open middle, then compared with the embedded
 * PNG, which the copy test draws later. Two images are compared by their largest channel
 * difference, so a single wrong pixel is enough to fail. The loader test also reads the shared
 * logger, which it has to empty before each load.
 */
#include "ui/playback/ScaledImageCopy.h"
#include "ui/playback/SkeletonImage.h"
#include "ui/playback/SkeletonPicture.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tavro::app::ui;

namespace
{
juce::MemoryBlock pngOf (const juce::Image& image)
{
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one. After a failed write the caller still gets whatever the
    // stream holds.
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    EXPECT_TRUE (png.writeImageToStream (image, stream));
    return stream.getMemoryBlock();
}

juce::Image transparentImage (int width, int height)
{
    // The last argument clears the pixels; without it their contents are undefined and the image
    // need not be transparent.
    return juce::Image (juce::Image::ARGB, width, height, true);
}

// The largest difference of any channel of any pixel (premultiplied values).
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    // The loops run over the size of a and read b at the same coordinates, so b must be at least
    // as large. Both pixels are read as four raw bytes in the same layout, so the byte order of
    // the channels does not affect the result.
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = pa.getPixelColour (x, y).getPixelARGB();
            const auto q = pb.getPixelColour (x, y).getPixelARGB();
            for (int channel = 0; channel < 4; ++channel)
                largest = std::max (largest, std::abs ((int) ((const uint8_t*) &p)[channel] - (int) ((const uint8_t*) &q)[channel]));
        }
    return largest;
}
} // namespace

TEST (SkeletonPicture, KeepsTheContractAndLeavesTheDiscAndTheEntriesOpen)
{
    const auto picture = drawSkeletonPicture();
    ASSERT_EQ (picture.getWidth(), 2007);
    ASSERT_EQ (picture.getHeight(), 783);
    ASSERT_TRUE (picture.hasAlphaChannel());

    // The centre pixel is (1003, 391), since (2007 - 1) / 2 = 1003 and (783 - 1) / 2 = 391; the
    // disc and the entry bands are measured from there. Alpha of 1 already counts as covered, so
    // even the faintest antialiased edge may not reach into them.
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    int64_t covered = 0;
    int inDisc = 0, onEntries = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto alpha = pixels.getPixelColour (x, y).getAlpha();
            covered += alpha > 0 ? 1 : 0;

            if (std::hypot (x - 1003, y - 391) < 225.0 && alpha > 0)
                ++inDisc;

            // Where the two currents enter: the ends of the centre line.
            if (std::abs (y - 391) <= 40 && (x < 120 || x >= picture.getWidth() - 120) && alpha > 0)
                ++onEntries;
        }

    EXPECT_EQ (inDisc, 0);
    EXPECT_EQ (onEntries, 0);

    // Of 2007 x 783 = 1571481 pixels, between about 157000 and 550000 may be touched. The lower
    // limit catches a picture that lost most of its strokes, which the two zero counts above would
    // let through.
    const double coverage = (double) covered / (picture.getWidth() * picture.getHeight());
    EXPECT_GE (coverage, 0.10);
    EXPECT_LE (coverage, 0.35);
}

TEST (SkeletonPicture, IsTheEmbeddedAsset)
{
    // The PNG in resources/ is this drawing code's output: regenerate it with
    // generate_skeleton_image after changing the picture.
    const auto embedded = juce::ImageFileFormat::loadFrom (skeletonImagePngData(), skeletonImagePngSize());
    // The fresh drawing goes through PNG and back because the embedded one did. PNG stores colours
    // without premultiplied alpha, so the round trip rounds translucent pixels, and comparing with
    // the raw drawing would add that error to one side only.
    const auto drawn = pngOf (drawSkeletonPicture());
    const auto fresh = juce::ImageFileFormat::loadFrom (drawn.getData(), drawn.getSize());

    ASSERT_TRUE (embedded.isValid());
    // Has to stop the test on a mismatch: largestDifference reads the second image at the first
    // one's coordinates.
    ASSERT_EQ (embedded.getBounds(), fresh.getBounds());
    EXPECT_LE (largestDifference (embedded, fresh), 2);
}

TEST (SkeletonImage, LoaderLogsAndChecksEachAsset)
{
    const juce::MemoryBlock real (skeletonImagePngData(), skeletonImagePngSize());

    // One gold pixel at the exact centre is the only thing wrong here, so this case fails if the
    // loader stops looking at that pixel.
    auto opaqueCentre = transparentImage (2007, 783);
    opaqueCentre.setPixelAt (1003, 391, juce::Colours::gold);

    // Right in size and empty, so the missing alpha channel is the only reason to refuse it.
    juce::Image withoutAlpha (juce::Image::RGB, 2007, 783, true);

    const std::string garbageText = "not a picture at all, just words";
    const juce::MemoryBlock garbage (garbageText.data(), garbageText.size());
    const juce::MemoryBlock truncated (real.getData(), real.getSize() / 2);

    const std::string loaded = "Ruredo Vizaror asset loaded: living-current-skeleton.png ";
    const std::string failed = "Ruredo Vizaror asset failed to load: living-current-skeleton.png";
    const std::string contract = "Ruredo Vizaror asset contract failed (expected 2007 x 783 RGBA with a transparent centre)";

    // One input with the verdict and the exact log lines, in order. Bytes that do not decode give
    // one line; an image that decodes but breaks the contract gives two, first "loaded" with its
    // real size, then the contract line.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool valid;
        std::vector<std::string> lines;
    };

    const Case cases[] = {
        { "the real asset", real, true, { loaded + "2007 x 783, alpha: yes" } },
        { "garbage", garbage, false, { failed } },
        { "a cut-off PNG", truncated, false, { failed } },
        { "nothing", {}, false, { failed } },
        { "another size", pngOf (transparentImage (2008, 783)), false, { loaded + "2008 x 783, alpha: yes", contract } },
        { "RGB without alpha", pngOf (withoutAlpha), false, { loaded + "2007 x 783, alpha: no", contract } },
        { "an opaque centre", pngOf (opaqueCentre), false, { loaded + "2007 x 783, alpha: yes", contract } },
    };

    for (const auto& c : cases)
    {
        // The logger is one shared instance, so lines from the previous case would otherwise be
        // compared with this one's.
        tavro::app::Logger::instance().clear();
        const auto image = loadSkeletonImage (c.bytes.getData(), c.bytes.getSize());
        EXPECT_EQ (image.isValid(), c.valid) << c.name;
        EXPECT_EQ (tavro::test::loggedMessages ("visual"), c.lines) << c.name;
    }

    // == on juce::Image compares the shared pixel data and not the colours, so decoding the same
    // bytes a second time would fail the second check.
    const auto& embedded = skeletonImage();
    EXPECT_TRUE (embedded.isValid());
    EXPECT_TRUE (skeletonImage() == embedded) << "decoded once, the same image after";
}

TEST (SkeletonPlacement, FitsTheImageIntoTheBounds)
{
    // Here the width decides: 1324.8 / 1440 = 0.92, and 1324.8 / 2007 gives the scale 0.660090.
    // The height alone would allow 0.88 x 900 / 783 = 1.01, which is too wide. The centre sits at
    // 432 / 900 = 48 % of the height, a little above the middle.
    const auto placement = placeSkeleton ({ 0.0f, 0.0f, 1440.0f, 900.0f });
    EXPECT_NEAR (placement.scale, 0.660090f, 1e-6f);
    EXPECT_NEAR (placement.dest.getX(), 57.6f, 1e-3f);
    EXPECT_NEAR (placement.dest.getY(), 173.57f, 1e-2f);
    EXPECT_NEAR (placement.dest.getWidth(), 1324.8f, 1e-3f);
    EXPECT_NEAR (placement.dest.getHeight(), 516.85f, 1e-2f);
    EXPECT_NEAR (placement.centre.x, 720.0f, 1e-3f);
    EXPECT_NEAR (placement.centre.y, 432.0f, 1e-3f);
    EXPECT_NEAR (placement.artworkRadius, 146.54f, 1e-2f);
    EXPECT_NEAR (placement.strokeScale, 2.52f, 1e-4f);

    // Ties the transform to dest: the image's bottom right corner must land on dest's, so the two
    // cannot drift apart.
    const auto mapped = juce::Point<float> (2007.0f, 783.0f).transformedBy (placement.transform);
    EXPECT_NEAR (mapped.x, placement.dest.getRight(), 1e-3f);
    EXPECT_NEAR (mapped.y, placement.dest.getBottom(), 1e-3f);

    // A short, wide area: the height decides, and the offset of the bounds carries over.
    const auto wide = placeSkeleton ({ 10.0f, 20.0f, 3000.0f, 100.0f });
    // By width the scale would be 0.92 x 3000 / 2007 = 1.38, far too tall for 100 px, so the
    // height gives 0.112.
    EXPECT_NEAR (wide.scale, 0.88f * 100.0f / 783.0f, 1e-6f);
    EXPECT_NEAR (wide.centre.x, 10.0f + 1500.0f, 1e-2f);
    EXPECT_NEAR (wide.dest.getCentreY(), 20.0f + 48.0f, 1e-3f);
    EXPECT_NEAR (wide.strokeScale, 0.7f, 1e-6f);
}

TEST (SkeletonPlacement, GivesTheDefaultsForTinyBoundsOrNoImage)
{
    const std::pair<juce::Rectangle<float>, bool> cases[] = {
        { { 0.0f, 0.0f, 1.0f, 900.0f }, true },  { { 0.0f, 0.0f, 1440.0f, 1.0f }, true },
        { { 0.0f, 0.0f, 0.0f, 0.0f }, true },    { { 5.0f, 5.0f, -3.0f, 40.0f }, true },
        { { 0.0f, 0.0f, 1440.0f, 900.0f }, false },
    };

    for (const auto& [bounds, withImage] : cases)
    {
        // The false case passes a null image with bounds that are large enough, so only the image
        // can cause the defaults. In the other cases a side of 1 is already too small.
        const auto placement = withImage ? placeSkeleton (bounds) : placeSkeleton (bounds, juce::Image());
        EXPECT_TRUE (placement.transform.isIdentity()) << bounds.toString();
        EXPECT_TRUE (placement.dest.isEmpty()) << bounds.toString();
        EXPECT_EQ (placement.artworkRadius, 0.0f);
        EXPECT_EQ (placement.scale, 1.0f);
        EXPECT_GE (placement.strokeScale, 0.7f);
    }
}

TEST (ScaledImageCopy, MatchesTheDirectDrawAndIsBuiltOncePerDestination)
{
    const auto& skeleton = skeletonImage();
    ASSERT_TRUE (skeleton.isValid());

    // The two sizes take different branches of the fit: 1440 x 900 is limited by its width, 524 x
    // 186 by its height (0.88 x 186 / 783 = 0.209 against 0.240).
    for (const auto size : { juce::Rectangle<float> (0, 0, 1440, 900), juce::Rectangle<float> (0, 0, 524, 186) })
    {
        const auto dest = placeSkeleton (size).dest;
        juce::Image direct (juce::Image::ARGB, (int) size.getWidth(), (int) size.getHeight(), true);
        // createCopy is needed because assigning a juce::Image shares the pixels; both draws would
        // then land in one image and always match.
        juce::Image copied = direct.createCopy();
        {
            juce::Graphics g (direct);
            g.fillAll (juce::Colour (0xff11100f));
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (skeleton, imageToDestination (skeleton, dest));
        }

        ScaledImageCopy cache;
        // The first pass builds the copy and the next two reuse it. Only the last one is left to
        // compare, so the test judges a reused copy. Filling the background each time keeps
        // translucent strokes from adding up.
        for (int i = 0; i < 3; ++i)
        {
            juce::Graphics g (copied);
            g.fillAll (juce::Colour (0xff11100f));
            cache.draw (g, skeleton, dest);
        }

        EXPECT_EQ (cache.rebuildCount(), 1) << size.toString();
        EXPECT_LE (largestDifference (direct, copied), 1) << size.toString();

        // Half a pixel off is plainly visible: the comparison would catch a lost offset.
        juce::Graphics g (copied);
        g.fillAll (juce::Colour (0xff11100f));
        cache.draw (g, skeleton, dest.translated (0.5f, 0.0f));
        EXPECT_EQ (cache.rebuildCount(), 2);
        EXPECT_GT (largestDifference (direct, copied), 16);
    }
}
