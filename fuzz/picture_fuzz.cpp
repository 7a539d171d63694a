#include "FuzzSupport.h"
#include "core/library/SafeImageDecoder.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A megapixel bounds the time one input may take; the limit's own check is the same code.
    const auto picture = app::decodePicture (data, size, 1u << 20);
    if (picture)
    {
        fuzz::check (picture->width > 0 && picture->height > 0, "a decoded picture has no pixels");
        fuzz::check (picture->rgba.size() == static_cast<std::size_t> (picture->width) * static_cast<std::size_t> (picture->height) * 4,
                     "the pixel buffer does not match the size");
        fuzz::check (app::sniffPictureFormat (data, size) != app::PictureFormat::unknown, "an unknown format decoded");
    }
    return 0;
}
