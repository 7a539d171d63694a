#include "core/library/SafeImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <png.h>

// Both libraries report a fatal error by calling a handler that must not return. Each reader
// below calls setjmp in one small function that owns no object with a destructor, and the
// handlers longjmp back into it; the only frames skipped are the libraries' C frames and the
// handlers themselves. What the readers fill (the picture, the row table) lives in the caller's
// frame, and the library structures are destroyed there, whichever way the reader returned.

namespace tavro::app
{
namespace
{
constexpr std::uint32_t maxSide = 16384;

// Progressive JPEGs may hold any number of scans, each one a pass over the whole picture: a
// small file of thousands of empty scans would hold the decoder for minutes.
constexpr int maxProgressiveScans = 500;

bool withinLimits (std::uint64_t width, std::uint64_t height, std::size_t maxPixels)
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegReader
{
    jpeg_error_mgr errors {};
    jpeg_source_mgr source {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
};

[[noreturn]] void jpegFail (j_common_ptr info)
{
    std::longjmp (static_cast<JpegReader*> (info->client_data)->jump, 1);
}

void jpegIgnoreMessage (j_common_ptr) {}

void jpegInitSource (j_decompress_ptr) {}

void jpegTermSource (j_decompress_ptr) {}

// The whole picture is in the buffer from the start: a request for more means it was cut short.
// (The library's own memory source would pad it with an end marker and decode grey instead.)
boolean jpegFillInput (j_decompress_ptr info)
{
    jpegFail (reinterpret_cast<j_common_ptr> (info));
}

void jpegSkipInput (j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    auto* source = info->src;
    if (static_cast<unsigned long> (count) > source->bytes_in_buffer)
        jpegFail (reinterpret_cast<j_common_ptr> (info));
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t> (count);
}

void jpegCheckProgress (j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxProgressiveScans)
        jpegFail (info);
}

void cmykToRgba (DecodedPicture& picture, bool inverted)
{
    // Adobe's writers store the inks inverted (255 is no ink), as nearly every CMYK JPEG has it.
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
    {
        auto* p = picture.rgba.data() + i;
        const unsigned c = inverted ? p[0] : 255u - p[0];
        const unsigned m = inverted ? p[1] : 255u - p[1];
        const unsigned y = inverted ? p[2] : 255u - p[2];
        const unsigned k = inverted ? p[3] : 255u - p[3];
        p[0] = static_cast<std::uint8_t> ((c * k + 127) / 255);
        p[1] = static_cast<std::uint8_t> ((m * k + 127) / 255);
        p[2] = static_cast<std::uint8_t> ((y * k + 127) / 255);
        p[3] = 255;
    }
}

bool readJpeg (jpeg_decompress_struct& info, JpegReader& reader, std::size_t maxPixels, DecodedPicture& picture)
{
    if (setjmp (reader.jump) != 0)
        return false;

    jpeg_create_decompress (&info);
    info.src = &reader.source;
    info.progress = &reader.progress;
    jpeg_read_header (&info, TRUE);

    if (! withinLimits (info.image_width, info.image_height, maxPixels))
        return false;

    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress (&info);

    if (info.output_components != 4 || ! withinLimits (info.output_width, info.output_height, maxPixels))
        return false;

    const std::size_t stride = static_cast<std::size_t> (info.output_width) * 4;
    picture.width = static_cast<int> (info.output_width);
    picture.height = static_cast<int> (info.output_height);
    picture.rgba.resize (stride * info.output_height);

    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = picture.rgba.data() + stride * info.output_scanline;
        if (jpeg_read_scanlines (&info, &row, 1) != 1)
            return false;
    }

