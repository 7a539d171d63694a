// The guarded picture readers over the committed pictures of tests/fixtures/pictures (16 x 12, the
// left half red or transparent, the right half blue), whole, cut short and with altered bytes.
// Run under AddressSanitizer as well: the damaged inputs are the point.

#include "core/library/PictureImage.h"
#include "core/library/SafeImageDecoder.h"

#include "support/FixtureFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace tavro::app;
using tavro::test::fixtureBytes;

namespace
{
using Rgba = std::array<int, 4>;

// What decoding one fixture must give. The two sample points lie well inside their halves, away
// from the colour edge between columns 7 and 8, where lossy compression could blend the colours.
struct Picture
{
    const char* file;
    PictureFormat format;
    bool hasAlpha;
    Rgba left;  // at (2, 6)
    Rgba right; // at (13, 6)
    // Largest difference allowed per channel: zero for PNG, which is lossless, and more for JPEG.
    int tolerance;
};

// A channel of -1 is not compared. The transparent halves use it for their colour but still
// require an alpha of exactly 0.
const Picture pictures[] = {
    { "baseline.jpg",      PictureFormat::jpeg, false, { 208, 33, 16, 255 }, { 16, 64, 192, 255 }, 6 },
    { "progressive.jpg",   PictureFormat::jpeg, false, { 208, 33, 16, 255 }, { 16, 64, 192, 255 }, 6 },
    { "grey.jpg",          PictureFormat::jpeg, false, { 68, 68, 68, 255 },  { 63, 63, 63, 255 },  6 },
    { "cmyk.jpg",          PictureFormat::jpeg, false, { 208, 33, 16, 255 }, { 16, 64, 192, 255 }, 12 },
    { "rgb.png",           PictureFormat::png,  false, { 208, 32, 16, 255 }, { 16, 64, 192, 255 }, 0 },
    { "interlaced.png",    PictureFormat::png,  false, { 208, 32, 16, 255 }, { 16, 64, 192, 255 }, 0 },
    { "grey-2bit.png",     PictureFormat::png,  false, { 0, 0, 0, 255 },     { 255, 255, 255, 255 }, 0 },
    { "palette-alpha.png", PictureFormat::png,  true,  { -1, -1, -1, 0 },    { 16, 64, 192, 255 }, 0 },
    { "deep-alpha.png",    PictureFormat::png,  true,  { -1, -1, -1, 0 },    { 16, 64, 192, 255 }, 0 },
    { "grey-alpha.png",    PictureFormat::png,  true,  { -1, -1, -1, 0 },    { 63, 63, 63, 255 },  0 },
};

std::vector<std::uint8_t> bytesOf (const Picture& p)
{
    return fixtureBytes (juce::String ("pictures/") + p.file);
}

// Rows are packed without padding, four bytes to a pixel. In a picture 16 wide, (13, 6) starts at
// (6 * 16 + 13) * 4 = 436. Nothing is checked here, so callers first make sure that the buffer
// matches its dimensions.
Rgba pixelAt (const DecodedPicture& picture, int x, int y)
{
    const auto* p = picture.rgba.data() + (static_cast<std::size_t> (y) * static_cast<std::size_t> (picture.width) + static_cast<std::size_t> (x)) * 4;
    return { p[0], p[1], p[2], p[3] };
}

void expectNear (const Rgba& actual, const Rgba& expected, int tolerance, const std::string& where)
{
    for (std::size_t c = 0; c < 4; ++c)
    {
        if (expected[c] >= 0) // the colour of a transparent pixel is not fixed
        {
            EXPECT_LE (std::abs (actual[c] - expected[c]), tolerance) << where << " channel " << c;
        }
    }
}

// No picture counts as well formed, since refusing is a valid answer to damaged input. A decoded
// one must have exactly four bytes per pixel: 768 for 16 x 12.
bool isWellFormed (const std::optional<DecodedPicture>& picture)
{
    return ! picture.has_value()
           || (picture->width > 0 && picture->height > 0
               && picture->rgba.size() == static_cast<std::size_t> (picture->width) * static_cast<std::size_t> (picture->height) * 4);
}

// The last bytes whose loss still leaves every pixel: JPEG's end marker, PNG's end chunk.
std::size_t trailerSize (PictureFormat format)
{
    // PNG's end chunk has no data: 4 bytes of length, 4 of type and 4 of checksum make 12. JPEG's
    // end marker is two bytes.
    return format == PictureFormat::png ? 12 : 2;
}

} // namespace

TEST (SafeImageDecoder, decodesEveryStoredFormOfAPictureUprightToRgba)
{
    for (const auto& p : pictures)
    {
        const auto bytes = bytesOf (p);
        ASSERT_EQ (sniffPictureFormat (bytes.data(), bytes.size()), p.format) << p.file;
        const auto picture = decodePicture (bytes.data(), bytes.size());
        ASSERT_TRUE (picture.has_value()) << p.file;
        EXPECT_EQ (picture->width, 16) << p.file;
        EXPECT_EQ (picture->height, 12) << p.file;
        EXPECT_EQ (picture->hasAlpha, p.hasAlpha) << p.file;
        // Has to pass before pixelAt indexes into the buffer.
        ASSERT_TRUE (isWellFormed (picture)) << p.file;
        expectNear (pixelAt (*picture, 2, 6), p.left, p.tolerance, std::string (p.file) + " left");
        expectNear (pixelAt (*picture, 13, 6), p.right, p.tolerance, std::string (p.file) + " right");
    }
}

