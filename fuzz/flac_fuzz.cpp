#include "FuzzSupport.h"
#include "core/library/ByteCursor.h"
#include "core/library/FlacTagReader.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz::checkReader (
        data, size, [] (const std::uint8_t* d, std::size_t n) { return app::readFlacTags (d, n); },
        [] (const app::ByteSource& s) { return app::readFlacTags (s); });

    // The comment parser on its own, so that inputs need not carry FLAC framing to reach it.
    app::EmbeddedTags fromMemory;
    app::parseVorbisComments (data, size, fromMemory);
    std::optional<app::EmbeddedTags> checked = fromMemory;
    app::makeTagTextsValidUtf8 (*checked);
    fuzz::checkTexts (checked);
    return 0;
}
