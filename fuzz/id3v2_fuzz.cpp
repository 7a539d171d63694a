/*
 * Runs each input through the ID3v2 tag reader from memory and from a file, then through the text
 * decoder, UTF-8 repair and genre parser directly.
 */
#include "FuzzSupport.h"
#include "core/library/Id3v1Genres.h"
#include "core/library/Id3v2TagReader.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz::checkReader (
        data, size, [] (const std::uint8_t* d, std::size_t n) { return app::readId3v2Tags (d, n); },
        [] (const app::ByteSource& s) { return app::readId3v2Tags (s); });

    // The text decoders and the genre rules on their own, over the raw input.
    if (size > 0)
    {
        // The first byte is passed apart from the text after it, so an empty input would read past
        // its end and wrap size - 1.
        const auto text = app::decodeId3Text (data[0], data + 1, size - 1);
        fuzz::check (fuzz::isValidUtf8 (app::toValidUtf8 (text)), "toValidUtf8 gave invalid UTF-8");
        const std::string raw (reinterpret_cast<const char*> (data), size);
        fuzz::check (app::toValidUtf8 (app::toValidUtf8 (raw)) == app::toValidUtf8 (raw), "toValidUtf8 is not idempotent");
        (void) app::parseGenreText (raw);
    }
    return 0;
}