TEST (SafeImageDecoder, aPictureCutShortAnywhereBeforeItsTrailerGivesNothing)
{
    for (const auto& p : pictures)
    {
        const auto bytes = bytesOf (p);
        for (std::size_t length = 0; length < bytes.size(); ++length)
        {
            // A vector of exactly the cut length, rather than the full buffer with a smaller size,
            // lets AddressSanitizer report a read past the cut.
            const std::vector<std::uint8_t> cut (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (length));
            const auto picture = decodePicture (cut.data(), cut.size());
            // Only a cut that loses more than the trailer must be refused. For a PNG of 100 bytes,
            // lengths 0 to 87 have to give nothing, while 88 to 99 may go either way as long as
            // the result is well formed. The subtraction is unsigned, so a fixture must be larger
            // than its trailer.
            if (length < bytes.size() - trailerSize (p.format))
            {
                EXPECT_FALSE (picture.has_value()) << p.file << " cut to " << length;
            }
            EXPECT_TRUE (isWellFormed (picture)) << p.file << " cut to " << length;
        }
    }
}

TEST (SafeImageDecoder, alteredBytesGiveAWholePictureOrNothing)
{
    for (const auto& p : pictures)
    {
        const auto bytes = bytesOf (p);
        int refused = 0;
        // Every byte is altered three times, one change per decode: all bits flipped, then only
        // the lowest, then only the highest. Each round starts from a fresh copy, so changes never
        // add up.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            for (const std::uint8_t change : { std::uint8_t { 0xff }, std::uint8_t { 0x01 }, std::uint8_t { 0x80 } })
            {
                auto altered = bytes;
                altered[i] ^= change;
                const auto picture = decodePicture (altered.data(), altered.size());
                ASSERT_TRUE (isWellFormed (picture)) << p.file << " byte " << i;
                refused += picture.has_value() ? 0 : 1;
            }
        // Not every change is detectable (a JPEG's pixels carry no checksum), but many are.
        EXPECT_GT (refused, 0) << p.file;
    }
}

TEST (SafeImageDecoder, refusesPicturesBeyondThePixelLimitAndWhatIsNoPicture)
{
    for (const char* file : { "pictures/rgb.png", "pictures/progressive.jpg" })
    {
        const auto bytes = fixtureBytes (file);
        // The limit is inclusive: 192 pixels pass with a limit of 192 and are refused with 191.
        EXPECT_TRUE (decodePicture (bytes.data(), bytes.size(), 16 * 12).has_value()) << file;
        EXPECT_FALSE (decodePicture (bytes.data(), bytes.size(), 16 * 12 - 1).has_value()) << file;
    }

    // A PNG header that claims a picture 20,000 pixels wide and one high.
    auto wide = fixtureBytes ("pictures/rgb.png");
    // Guards the writes below, which reach index 23.
    ASSERT_GT (wide.size(), 24u);
    // The header's width follows 8 signature bytes, 4 of chunk length and 4 of chunk type, so it
    // sits at 16 to 19, with the height at 20 to 23. Both are big-endian: 0x4e20 is 20,000.
    wide[16] = 0; wide[17] = 0; wide[18] = 0x4e; wide[19] = 0x20;
    wide[20] = 0; wide[21] = 0; wide[22] = 0; wide[23] = 1;
    EXPECT_FALSE (decodePicture (wide.data(), wide.size()).has_value());

    const std::uint8_t gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';' };
    EXPECT_EQ (sniffPictureFormat (gif, sizeof (gif)), PictureFormat::unknown);
    EXPECT_FALSE (decodePicture (gif, sizeof (gif)).has_value());
    EXPECT_FALSE (decodePicture (nullptr, 0).has_value());
    // Begins as a JPEG does but ends before any picture data.
    const std::uint8_t jpegStart[] = { 0xff, 0xd8, 0xff };
    EXPECT_FALSE (decodePicture (jpegStart, sizeof (jpegStart)).has_value());
}

TEST (PictureImage, keepsTransparencyPremultipliedAndGivesANullImageForADamagedPicture)
{
    const auto opaque = fixtureBytes ("pictures/rgb.png");
    const auto rgb = loadPictureImage (opaque.data(), opaque.size());
    ASSERT_TRUE (rgb.isValid());
    EXPECT_EQ (rgb.getFormat(), juce::Image::RGB);
    // The same 16, 64, 192 that the table expects for the right half, written as opaque ARGB.
    EXPECT_EQ (rgb.getPixelAt (13, 6), juce::Colour (0xff1040c0));

    const auto holed = fixtureBytes ("pictures/palette-alpha.png");
    const auto argb = loadPictureImage (holed.data(), holed.size());
    ASSERT_TRUE (argb.isValid());
    EXPECT_EQ (argb.getFormat(), juce::Image::ARGB);
    // Only alpha is compared, because premultiplying by an alpha of 0 leaves no colour to check.
    EXPECT_EQ (argb.getPixelAt (2, 6).getAlpha(), 0);
    EXPECT_EQ (argb.getPixelAt (13, 6), juce::Colour (0xff1040c0));

    for (const char* file : { "pictures/baseline.jpg", "pictures/rgb.png" })
    {
        const auto bytes = fixtureBytes (file);
        // The pointer still leads to the whole file; only the halved size tells the loader where
        // to stop.
        EXPECT_FALSE (loadPictureImage (bytes.data(), bytes.size() / 2).isValid()) << file;
    }
}
