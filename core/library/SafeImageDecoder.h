#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Decodes JPEG and PNG pictures from strangers' files (embedded covers) without trusting them.
// The framework's own readers return from libjpeg's and libpng's fatal-error handlers, so a
// truncated or altered picture runs on into freed or unset memory and ends the process; these
// readers leave every library error by longjmp back into the reader, which then gives up.
// Needs only the standard library, libjpeg and libpng. Safe on any thread: no state is shared.
namespace tavro::app
{

enum class PictureFormat
{
    unknown,
    jpeg,
    png,
};

/** The format named by the first bytes (the PNG signature, or a JPEG start-of-image marker). */
PictureFormat sniffPictureFormat (const std::uint8_t* data, std::size_t size);

/** A decoded picture: 8-bit red, green, blue and alpha per pixel (alpha not premultiplied), rows
    top to bottom without padding, so `rgba.size()` is width × height × 4. */
struct DecodedPicture
{
    int width = 0;
    int height = 0;
    /** The picture itself carries transparency (a PNG alpha channel or transparent colour). */
    bool hasAlpha = false;
    std::vector<std::uint8_t> rgba;
};

/** The largest picture decoded, in pixels: six thousand pixels square, far beyond any cover,
    while its buffers stay in the hundreds of megabytes. */
inline constexpr std::size_t maxDecodedPicturePixels = 6000u * 6000u;

/** Decodes a whole JPEG or PNG picture. Returns no value for any other format, for a picture
    wider or taller than 16384 pixels or with more than `maxPixels` pixels, and for a damaged
    one: truncated data, a broken stream or chunk, a checksum error, or a JPEG with more than
    500 progressive scans. Colour, grey and CMYK JPEGs and every PNG colour type and depth come
    out as RGBA. */
std::optional<DecodedPicture> decodePicture (const std::uint8_t* data, std::size_t size,
                                             std::size_t maxPixels = maxDecodedPicturePixels);

} // namespace tavro::app
