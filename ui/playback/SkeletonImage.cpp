/*
 * Turns PNG bytes into the checked background image of the scene and computes where it sits inside
 * a component. Bytes pass a structural check first, then the decoder, then a check of size and
 * transparency; a failure at one of these steps logs a warning and yields a null image.
 * skeletonImage keeps the result of one such run for the embedded bytes, and placeSkeleton turns
 * it and a rectangle into the transform and landmarks. A null image is an ordinary input there, so
 * a failed asset still gives a usable placement.
 */
#include "ui/playback/SkeletonImage.h"

#include "core/infra/Logger.h"

#include "TavroResources.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace tavro::app::ui
{
namespace
{
constexpr const char* category = "visual";
constexpr const char* assetName = "living-current-skeleton.png";

uint32_t readBigEndian32 (const uint8_t* bytes)
{
    return (uint32_t (bytes[0]) << 24) | (uint32_t (bytes[1]) << 16) | (uint32_t (bytes[2]) << 8) | uint32_t (bytes[3]);
}

uint32_t crc32Of (const uint8_t* bytes, size_t size)
{
    static const auto table = []
    {
        std::array<uint32_t, 256> entries {};
        // An entry holds what eight shift steps make of one byte value. Entry 128, for example,
        // shifts down to 1 in seven steps and becomes 0xedb88320 in the eighth.
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();

    // Starting from all ones and inverting at the end is the PNG form of CRC-32; without either,
    // intact chunks would fail the comparison.
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xffu] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// A signature, an IHDR chunk first, every chunk inside the bytes with a
// matching checksum, and an IEND chunk: what a cut or damaged file lacks.
bool isIntactPng (const void* data, size_t size)
{
    static constexpr uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto* bytes = static_cast<const uint8_t*> (data);

    if (bytes == nullptr || size < sizeof (signature) || ! std::equal (std::begin (signature), std::end (signature), bytes))
        return false;

    size_t offset = sizeof (signature);
    bool first = true;

    // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. The offset never
    // passes the size, so the unsigned subtraction cannot wrap.
    while (size - offset >= 12)
    {
        const uint32_t length = readBigEndian32 (bytes + offset);
        const uint8_t* type = bytes + offset + 4;

        // Compared by subtraction, because adding 12 to a huge length could overflow. This has to
        // come before the checksum, which reads that many bytes.
        if (length > size - offset - 12)
            return false;

        const std::string_view typeName (reinterpret_cast<const char*> (type), 4);
        if (first && typeName != "IHDR")
            return false;

        // The checksum covers the type and the data but not the length field, hence length + 4
        // bytes counted from the type.
        if (crc32Of (type, size_t (length) + 4) != readBigEndian32 (type + 4 + length))
            return false;

        // Bytes after the end chunk are ignored. Running out of chunks before it counts as damage.
        if (typeName == "IEND")
            return true;

        first = false;
        offset += size_t (length) + 12;
    }

    return false;
}

juce::String alphaWord (const juce::Image& image)
{
    return image.hasAlphaChannel() ? "yes" : "no";
}

// The size is compared first, so the centre pixel is read at (1003, 391) of an image known to
// contain it.
bool meetsContract (const juce::Image& image)
{
    return image.getWidth() == skeletonImageWidth
        && image.getHeight() == skeletonImageHeight
        && image.hasAlphaChannel()
        && image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getAlpha() == 0;
}
} // namespace

juce::Image loadSkeletonImage (const void* data, size_t size)
{
    auto& log = Logger::instance();

    juce::Image image;
    if (isIntactPng (data, size))
        image = juce::ImageFileFormat::loadFrom (data, size);

    // Covers both refused bytes, for which the image is still null, and bytes the decoder gave up
    // on.
    if (! image.isValid())
    {
        log.warning (category, std::string ("Ruredo Vizaror asset failed to load: ") + assetName);
        return {};
    }

    // Logged before the contract check, so that a contract warning is preceded by the size and
    // alpha actually found.
    log.info (category, (juce::String ("Ruredo Vizaror asset loaded: ") + assetName + " " + juce::String (image.getWidth())
                         + " x " + juce::String (image.getHeight()) + ", alpha: " + alphaWord (image)).toStdString());

    if (! meetsContract (image))
    {
        log.warning (category, "Ruredo Vizaror asset contract failed (expected 2007 x 783 RGBA with a transparent centre)");
        return {};
    }

    return image;
}

const void* skeletonImagePngData()
{
    return TavroResources::livingcurrentskeleton_png;
}

size_t skeletonImagePngSize()
{
    return size_t (TavroResources::livingcurrentskeleton_pngSize);
}

const juce::Image& skeletonImage()
{
    static const juce::Image image = loadSkeletonImage (skeletonImagePngData(), skeletonImagePngSize());
    return image;
}

SkeletonPlacement placeSkeleton (juce::Rectangle<float> bounds, const juce::Image& image)
{
    SkeletonPlacement placement;
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    // Set before the early return, so it also holds for a null image. The floor of 0.7 applies
    // while the shorter side is under 250 px.
    placement.strokeScale = std::max (0.0028f * std::min (w, h), 0.7f);

    if (image.isNull() || w <= 1.0f || h <= 1.0f)
        return placement;

    const auto imageWidth = (float) image.getWidth();
    const auto imageHeight = (float) image.getHeight();
    // The tighter limit wins. Bounds of 1000 x 500 allow 440 / 783 = 0.562 by height and 920 /
    // 2007 = 0.458 by width, so the image is drawn 920 x 359 at (40, 60.5), with its centre at
    // (500, 240).
    const float scale = std::min (0.88f * h / imageHeight, 0.92f * w / imageWidth);

    placement.scale = scale;
    placement.dest = { bounds.getX() + 0.5f * w - 0.5f * scale * imageWidth,
                       bounds.getY() + 0.48f * h - 0.5f * scale * imageHeight,
                       scale * imageWidth,
                       scale * imageHeight };
    placement.transform = juce::AffineTransform::scale (scale).translated (placement.dest.getX(), placement.dest.getY());
    // Mapped through the same transform as the picture, so whatever is drawn around the centre
    // stays aligned with it at any scale.
    placement.centre = juce::Point<float> (skeletonCentreX, skeletonCentreY).transformedBy (placement.transform);
    placement.artworkRadius = skeletonArtworkRadius * scale;
    return placement;
}

SkeletonPlacement placeSkeleton (juce::Rectangle<float> bounds)
{
    return placeSkeleton (bounds, skeletonImage());
}

} // namespace tavro::app::ui