    if (cmyk)
        cmykToRgba (picture, info.saw_Adobe_marker != 0);
    return true;
}

std::optional<DecodedPicture> decodeJpeg (const std::uint8_t* data, std::size_t size, std::size_t maxPixels)
{
    JpegReader reader;
    jpeg_decompress_struct info {};
    info.err = jpeg_std_error (&reader.errors);
    reader.errors.error_exit = jpegFail;
    reader.errors.output_message = jpegIgnoreMessage;
    info.client_data = &reader;

    reader.source.next_input_byte = data;
    reader.source.bytes_in_buffer = size;
    reader.source.init_source = jpegInitSource;
    reader.source.fill_input_buffer = jpegFillInput;
    reader.source.skip_input_data = jpegSkipInput;
    reader.source.resync_to_restart = jpeg_resync_to_restart;
    reader.source.term_source = jpegTermSource;
    reader.progress.progress_monitor = jpegCheckProgress;

    DecodedPicture picture;
    bool decoded = false;
    try
    {
        decoded = readJpeg (info, reader, maxPixels, picture);
    }
    catch (const std::bad_alloc&)
    {
        decoded = false;
    }
    // Not jpeg_finish_decompress: a picture whose pixels are all there is kept when only its
    // end marker is missing.
    jpeg_destroy_decompress (&info);

    if (! decoded)
        return std::nullopt;
    return picture;
}

// ---- PNG ------------------------------------------------------------------------------------

struct PngReader
{
    std::jmp_buf jump {};
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
};

[[noreturn]] void pngFail (png_structp png, png_const_charp)
{
    std::longjmp (static_cast<PngReader*> (png_get_error_ptr (png))->jump, 1);
}

void pngIgnoreWarning (png_structp, png_const_charp) {}

void pngRead (png_structp png, png_bytep into, std::size_t count)
{
    auto* reader = static_cast<PngReader*> (png_get_io_ptr (png));
    if (count > reader->size - reader->offset)
        png_error (png, "truncated");
    std::memcpy (into, reader->data + reader->offset, count);
    reader->offset += count;
}

bool readPng (png_structp png, png_infop info, PngReader& reader, std::size_t maxPixels, DecodedPicture& picture,
              std::vector<png_bytep>& rows)
{
    if (setjmp (reader.jump) != 0)
        return false;

    png_set_read_fn (png, &reader, pngRead);
    png_set_user_limits (png, maxSide, maxSide);
    png_set_chunk_cache_max (png, 256);
    png_set_chunk_malloc_max (png, 16u * 1024 * 1024);
    png_read_info (png, info);

    const auto width = png_get_image_width (png, info);
    const auto height = png_get_image_height (png, info);
    if (! withinLimits (width, height, maxPixels))
        return false;

    const auto colourType = png_get_color_type (png, info);
    picture.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (png, info, PNG_INFO_tRNS) != 0;

    // Palette, low-depth grey and a transparent colour all become 8-bit channels; grey becomes
    // RGB; an opaque picture gets an opaque alpha byte.
    png_set_expand (png);
    png_set_strip_16 (png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb (png);
    if (! picture.hasAlpha)
        png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    png_read_update_info (png, info);

    const std::size_t stride = static_cast<std::size_t> (width) * 4;
    if (png_get_rowbytes (png, info) != stride)
        return false;

    picture.width = static_cast<int> (width);
    picture.height = static_cast<int> (height);
    picture.rgba.resize (stride * height);
    rows.resize (height);
    for (std::size_t y = 0; y < height; ++y)
        rows[y] = picture.rgba.data() + stride * y;

    // Not png_read_end: what follows the pixels (text chunks, the end marker) is not needed.
    png_read_image (png, rows.data());
    return true;
}

std::optional<DecodedPicture> decodePng (const std::uint8_t* data, std::size_t size, std::size_t maxPixels)
{
    // Created with the library's own handlers: its creation guards itself, and ours take over
    // before anything is read.
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return std::nullopt;
    png_infop info = png_create_info_struct (png);
    if (info == nullptr)
    {
        png_destroy_read_struct (&png, nullptr, nullptr);
        return std::nullopt;
    }

    PngReader reader;
    reader.data = data;
    reader.size = size;
    png_set_error_fn (png, &reader, pngFail, pngIgnoreWarning);

    DecodedPicture picture;
    std::vector<png_bytep> rows;
    bool decoded = false;
    try
    {
        decoded = readPng (png, info, reader, maxPixels, picture, rows);
    }
    catch (const std::bad_alloc&)
    {
        decoded = false;
    }
    png_destroy_read_struct (&png, &info, nullptr);

    if (! decoded)
        return std::nullopt;
    return picture;
}

} // namespace

PictureFormat sniffPictureFormat (const std::uint8_t* data, std::size_t size)
{
    static constexpr std::uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (data == nullptr)
        return PictureFormat::unknown;
    if (size >= sizeof (pngSignature) && std::memcmp (data, pngSignature, sizeof (pngSignature)) == 0)
        return PictureFormat::png;
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return PictureFormat::jpeg;
    return PictureFormat::unknown;
}

std::optional<DecodedPicture> decodePicture (const std::uint8_t* data, std::size_t size, std::size_t maxPixels)
{
    switch (sniffPictureFormat (data, size))
    {
        case PictureFormat::jpeg: return decodeJpeg (data, size, maxPixels);
        case PictureFormat::png:  return decodePng (data, size, maxPixels);
        case PictureFormat::unknown: break;
    }
    return std::nullopt;
}

} // namespace tavro::app
