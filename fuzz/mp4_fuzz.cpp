/*
 * Runs each input through the MP4 tag reader in its pointer form and its byte source form, then
 * walks the atoms directly from the first byte.
 */
#include "FuzzSupport.h"
#include "core/library/ByteCursor.h"
#include "core/library/Mp4TagReader.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz::checkReader (
        data, size, [] (const std::uint8_t* d, std::size_t n) { return app::readMp4Tags (d, n); },
        [] (const app::ByteSource& s) { return app::readMp4Tags (s); });

    // The box walk without the first-box check.
    app::EmbeddedTags tags;
    app::walkMp4Atoms (app::ByteCursor (data, size), tags, 0);
    return 0;
}
